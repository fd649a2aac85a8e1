// The GUI thread's queue and loop: posted and input messages in one queue,
// WM_QUIT, WM_PAINT and WM_TIMER made when the queue is empty, and the wait
// on kernel handles and input together.
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>

#include "platform/GuiQueue.h"
#include "platform/HandleWatcher.h"
#include "platform/KernelObjects.h"
#include "platform/SdlInput.h"
#include "platform/TestScript.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

struct Timer {
    HWND window;
    UINT_PTR id;
    std::chrono::milliseconds period;
    Clock::time_point due;
};

struct Queue {
    std::mutex lock;
    std::deque<MSG> posted;
    int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // GUI thread only.
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    std::atomic<bool> videoUp{false};
    Uint32 wakeEvent = 0;
    std::unique_ptr<HandleWatcher> watcher;
    // The descriptors of the last wait, kept so that a wait allocates nothing.
    std::vector<pollfd> fds;
};

Queue& TheQueue() {
    static Queue* queue = new Queue;  // lives to the end: other threads may post late
    return *queue;
}

// SDL notes a termination signal for its next look at its queue. Its
// handler is called from one that also wakes the loop, so that the loop
// need not look at the queue now and then without a desktop (offscreen),
// where nothing else would wake it.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM};
using SignalHandler = void (*)(int);
SignalHandler g_videoHandlers[std::size(kQuitSignals)] = {};
volatile sig_atomic_t g_wakeDescriptor = -1;

void WakeOnQuitSignal(int signal);

void InstallWakeOnQuit(std::size_t index) {
    struct sigaction wake {};
    wake.sa_handler = &WakeOnQuitSignal;
    sigemptyset(&wake.sa_mask);
    sigaction(kQuitSignals[index], &wake, nullptr);
}

void WakeOnQuitSignal(int signal) {
    const int saved = errno;
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        if (kQuitSignals[i] != signal || g_videoHandlers[i] == nullptr) {
            continue;
        }
        g_videoHandlers[i](signal);
        // SDL's handler puts itself back in place of this one.
        InstallWakeOnQuit(i);
    }
    if (g_wakeDescriptor >= 0) {
        eventfd_write(g_wakeDescriptor, 1);
    }
    errno = saved;
}

// Only where SDL (or whoever came before) handles the signal: the default
// ends the program and needs no wake.
void WakeOnQuitSignals(bool on) {
    for (std::size_t i = 0; i < std::size(kQuitSignals); ++i) {
        struct sigaction current {};
        sigaction(kQuitSignals[i], nullptr, &current);
        const bool ours = current.sa_handler == &WakeOnQuitSignal;
        if (on && !ours && (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler != SIG_DFL &&
            current.sa_handler != SIG_IGN) {
            g_videoHandlers[i] = current.sa_handler;
            InstallWakeOnQuit(i);
        } else if (!on && ours) {
            // SDL takes its handler out only where it finds it.
            struct sigaction before {};
            before.sa_handler = g_videoHandlers[i];
            sigemptyset(&before.sa_mask);
            sigaction(kQuitSignals[i], &before, nullptr);
        }
    }
}

void PushWakeEvent() {
    SDL_Event event{};
    event.type = TheQueue().wakeEvent;
    SDL_PushEvent(&event);
}

void DrainWake() {
    eventfd_t count = 0;
    eventfd_read(TheQueue().wake, &count);
}

bool TimerDue(Clock::time_point now) {
    for (const Timer& timer : TheQueue().timers) {
        if (now >= timer.due) {
            return true;
        }
    }
    return false;
}

// Milliseconds until the first timer falls due, -1 without timers.
int UntilNextTimer(Clock::time_point now) {
    int best = -1;
    for (const Timer& timer : TheQueue().timers) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(timer.due - now).count();
        const int ms = left < 0 ? 0 : static_cast<int>(left);
        best = best < 0 ? ms : std::min(best, ms);
    }
    return best;
}

// The earlier of two time-outs, -1 meaning none.
int Earlier(int a, int b) {
    if (a < 0) {
        return b;
    }
    return b < 0 ? a : std::min(a, b);
}

bool InputReady(DWORD wakeMask) {
    Queue& queue = TheQueue();
    if (gui::HasPosted() || queue.quit) {
        return true;
    }
    if ((wakeMask & QS_TIMER) && TimerDue(Clock::now())) {
        return true;
    }
    HWND window = gui::CurrentWindow();
    return (wakeMask & QS_PAINT) && window != nullptr && window->invalid;
}

// The handles' descriptors and, last, the wake, into the queue's own vector.
std::vector<pollfd>& Descriptors(DWORD count, const HANDLE* handles) {
    std::vector<pollfd>& fds = TheQueue().fds;
    fds.clear();
    for (DWORD i = 0; i < count; ++i) {
        fds.push_back(pollfd{handles[i]->PollDescriptor(), handles[i]->PollEvents(), 0});
    }
    fds.push_back(pollfd{TheQueue().wake, POLLIN, 0});
    return fds;
}

