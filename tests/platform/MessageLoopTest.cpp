// The GUI thread's wait on kernel handles and input together: a handle set
// or a message posted on another thread wakes it at once, and it sleeps
// rather than polls in between. Without a window here, with an offscreen
// SDL window, and with a real X server when Xvfb is installed.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/GuiQueue.h"
#include "platform/Kernel.h"
#include "platform/Window.h"

// SDL's X11 driver opens the session bus, and the bus library keeps a buffer
// until a shutdown that SDL leaves to the program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

using namespace platform;
using Clock = std::chrono::steady_clock;

constexpr DWORD kAllInput =
    QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT;

long VoluntarySleeps() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

LRESULT Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// Waits as the main window's loop does (timer ticks are read and dropped)
// until the event comes; what that cost in sleeps and time.
struct Woken {
    DWORD result = WAIT_FAILED;
    long sleeps = 0;
    double seconds = 0;
};

Woken WaitForEventFromAnotherThread(int delayMs) {
    HANDLE handles[2] = {CreateEvent(nullptr, FALSE, FALSE, nullptr),
                         CreateEvent(nullptr, FALSE, FALSE, nullptr)};
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        SetEvent(handles[1]);
    });
    Woken woken;
    const long before = VoluntarySleeps();
    const auto start = Clock::now();
    for (;;) {
        woken.result =
            MsgWaitForMultipleObjectsEx(2, handles, 10000, kAllInput, MWMO_INPUTAVAILABLE);
        if (woken.result != 2) {
            break;
        }
        MSG message;
        GetMessage(&message, nullptr, 0, 0);
        DispatchMessage(&message);
    }
    woken.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    woken.sleeps = VoluntarySleeps() - before;
    setter.join();
    CloseHandle(handles[0]);
    CloseHandle(handles[1]);
    return woken;
}

void ExpectWokenWithoutPolling(const Woken& woken, int delayMs) {
    EXPECT_EQ(woken.result, WAIT_OBJECT_0 + 1);
    EXPECT_GE(woken.seconds, delayMs / 1000.0 * 0.9);
    EXPECT_LT(woken.seconds, delayMs / 1000.0 + 2.0);
    // A 100 ms tick and a few wake-ups; polling every millisecond would
    // sleep hundreds of times.
    EXPECT_LT(woken.sleeps, 80) << "sleeps: " << woken.sleeps;
}

TEST(MessageLoop, AnEventSetElsewhereWakesTheWaitWithoutAWindow) {
    ExpectWokenWithoutPolling(WaitForEventFromAnotherThread(400), 400);
}

TEST(MessageLoop, AMessagePostedElsewhereWakesGetMessage) {
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        PostMessage(nullptr, 0x8123, 7, 9);
    });
    MSG message;
    ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
    poster.join();
    EXPECT_EQ(message.message, 0x8123u);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.lParam, 9);
}

TEST(MessageLoop, TheLowestSignalledHandleComesBeforeInput) {
    HANDLE handles[2] = {CreateEvent(nullptr, FALSE, FALSE, nullptr),
                         CreateEvent(nullptr, TRUE, FALSE, nullptr)};
    SetEvent(handles[1]);
    SetEvent(handles[0]);
    PostMessage(nullptr, 0x8124, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, handles, 0, kAllInput, 0), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, handles, 0, kAllInput, 0), WAIT_OBJECT_0 + 1);
    ResetEvent(handles[1]);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, handles, 0, kAllInput, 0), WAIT_OBJECT_0 + 2);
    MSG message;
    GetMessage(&message, nullptr, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(2, handles, 50, kAllInput, 0), WAIT_TIMEOUT);
    CloseHandle(handles[0]);
    CloseHandle(handles[1]);
}

TEST(MessageLoop, TheQuitMessageComesAfterWhatWasPostedBeforeIt) {
    PostMessage(nullptr, 0x8125, 0, 0);
    PostQuitMessage(3);
    MSG message;
    ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, 0x8125u);
    ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), FALSE);
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(message.wParam, 3u);
}

class Xvfb;

