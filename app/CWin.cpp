/*
 * Joins the platform's top-level window to the widget tree and runs the GUI thread's loop. The
 * window carries a pointer to its CWin as user data; StaticWindowProc reads it back, and
 * WindowProc turns the messages into calls of the root. Run repeats Turn, which does the waiter's
 * pending work, sleeps on handles and input together and serves what woke it. A null m_window
 * means there is no native window, so it is cleared on WM_DESTROY. The window timer's due time and
 * period are kept here too, so that the timer is set again when the next needed beat moves.
 */
#include "app/CWin.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace {

// Taken at construction and counted on, so that every window has a class
// name of its own; the main window, made first, is "CWinClass 0".
std::atomic<int> g_windowCounter{0};

// Key, mouse move, mouse button, posted message, timer, paint.
constexpr platform::DWORD kWakeMask = platform::QS_KEY | platform::QS_MOUSEMOVE |
                                      platform::QS_MOUSEBUTTON | platform::QS_POSTMESSAGE |
                                      platform::QS_TIMER | platform::QS_PAINT;

// The platform window seen from the widget tree. Destroying it destroys the
// window.
class CTopLevelWindow final : public INativeWindow {
public:
    CTopLevelWindow(platform::HWND window, std::u16string title)
        : m_window(window), m_title(std::move(title)) {}
    ~CTopLevelWindow() override { platform::DestroyWindow(m_window); }

    // The top-level window always covers the screen.
    void Move(int, int, int, int) override {}
    void Show(bool visible) override {
        platform::ShowWindow(m_window, visible ? platform::SW_SHOW : platform::SW_HIDE);
    }
    void SetStyle(uint32_t) override {}
    void ScrollToEnd() override {}
    // Cuts the title to fit and ends it with a zero that the returned count leaves out: "GWL
    // Window" with capacity 5 gives "GWL " and 4. With no capacity the buffer is not touched.
    int GetText(char16_t* buffer, int capacity) override {
        if (capacity <= 0) {
            return 0;
        }
        const int count = std::min<int>(capacity - 1, static_cast<int>(m_title.size()));
        std::copy(m_title.begin(), m_title.begin() + count, buffer);
        buffer[count] = 0;
        return count;
    }

private:
    platform::HWND m_window;
    std::u16string m_title;
};

}  // namespace

CWin::CWin() {
    const int number = g_windowCounter.fetch_add(1);
    ZENTO_CString className;
    className.Format(u"CWinClass %d", number);
    SetClassName(className);
    platform::OSVERSIONINFO version;
    platform::GetVersionEx(&version);
    m_useShellMenuBar = version.dwMajorVersion != 4;
}

CWin::~CWin() {
    // Set before the window goes: the messages its destruction sends then end in DefWindowProc
    // instead of reaching virtual handlers of an object already half destroyed.
    m_goingAway = true;
    DestroyPhisWindow();
}

platform::LRESULT CWin::StaticWindowProc(platform::HWND window, platform::UINT message,
                                         platform::WPARAM wParam, platform::LPARAM lParam) {
    auto* self = static_cast<CWin*>(platform::GetWindowUserData(window));
    if (self == nullptr || self->m_goingAway) {
        return platform::DefWindowProc(window, message, wParam, lParam);
    }
    // WM_CREATE comes while CreateWindowEx is still running, before MakeNativeWindow has the
    // handle. OnCreate needs it for the menu bar, so it is taken from the message.
    self->m_window = window;
    return self->WindowProc(message, wParam, lParam);
}

std::unique_ptr<INativeWindow> CWin::MakeNativeWindow(const NativeWindowParams& params) {
    platform::WindowParams window;
    window.className = params.className;
    window.title = m_title.c_str();
    window.style = platform::WS_VISIBLE;
    window.width = params.width;
    window.height = params.height;
    window.procedure = &CWin::StaticWindowProc;
    // StaticWindowProc casts this back to CWin, so it must be a CWin pointer and the object must
    // outlive the window's handlers.
    window.userData = this;
    platform::HWND made = platform::CreateWindowEx(window);
    if (made == nullptr) {
        m_window = nullptr;
        return nullptr;
    }
    m_window = made;
    return std::make_unique<CTopLevelWindow>(made, m_title);
}