// Sleeps until a handle or a post is ready, SDL has an event, or the time
// is up (-1: no limit). The wake is read only once it was written: a tick
// with nothing posted costs the one poll.
void Sleep(DWORD count, const HANDLE* handles, int timeoutMs) {
    Queue& queue = TheQueue();
    detail::PollScope polling(handles, count);
    std::vector<pollfd>& fds = Descriptors(count, handles);
    if (gui::VideoUp() && gui::VideoDriverSleeps()) {
        if (!queue.watcher) {
            queue.watcher = std::make_unique<HandleWatcher>(&PushWakeEvent);
        }
        queue.watcher->Arm(fds);
        SDL_Event event;
        const int got = SDL_WaitEventTimeout(&event, timeoutMs);
        queue.watcher->Disarm();
        // The watcher looked at the wake on its own thread.
        DrainWake();
        if (got == 1) {
            gui::QueueSdlEvent(event);
        }
        return;
    }
    int ready = 0;
    while ((ready = poll(fds.data(), fds.size(), timeoutMs)) < 0 && errno == EINTR) {
    }
    if (ready > 0 && (fds.back().revents & POLLIN)) {
        DrainWake();
    }
}

bool Within(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// WM_PAINT for the window waiting to be painted, else WM_TIMER of a timer
// that is due, within the range and for the window (null: any).
bool MadeMessage(MSG* message, HWND window, UINT first, UINT last, bool take) {
    HWND current = gui::CurrentWindow();
    if (current != nullptr && current->invalid && Within(WM_PAINT, first, last) &&
        (window == nullptr || window == current)) {
        if (take) {
            current->invalid = false;
        }
        *message = MSG{current, WM_PAINT, 0, 0, GetTickCount()};
        return true;
    }
    if (!Within(WM_TIMER, first, last)) {
        return false;
    }
    const auto now = Clock::now();
    for (Timer& timer : TheQueue().timers) {
        if (now >= timer.due && (window == nullptr || window == timer.window)) {
            if (take) {
                // No backlog: a late tick is one tick.
                timer.due = now + timer.period;
            }
            *message = MSG{timer.window, WM_TIMER, timer.id, 0, GetTickCount()};
            return true;
        }
    }
    return false;
}

// The first posted message within the range and for the window.
bool TakePostedIn(MSG* message, HWND window, UINT first, UINT last, bool take) {
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        if (Within(it->message, first, last) && (window == nullptr || it->hwnd == window)) {
            *message = *it;
            if (take) {
                queue.posted.erase(it);
            }
            return true;
        }
    }
    return false;
}

// A posted message as the window gets it: a second start's request to come
// to the front raises the window and arrives as its activation. False when
// there is no window left to raise.
bool Delivered(MSG& message) {
    if (message.message != gui::kRaiseRequest) {
        return true;
    }
    HWND window = gui::CurrentWindow();
    if (window == nullptr) {
        return false;
    }
    gui::BringToFront(window);
    testscript::OnRaised();
    message = MSG{window, WM_ACTIVATE, WA_ACTIVE, 0, GetTickCount()};
    return true;
}

}  // namespace

namespace gui {

void Post(const MSG& message) {
    Queue& queue = TheQueue();
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        queue.posted.push_back(message);
    }
    eventfd_write(queue.wake, 1);
}

void PostFront(const MSG& message) {
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    queue.posted.push_front(message);
}

bool TakePosted(MSG& message) {
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    if (queue.posted.empty()) {
        return false;
    }
    message = queue.posted.front();
    queue.posted.pop_front();
    return true;
}

bool HasPosted() {
    Queue& queue = TheQueue();
    std::lock_guard<std::mutex> guard(queue.lock);
    return !queue.posted.empty();
}

void ForgetWindow(HWND window) {
    Queue& queue = TheQueue();
    {
        std::lock_guard<std::mutex> guard(queue.lock);
        std::erase_if(queue.posted, [window](const MSG& m) { return m.hwnd == window; });
    }
    std::erase_if(queue.timers, [window](const Timer& t) { return t.window == window; });
}

bool VideoUp() {
    return TheQueue().videoUp.load();
}

void SetVideoUp(bool up) {
    Queue& queue = TheQueue();
    if (up && queue.wakeEvent == 0) {
        queue.wakeEvent = SDL_RegisterEvents(1);
    }
    if (!up) {
        queue.watcher.reset();
    }
    g_wakeDescriptor = queue.wake;
    WakeOnQuitSignals(up);
    queue.videoUp = up;
}

