// The time from a message arriving at the socket to its mark painted: the
// real main window (chat screens installed) with the real OVTP session
// signed on to the bench network's 900 contacts; the server sends a message
// and the GUI loop turns until a present shows it (the unread count on the
// chats tab, the chat's row). Beside it, one full repaint of the
// same window, so that the ratio says how many repaints a message costs
// (goals: the median at most 5 repaints, the first message of a chat, which
// opens it, at most 20).
// Wall time, as the message crosses three threads (server, session, GUI).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/CMainWin.h"
#include "bench/Paired.h"
#include "bench/helpers/SignedOnWindow.h"

namespace {

using Clock = std::chrono::steady_clock;
using benchnet::Millis;

constexpr int kSenders = 10;
constexpr double kGoalRatio = 5;
constexpr double kFirstOfChatGoalRatio = 20;

// Seconds from the send to the first present of a back buffer differing
// from before it (what the user sees then, whatever the turn does after
// it); negative when nothing changed within the limit.
double MessageToPicture(benchsupport::SignedOnWindow& window, int sender,
                        const std::u16string& text) {
    const std::vector<uint8_t> before = window.Picture();
    Clock::time_point shown{};
    window.OnPresent([&] {
        const auto now = Clock::now();
        if (shown == Clock::time_point{} && window.Picture() != before) {
            shown = now;
        }
    });
    const auto start = Clock::now();
    double seconds = -1;
    if (window.Network().SendOvtpMessage(sender, text)) {
        const auto end = start + std::chrono::seconds(5);
        while (Clock::now() < end && shown == Clock::time_point{}) {
            window.Window().RunTurn();
            if (shown == Clock::time_point{}) {
                window.Turn(Millis(5));
            }
        }
    }
    window.OnPresent(nullptr);
    if (shown != Clock::time_point{}) {
        seconds = std::chrono::duration<double>(shown - start).count();
    }
    return seconds;
}

void BM_MessageToPaintedRow(benchmark::State& state) {
    benchsupport::SignedOnWindow window(benchnet::Sizes{9, 900, 1, 0});
    if (!window.SignOn()) {
        state.SkipWithError("the window did not sign on");
        return;
    }
    bench::PairedRatio pairs;
    std::vector<double> firsts;
    std::vector<double> ratios;
    std::vector<double> firstRatios;
    int sent = 0;
    for (auto _ : state) {
        const int sender = (sent % kSenders) * 11;
        const double message = MessageToPicture(window, sender, u"Сообщение для замера");
        if (message < 0) {
            state.SkipWithError("a message was never painted");
            return;
        }
        ++sent;
        window.TurnFor(Millis(30));
        const double repaint = window.FullRepaint();
        if (sent <= kSenders) {
            firsts.push_back(message);
            firstRatios.push_back(message / repaint);
        }
        pairs.AddPair(message, repaint);
        ratios.push_back(message / repaint);
        state.SetIterationTime(message);
    }
    pairs.Report(state, "full_repaint");
    state.counters["median_ms"] = bench::Median(pairs.SubjectTimes()) * 1e3;
    state.counters["first_of_chat_median_ms"] = bench::Median(firsts) * 1e3;
    const double firstRatio = bench::Median(firstRatios);
    state.counters["first_of_chat_ratio_to_full_repaint"] = firstRatio;
    const bool within = bench::Median(ratios) <= kGoalRatio && firstRatio <= kFirstOfChatGoalRatio;
    state.SetLabel(within ? "within the goal" : "OVER THE GOAL");
}
BENCHMARK(BM_MessageToPaintedRow)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