int CWin::Create() {
    CRootWin::Create();
    // MakeNativeWindow leaves m_window null when the platform refuses the window; that is the
    // failure reported here.
    if (m_window == nullptr) {
        return 1;
    }
    if (m_useShellMenuBar) {
        platform::SHFullScreen(m_window, platform::SHFS_HIDESIPBUTTON);
        if (m_menuBar != nullptr) {
            platform::ShowWindow(m_menuBar, 0);
        }
    }
    return 0;
}

void CWin::Show(int showCommand) {
    platform::ShowWindow(m_window, showCommand);
    // The content is built before UpdateWindow sends the paint message, so the first picture
    // already has it.
    BuildContent();
    platform::UpdateWindow(m_window);
}

int CWin::BuildContent() {
    platform::RECT client;
    if (!platform::GetClientRect(m_window, &client)) {
        return 1;
    }
    const int result =
        CRootWin::BuildContent(client.right - client.left, client.bottom - client.top);
    platform::SetTimer(m_window, kTimerId, kTimerMs);
    const platform::DWORD now = platform::GetTickCount();
    // The beats and m_timerDue start from the same tick count, so that SetTimerForNextBeat can
    // compare the two directly.
    m_beats.Start(now);
    m_timerSet = true;
    m_timerMs = kTimerMs;
    m_timerDue = now + kTimerMs;
    return result;
}

void CWin::SetTimerForNextBeat() {
    if (!m_timerSet || m_window == nullptr) {
        return;
    }
    const platform::DWORD due = m_beats.NextBeatAt();
    // Setting a running timer starts its period afresh. Doing so on each turn would push the beat
    // back as long as messages keep coming.
    if (due == m_timerDue) {
        return;
    }
    // The signed difference survives the tick count's wrap: due 0x10 at tick 0xFFFFFFF0 leaves 32
    // ms. A beat already past gives a negative number and is set for 1 ms.
    const auto left = static_cast<std::int32_t>(due - platform::GetTickCount());
    m_timerMs = left > 0 ? static_cast<platform::UINT>(left) : 1;
    platform::SetTimer(m_window, kTimerId, m_timerMs);
    m_timerDue = due;
}

void CWin::OnTimerMessage() {
    const platform::DWORD now = platform::GetTickCount();
    // The window timer has set itself one period on.
    m_timerDue = now + m_timerMs;
    m_beats.Beat(now);
}

int CWin::Run() {
    int exitCode = 0;
    while (!Turn(exitCode)) {
    }
    return exitCode;
}

bool CWin::Turn(int& exitCode) {
    try {
        RunTurn();
        // Read after RunTurn, whose actions may change the waiter's handles. The wait's result is
        // an index into this same list, so it must stay unchanged until the dispatch.
        GetWaiter().GetHandles(m_handles);
        const auto count = static_cast<platform::DWORD>(m_handles.size());
        // Once the window is gone the loop only reads the quit message.
        platform::DWORD result = count;
        if (!IsDestroyed()) {
            SetTimerForNextBeat();
            // A turn may leave messages in the queue that the system no longer counts as new.
            // MWMO_INPUTAVAILABLE makes the wait return for those as well; without it they would
            // lie until fresh input came.
            result =
                platform::MsgWaitForMultipleObjectsEx(count, m_handles.data(), platform::INFINITE,
                                                      kWakeMask, platform::MWMO_INPUTAVAILABLE);
            // Beats slept through count before anything of this wake can
            // add or remove a timer.
            m_beats.CatchUp(platform::GetTickCount());
        }
        if (result < count) {
            // A lasting flood keeps a session's event set turn after turn:
            // the beat that is due and a paint the window waits for come
            // first, so that a slide's step runs ahead of the texts the
            // handle brings, and the user's taps and a close still come in
            // between.
            ServeTimerAndPaint();
            GetWaiter().Dispatch(m_handles[result]);
            // GetMessage blocks on an empty queue, so it is called here just when input is known
            // to wait; otherwise the signalled handles would be held up.
            return UserInputWaits() && TakeOneMessage(exitCode);
        }
        if (result == platform::WAIT_TIMEOUT) {
            GetWaiter().ProcessTimers();
            return false;
        }
        return TakeOneMessage(exitCode);
    } catch (...) {
        // An exception ends only its turn.
    }
    return false;
}

