// The native main window on SDL's offscreen video: how window messages reach
// the widget tree, and the loop that wakes for events set on other threads
// without spinning.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "app/CWin.h"
#include "app/WinMain.h"
#include "platform/Config.h"
#include "platform/Kernel.h"
#include "platform/Window.h"

namespace {

using namespace platform;

struct Seen {
    int kind;
    int x;
    int y;
    bool operator==(const Seen&) const = default;
};

// Records what the window hands to the root.
class CRecordingWin : public CWin {
public:
    void DispatchMouse(int kind, int x, int y) override { mouse.push_back({kind, x, y}); }
    int HandleKey(int kind, int key) override {
        keys.push_back({kind, key, 0});
        return 0;
    }
    std::vector<Seen> mouse;
    std::vector<Seen> keys;
};

class CWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
};

struct MouseCase {
    UINT message;
    int x;
    int y;
    std::vector<Seen> expected;
};

TEST_F(CWinTest, MouseMessagesBecomeTheTapKindsWithSignedPoints) {
    const std::vector<MouseCase> cases = {
        {WM_LBUTTONDOWN, 12, 34, {{kMousePressFirst, 12, 34}, {kMousePress, 12, 34}}},
        {WM_LBUTTONDBLCLK, 12, 34, {{kMousePress, 12, 34}}},
        {WM_MOUSEMOVE, 200, 300, {{kMouseMove, 200, 300}}},
        {WM_LBUTTONUP, 239, 319, {{kMouseUp, 239, 319}}},
        // Held past the left and top edges.
        {WM_MOUSEMOVE, -3, -40, {{kMouseMove, -3, -40}}},
        {WM_LBUTTONUP, -1, 5, {{kMouseUp, -1, 5}}},
    };
    CRecordingWin win;
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    for (const MouseCase& c : cases) {
        win.mouse.clear();
        SendMessage(win.GetHandle(), c.message, MK_LBUTTON, MAKELPARAM(c.x, c.y));
        EXPECT_EQ(win.mouse, c.expected) << "message " << c.message << " at " << c.x << "," << c.y;
    }
}

TEST_F(CWinTest, KeyMessagesBecomeTheKeyKinds) {
    CRecordingWin win;
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    const HWND window = win.GetHandle();
    SendMessage(window, WM_KEYDOWN, VK_LEFT, 1);
    SendMessage(window, WM_KEYUP, VK_LEFT, 1);
    SendMessage(window, WM_CHAR, u'ж', 1);
    SendMessage(window, WM_DEADCHAR, u'^', 1);
    const std::vector<Seen> expected = {
        {kKeyDown, static_cast<int>(VK_LEFT), 0},
        {kKeyUp, static_cast<int>(VK_LEFT), 0},
        {kKeyChar, u'ж', 0},
        {kKeyDeadChar, u'^', 0},
    };
    EXPECT_EQ(win.keys, expected);
}

TEST_F(CWinTest, TheWindowTakesTheTitleAndTheEmulatedScreen) {
    // The environment is read once per process; an override wins over it.
    platform::SetConfigOverride("SCREEN", "480x640");
    CRecordingWin win;
    win.SetWidth(CW_USEDEFAULT);
    win.SetHeight(CW_USEDEFAULT);
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    EXPECT_EQ(win.GetWidth(), 480);
    EXPECT_EQ(win.GetHeight(), 640);
    EXPECT_EQ(win.GetBackBuffer().GetWidth(), 481);  // twice 480 only during a slide
    char16_t title[32];
    ASSERT_NE(win.GetWindow(), nullptr);
    EXPECT_EQ(std::u16string(title, win.GetWindow()->GetText(title, 32)), u"GWL Window");
    platform::ClearConfigOverride("SCREEN");
}

// The thread's own CPU time and voluntary sleeps so far.
std::pair<long, long> ThreadUsage() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    const long cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000 +
                       (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
    return {cpuMs, usage.ru_nvcsw};
}

class CClosingWin : public CWin {
public:
    static int OnSignal(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        auto* self = static_cast<CClosingWin*>(object);
        self->handlerThread = std::this_thread::get_id();
        self->Close();
        return 0;
    }
    std::thread::id handlerThread;
};

