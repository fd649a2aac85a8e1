#pragma once
// The handheld shell's calls around the main window, answered as a
// keyboard-less handheld with its input panel hidden would answer them:
// the window is always full screen, there is no shell menu bar to make and
// the visible desktop is the whole emulated screen.
#include "platform/Window.h"

namespace platform {

constexpr DWORD SHFS_SHOWTASKBAR = 0x01;
constexpr DWORD SHFS_HIDETASKBAR = 0x02;
constexpr DWORD SHFS_SHOWSIPBUTTON = 0x04;
constexpr DWORD SHFS_HIDESIPBUTTON = 0x08;
constexpr DWORD SHFS_SHOWSTARTICON = 0x10;
constexpr DWORD SHFS_HIDESTARTICON = 0x20;

constexpr UINT SPI_GETSIPINFO = 226;
constexpr DWORD SIPF_ON = 0x01;

constexpr DWORD SHCMBF_HMENU = 0x10;  // the tool-bar id names a menu resource

struct SIPINFO {
    DWORD cbSize = sizeof(SIPINFO);
    DWORD fdwFlags = 0;
    RECT rcVisibleDesktop;
    RECT rcSipRect;
    DWORD dwImDataSize = 0;
    void* pvImData = nullptr;
};

struct SHMENUBARINFO {
    DWORD cbSize = sizeof(SHMENUBARINFO);
    HWND hwndParent = nullptr;
    DWORD dwFlags = 0;
    UINT nToolBarId = 0;
    void* hInstRes = nullptr;
    HWND hwndMB = nullptr;
};

struct SHACTIVATEINFO {
    DWORD cbSize = sizeof(SHACTIVATEINFO);
};

struct OSVERSIONINFO {
    DWORD dwMajorVersion = 0;
    DWORD dwMinorVersion = 0;
    DWORD dwBuildNumber = 0;
};

// Shows or hides the task bar, input-panel button and start icon; on this
// platform they are never there, so it only says yes.
BOOL SHFullScreen(HWND window, DWORD state);
// The input panel is hidden and the visible desktop is the whole screen.
BOOL SHSipInfo(UINT action, UINT parameter, SIPINFO* info, UINT winIni);
// No shell menu bar here: FALSE, hwndMB stays null.
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
BOOL SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info,
                        DWORD flags);
// A Windows Mobile shell: 5.2.
BOOL GetVersionEx(OSVERSIONINFO* info);

}  // namespace platform
