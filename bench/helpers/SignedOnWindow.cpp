/*
 * Runs the main window and the bench network in one process, with the calling thread taking the
 * place of the program's loop. Each turn runs the window's pending work, then waits briefly for a
 * handle and fires the timer if it is due. SignOn must come before anything that needs a filled
 * contact list, and the window moves only while the caller keeps turning it.
 */
#include "bench/helpers/SignedOnWindow.h"

#include <atomic>
#include <thread>

#include "app/CMainWin.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "screens/CScreenFactory.h"
#include "screens/ChatScreens.h"

namespace benchsupport {

using Clock = std::chrono::steady_clock;
using benchnet::Millis;

namespace {

constexpr auto kTick = std::chrono::milliseconds(CWin::kTimerMs);

}  // namespace

// The real main window, telling the bench of each picture it shows: what a
// user sees is the present, whatever the turn does after it.
class SignedOnWindow::PresentingMainWin : public CMainWin {
public:
    // An empty std::function throws when called, hence the test. The callback's own time falls
    // before the present.
    void PresentBackBuffer() override {
        if (m_onPresent) {
            m_onPresent();
        }
        CMainWin::PresentBackBuffer();
    }
    std::function<void()> m_onPresent;
};

// The home is pointed at the network and the factories are installed before the window is created.
// A failed start or creation is only noted here, and SignOn then returns false.
SignedOnWindow::SignedOnWindow(benchnet::Sizes sizes) : m_network(sizes), m_home(false) {
    m_started = m_network.Start();
    m_home.PointHere(m_network);
    InstallScreenFactory();
    InstallChatScreens();
    RegisterOvtpProtocolFactory();
    CHistoryStorage::InstallProvider();
    m_win = std::make_unique<PresentingMainWin>();
    m_created = m_win->Create() == 0;
    if (m_created) {
        m_win->Show(platform::SW_SHOW);
    }
}

// The window goes before the storage singletons. The home and the network are members, so they
// outlive this body.
SignedOnWindow::~SignedOnWindow() {
    m_win.reset();
    CAccounts::ReleaseInstance();
    CHistoryStorage::ReleaseInstance();
    CSettingStorage::ReleaseInstance();
}

bool SignedOnWindow::SignOn() {
    if (!m_started || !m_created) {
        return false;
    }
    std::atomic<bool> done{false};
    // The wait for the server blocks, so it gets its own thread while this one keeps the window
    // turning. The loop's limit is a second longer than the waiter's, which leaves time for a late
    // answer. The thread writes to a local by reference and must be joined before the return.
    std::thread waiter([&] { done = m_network.WaitForOvtpSignOn(Millis(30000)); });
    const auto end = Clock::now() + std::chrono::seconds(31);
    while (!done && Clock::now() < end) {
        Turn(Millis(20));
    }
    waiter.join();
    // The list taken in and drawn.
    TurnFor(Millis(1500));
    return done;
}

void SignedOnWindow::Turn(Millis wait) {
    m_win->RunTurn();
    WaitAndDispatch(wait);
}

void SignedOnWindow::TurnFor(Millis span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        Turn(Millis(20));
    }
}

double SignedOnWindow::FullRepaint() {
    const auto start = Clock::now();
    m_win->Invalidate(nullptr);
    // RunTurn is called directly, not through Turn, so no waiting on handles enters the time.
    m_win->RunTurn();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> SignedOnWindow::Picture() const {
    const CMemDC& buffer = m_win->GetBackBuffer();
    return std::vector<uint8_t>(buffer.GetBuffer(), buffer.GetBuffer() + buffer.GetBufferSize());
}

void SignedOnWindow::OnPresent(std::function<void()> call) {
    m_win->m_onPresent = std::move(call);
}

CMainWin& SignedOnWindow::Window() {
    return *m_win;
}

void SignedOnWindow::WaitAndDispatch(Millis wait) {
    std::vector<platform::HANDLE> handles = m_win->GetWaiter().GetHandles();
    const platform::DWORD got = platform::WaitForMultipleObjects(
        static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE,
        static_cast<platform::DWORD>(wait.count()));
    // An index within the list names the signalled handle; a timeout lies beyond it and dispatches
    // nothing. At most one handle is served per call.
    if (got < handles.size()) {
        m_win->GetWaiter().Dispatch(handles[got]);
    }
    // The next tick is counted from now, not from when this one was due, so missed ticks are not
    // made up. With a 100 ms tick due at 100 and reached at 250, OnTimer runs once and is next due
    // at 350.
    if (Clock::now() >= m_nextTick) {
        m_nextTick = Clock::now() + kTick;
        m_win->OnTimer();
    }
}

}  // namespace benchsupport