class WindowLoop : public ::testing::Test {
protected:
    // A window without the tick on the X display of server; false when the
    // server could not start.
    bool OpenOn(const Xvfb& server);
    // Without the tick nothing but the event (or a post) can end SDL's wait.
    void Open(bool ticks) {
        WindowParams params;
        params.style = WS_VISIBLE;
        params.procedure = &Procedure;
        m_window = CreateWindowEx(params);
        ASSERT_NE(m_window, nullptr);
        if (ticks) {
            SetTimer(m_window, 1, 100);
        }
    }
    void TearDown() override {
        if (m_window != nullptr) {
            DestroyWindow(m_window);
        }
    }
    HWND m_window = nullptr;
};

TEST_F(WindowLoop, AnEventWakesTheWaitBesideAnOffscreenWindowAndItsTicks) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Open(true);
    ExpectWokenWithoutPolling(WaitForEventFromAnotherThread(500), 500);
}

// Without a desktop nothing but the loop's own handles and posts can wake
// it: it does not look at SDL's queue now and then, and a termination signal
// (which SDL leaves in its queue) wakes it instead.
TEST_F(WindowLoop, AnOffscreenWindowWithoutATimerSleepsUntilAnEventComes) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Open(false);
    const Woken woken = WaitForEventFromAnotherThread(1000);
    EXPECT_EQ(woken.result, WAIT_OBJECT_0 + 1);
    EXPECT_GE(woken.seconds, 0.9);
    // A look every 100 ms would sleep ten times.
    EXPECT_LT(woken.sleeps, 5) << "sleeps: " << woken.sleeps;
}

TEST_F(WindowLoop, ATerminationSignalWakesTheWaitAndAsksTheWindowToClose) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Open(false);
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        kill(getpid(), SIGTERM);
    });
    const auto start = Clock::now();
    const DWORD woken = MsgWaitForMultipleObjectsEx(0, nullptr, 20000, kAllInput, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    signaller.join();
    EXPECT_EQ(woken, WAIT_OBJECT_0);
    EXPECT_LT(seconds, 10.0);
    MSG message{};
    ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
    EXPECT_EQ(message.message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(message.hwnd, m_window);
}

// A display of its own, for the driver that sleeps in SDL's own wait: the
// first free display number from one this process picks.
class Xvfb {
public:
    Xvfb() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            return;
        }
        for (int number = 200 + getpid() % 500, tries = 0; tries < 10; ++number, ++tries) {
            if (Start(number)) {
                m_display = ":" + std::to_string(number);
                return;
            }
        }
    }
    ~Xvfb() { Stop(); }
    const std::string& Display() const { return m_display; }

private:
    bool Start(int number) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (access(socket.c_str(), F_OK) == 0) {
            return false;
        }
        m_pid = fork();
        if (m_pid == 0) {
            const std::string display = ":" + std::to_string(number);
            execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "640x480x24",
                  "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int wait = 0; wait < 100; ++wait) {
            if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            if (access(socket.c_str(), F_OK) == 0) {
                return true;
            }
            usleep(50 * 1000);
        }
        Stop();
        return false;
    }
    void Stop() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }

    pid_t m_pid = -1;
    std::string m_display;
};

bool WindowLoop::OpenOn(const Xvfb& server) {
    if (server.Display().empty()) {
        return false;
    }
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Open(false);
    return m_window != nullptr;
}

