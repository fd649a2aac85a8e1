#pragma once
// The handheld's window manager as the main window uses it: one top-level
// window with a window procedure, the thread's message queue and its loop
// calls, the 100 ms window timer, mouse capture and the copy of the back
// buffer to the screen. Names and numbers are the handheld's, so that the
// main window reads as it was written; underneath it is one SDL window that
// shows the emulated screen (VELOTAK_SCREEN), scaled up by VELOTAK_ZOOM.
//
// Everything here runs on the GUI thread except PostMessage, which any
// thread may call and which wakes the loop.
#include <cstdint>

#include "platform/Kernel.h"

namespace platform {

using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT_PTR = std::uintptr_t;

struct NativeWindow;
using HWND = NativeWindow*;
using WNDPROC = LRESULT (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_DEADCHAR = 0x0103;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;

// Activation states in the low word of WM_ACTIVATE's wParam.
constexpr WPARAM WA_INACTIVE = 0;
constexpr WPARAM WA_ACTIVE = 1;

// Button state in the wParam of mouse messages.
constexpr WPARAM MK_LBUTTON = 0x0001;

constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;

// Wake mask bits of MsgWaitForMultipleObjectsEx.
constexpr DWORD QS_KEY = 0x01;
constexpr DWORD QS_MOUSEMOVE = 0x02;
constexpr DWORD QS_MOUSEBUTTON = 0x04;
constexpr DWORD QS_POSTMESSAGE = 0x08;
constexpr DWORD QS_TIMER = 0x10;
constexpr DWORD QS_PAINT = 0x20;
// Also wake for input that was already in the queue before the call.
constexpr DWORD MWMO_INPUTAVAILABLE = 0x0004;

// Flags of PeekMessage.
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

// The header every WM_NOTIFY points to.
struct NMHDR {
    HWND hwndFrom = nullptr;
    UINT_PTR idFrom = 0;
    UINT code = 0;
};

constexpr WPARAM LOWORD(WPARAM v) {
    return v & 0xFFFF;
}
constexpr WPARAM HIWORD(WPARAM v) {
    return (v >> 16) & 0xFFFF;
}
// Packs a point as the mouse messages carry it: 16 bits each, x low, so
// that a negative coordinate keeps its sign for a signed reader.
constexpr LPARAM MAKELPARAM(int low, int high) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>(low & 0xFFFF) |
                               (static_cast<std::uint32_t>(high & 0xFFFF) << 16));
}

struct WindowParams {
    const char16_t* className = u"";
    const char16_t* title = u"";
    DWORD style = 0;
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    // CW_USEDEFAULT: the whole emulated screen.
    int width = CW_USEDEFAULT;
    int height = CW_USEDEFAULT;
    HWND owner = nullptr;
    WNDPROC procedure = nullptr;
    void* userData = nullptr;
};

// Makes the window and sends it WM_CREATE before returning; null when the
// display cannot be opened (said on standard error) or WM_CREATE answers -1. Only one top-level
// window is shown on this platform; a second one is refused.
HWND CreateWindowEx(const WindowParams& params);
// Sends WM_DESTROY and closes the window.
BOOL DestroyWindow(HWND window);
bool IsWindow(HWND window);
void* GetWindowUserData(HWND window);
BOOL ShowWindow(HWND window, int showCommand);
// The emulated screen's pixels, whatever the zoom on the desktop.
BOOL GetClientRect(HWND window, RECT* rect);
// Marks the window for repainting; UpdateWindow then sends WM_PAINT at once.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
// Raises the window above the others and gives it the input focus.
BOOL SetForegroundWindow(HWND window);

// Keeps the pointer's moves and release for this window also outside it.
HWND SetCapture(HWND window);
BOOL ReleaseCapture();

// Shows width x height pixels of a top-down 24-bit picture (blue, green,
// red per pixel, rows stride bytes apart) in the window.
void PresentPixels(HWND window, const std::uint8_t* first, int stride, int width, int height);

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// From any thread.
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The next message, waiting for one; 0 for WM_QUIT (the exit code in its
// wParam), -1 when the thread has no queue left to wait on.
BOOL GetMessage(MSG* message, HWND window, UINT first, UINT last);
// The first message from first to last (0 and 0: any) for the window (null:
// any), without waiting; FALSE when there is none. WM_PAINT and WM_TIMER
// are made as GetMessage makes them, for a window waiting to be painted and
// a timer that is due, but also while other messages wait: a loop can give
// a due timer and a paint their turn whatever else waits. PM_REMOVE takes
// the message (a timer's next one is a period on, the paint is owed no
// more).
BOOL PeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove);
// Makes WM_CHAR of the keys that type a control character (Backspace, Tab,
// Enter, Escape); other characters come as typed text.
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessage(const MSG* message);

// WAIT_OBJECT_0 + i for the lowest signalled handle, WAIT_OBJECT_0 + count
// when input of the wake mask is there, WAIT_TIMEOUT after milliseconds.
// Sleeps until one of these: no polling.
DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                  DWORD wakeMask, DWORD flags);

// A periodic WM_TIMER with wParam = id, delivered when nothing else waits,
// never more than one pending per timer.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds);
BOOL KillTimer(HWND window, UINT_PTR id);

// Keyboard accelerators: a key with Alt becomes WM_COMMAND with the command
// in the low word and 1 in the high word.
struct ACCEL {
    WPARAM key = 0;
    UINT command = 0;
};
struct AcceleratorTable {
    const ACCEL* entries = nullptr;
    int count = 0;
};
using HACCEL = const AcceleratorTable*;
int TranslateAccelerator(HWND window, HACCEL table, MSG* message);

// Virtual-key codes of the keys the program and its widgets read.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12;
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_PRIOR = 0x21;
constexpr WPARAM VK_NEXT = 0x22;
constexpr WPARAM VK_END = 0x23;
constexpr WPARAM VK_HOME = 0x24;
constexpr WPARAM VK_LEFT = 0x25;
constexpr WPARAM VK_UP = 0x26;
constexpr WPARAM VK_RIGHT = 0x27;
constexpr WPARAM VK_DOWN = 0x28;
constexpr WPARAM VK_INSERT = 0x2D;
constexpr WPARAM VK_DELETE = 0x2E;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_OEM_2 = 0xBF;  // '/' and '?'

}  // namespace platform
