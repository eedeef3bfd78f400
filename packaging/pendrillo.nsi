; The installer for Windows users. It installs for the user alone, with no
; administrator rights, into %LOCALAPPDATA%\Programs\Pendrillo unless the
; user chooses another folder (the directory page, or /D=).
;
; make_dist.sh passes VERSION (the one the build wrote), STAGE (the folder
; of files to pack, all dated to the release, since the installer stores
; their dates), ICON, OUTFILE and COPYRIGHT (the licence's copyright line).
Unicode true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

; A running clock is known by its hidden window, which keeps this title for
; the whole run; a close request to it ends the program as Exit would. A
; refused copy shows a box of this caption until someone answers it. Both
; are read from the program's own header; the search for the title names no
; class, as the program's own guard against a second copy names none. So
; another program's window may bear the title too: only a window whose
; process runs a trellum.exe is the clock's.
!searchparse /file "${__FILEDIR__}/../resources/resource.h" '#define PENDRILLO_TITLE "' CLOCK_TITLE '"'
!searchparse /file "${__FILEDIR__}/../resources/resource.h" '#define PENDRILLO_REFUSAL_CAPTION "' REFUSAL_CAPTION '"'
!searchparse /file "${__FILEDIR__}/../resources/resource.h" '#define PENDRILLO_BOX_CLASS "' BOX_CLASS '"'
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pendrillo"
; How long a closing clock, and refused copies answered, are waited for in all.
!define CLOSE_WAIT_MS 10000
; OpenProcess's rights to wait for a process (SYNCHRONIZE) and to read the
; name of its program (PROCESS_QUERY_INFORMATION, PROCESS_VM_READ).
!define PROCESS_WAIT_AND_NAME 0x100410
!define IDOK 1

; The files the installer writes into the folder, each one of them, and
; that the uninstaller removes.
!macro ForEachInstalledFile macro
  !insertmacro ${macro} "trellum.exe"
  !insertmacro ${macro} "trellum.wav"
  !insertmacro ${macro} "LICENSE.txt"
  !insertmacro ${macro} "README.txt"
  !insertmacro ${macro} "uninstall.exe"
!macroend

Name "Pendrillo ${VERSION}"
BrandingText "Pendrillo ${VERSION}"
OutFile "${OUTFILE}"
; Sharp at 125-150 % scaling rather than stretched by Windows.
ManifestDPIAware true

; What the setup file's Properties > Details and Windows' prompts show.
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "Pendrillo"
VIAddVersionKey /LANG=0 "FileDescription" "Pendrillo ${VERSION} Setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "the Pendrillo developers"
VIAddVersionKey /LANG=0 "LegalCopyright" "${COPYRIGHT}, MIT licence"
InstallDir "$LOCALAPPDATA\Programs\Pendrillo"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

Var ClockWasRunning
Var ClockProgram   ; the trellum.exe of the clock closed for the install
Var ClosingSince   ; the tick count when the wait for the clock began
Var EarlierFolder  ; the registered install's folder, or ""

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE RefuseFolderOnItsPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Pendrillo now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartClockUnlessRunning
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; The installer and the uninstaller alike wait for the clock to end, and
; so each defines these functions for itself ("un." names the
; uninstaller's).
!macro DefineClosingTheClock un
; The milliseconds the wait has left, in $R3 (0 once it is over).
Function ${un}TimeLeft
  System::Call 'kernel32::GetTickCount() i .R3'
  IntOp $R3 $R3 - $ClosingSince
  IntOp $R3 ${CLOSE_WAIT_MS} - $R3
  ${If} $R3 < 0
    StrCpy $R3 0
  ${EndIf}
FunctionEnd

; The process of the window $R0: a handle to wait for it in $R1 (0 when it
; cannot be opened), its program file in $R2 ("" when unknown), and in $R4
; 1 where that is a trellum.exe, else 0.
Function ${un}ProcessOfWindow
  System::Call 'user32::GetWindowThreadProcessId(p R0, *i 0 r1)'
  System::Call 'kernel32::OpenProcess(i ${PROCESS_WAIT_AND_NAME}, i 0, i r1) p .R1'
  StrCpy $R2 ""
  ${If} $R1 <> 0
    System::Call 'psapi::GetModuleFileNameExW(p R1, p 0, w .R2, i ${NSIS_MAX_STRLEN})'
  ${EndIf}
  StrCpy $R4 $R2 "" -12
  ${If} $R4 == "\trellum.exe"
    StrCpy $R4 1
  ${Else}
    StrCpy $R4 0
  ${EndIf}
FunctionEnd

; Lets go of the handle ProcessOfWindow left in $R1, where it opened one.
Function ${un}LetGoOfProcess
  ${If} $R1 <> 0
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
FunctionEnd

; The next window after $R0 that bears the clock's title, whatever its
; program, in $R0 (0 when there is none), with its process as
; ProcessOfWindow leaves it.
Function ${un}NextTitledWindow
  FindWindow $R0 "" "${CLOCK_TITLE}" "" $R0
  ${If} $R0 <> 0
    Call ${un}ProcessOfWindow
  ${EndIf}
FunctionEnd

; The running clock's window: the first of its title whose process runs a
; trellum.exe, in $R0 (0 when there is none), with its process as
; ProcessOfWindow leaves it. Another program's window of that title is
; passed over, and left alone.
Function ${un}ClockWindow
  StrCpy $R0 0
  ${Do}
    Call ${un}NextTitledWindow
    ${If} $R0 = 0
    ${OrIf} $R4 = 1
      Return
    ${EndIf}
    Call ${un}LetGoOfProcess
  ${Loop}
FunctionEnd

; Waits for the process $R1 to end, as long as the wait has left, and lets
; go of its handle.
Function ${un}WaitForProcess
  ${If} $R1 <> 0
    Call ${un}TimeLeft
    System::Call 'kernel32::WaitForSingleObject(p R1, i R3)'
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
FunctionEnd

; A refused copy shows its box until someone answers it, and keeps its
; trellum.exe in use meanwhile, with no window of the clock's title. Each
; such box of a trellum.exe's process is answered OK, as a click would
; answer it, and the copy is waited for.
Function ${un}AnswerRefusedCopies
  StrCpy $R0 0
  ${Do}
    FindWindow $R0 "${BOX_CLASS}" "${REFUSAL_CAPTION}" "" $R0
    ${If} $R0 = 0
      ${ExitDo}
    ${EndIf}
    Call ${un}ProcessOfWindow
    ${If} $R4 = 1
      SendMessage $R0 ${WM_COMMAND} ${IDOK} 0 /TIMEOUT=1000
      Call ${un}WaitForProcess
      StrCpy $R0 0  ; its box is gone: search again from the first window
      Call ${un}TimeLeft
      ${If} $R3 = 0
        ${ExitDo}
      ${EndIf}
    ${Else}
      Call ${un}LetGoOfProcess
    ${EndIf}
  ${Loop}
FunctionEnd

; Whether $INSTDIR\trellum.exe is free to be replaced or removed, in $R5
; (1 or 0): Windows keeps a program file in use while a process runs it.
Function ${un}ProgramFree
  StrCpy $R5 1
  ${If} ${FileExists} "$INSTDIR\trellum.exe"
    ClearErrors
    FileOpen $R4 "$INSTDIR\trellum.exe" a
    ${If} ${Errors}
      StrCpy $R5 0
    ${Else}
      FileClose $R4
    ${EndIf}
  ${EndIf}
FunctionEnd

; Asks a running clock to close through its normal close and waits for its
; process to end, answers refused copies' boxes, and waits until Windows
; lets go of $INSTDIR\trellum.exe: all within CLOSE_WAIT_MS. Leaves 1 in
; $R3 when nothing of the clock runs any more, 0 when something still did
; at the end of the wait; a clock closed is noted in $ClockWasRunning and
; $ClockProgram.
Function ${un}CloseRunningClock
  StrCpy $ClockWasRunning 0
  StrCpy $ClockProgram ""
  System::Call 'kernel32::GetTickCount() i .s'
  Pop $ClosingSince
  ${Do}
    Call ${un}ClockWindow
    ${If} $R0 <> 0
      ${If} $ClockWasRunning = 0
        StrCpy $ClockWasRunning 1
        StrCpy $ClockProgram $R2
        DetailPrint "Closing the running Pendrillo"
      ${EndIf}
      SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=1000
      Call ${un}WaitForProcess
    ${Else}
      Call ${un}AnswerRefusedCopies
      Call ${un}ProgramFree
      ${If} $R5 = 1
        StrCpy $R3 1
        Return
      ${EndIf}
    ${EndIf}
    Call ${un}TimeLeft
    ${If} $R3 = 0
      Return
    ${EndIf}
    Sleep 100
  ${Loop}
FunctionEnd
!macroend
!insertmacro DefineClosingTheClock ""
!insertmacro DefineClosingTheClock "un."

!define STILL_RUNNING "Pendrillo (trellum.exe) is still running and did not close within ten seconds. End trellum.exe in Task Manager, then try again."

; Another program's window of the clock's title, in $R0 (0 when there is
; none), with that program's file in $R2 ("" when unknown).
Function ForeignTitledWindow
  StrCpy $R0 0
  ${Do}
    Call NextTitledWindow
    ${If} $R0 = 0
      Return
    ${EndIf}
    Call LetGoOfProcess
    ${If} $R4 = 0
      Return
    ${EndIf}
  ${Loop}
FunctionEnd

; Beside another program's window of its title a clock would only refuse
; to start, as it refuses beside a running copy; so none is started while
; that window stays. The details say so, and name the program; the page
; that shows them then stays for them to be read.
Function SayWhenTheTitleIsTaken
  Call ForeignTitledWindow
  ${If} $R0 <> 0
    ${If} $R2 == ""
      StrCpy $R2 "another program"
    ${EndIf}
    DetailPrint "Pendrillo is not started: $R2 has a window titled ${CLOCK_TITLE}, and Pendrillo does not start while one is open. Close that program, then start Pendrillo."
    SetDetailsView show
    SetAutoClose false
  ${EndIf}
FunctionEnd

; The clock is started in its own folder, as a user would expect of it.
; Exec and CreateShortcut take the working folder from SetOutPath.
Function StartClock
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\trellum.exe"'
FunctionEnd

; The finish page's offer, and the restart after an install over a
; running clock: no clock starts where a window bears its title, the new
; one's (already started) or another program's, for a copy would only
; refuse to start.
Function StartClockUnlessRunning
  FindWindow $R0 "" "${CLOCK_TITLE}"
  ${If} $R0 = 0
    Call StartClock
  ${EndIf}
FunctionEnd

; An install that cannot be finished says why ($R9) and ends (a silent one
; with exit code 2, and no box); a clock closed for it runs again, unless
; a window bears its title.
Function FailInstall
  DetailPrint "$R9"
  ${If} $ClockWasRunning = 1
  ${AndIf} $ClockProgram != ""
    Call SayWhenTheTitleIsTaken
    FindWindow $R0 "" "${CLOCK_TITLE}"
    ${If} $R0 = 0
      ${GetParent} $ClockProgram $R1
      SetOutPath $R1
      Exec '"$ClockProgram"'
    ${EndIf}
  ${EndIf}
  MessageBox MB_OK|MB_ICONSTOP "$R9" /SD IDOK
  Abort
FunctionEnd

; A file of one of the installer's names in the chosen folder, which no
; earlier install of Pendrillo put there (the folder is not the registered
; install's), would be replaced now and deleted at the uninstall; the
; folder may hold files of any other name. Leaves the first such name in
; $R4, or "".
!macro FirstPresent name
  ${If} $R4 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${name}"
    StrCpy $R4 "${name}"
  ${EndIf}
!macroend
Function FileNotOurs
  StrCpy $R4 ""
  ReadRegStr $R5 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R5 != $INSTDIR
    !insertmacro ForEachInstalledFile FirstPresent
  ${EndIf}
FunctionEnd

!define FOLDER_REFUSED "$INSTDIR already holds a file named $R4, which Pendrillo did not put there. Setup installs nothing into that folder, so that the file is neither replaced now nor deleted when Pendrillo is uninstalled. Choose another folder, or move the file away."

; The wizard's directory page keeps a folder refused, and says why.
Function RefuseFolderOnItsPage
  Call FileNotOurs
  ${If} $R4 != ""
    MessageBox MB_OK|MB_ICONEXCLAMATION "${FOLDER_REFUSED}"
    Abort
  ${EndIf}
FunctionEnd

; In the earlier install's own folder each of its files is replaced, and
; so each must be free before the first is: one held by another program
; ends the install with the earlier one as it was.
!macro FirstInUse name
  ${If} $R4 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${name}"
    ClearErrors
    FileOpen $R5 "$INSTDIR\${name}" a
    ${If} ${Errors}
      StrCpy $R4 "${name}"
    ${Else}
      FileClose $R5
    ${EndIf}
  ${EndIf}
!macroend
Function RefuseFilesInUse
  StrCpy $R4 ""
  !insertmacro ForEachInstalledFile FirstInUse
  ${If} $R4 != ""
    StrCpy $R9 "$INSTDIR\$R4 is in use by another program: setup changed nothing. Close that program, then run setup again."
    Call FailInstall
  ${EndIf}
FunctionEnd

; In a folder of its own (not the earlier install's), what this install
; wrote goes again when it cannot be finished; none of these names was
; there before it (FileNotOurs). The folder goes too where that leaves it
; empty, but not while it is the installer's working folder (SetOutPath
; made it so), which Windows keeps.
!macro DeleteInstalled name
  Delete "$INSTDIR\${name}"
!macroend
Function RemoveWhatThisInstallWrote
  ${If} $EarlierFolder != $INSTDIR
    !insertmacro ForEachInstalledFile DeleteInstalled
    SetOutPath "$TEMP"
    RMDir "$INSTDIR"
  ${EndIf}
FunctionEnd

; The program's files and the uninstaller, written from the first to the
; last; the first that cannot be written (SetOverwrite try sets the error
; flag instead of asking whether to retry) ends the install. Written in the
; section itself, whose size (the Apps entry's) counts what its File
; commands write.
!macro WriteOrFail name
  ${If} ${Errors}
    StrCpy $R9 "${name}"
    Goto cannot_write
  ${EndIf}
!macroend
!macro WriteProgramFiles
  ClearErrors
  CreateDirectory "$INSTDIR"
  ${If} ${Errors}
    StrCpy $R9 "Setup could not make the folder $INSTDIR. Choose another folder, then run setup again."
    Call FailInstall
  ${EndIf}
  SetOutPath "$INSTDIR"
  SetOverwrite try
  File "${STAGE}/trellum.exe"
  !insertmacro WriteOrFail "trellum.exe"
  File "${STAGE}/trellum.wav"
  !insertmacro WriteOrFail "trellum.wav"
  File "${STAGE}/LICENSE.txt"
  !insertmacro WriteOrFail "LICENSE.txt"
  File "${STAGE}/README.txt"
  !insertmacro WriteOrFail "README.txt"
  SetOverwrite on
  WriteUninstaller "$INSTDIR\uninstall.exe"
  !insertmacro WriteOrFail "uninstall.exe"
  Goto written
  cannot_write:
  Call RemoveWhatThisInstallWrote
  StrCpy $R9 "Setup could not write $INSTDIR\$R9: it is in use, or the folder cannot be written. Close what uses it, or choose another folder, then run setup again."
  Call FailInstall
  written:
!macroend

; An install in another folder than the earlier one's would leave that one
; behind with no Apps entry: once the new one is in place, the earlier
; one's own uninstaller removes it, run silently where it lies ("_?=") so
; that it can be waited for; the files of the user's own there stay. Run
; so, it cannot remove itself, nor so the folder: both go here once it has
; succeeded. It also removes the Apps entry and the shortcuts, which this
; install writes afresh after it.
Function RemoveEarlierInstallElsewhere
  ${If} $EarlierFolder == ""
  ${OrIf} $EarlierFolder == $INSTDIR
  ${OrIfNot} ${FileExists} "$EarlierFolder\uninstall.exe"
    Return
  ${EndIf}
  DetailPrint "Removing the earlier install in $EarlierFolder"
  ClearErrors
  ExecWait '"$EarlierFolder\uninstall.exe" /S _?=$EarlierFolder' $R1
  ${If} ${Errors}
  ${OrIf} $R1 <> 0
    DetailPrint "The earlier install's uninstaller failed; $EarlierFolder stays as it is"
    Return
  ${EndIf}
  Delete "$EarlierFolder\uninstall.exe"
  RMDir "$EarlierFolder"
FunctionEnd

; Windows keeps a shortcut's target in Unicode. Wine keeps it in the ANSI
; code page alone, and a target with characters outside it does not start
; there; the short form of the path does. Leaves the target in $R0.
Function ClockShortcutTarget
  StrCpy $R0 "$INSTDIR\trellum.exe"
  ; WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, ...) only to learn
  ; whether a character had no place in the code page.
  System::Call 'kernel32::WideCharToMultiByte(i 0, i 0x400, w R0, i -1, p 0, i 0, p 0, *i 0 r1) i .r2'
  ${If} $1 <> 0
    GetFullPathName /SHORT $R0 "$INSTDIR\trellum.exe"
  ${EndIf}
FunctionEnd

; The user never has less than before: nothing is changed before the new
; files are all in place, but for a clock running from the earlier
; install's own folder, which must close for its files to be replaced; a
; failure starts it again.
Section "Pendrillo" SecProgram
  SectionIn RO
  ReadRegStr $EarlierFolder HKCU "${UNINSTALL_KEY}" "InstallLocation"
  Call FileNotOurs
  ${If} $R4 != ""
    StrCpy $R9 "${FOLDER_REFUSED}"
    Call FailInstall
  ${EndIf}
  ${If} $EarlierFolder == $INSTDIR
    Call CloseRunningClock
    ${If} $R3 = 0
      StrCpy $R9 "${STILL_RUNNING}"
      Call FailInstall
    ${EndIf}
    Call RefuseFilesInUse
  ${EndIf}
  !insertmacro WriteProgramFiles
  ; In place now, the new install takes over from a clock that runs
  ; elsewhere (the earlier install, an unpacked zip).
  ${If} $EarlierFolder != $INSTDIR
    Call CloseRunningClock
    ${If} $R3 = 0
      Call RemoveWhatThisInstallWrote
      StrCpy $R9 "${STILL_RUNNING}"
      Call FailInstall
    ${EndIf}
  ${EndIf}
  Call RemoveEarlierInstallElsewhere

  SetOutPath "$INSTDIR"
  Call ClockShortcutTarget
  CreateShortcut "$SMPROGRAMS\Pendrillo.lnk" "$R0"
  ; An earlier install's log-on shortcut goes; the section below puts it
  ; back when this install chooses it.
  Delete "$SMSTARTUP\Pendrillo.lnk"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pendrillo"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "the Pendrillo developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\trellum.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; Command lines: quoted, so that a folder with spaces names one program.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  SectionGetSize ${SecProgram} $R0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $R0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

; A shortcut rather than a Run value: a shortcut starts the clock in its
; own folder.
Section "Start Pendrillo when I log on" SecAutostart
  SetOutPath "$INSTDIR"
  Call ClockShortcutTarget
  CreateShortcut "$SMSTARTUP\Pendrillo.lnk" "$R0"
SectionEnd

; Exactly one clock runs afterwards when one ran before, unless another
; program's window bears its title: then none, as the finish page's offer
; starts none, and the details say why.
Section "-Restart the clock"
  Call SayWhenTheTitleIsTaken
  ${If} $ClockWasRunning = 1
    Call StartClockUnlessRunning
  ${EndIf}
SectionEnd

; Pendrillo installs for the user who runs the setup. Run as administrator
; with an administrator's credentials, that is the administrator, whose
; profile, registry and Startup folder it would go into. A silent install
; goes on: whoever scripts it has chosen.
Function WarnWhenElevated
  UserInfo::GetAccountType
  Pop $R0
  ${If} $R0 == "Admin"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION|MB_DEFBUTTON2 \
      "Setup runs with administrator rights. Pendrillo installs for one user: run so, it goes into the administrator's folders, registry and Startup folder, not those of the user who is logged on.$\r$\n$\r$\nInstall for the administrator anyway?" \
      /SD IDYES IDYES go_on
    Abort
  ${EndIf}
  go_on:
FunctionEnd

; NSIS takes a /D= folder only where the first part of its path that
; exists is a folder, and else installs into the default folder without a
; word. /D= means exactly the folder it names (the rest of the command
; line), which the install then fails to make, and says so. A backslash at
; its end NSIS drops itself, as it does from whatever is put into $INSTDIR.
Function TakeTheFolderAsGiven
  System::Call 'kernel32::GetCommandLineW() w .R0'
  StrLen $R3 $R0
  StrCpy $R4 0
  ${DoWhile} $R4 < $R3
    StrCpy $R2 $R0 4 $R4
    ${If} $R2 S== " /D="
      IntOp $R4 $R4 + 4
      StrCpy $INSTDIR $R0 "" $R4
      Return
    ${EndIf}
    IntOp $R4 $R4 + 1
  ${Loop}
FunctionEnd

; /AUTOSTART=0 leaves out the log-on shortcut and /AUTOSTART=1 makes it,
; also in a silent install. Without either, an upgrade keeps the earlier
; install's choice, which its shortcut shows, and a first install makes it.
Function .onInit
  Call WarnWhenElevated
  Call TakeTheFolderAsGiven
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART=" $R1
  ${If} ${Errors}
    ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $R2 != ""
    ${AndIfNot} ${FileExists} "$SMSTARTUP\Pendrillo.lnk"
      !insertmacro UnselectSection ${SecAutostart}
    ${EndIf}
  ${ElseIf} $R1 == "0"
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
FunctionEnd

; The uninstaller runs from a copy in the temporary folder, with $INSTDIR
; the folder it was installed in. It removes what the installer made, file
; by file, and the folder only when that leaves it empty: the user may keep
; files of their own there.
Section "Uninstall"
  Call un.CloseRunningClock
  ${If} $R3 = 0
    MessageBox MB_OK|MB_ICONSTOP "${STILL_RUNNING}" /SD IDOK
    Abort
  ${EndIf}
  !insertmacro ForEachInstalledFile DeleteInstalled
  Delete "$SMPROGRAMS\Pendrillo.lnk"
  Delete "$SMSTARTUP\Pendrillo.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
SectionEnd