void QueueSdlEvent(const SDL_Event& event) {
    if (event.type == TheQueue().wakeEvent) {
        return;
    }
    HWND window = CurrentWindow();
    if (window == nullptr) {
        return;
    }
    for (const MSG& message : TranslateSdlEvent(event, window, window->zoom)) {
        if (message.message == WM_PAINT) {
            window->invalid = true;
            continue;
        }
        std::lock_guard<std::mutex> guard(TheQueue().lock);
        TheQueue().posted.push_back(message);
    }
}

void PumpSdl() {
    if (!VideoUp()) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
        QueueSdlEvent(event);
    }
}

}  // namespace gui

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD milliseconds,
                                  DWORD wakeMask, DWORD) {
    const auto start = Clock::now();
    for (;;) {
        testscript::StepLive(gui::CurrentWindow());
        gui::PumpSdl();
        if (count > 0) {
            const DWORD result = WaitForMultipleObjects(count, handles, FALSE, 0);
            if (result < count || result == WAIT_FAILED) {
                return result;
            }
        }
        if (InputReady(wakeMask)) {
            return WAIT_OBJECT_0 + count;
        }
        const int scriptDelay = testscript::Step(gui::CurrentWindow());
        if (scriptDelay == 0) {
            continue;
        }
        const auto now = Clock::now();
        int limit = -1;
        if (milliseconds != INFINITE) {
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count();
            if (spent >= milliseconds) {
                return WAIT_TIMEOUT;
            }
            limit = static_cast<int>(milliseconds - spent);
        }
        if (wakeMask & QS_TIMER) {
            limit = Earlier(limit, UntilNextTimer(now));
        }
        Sleep(count, handles, Earlier(limit, scriptDelay));
    }
}

BOOL GetMessage(MSG* message, HWND, UINT, UINT) {
    Queue& queue = TheQueue();
    for (;;) {
        if (gui::TakePosted(*message)) {
            if (!Delivered(*message)) {
                continue;
            }
            return TRUE;
        }
        if (queue.quit) {
            queue.quit = false;
            *message =
                MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount()};
            return FALSE;
        }
        if (MadeMessage(message, nullptr, 0, 0, true)) {
            return TRUE;
        }
        MsgWaitForMultipleObjectsEx(
            0, nullptr, INFINITE,
            QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT, 0);
    }
}

BOOL PeekMessage(MSG* message, HWND window, UINT first, UINT last, UINT remove) {
    Queue& queue = TheQueue();
    const bool take = (remove & PM_REMOVE) != 0;
    while (TakePostedIn(message, window, first, last, take)) {
        if (!take || Delivered(*message)) {
            return TRUE;
        }
    }
    if (queue.quit && Within(WM_QUIT, first, last)) {
        if (take) {
            queue.quit = false;
        }
        *message = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0, GetTickCount()};
        return TRUE;
    }
    return MadeMessage(message, window, first, last, take) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* message) {
    if (message->message != WM_KEYDOWN) {
        return FALSE;
    }
    switch (message->wParam) {
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
        case VK_ESCAPE:
            gui::PostFront(
                MSG{message->hwnd, WM_CHAR, message->wParam, message->lParam, message->time});
            return TRUE;
        default:
            return FALSE;
    }
}

LRESULT DispatchMessage(const MSG* message) {
    if (message->hwnd == nullptr || !IsWindow(message->hwnd)) {
        return 0;
    }
    return message->hwnd->procedure(message->hwnd, message->message, message->wParam,
                                    message->lParam);
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) {
        return 0;
    }
    if (message == WM_PAINT) {
        window->invalid = false;
    }
    return window->procedure(window, message, wParam, lParam);
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    gui::Post(MSG{window, message, wParam, lParam, GetTickCount()});
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    Queue& queue = TheQueue();
    queue.quit = true;
    queue.quitCode = exitCode;
}

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) {
        DestroyWindow(window);
    }
    return 0;
}

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT milliseconds) {
    Queue& queue = TheQueue();
    KillTimer(window, id);
    const std::chrono::milliseconds period(milliseconds == 0 ? 1 : milliseconds);
    queue.timers.push_back(Timer{window, id, period, Clock::now() + period});
    return id;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    auto& timers = TheQueue().timers;
    const auto before = timers.size();
    std::erase_if(timers, [&](const Timer& t) { return t.window == window && t.id == id; });
    return timers.size() != before ? TRUE : FALSE;
}

int TranslateAccelerator(HWND window, HACCEL table, MSG* message) {
    if (table == nullptr || message->message != WM_KEYDOWN || !gui::VideoUp() ||
        (SDL_GetModState() & KMOD_ALT) == 0) {
        return 0;
    }
    for (int i = 0; i < table->count; ++i) {
        if (table->entries[i].key == message->wParam) {
            SendMessage(window, WM_COMMAND, table->entries[i].command | (1u << 16), 0);
            return 1;
        }
    }
    return 0;
}

}  // namespace platform
