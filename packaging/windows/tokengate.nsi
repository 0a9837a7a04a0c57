; The Windows setup program of tokengate and certinstaller, built by scripts/package --windows:
;   makensis -INPUTCHARSET UTF8 -DVERSION=1.1 -DPAYLOAD=<folder> -DLICENSE=<file> -DOUTFILE=<setup.exe> tokengate.nsi
; PAYLOAD holds certinstaller.exe and, once the build has it, tokengate.exe.
;
; Without administrator rights it installs for the current user into
; %LOCALAPPDATA%\Programs\Corvalent\tokengate; /ALLUSERS (as an administrator) installs for
; every user under Program Files. /AUTOSTART ticks the start at sign-in, which is off by
; default as on Linux. /S runs it without pages. The uninstaller removes what it put there
; and nothing else.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include x64.nsh

!define PRODUCT "tokengate"
!define PUBLISHER "Corvalent"
!define UNINSTALLKEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\tokengate"
!define RUNKEY "Software\Microsoft\Windows\CurrentVersion\Run"
!if /FileExists "${PAYLOAD}\tokengate.exe"
  !define HAVE_TOKENGATE
!endif

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Corvalent\tokengate"
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1049 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1049 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1049 "FileDescription" "Установка tokengate и certinstaller"
VIAddVersionKey /LANG=1049 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1049 "LegalCopyright" "Apache License 2.0"

!define MUI_ABORTWARNING
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

Section "tokengate и certinstaller" SecPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}\certinstaller.exe"
!ifdef HAVE_TOKENGATE
  File "${PAYLOAD}\tokengate.exe"
!endif
  File "/oname=LICENSE.txt" "${LICENSE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; certinstaller from the menu opens its dialog only: real runs come from a bundle's folder.
  CreateDirectory "$SMPROGRAMS\tokengate"
!ifdef HAVE_TOKENGATE
  CreateShortcut "$SMPROGRAMS\tokengate\tokengate.lnk" "$INSTDIR\tokengate.exe"
!endif
  CreateShortcut "$SMPROGRAMS\tokengate\certinstaller.lnk" "$INSTDIR\certinstaller.exe"
  CreateShortcut "$SMPROGRAMS\tokengate\Удалить tokengate.lnk" "$INSTDIR\uninstall.exe"

  ; "Apps & features": SHCTX is HKCU for a user's install, HKLM for every user's.
  WriteRegStr SHCTX "${UNINSTALLKEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALLKEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALLKEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALLKEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALLKEY}" "DisplayIcon" "$INSTDIR\certinstaller.exe"
  WriteRegStr SHCTX "${UNINSTALLKEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALLKEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALLKEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALLKEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD SHCTX "${UNINSTALLKEY}" "EstimatedSize" $0
SectionEnd

!ifdef HAVE_TOKENGATE
; Off by default, as the Linux package's autostart entry is. It is the signed-in user's own
; start, also after an install for every user.
Section /o "Запускать tokengate при входе в систему" SecAutostart
  WriteRegStr HKCU "${RUNKEY}" "tokengate" '"$INSTDIR\tokengate.exe" /silent'
SectionEnd
!endif

Function .onInit
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    UserInfo::GetAccountType
    Pop $R2
    ${If} $R2 != "Admin"
      MessageBox MB_ICONSTOP|MB_OK "Установка для всех пользователей требует прав администратора." /SD IDOK
      SetErrorLevel 5
      Abort
    ${EndIf}
    SetShellVarContext all
    StrCpy $INSTDIR "$PROGRAMFILES64\Corvalent\tokengate"
  ${Else}
    SetShellVarContext current
  ${EndIf}
!ifdef HAVE_TOKENGATE
  ClearErrors
  ${GetOptions} $R0 "/AUTOSTART" $R1
  ${IfNot} ${Errors}
    SectionSetFlags ${SecAutostart} ${SF_SELECTED}
  ${EndIf}
!endif
FunctionEnd

Function un.onInit
  ; Every user's install when the machine-wide entry names this folder.
  ReadRegStr $R0 HKLM "${UNINSTALLKEY}" "InstallLocation"
  ${If} $R0 == $INSTDIR
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; A program that still runs cannot be deleted: the user is asked to end it (the gateway by
; "Выход" in its tray menu) and to try again; without that (or in a silent run) the file
; goes at the next restart of Windows.
!macro REMOVEPROGRAM FILE
  !define ID ${__LINE__}
  retry_${ID}:
  ClearErrors
  Delete "${FILE}"
  ${If} ${Errors}
  ${AndIf} ${FileExists} "${FILE}"
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Программа ${FILE} ещё работает. Завершите её (tokengate: «Выход» в меню значка) и нажмите «Повтор»." /SD IDCANCEL IDRETRY retry_${ID}
    Delete /REBOOTOK "${FILE}"
  ${EndIf}
  !undef ID
!macroend

Section "Uninstall"
  !insertmacro REMOVEPROGRAM "$INSTDIR\tokengate.exe"
  !insertmacro REMOVEPROGRAM "$INSTDIR\certinstaller.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; The vendor's folder and the per-user programs folder go only when nothing else is in them.
  RMDir "$INSTDIR\.."
  ${If} $INSTDIR == "$LOCALAPPDATA\Programs\Corvalent\tokengate"
    RMDir "$LOCALAPPDATA\Programs"
  ${EndIf}

  Delete "$SMPROGRAMS\tokengate\tokengate.lnk"
  Delete "$SMPROGRAMS\tokengate\certinstaller.lnk"
  Delete "$SMPROGRAMS\tokengate\Удалить tokengate.lnk"
  RMDir "$SMPROGRAMS\tokengate"

  ; The start at sign-in is removed only when it is this installation's.
  ReadRegStr $R0 HKCU "${RUNKEY}" "tokengate"
  ${If} $R0 == '"$INSTDIR\tokengate.exe" /silent'
    DeleteRegValue HKCU "${RUNKEY}" "tokengate"
  ${EndIf}
  DeleteRegKey SHCTX "${UNINSTALLKEY}"
SectionEnd