TEST_F(CWinTest, AnEventSetOnAnotherThreadWakesTheSleepingLoopWhichThenEndsWithZero) {
    CClosingWin win;
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    CEvent* event = win.GetWaiter().CreateEvent();
    win.GetWaiter().Subscribe(reinterpret_cast<std::uintptr_t>(event), &win, &CClosingWin::OnSignal,
                              0);
    // Half a second of nothing but the 100 ms tick before the event comes.
    std::thread setter([event] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        event->Set();
    });
    const auto before = ThreadUsage();
    const int exitCode = win.Run();
    const auto after = ThreadUsage();
    setter.join();
    win.GetWaiter().RemoveEvent(event);
    delete event;

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(win.handlerThread, std::this_thread::get_id());
    EXPECT_TRUE(win.IsDestroyed());
    // About five ticks and the event: a loop that polled every millisecond
    // would sleep hundreds of times and burn far more time.
    EXPECT_LT(after.second - before.second, 60);
    EXPECT_LT(after.first - before.first, 150);
}

TEST_F(CWinTest, CloseEndsTheLoopAfterTheTurnThatAskedForIt) {
    CWin win;
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    PostMessage(win.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(win.Run(), 0);
    EXPECT_EQ(win.GetHandle(), nullptr);
}

CWidget* Box(uint32_t colour) {
    auto* box = new CWidget;
    box->SetWidth(240);
    box->SetHeight(320);
    box->SetCornerRadius(0);
    box->SetBackgroundMode(2);
    box->SetBackgroundColor(colour);
    return box;
}

// Counts the window's ticks while a slide runs and closes the window once
// it has ended.
class CSlideWatch : public IObjectSignalHandler {
public:
    explicit CSlideWatch(CWin& win) : m_win(win) {}
    static int OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        auto* self = static_cast<CSlideWatch*>(object);
        ++self->ticks;
        if (!self->m_win.IsSliding()) {
            self->m_win.Close();
        }
        return 0;
    }
    int ticks = 0;

private:
    CWin& m_win;
};

TEST_F(CWinTest, ASlideStepsOnTheWindowTicksAndEndsWithTheNewScreenShown) {
    constexpr uint32_t kOld = 0xFF00C000;
    constexpr uint32_t kNew = 0xFF0000C0;
    CWin win;
    win.SetWidth(240);
    win.SetHeight(320);
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    CWidget* old = Box(kOld);
    win.AddChild(old);
    win.RunTurn();
    // 60 x 2 = 120 pixels a tick: two ticks cross the 240 pixels.
    win.SetAnimationSpeed(2);
    old->ReplaceWith(Box(kNew), &win, true, false);
    ASSERT_TRUE(win.IsSliding());
    CSlideWatch watch(win);
    win.GetWaiter().AddTimer(1, &watch, &CSlideWatch::OnTick, 0);
    EXPECT_EQ(win.Run(), 0);
    win.GetWaiter().UnsubscribeAll(&watch);
    EXPECT_EQ(watch.ticks, 2);
    EXPECT_EQ(win.GetSlideOffset(), 0);
    EXPECT_EQ(win.GetBackBuffer().GetPixel(10, 10, false) & 0xFFFFFF, kNew & 0xFFFFFF);
}

// A handle that stays signalled, as a session's event is at every look
// while texts come faster than a turn takes them: every turn dispatches it,
// and the loop never sleeps. It ends the loop once done() holds, or after
// the limit.
class CBusyWin : public CWin {
public:
    static constexpr auto kLimit = std::chrono::seconds(5);

    CBusyWin() {
        SetWidth(240);
        SetHeight(320);
    }
    ~CBusyWin() override {
        GetWaiter().Unsubscribe(reinterpret_cast<std::uintptr_t>(m_handle));
        CloseHandle(m_handle);
    }
    void Start() {
        GetWaiter().Subscribe(reinterpret_cast<std::uintptr_t>(m_handle), this, &CBusyWin::OnHandle,
                              0);
        m_started = std::chrono::steady_clock::now();
    }
    void PresentBackBuffer() override {
        ++presents;
        CWin::PresentBackBuffer();
    }
    static int OnHandle(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        auto* self = static_cast<CBusyWin*>(object);
        ++self->busyTurns;
        if (self->done() || std::chrono::steady_clock::now() - self->m_started > kLimit) {
            self->Close();
        }
        return 0;
    }
    std::function<bool()> done;
    int busyTurns = 0;
    int presents = 0;

private:
    HANDLE m_handle = CreateEvent(nullptr, TRUE, TRUE, nullptr);  // set, and stays set
    std::chrono::steady_clock::time_point m_started;
};

class CTickCount : public IObjectSignalHandler {
public:
    static int OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        ++static_cast<CTickCount*>(object)->ticks;
        return 0;
    }
    int ticks = 0;
};

