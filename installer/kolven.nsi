; The Windows installer of KOLVEN: KolvenCtl.exe and KolvenWeb.exe in Program Files, a Start
; menu entry that opens a command prompt there, and an uninstaller that
; Windows' "Apps" list offers. Built by scripts/package_windows.sh:
;   makensis -DVERSION=x.y.z -DSTAGE=folder -DOUT=file kolven.nsi
; Silent install: KOLVEN-x.y.z-setup.exe /S [/D=C:\folder]
; A 64-bit installer for a 64-bit program (and for a Wine without 32-bit support).
Target amd64-unicode
SetCompressor /SOLID lzma
Name "KOLVEN ${VERSION}"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES64\KOLVEN"
RequestExecutionLevel admin

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\KOLVEN"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "KOLVEN"
  SetOutPath "$INSTDIR"
  File "${STAGE}\KolvenCtl.exe"
  File "${STAGE}\KolvenWeb.exe"
  File "${STAGE}\README.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"
  CreateDirectory "$SMPROGRAMS\KOLVEN"
  CreateShortCut "$SMPROGRAMS\KOLVEN\KolvenCtl (command prompt).lnk" "$SYSDIR\cmd.exe" '/k cd /d "$INSTDIR" && KolvenCtl --help'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "KOLVEN ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "KOLVEN"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\KolvenCtl.exe"
  Delete "$INSTDIR\KolvenWeb.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\KOLVEN\KolvenCtl (command prompt).lnk"
  RMDir "$SMPROGRAMS\KOLVEN"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