void CWin::ServeTimerAndPaint() {
    platform::MSG message;
    for (const platform::UINT kind : {platform::WM_TIMER, platform::WM_PAINT}) {
        // At most one message of each kind is taken, so this ends even when more keep coming. The
        // window is checked again for the second kind because the timer's work may have destroyed
        // it.
        if (!IsDestroyed() &&
            platform::PeekMessage(&message, m_window, kind, kind, platform::PM_REMOVE)) {
            platform::DispatchMessage(&message);
        }
    }
}

bool CWin::UserInputWaits() {
    constexpr platform::DWORD kUserInput =
        platform::QS_KEY | platform::QS_MOUSEMOVE | platform::QS_MOUSEBUTTON;
    // With no handles the index for input is 0, hence WAIT_OBJECT_0; the zero timeout makes this a
    // mere look.
    return !IsDestroyed() &&
           platform::MsgWaitForMultipleObjectsEx(
               0, nullptr, 0, kUserInput, platform::MWMO_INPUTAVAILABLE) == platform::WAIT_OBJECT_0;
}

bool CWin::TakeOneMessage(int& exitCode) {
    platform::MSG message;
    // GetMessage returns 0 for WM_QUIT, whose wParam is the code given to PostQuitMessage.
    if (platform::GetMessage(&message, nullptr, 0, 0) == 0) {
        exitCode = static_cast<int>(message.wParam);
        return true;
    }
    // A key that the accelerator table takes has already been sent on as a command; dispatching it
    // too would act on it twice.
    if (platform::TranslateAccelerator(m_window, m_accelerators, &message) == 0) {
        platform::TranslateMessage(&message);
        platform::DispatchMessage(&message);
    }
    return false;
}

