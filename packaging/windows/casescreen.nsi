; Installer for the Windows program, made by scripts/windows.sh:
;   makensis -DPORTABLE=<portable folder> -DSHIPPED_FILES=<uninstall list>
;            -DVERSION=<x.y.z> -DOUTFILE=<setup exe> casescreen.nsi
; Installs the portable folder into Program Files\casescreen, adds a Start-menu
; entry and a scheduled task that starts the program at logon with the highest
; privileges. The program keeps its data in its own folder; the uninstaller
; leaves that data unless "Remove my data" is ticked (silent: /REMOVEDATA).
; Silent install: casescreen-setup.exe /S

; A 64-bit installer: the program is 64-bit only.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "x64.nsh"
!include "Sections.nsh"

!macro Required NAME
  !ifndef ${NAME}
    !error "${NAME} must be defined"
  !endif
!macroend
!insertmacro Required PORTABLE
!insertmacro Required SHIPPED_FILES
!insertmacro Required VERSION
!insertmacro Required OUTFILE

!define APP "casescreen"
!define EXE "casescreen.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP}"

Name "${APP}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${APP}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${APP}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${APP} installer"
VIAddVersionKey "LegalCopyright" "${APP}"

!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

Var InitialPassword

; Ends the scheduled task's run and any copy of the program still running.
!macro StopProgram
  nsExec::Exec 'schtasks /End /TN "${APP}"'
  Pop $0
  nsExec::Exec 'taskkill /F /IM "${EXE}"'
  Pop $0
  Sleep 1000
!macroend

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "${APP} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Section "${APP}" SecProgram
  SectionIn RO
  SetShellVarContext all
  !insertmacro StopProgram

  SetOutPath "$INSTDIR"
  File /r "${PORTABLE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The initial web password is made here, once per installation, by the
  ; program's helper; it writes install.json and prints the password.
  StrCpy $InitialPassword ""
  ; A freshly written program can be held for a moment (a virus scanner, or
  ; wine starting up): the helper is tried up to three times. It keeps a
  ; password it already wrote, so a retry never makes a second one.
  ${If} ${FileExists} "$INSTDIR\casescreen-initpw.exe"
    StrCpy $2 0
    ${Do}
      nsExec::ExecToStack '"$INSTDIR\casescreen-initpw.exe" "$INSTDIR\install.json"'
      Pop $0
      Pop $1
      IntOp $2 $2 + 1
      ${If} $0 == 0
      ${OrIf} $2 >= 3
        ${ExitDo}
      ${EndIf}
      Sleep 1000
    ${Loop}
    ${If} $0 == 0
      StrCpy $InitialPassword $1
    ${Else}
      DetailPrint "casescreen-initpw failed ($0): $1"
    ${EndIf}
  ${EndIf}

  CreateDirectory "$SMPROGRAMS\${APP}"
  CreateShortcut "$SMPROGRAMS\${APP}\${APP}.lnk" "$INSTDIR\${EXE}" "" "$INSTDIR\static\images\icon.ico"
  CreateShortcut "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk" "$INSTDIR\uninstall.exe"

  nsExec::ExecToLog 'schtasks /Create /F /TN "${APP}" /SC ONLOGON /RL HIGHEST /TR "\"$INSTDIR\${EXE}\""'
  Pop $0
  ${If} $0 != 0
    DetailPrint "schtasks /Create failed ($0): the program will not start at logon"
  ${EndIf}

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${APP}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function .onInstSuccess
  ; Shown once; a silent install leaves it in install.json only.
  ${IfNot} ${Silent}
  ${AndIf} $InitialPassword != ""
    MessageBox MB_OK|MB_ICONINFORMATION "$InitialPassword$\r$\nhttp://127.0.0.1:5123"
  ${EndIf}
FunctionEnd

Section "un.${APP}" UnSecProgram
  SectionIn RO
  SetShellVarContext all
  !insertmacro StopProgram
  nsExec::Exec 'schtasks /Delete /F /TN "${APP}"'
  Pop $0

  !include "${SHIPPED_FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${APP}\${APP}.lnk"
  Delete "$SMPROGRAMS\${APP}\Uninstall ${APP}.lnk"
  RMDir "$SMPROGRAMS\${APP}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

; Settings, custom panels, pictures, fonts, logs and the initial password.
; Named one by one: the folder may have been chosen by hand and hold more.
Section /o "un.Remove my data" UnSecData
  Delete "$INSTDIR\Deriziz3.json"
  Delete "$INSTDIR\custom_panels.json"
  Delete "$INSTDIR\install.json"
  RMDir /r "$INSTDIR\img"
  RMDir /r "$INSTDIR\fonts"
  RMDir /r "$INSTDIR\logs"
  RMDir "$INSTDIR"
SectionEnd

Function un.onInit
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${UnSecData}
  ${EndIf}
FunctionEnd
