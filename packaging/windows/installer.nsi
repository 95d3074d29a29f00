; Per-user installer for the Windows program. Every name, the version and the
; file paths come from the build (makensis -D...; see packaging/CMakeLists.txt):
;   PRODUCT_NAME VERSION VERSION4 IDENTIFIER PUBLISHER EXE_NAME
;   PROGRAM LOADER ICON OUTFILE RUNTIME_MESSAGE
; RUNTIME_MESSAGE is the include generated from the program's own
; missing-runtime dialog, so both say the same thing.

Target amd64-unicode
ManifestSupportedOS all
RequestExecutionLevel user
SetCompressor /SOLID lzma
CRCCheck force

!include "LogicLib.nsh"
!include "FileFunc.nsh"
!include "WinVer.nsh"
!include "MUI2.nsh"
!include "nsDialogs.nsh"
!include "${RUNTIME_MESSAGE}"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${IDENTIFIER}"
!define UNINSTALLER "uninstall.exe"
; Microsoft's documented registry keys of the WebView2 Runtime: per machine
; (a 32-bit key, under WOW6432Node on 64-bit Windows) and per user.
!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; An earlier install's folder wins, so an upgrade lands where it was.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT_NAME} ${VERSION}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT_NAME} Setup"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PUBLISHER}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE_NAME}"
!define MUI_FINISHPAGE_RUN_TEXT "Start ${PRODUCT_NAME}"

; Modern UI gives each page a caption of one space, which the window's
; title would end with; each page sets the title whole when it is shown.
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowSetupTitle
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowSetupTitle
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_SHOW ShowFinish
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowUninstallTitle
!insertmacro MUI_UNPAGE_CONFIRM
!define MUI_PAGE_CUSTOMFUNCTION_SHOW un.ShowUninstallTitle
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function ShowSetupTitle
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${PRODUCT_NAME} Setup"
FunctionEnd

Function un.ShowUninstallTitle
  SendMessage $HWNDPARENT ${WM_SETTEXT} 0 "STR:${PRODUCT_NAME} Uninstall"
FunctionEnd

Section "-${PRODUCT_NAME}" SecProgram
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=${EXE_NAME}" "${PROGRAM}"
  File "/oname=WebView2Loader.dll" "${LOADER}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  ; Straight in the Start menu's Programs folder, as Windows suggests for one
  ; program. No AppUserModelID: the program sets none on its process.
  ; Its name and description in the user's UI language come from the
  ; program's string table (1 and 2, in English and each language of po/):
  ; the description as an indirect string, the name through the folder's
  ; localized names (SHSetLocalizedName, shellapi.h; Vista and later).
  CreateShortcut "$SMPROGRAMS\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0 \
      SW_SHOWNORMAL "" "@$INSTDIR\${EXE_NAME},-2"
  System::Call 'shell32::SHSetLocalizedName(w "$SMPROGRAMS\${PRODUCT_NAME}.lnk", w "$INSTDIR\${EXE_NAME}", i 1) i .r0'
  ; What the call keeps, in the folder's desktop.ini; a shell that keeps
  ; nothing (Wine's) gets the entry written as the call writes it.
  ReadINIStr $1 "$SMPROGRAMS\desktop.ini" "LocalizedFileNames" "${PRODUCT_NAME}.lnk"
  ${If} $1 == ""
    WriteINIStr "$SMPROGRAMS\desktop.ini" "LocalizedFileNames" "${PRODUCT_NAME}.lnk" "@$INSTDIR\${EXE_NAME},-1"
    SetFileAttributes "$SMPROGRAMS\desktop.ini" HIDDEN|SYSTEM
  ${EndIf}

  ; The key is named by the identifier, so every version shares one entry.
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\${EXE_NAME}$\",0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\${UNINSTALLER}$\""
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\${UNINSTALLER}$\" /S"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section /o "Desktop shortcut" SecDesktop
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\${PRODUCT_NAME}.lnk" "$INSTDIR\${EXE_NAME}" "" "$INSTDIR\${EXE_NAME}" 0
SectionEnd

; An upgrade without the option drops a desktop shortcut it did not keep.
Section "-desktop cleanup"
  SetShellVarContext current
  ${IfNot} ${SectionIsSelected} ${SecDesktop}
    Delete "$DESKTOP\${PRODUCT_NAME}.lnk"
  ${EndIf}
SectionEnd

Var RuntimeVersion

; Without the runtime the program could only say that it is missing, which
; the installer has said already: nothing is offered to start.
Function ShowFinish
  Call ShowSetupTitle
  ${If} $RuntimeVersion == ""
    ${NSD_Uncheck} $mui.FinishPage.Run
    ShowWindow $mui.FinishPage.Run ${SW_HIDE}
  ${EndIf}
FunctionEnd

; Sets RuntimeVersion to the runtime's version, or "" when none is installed
; (Microsoft: a missing, empty or 0.0.0.0 "pv" means not installed).
Function FindRuntime
  SetRegView 64
  ReadRegStr $RuntimeVersion HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $RuntimeVersion == ""
  ${OrIf} $RuntimeVersion == "0.0.0.0"
    ReadRegStr $RuntimeVersion HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $RuntimeVersion == "0.0.0.0"
    StrCpy $RuntimeVersion ""
  ${EndIf}
FunctionEnd

Function .onInit
  SetShellVarContext current
  ${IfNot} ${AtLeastWinVista}
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT_NAME} needs Windows Vista (Windows 6.0) or later. This version of Windows is older, so ${PRODUCT_NAME} cannot be installed." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}

  ; /DESKTOPSHORTCUT asks for the desktop shortcut (silent installs too);
  ; an upgrade keeps the one an earlier install made.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOPSHORTCUT" $1
  ${IfNot} ${Errors}
  ${OrIf} ${FileExists} "$DESKTOP\${PRODUCT_NAME}.lnk"
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}

  ; Nothing is downloaded: the user is told and offered the download page.
  Call FindRuntime
  ${If} $RuntimeVersion == ""
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "${RUNTIME_INSTRUCTION}.$\n$\n${RUNTIME_CONTENT}$\n$\nOpen the WebView2 download page now?" /SD IDNO IDNO +2
    ExecShell "open" "${RUNTIME_URL}"
  ${EndIf}