platform::LRESULT CWin::WindowProc(platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam) {
    using namespace platform;
    switch (message) {
        case WM_CREATE:
            return OnCreate();
        case WM_DESTROY:
            // The handle is cleared after OnDestroy, so that the handlers still see the window
            // they are leaving.
            OnDestroy();
            m_window = nullptr;
            return 0;
        case WM_ACTIVATE:
            return OnActivate(wParam, lParam);
        case WM_PAINT:
            return OnPaint();
        case WM_CLOSE:
            return OnClose();
        case WM_ERASEBKGND:
            OnEraseBackground();
            return 0;
        case WM_SETTINGCHANGE:
            return OnSettingChange();
        case WM_NOTIFY:
            return OnNotifyMessage(wParam, lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_DEADCHAR:
            // The four messages have consecutive numbers, so the kind is 0 for key down, 1 for key
            // up, 2 for a character and 3 for a dead character.
            OnKeyMessage(static_cast<int>(message - WM_KEYDOWN), wParam, lParam);
            return 0;
        case WM_COMMAND:
            return OnCommand(wParam, lParam);
        case WM_TIMER:
            OnTimerMessage();
            return 0;
        case WM_MOUSEMOVE:
            OnMouseMessage(kMouseMove, wParam, lParam);
            return 0;
        case WM_LBUTTONDOWN:
            // A fresh press is reported twice, first as the start and then as a press. The second
            // press of a double click arrives as WM_LBUTTONDBLCLK instead and gives the press
            // alone.
            OnMouseMessage(kMousePressFirst, wParam, lParam);
            OnMouseMessage(kMousePress, wParam, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
            OnMouseMessage(kMousePress, wParam, lParam);
            return 0;
        case WM_LBUTTONUP:
            OnMouseMessage(kMouseUp, wParam, lParam);
            return 0;
        default:
            return DefWindowProc(m_window, message, wParam, lParam);
    }
}

// A menu bar that cannot be made leaves m_menuBar null and does not stop the window: the result
// stays 0, and Create checks the pointer before hiding the bar.
int CWin::OnCreate() {
    m_menuBarInfo.hwndParent = m_window;
    m_menuBar = nullptr;
    if (m_useShellMenuBar && platform::SHCreateMenuBar(&m_menuBarInfo)) {
        m_menuBar = m_menuBarInfo.hwndMB;
    }
    return 0;
}

int CWin::OnCommand(platform::WPARAM wParam, platform::LPARAM lParam) {
    // The control window would come in lParam; no native control sends one here.
    (void)lParam;
    // The low word is the control's id and the high word its notification code: 0x00010005 is code
    // 1 from control 5.
    return OnControlCommand(static_cast<int>(platform::LOWORD(wParam)),
                            static_cast<int>(platform::HIWORD(wParam)), nullptr);
}

int CWin::OnClose() {
    Close();
    return 0;
}

int CWin::OnPaint() {
    PaintDirty();
    return 0;
}

int CWin::OnActivate(platform::WPARAM wParam, platform::LPARAM lParam) {
    platform::SHHandleWMActivate(m_window, wParam, lParam, &m_activateInfo, 0);
    return OnActivated(static_cast<int>(platform::LOWORD(wParam)), platform::HIWORD(wParam) != 0,
                       reinterpret_cast<platform::HWND>(lParam));
}

int CWin::OnActivated(int, bool, platform::HWND) {
    // Create hides the button once; this repeats it at each activation change.
    platform::SHFullScreen(m_window, platform::SHFS_HIDESIPBUTTON);
    return 0;
}

int CWin::OnSettingChange() {
    platform::SIPINFO info;
    if (platform::SHSipInfo(platform::SPI_GETSIPINFO, 0, &info, 0)) {
        const platform::RECT& visible = info.rcVisibleDesktop;
        // Passes on the size with the origin at 0, 0: a visible area from 26 down to 188 is
        // reported as 162 high. A failed query reports nothing.
        NotifyVisibleAreaChanged(0, 0, visible.right - visible.left, visible.bottom - visible.top);
    }
    return 0;
}

int CWin::OnMouseMessage(int kind, platform::WPARAM, platform::LPARAM lParam) {
    const auto point = static_cast<platform::WPARAM>(lParam);
    // The cast to 16 bits brings the sign back: a low word of 0xFFFB is x = -5, not 65531.
    const int x = static_cast<int16_t>(platform::LOWORD(point));
    const int y = static_cast<int16_t>(platform::HIWORD(point));
    DispatchMouse(kind, x, y);
    return 0;
}

int CWin::OnKeyMessage(int kind, platform::WPARAM wParam, platform::LPARAM) {
    DispatchKey(kind, static_cast<int>(wParam));
    return 0;
}

int CWin::OnNotifyMessage(platform::WPARAM, platform::LPARAM lParam) {
    const auto* header = reinterpret_cast<const platform::NMHDR*>(lParam);
    if (header == nullptr) {
        return 0;
    }
    return DispatchNotify(static_cast<int>(header->idFrom), static_cast<int>(header->code));
}

void CWin::PresentBackBuffer() {
    const CMemDC& buffer = GetBackBuffer();
    if (m_window == nullptr || buffer.GetBuffer() == nullptr) {
        return;
    }
    // The offset moves the start within the row while the stride stays the buffer's, so the rows
    // shift alike: offset 10 at 2 bytes a pixel starts 20 bytes in. The buffer must be at least
    // offset plus window width wide.
    const uint8_t* first = buffer.GetBuffer() + GetSlideOffset() * buffer.GetBytesPerPixel();
    platform::PresentPixels(m_window, first, buffer.GetStride(), GetWidth(), buffer.GetHeight());
}

void CWin::RepaintNow() {
    if (m_window == nullptr) {
        PaintDirty();
        return;
    }
    platform::InvalidateRect(m_window, nullptr, platform::FALSE);
    // UpdateWindow sends WM_PAINT past the queue, so OnPaint has run by the time this returns.
    // Without a window no such message can come, hence the direct call above.
    platform::UpdateWindow(m_window);
}

void CWin::SetSystemCapture(bool on) {
    if (on) {
        platform::SetCapture(m_window);
    } else {
        platform::ReleaseCapture();
    }
}

void CWin::OnDestroy() {
    // Turn finds the window destroyed, skips its wait and reads this message, which makes Run
    // return 0.
    platform::PostQuitMessage(0);
    CRootWin::OnDestroy();
}