// What a loop whose handles stay signalled (a flood) takes between them: a
// timer that is due and a paint the window waits for, whatever input waits
// ahead of them, and the input afterwards as it came.
void ExpectTimerAndPaintTakenAheadOfInput(HWND window) {
    HANDLE busy = CreateEvent(nullptr, TRUE, TRUE, nullptr);
    SetTimer(window, 7, 20);
    PostMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(12, 34));
    InvalidateRect(window, nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(MsgWaitForMultipleObjectsEx(1, &busy, INFINITE, kAllInput, MWMO_INPUTAVAILABLE),
              WAIT_OBJECT_0);
    MSG message{};
    ASSERT_EQ(PeekMessage(&message, window, WM_TIMER, WM_TIMER, PM_NOREMOVE), TRUE);
    ASSERT_EQ(PeekMessage(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE), TRUE);
    EXPECT_EQ(message.message, WM_TIMER);
    EXPECT_EQ(message.wParam, 7u);
    EXPECT_EQ(message.hwnd, window);
    // The next one is a period on.
    EXPECT_EQ(PeekMessage(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE), FALSE);
    ASSERT_EQ(PeekMessage(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE), TRUE);
    EXPECT_EQ(message.message, WM_PAINT);
    EXPECT_EQ(PeekMessage(&message, window, WM_PAINT, WM_PAINT, PM_REMOVE), FALSE);
    do {
        ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
    } while (message.message != WM_LBUTTONDOWN);
    EXPECT_EQ(message.lParam, MAKELPARAM(12, 34));
    KillTimer(window, 7);
    CloseHandle(busy);
}

TEST_F(WindowLoop, ADueTimerAndAPendingPaintAreTakenAheadOfWaitingInput) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    Open(false);
    ExpectTimerAndPaintTakenAheadOfInput(m_window);
}

TEST_F(WindowLoop, ADueTimerAndAPendingPaintAreTakenAheadOfWaitingInputOnAnXDisplay) {
    Xvfb server;
    if (!OpenOn(server)) {
        GTEST_SKIP() << "no Xvfb";
    }
    ExpectTimerAndPaintTakenAheadOfInput(m_window);
    DestroyWindow(m_window);
    m_window = nullptr;
}

TEST_F(WindowLoop, AnEventOrAPostWakesSdlsOwnWaitOnAnXDisplay) {
    Xvfb server;
    if (!OpenOn(server)) {
        GTEST_SKIP() << "no Xvfb";
    }
    ExpectWokenWithoutPolling(WaitForEventFromAnotherThread(500), 500);
    // And a post from another thread wakes SDL's wait too.
    std::thread poster([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        PostMessage(nullptr, 0x8126, 0, 0);
    });
    MSG message;
    do {
        ASSERT_EQ(GetMessage(&message, nullptr, 0, 0), TRUE);
    } while (message.message != 0x8126);
    poster.join();
    DestroyWindow(m_window);
    m_window = nullptr;
}

// The X window of a platform window, from SDL.
::Window XWindowOf(HWND window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window->sdl, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11) {
        return 0;
    }
    return info.info.x11.window;
}

// A close racing the wakes that other threads send, as a session's thread
// sets its events while the window goes. Each wake of SDL's wait is an X
// event sent to the window on a connection of its own, so the server may
// take the window's destruction before a wake sent just ahead of it. That
// order is made certain here: the window is destroyed on a third
// connection, then the wakes come, then the window closes. The close ends
// the process with 0; Xlib would end it with 1 on an error it is not told
// to keep, so it runs in a process of its own.
TEST_F(WindowLoop, AWakeThatFindsTheWindowGoneDoesNotEndTheClose) {
    Xvfb server;
    if (server.Display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("DISPLAY", server.Display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        WindowParams params;
        params.procedure = &Procedure;  // not shown: nothing waits to see it unmapped
        HWND window = CreateWindowEx(params);
        const ::Window shown = XWindowOf(window);
        Display* other = XOpenDisplay(server.Display().c_str());
        if (shown == 0 || other == nullptr) {
            _exit(3);
        }
        XDestroyWindow(other, shown);
        XSync(other, False);
        XCloseDisplay(other);
        // Wakes from another thread, each while the loop sleeps in SDL's wait.
        SetTimer(window, 1, 20);
        HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        std::atomic<bool> finished{false};
        std::thread setter([&] {
            for (int wake = 0; wake < 5; ++wake) {
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
                SetEvent(event);
            }
            finished = true;
        });
        while (!finished) {
            if (MsgWaitForMultipleObjectsEx(1, &event, 200, kAllInput, MWMO_INPUTAVAILABLE) !=
                WAIT_OBJECT_0 + 1) {
                continue;
            }
            MSG message;
            while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessage(&message);
            }
        }
        setter.join();
        DestroyWindow(window);
        CloseHandle(event);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