TEST_F(CWinTest, ADueTimerAndAPendingPaintAreServedWhileAHandleStaysSignalled) {
    CBusyWin win;
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    CTickCount counter;
    win.GetWaiter().AddTimer(1, &counter, &CTickCount::OnTick, 0);
    // The window waits to be painted, as after it was uncovered.
    InvalidateRect(win.GetHandle(), nullptr, FALSE);
    const int presentsBefore = win.presents;
    win.done = [&] { return counter.ticks >= 3 && win.presents > presentsBefore; };
    win.Start();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(win.Run(), 0);
    const auto spent = std::chrono::steady_clock::now() - start;
    win.GetWaiter().UnsubscribeAll(&counter);
    EXPECT_GE(counter.ticks, 3) << "the waiter's timers froze while the handle was set";
    EXPECT_GT(win.presents, presentsBefore) << "the pending paint never came";
    // Three ticks of 100 ms, and some time for a busy machine.
    EXPECT_LT(spent, std::chrono::seconds(2));
    EXPECT_GT(win.busyTurns, 3);
}

TEST_F(CWinTest, ASlideEndsWithTheNewScreenShownWhileAHandleStaysSignalled) {
    constexpr uint32_t kOld = 0xFF00C000;
    constexpr uint32_t kNew = 0xFF0000C0;
    CBusyWin win;
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    CWidget* old = Box(kOld);
    win.AddChild(old);
    win.RunTurn();
    win.SetAnimationSpeed(2);  // two ticks cross the 240 pixels
    old->ReplaceWith(Box(kNew), &win, true, false);
    ASSERT_TRUE(win.IsSliding());
    win.done = [&] { return !win.IsSliding(); };
    win.Start();
    EXPECT_EQ(win.Run(), 0);
    EXPECT_FALSE(win.IsSliding()) << "the slide froze while the handle was set";
    EXPECT_EQ(win.GetSlideOffset(), 0);
    EXPECT_EQ(win.GetBackBuffer().GetPixel(10, 10, false) & 0xFFFFFF, kNew & 0xFFFFFF);
}

// A screen that writes down the taps it takes.
class CTapLog : public CWidget {
public:
    CTapLog() {
        SetWidth(240);
        SetHeight(320);
        SetClickable(true);
    }
    CWidget* OnMouse(int kind, int x, int y) override {
        taps.push_back({kind, x, y});
        return CWidget::OnMouse(kind, x, y);
    }
    std::vector<Seen> taps;
};

// A flood's turn takes the beat that is due and then the tap waiting
// behind it: the beat queues a slide step for the next turn, and the tap
// ends the slide. That step is never taken: the screen brought stays whole
// where it is drawn, and the next tap reaches it there.
TEST_F(CWinTest, ATapThatEndsASlideInTheTurnOfADueBeatLeavesTheScreenWhole) {
    constexpr uint32_t kNew = 0xFF0000C0;
    CBusyWin win;
    ASSERT_EQ(win.Create(), 0);
    win.Show(SW_SHOW);
    CWidget* old = Box(0xFF00C000);
    win.AddChild(old);
    win.RunTurn();
    win.SetAnimationSpeed(1);  // four beats cross the 240 pixels
    auto* brought = new CTapLog;
    brought->AddChild(Box(kNew));
    old->ReplaceWith(brought, &win, true, false);
    ASSERT_TRUE(win.IsSliding());
    // The window timer's first beat falls due while the tap waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (int tap = 0; tap < 2; ++tap) {
        PostMessage(win.GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(100, 150));
        PostMessage(win.GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(100, 150));
    }
    win.done = [&] { return win.busyTurns >= 8; };
    win.Start();
    EXPECT_EQ(win.Run(), 0);
    EXPECT_FALSE(win.IsSliding());
    EXPECT_EQ(win.GetX(), 0);
    EXPECT_EQ(win.GetSlideOffset(), 0);
    for (const int x : {0, 120, 239}) {
        EXPECT_EQ(win.GetBackBuffer().GetPixel(x, 150, false) & 0xFFFFFF, kNew & 0xFFFFFF) << x;
    }
    // The first tap only ended the slide; the second one was the screen's.
    const std::vector<Seen> second = {
        {kMousePressFirst, 100, 150}, {kMousePress, 100, 150}, {kMouseUp, 100, 150}};
    EXPECT_EQ(brought->taps, second);
}

TEST(OutOfMemory, TellsTheUserAndEndsWithOne) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    EXPECT_EXIT(OnOutOfMemory(), ::testing::ExitedWithCode(1),
                "Фатальная ошибка: Недостаточно памяти\\. Закройте ненужный программы и "
                "перезапустите велотак\\.");
}

}  // namespace