FunctionEnd

Var Leftovers

; Deletes one file; one that exists but cannot go (in use) is noted.
!macro RemoveFile path
  ${If} ${FileExists} "${path}"
    ClearErrors
    Delete "${path}"
    ${If} ${Errors}
      StrCpy $Leftovers "$Leftovers$\n${path}"
    ${EndIf}
  ${EndIf}
!macroend

; Run from its folder, the uninstaller first copies itself to a folder of
; its own in Temp and runs from there; that copy cannot delete itself while
; it runs, so it goes when Windows next starts. Such folders that earlier
; runs left empty go now (RMDir removes a folder only when it is empty, so
; another program's uninstaller, still running from its copy, is untouched).
Function un.onInit
  SetShellVarContext current
  FindFirst $0 $1 "$TEMP\~nsu*.tmp"
  ${DoWhile} $1 != ""
    ${If} "$TEMP\$1" != "$EXEDIR"
      RMDir "$TEMP\$1"
    ${EndIf}
    FindNext $0 $1
  ${Loop}
  FindClose $0
FunctionEnd

Function un.RemoveOwnCopy
  ${If} "$EXEDIR" != "$INSTDIR"
    Delete /REBOOTOK "$EXEPATH"
    RMDir /REBOOTOK "$EXEDIR"
  ${EndIf}
FunctionEnd

; Removes only what the installer put there; the user's data folder
; ($LOCALAPPDATA\${IDENTIFIER}) stays, and so does anything else in $INSTDIR.
Section "Uninstall"
  SetShellVarContext current
  StrCpy $Leftovers ""
  ; Its localized name goes with it (the folder's desktop.ini entry).
  ${If} ${FileExists} "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
    System::Call 'shell32::SHRemoveLocalizedName(w "$SMPROGRAMS\${PRODUCT_NAME}.lnk") i .r0'
    DeleteINIStr "$SMPROGRAMS\desktop.ini" "LocalizedFileNames" "${PRODUCT_NAME}.lnk"
  ${EndIf}
  !insertmacro RemoveFile "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
  !insertmacro RemoveFile "$DESKTOP\${PRODUCT_NAME}.lnk"
  !insertmacro RemoveFile "$INSTDIR\${EXE_NAME}"
  !insertmacro RemoveFile "$INSTDIR\WebView2Loader.dll"
  ${If} $Leftovers == ""
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${Else}
    ; The uninstaller and its entry stay, so it can be run again once the
    ; program is closed.
    DetailPrint "Could not remove:$Leftovers"
    MessageBox MB_OK|MB_ICONEXCLAMATION "These files could not be removed, most likely because ${PRODUCT_NAME} is still running:$\n$Leftovers$\n$\nClose ${PRODUCT_NAME} and uninstall it again to remove them." /SD IDOK
    SetErrorLevel 2
  ${EndIf}
  Call un.RemoveOwnCopy
SectionEnd
