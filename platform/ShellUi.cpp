/*
 * Gives fixed answers to the shell calls, with the screen size taken from GetDeviceCaps.
 */
#include "platform/ShellUi.h"

#include "platform/Screen.h"

namespace platform {

BOOL SHFullScreen(HWND window, DWORD) {
    return IsWindow(window) ? TRUE : FALSE;
}

BOOL SHSipInfo(UINT action, UINT, SIPINFO* info, UINT) {
    // The size field must match exactly, so a caller has to leave cbSize at its default or set it
    // before the call.
    if (action != SPI_GETSIPINFO || info == nullptr || info->cbSize != sizeof(SIPINFO)) {
        return FALSE;
    }
    info->fdwFlags = 0;
    info->rcVisibleDesktop = RECT{0, 0, GetDeviceCaps(HORZRES), GetDeviceCaps(VERTRES)};
    info->rcSipRect = RECT{};
    info->dwImDataSize = 0;
    info->pvImData = nullptr;
    return TRUE;
}

BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (info != nullptr) {
        // Cleared despite the failure, so a caller that ignores the result finds no stale handle.
        info->hwndMB = nullptr;
    }
    return FALSE;
}

BOOL SHHandleWMActivate(HWND, WPARAM, LPARAM, SHACTIVATEINFO*, DWORD) {
    return TRUE;
}

BOOL GetVersionEx(OSVERSIONINFO* info) {
    if (info == nullptr) {
        return FALSE;
    }
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 2;
    info->dwBuildNumber = 0;
    return TRUE;
}

}  // namespace platform
