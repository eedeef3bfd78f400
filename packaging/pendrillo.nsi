; The installer for Windows users. It installs for the user alone, with no
; administrator rights, into %LOCALAPPDATA%\Programs\Pendrillo unless the
; user chooses another folder (the directory page, or /D=).
;
; make_dist.sh passes VERSION, STAGE (the folder of files to pack, all dated
; to the release, since the installer stores their dates), ICON and OUTFILE.
Unicode true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh
!include WinMessages.nsh

; A running clock is known by its hidden window, which keeps this title for
; the whole run; a close request to it ends the program as Exit would.
!define CLOCK_TITLE "Pendrillo-Emulator"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pendrillo"
; A closing clock is waited for this many tenths of a second.
!define CLOSE_WAIT_TENTHS 100

Name "Pendrillo ${VERSION}"
OutFile "${OUTFILE}"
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

; The clock plays trellum.wav by its bare name, and Windows looks for a
; sound file in the current folder first: it always starts in its own
; folder. Exec and CreateShortcut take the working folder from SetOutPath.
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

Section "Pendrillo" SecProgram
  SectionIn RO
  Call CloseRunningClock
  SetOutPath "$INSTDIR"
  File "${STAGE}/trellum.exe"
  File "${STAGE}/trellum.wav"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Pendrillo.lnk" "$INSTDIR\trellum.exe"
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

; A shortcut rather than a Run value: a shortcut carries the working folder
; the clock needs to find its own sound.
Section "Start Pendrillo when I log on" SecAutostart
  SetOutPath "$INSTDIR"
  CreateShortcut "$SMSTARTUP\Pendrillo.lnk" "$INSTDIR\trellum.exe"
SectionEnd

; Exactly one clock runs afterwards when one ran before.
Section "-Restart the clock"
  ${If} $ClockWasRunning = 1
    Call StartClock
  ${EndIf}
SectionEnd

; /AUTOSTART=0 leaves out the log-on shortcut, also in a silent install.
Function .onInit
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
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\Pendrillo.lnk"
  Delete "$SMSTARTUP\Pendrillo.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  SetOutPath "$TEMP"
  RMDir "$INSTDIR"
SectionEnd
