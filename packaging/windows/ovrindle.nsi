; The Windows installer of Ovrindle, made by scripts/package-windows.sh with makensis.
;
; A per-user install without administrator rights: the programs go to
; %LOCALAPPDATA%\Programs\Ovrindle (the folder Windows itself uses for per-user programs),
; a Start-menu entry and, unless the user unticks it, a desktop shortcut; the uninstaller is
; registered under HKCU so that it shows in Apps. The user's product library
; (%LOCALAPPDATA%\Ovrindle\library.sqlite) and the window's settings (HKCU\Software\Ovrindle)
; are never the installer's: an install over an earlier version replaces the program files
; only, and the uninstaller removes only the files it installed, by name.
;
; The script is given (makensis -D...):
;   VERSION    the program's version, four numbers (1.1.0.0)
;   STAGE      the folder holding the files to install, laid out as installed
;   FILES      an include file of the uninstaller's Delete and RMDir lines for STAGE's files
;   ICON       the program's icon (.ico)
;   OUTFILE    the installer to write

; A 64-bit installer for the 64-bit programs (Windows 10 and later; a 32-bit Windows could
; not run them), which also runs under a 64-bit-only Wine.
Unicode true
Target amd64-unicode
ManifestDPIAware true
SetCompressor /SOLID lzma
RequestExecutionLevel user

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh

!define PRODUCT "Ovrindle"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; Where the programs keep the user's data: the install folder must never be this one.
!define DATA_FOLDER "$LOCALAPPDATA\${PRODUCT}"

Name "${PRODUCT}"
Caption "${PRODUCT} ${VERSION} 安装"
UninstallCaption "${PRODUCT} 卸载"
BrandingText "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
; An upgrade goes where the earlier version is.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=2052 "FileDescription" "${PRODUCT} 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\ovrindle.exe"
!define MUI_FINISHPAGE_RUN_TEXT "运行 ${PRODUCT}"
!define MUI_UNCONFIRMPAGE_TEXT_TOP "将从下面的文件夹中删除 ${PRODUCT} 的程序文件。您的设置和商品库（${DATA_FOLDER}）会保留。"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

; The folder page refuses the data folder; /D= on a silent install is checked in the
; program section.
Function .onVerifyInstDir
  ${If} $INSTDIR == "${DATA_FOLDER}"
    Abort
  ${EndIf}
FunctionEnd

Section "${PRODUCT} 程序" SecProgram
  SectionIn RO
  ${If} $INSTDIR == "${DATA_FOLDER}"
    MessageBox MB_ICONSTOP|MB_OK "不能安装到 ${DATA_FOLDER}：那里存放您的设置和商品库。请选择其他文件夹。" /SD IDOK
    SetErrorLevel 2
    Quit
  ${EndIf}
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; Straight in the Start menu's Programs, as Windows 10 and later list per-user programs.
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\ovrindle.exe" "" \
    "$INSTDIR\ovrindle.exe" 0 SW_SHOWNORMAL "" "淘宝客商品采集"

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\ovrindle.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

; On by default: most users start the window from the desktop.
Section "桌面快捷方式" SecDesktop
  CreateShortcut "$DESKTOP\${PRODUCT}.lnk" "$INSTDIR\ovrindle.exe" "" \
    "$INSTDIR\ovrindle.exe" 0 SW_SHOWNORMAL "" "淘宝客商品采集"
SectionEnd

; Only what the installer put there, by name: whatever else the folder holds (the user may
; have chosen a folder of their own) stays, and so does the folder then.
Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$DESKTOP\${PRODUCT}.lnk"
  !include /CHARSET=UTF8 "${FILES}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
