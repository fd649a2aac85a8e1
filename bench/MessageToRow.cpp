// The time from a message arriving at the socket to its mark painted: the
// real main window (chat screens installed) with the real OVTP session
// signed on to the bench network's 900 contacts; the server sends a message
// and the GUI loop turns until the back buffer shows it (the unread count
// on the chats tab, the chat's row). Beside it, one full repaint of the
// same window, so that the ratio says how many repaints a message costs.
// Wall time, as the message crosses three threads (server, session, GUI).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CMainWin.h"
#include "bench/Paired.h"
#include "bench/helpers/BenchHome.h"
#include "bench/helpers/BigNetwork.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "ovtp/OvtpProtocolFactory.h"
#include "screens/CScreenFactory.h"
#include "screens/ChatScreens.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchnet::Millis;

constexpr int kSenders = 10;
constexpr auto kTick = std::chrono::milliseconds(CWin::kTimerMs);

// The main window signed on to the network, driven as the program's loop
// drives it: turns, signalled handles, the 100 ms tick.
class SignedOnWindow {
public:
    SignedOnWindow() : m_home(false) {
        m_started = m_network.Start();
        m_home.PointHere(m_network);
        InstallScreenFactory();
        InstallChatScreens();
        RegisterOvtpProtocolFactory();
        CHistoryStorage::InstallProvider();
        m_win = std::make_unique<CMainWin>();
        m_created = m_win->Create() == 0;
        if (m_created) {
            m_win->Show(platform::SW_SHOW);
        }
    }
    ~SignedOnWindow() {
        m_win.reset();
        CAccounts::ReleaseInstance();
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
    }

    bool SignOn() {
        if (!m_started || !m_created) {
            return false;
        }
        std::atomic<bool> done{false};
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

    // Seconds from the send to the back buffer differing from before it;
    // negative when nothing changed within the limit.
    double MessageToPicture(int sender, const std::u16string& text) {
        const std::vector<uint8_t> before = Picture();
        const auto start = Clock::now();
        if (!m_network.SendOvtpMessage(sender, text)) {
            return -1;
        }
        const auto end = start + std::chrono::seconds(5);
        while (Clock::now() < end) {
            m_win->RunTurn();
            if (Picture() != before) {
                return std::chrono::duration<double>(Clock::now() - start).count();
            }
            WaitAndDispatch(Millis(5));
        }
        return -1;
    }

    double FullRepaint() {
        const auto start = Clock::now();
        m_win->Invalidate(nullptr);
        m_win->RunTurn();
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Lets what a message set going (sounds, timers) run out.
    void TurnFor(Millis span) {
        const auto end = Clock::now() + span;
        while (Clock::now() < end) {
            Turn(Millis(20));
        }
    }

private:
    void Turn(Millis wait) {
        m_win->RunTurn();
        WaitAndDispatch(wait);
    }

    // The rest of a turn: a signalled handle, or the tick when it is due.
    void WaitAndDispatch(Millis wait) {
        std::vector<platform::HANDLE> handles = m_win->GetWaiter().GetHandles();
        const platform::DWORD got = platform::WaitForMultipleObjects(
            static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE,
            static_cast<platform::DWORD>(wait.count()));
        if (got < handles.size()) {
            m_win->GetWaiter().Dispatch(handles[got]);
        }
        if (Clock::now() >= m_nextTick) {
            m_nextTick = Clock::now() + kTick;
            m_win->OnTimer();
        }
    }

    std::vector<uint8_t> Picture() const {
        const CMemDC& buffer = m_win->GetBackBuffer();
        return std::vector<uint8_t>(buffer.GetBuffer(),
                                    buffer.GetBuffer() + buffer.GetBufferSize());
    }

    benchnet::BigNetwork m_network{benchnet::Sizes{9, 900, 1, 0}};
    benchsupport::BenchHome m_home;
    bool m_started = false;
    bool m_created = false;
    std::unique_ptr<CMainWin> m_win;
    Clock::time_point m_nextTick = Clock::now();
};

void BM_MessageToPaintedRow(benchmark::State& state) {
    SignedOnWindow window;
    if (!window.SignOn()) {
        state.SkipWithError("the window did not sign on");
        return;
    }
    bench::PairedRatio pairs;
    std::vector<double> firsts;
    int sent = 0;
    for (auto _ : state) {
        const int sender = (sent % kSenders) * 11;
        const double message = window.MessageToPicture(sender, u"Сообщение для замера");
        if (message < 0) {
            state.SkipWithError("a message was never painted");
            return;
        }
        if (sent < kSenders) {
            firsts.push_back(message);
        }
        ++sent;
        window.TurnFor(Millis(30));
        pairs.AddPair(message, window.FullRepaint());
        state.SetIterationTime(message);
    }
    pairs.Report(state, "full_repaint");
    state.counters["median_ms"] = bench::Median(pairs.SubjectTimes()) * 1e3;
    state.counters["first_of_chat_median_ms"] = bench::Median(firsts) * 1e3;
}
BENCHMARK(BM_MessageToPaintedRow)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
