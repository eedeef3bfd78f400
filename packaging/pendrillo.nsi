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
; the whole run; a close request to it ends the program as Exit would. The
; title is read from the program's own header; the search names no class,
; as the program's own guard against a second copy names none.
!searchparse /file "${__FILEDIR__}/../resources/resource.h" '#define PENDRILLO_TITLE "' CLOCK_TITLE '"'
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pendrillo"
; A closing clock is waited for this many tenths of a second.
!define CLOSE_WAIT_TENTHS 100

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

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Start Pendrillo now"
!define MUI_FINISHPAGE_RUN_FUNCTION StartClockUnlessRunning
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Asks a running clock to close through its normal close, and waits until
; no window bears its title and Windows lets go of the program file (a
; process keeps its image mapped a moment after its windows are gone).
; Gives up after the bound rather than replace or remove files in use.
!macro DefineCloseRunningClock un
Function ${un}CloseRunningClock
  StrCpy $ClockWasRunning 0
  FindWindow $R0 "" "${CLOCK_TITLE}"
  ${If} $R0 = 0
    Return
  ${EndIf}
  StrCpy $ClockWasRunning 1
  DetailPrint "Closing the running Pendrillo"
  StrCpy $R1 0
  ${Do}
    ${If} $R0 <> 0
      SendMessage $R0 ${WM_CLOSE} 0 0 /TIMEOUT=1000
    ${ElseIfNot} ${FileExists} "$INSTDIR\trellum.exe"
      ${ExitDo}
    ${Else}
      ClearErrors
      FileOpen $R2 "$INSTDIR\trellum.exe" a
      ${IfNot} ${Errors}
        FileClose $R2
        ${ExitDo}
      ${EndIf}
    ${EndIf}
    ${If} $R1 >= ${CLOSE_WAIT_TENTHS}
      MessageBox MB_OK|MB_ICONSTOP "Pendrillo is still running. Close it (menu Exit) and try again." /SD IDOK
      Abort
    ${EndIf}
    Sleep 100
    IntOp $R1 $R1 + 1
    FindWindow $R0 "" "${CLOCK_TITLE}"
  ${Loop}
FunctionEnd
!macroend
!insertmacro DefineCloseRunningClock ""
!insertmacro DefineCloseRunningClock "un."

; The clock is started in its own folder, as a user would expect of it.
; Exec and CreateShortcut take the working folder from SetOutPath.
Function StartClock
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\trellum.exe"'
FunctionEnd

; The finish page's offer; after an install over a running clock the new
; one already runs, and a second copy would only refuse to start.
Function StartClockUnlessRunning
  FindWindow $R0 "" "${CLOCK_TITLE}"
  ${If} $R0 = 0
    Call StartClock
  ${EndIf}
FunctionEnd

; An install in another folder than the earlier one's would leave that one
; behind with no Apps entry: its own uninstaller removes it first, run
; silently where it lies ("_?=") so that it can be waited for; the files of
; the user's own there stay. Run so, it cannot remove itself, nor so the
; folder: both go here once it has succeeded.
Function RemoveEarlierInstallElsewhere
  ReadRegStr $R0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $R0 == ""
  ${OrIf} $R0 == $INSTDIR
  ${OrIfNot} ${FileExists} "$R0\uninstall.exe"
    Return
  ${EndIf}
  DetailPrint "Removing the earlier install in $R0"
  ClearErrors
  ExecWait '"$R0\uninstall.exe" /S _?=$R0' $R1
  ${If} ${Errors}
  ${OrIf} $R1 <> 0
    DetailPrint "The earlier install's uninstaller failed; $R0 stays as it is"
    Return
  ${EndIf}
  Delete "$R0\uninstall.exe"
  RMDir "$R0"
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

Section "Pendrillo" SecProgram
  SectionIn RO
  Call CloseRunningClock
  Call RemoveEarlierInstallElsewhere
  SetOutPath "$INSTDIR"
  File "${STAGE}/trellum.exe"
  File "${STAGE}/trellum.wav"
  File "${STAGE}/LICENSE.txt"
  File "${STAGE}/README.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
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

; Exactly one clock runs afterwards when one ran before.
Section "-Restart the clock"
  ${If} $ClockWasRunning = 1
    Call StartClock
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

; /AUTOSTART=0 leaves out the log-on shortcut, also in a silent install.
Function .onInit
  Call WarnWhenElevated
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART=" $R1
  ${IfNot} ${Errors}
  ${AndIf} $R1 == "0"
    !insertmacro UnselectSection ${SecAutostart}
  ${EndIf}
FunctionEnd

; The uninstaller runs from a copy in the temporary folder, with $INSTDIR
; the folder it was installed in. It removes what the installer made, file
; by file, and the folder only when that leaves it empty: the user may keep
; files of their own there.
Section "Uninstall"
  Call un.CloseRunningClock
  Delete "$INSTDIR\trellum.exe"
  Delete "$INSTDIR\trellum.wav"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Pendrillo.lnk"
  Delete "$SMSTARTUP\Pendrillo.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
SectionEnd
