// How long a message tapped on a quiet, signed-on link takes to reach the
// server: from SendMessage on the screens' thread until the server has read
// its frame, through the sessions' own threads, beside a bare socket step
// (one frame written on a blocking loopback socket with TCP_NODELAY until a
// peer blocked in its read has it), on the wall clock, in interleaved pairs.
//
// - BM_IcqTapToWire: the ICQ session signed on to the fake OSCAR server. Its
//   engine runs on a clock that skips the rate class's pacing (at least
//   10 ms before every SNAC the class governs): that wait is the server's
//   rule, the same for every client, not the session's latency.
// - BM_OvtpTapToWire: the OVTP session signed on to the fake OVTP server.
//
// A loop that takes a queued message only at its next turn costs up to a
// turn (the ICQ loop's 100 ms); here, tapping just after the last message's
// acknowledgement woke it, nearly the whole turn (98 ms, 6,300 bare steps).
// One that wakes for it costs a thread wake or two more than the bare step.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/Paired.h"
#include "bench/helpers/LoopbackSockets.h"
#include "foundation/CObjectWaiter.h"
#include "icq/oscar/EngineClock.h"
#include "icq/session/CICQConnectionThread.h"
#include "imcore/ChatMessage.h"
#include "imcore/IIm.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "platform/Config.h"
#include "platform/Kernel.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/support/OvtpLoopbackSession.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kPairs = 15;
constexpr int kTaps = 20;
constexpr std::size_t kBareFrame = 60;  // about a short chat message's SNAC
// At most this many bare steps' time: a wake of the session's thread, its
// command turn and the write on top of the step itself (a loop that waits
// for its turn costs thousands).
constexpr double kGoal = 20.0;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
    return bench::Median(std::move(values));
}

// Polls until done or the limit passes; what is timed is what the server
// noted, not this poll.
bool Await(const std::function<bool()>& done, Clock::duration limit = 5s) {
    const Clock::time_point until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// The baseline: a peer blocked in its read of whole frames, noting when each
// was read, and a blocking client socket with TCP_NODELAY.
class BareStep {
public:
    BareStep() {
        sockaddr_in address{};
        m_listener = bench::ListenOnLoopback(address);
        if (m_listener < 0) {
            return;
        }
        m_peer = std::thread([this] { Serve(); });
        m_client = bench::ConnectNoDelay(address);
    }
    ~BareStep() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        ::close(m_client);
        if (m_peer.joinable()) {
            m_peer.join();
        }
    }
    BareStep(const BareStep&) = delete;
    BareStep& operator=(const BareStep&) = delete;

    bool Ok() const { return m_client >= 0; }
    // One frame from the write until the peer has read it: seconds, or a
    // negative value when it did not arrive.
    double Step() {
        const int before = m_read.load();
        const std::vector<unsigned char> frame(kBareFrame, 0x2A);
        const Clock::time_point tapped = Clock::now();
        if (!bench::WriteAll(m_client, frame.data(), frame.size()) ||
            !Await([&] { return m_read.load() > before; })) {
            return -1;
        }
        return Seconds(Clock::time_point(Clock::duration(m_readAt.load())) - tapped);
    }

private:
    void Serve() {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        std::vector<unsigned char> frame(kBareFrame);
        while (bench::ReadExactly(fd, frame.data(), frame.size())) {
            m_readAt = Clock::now().time_since_epoch().count();
            ++m_read;
        }
        ::close(fd);
    }

    int m_listener = -1;
    int m_client = -1;
    std::thread m_peer;
    std::atomic<int> m_read{0};
    std::atomic<Clock::rep> m_readAt{0};
};

// The engine's pacing waits pass at once and count as passed.
class PacingSkipped : public EngineClock {
public:
    std::uint32_t Now() override { return platform::GetTickCount() + m_skipped.load(); }
    bool WaitForStop(platform::HANDLE stop, std::uint32_t milliseconds) override {
        m_skipped += milliseconds;
        return stop != nullptr && platform::WaitForSingleObject(stop, 0) == platform::WAIT_OBJECT_0;
    }

private:
    std::atomic<std::uint32_t> m_skipped{0};
};

// A signed-on session and its server: Tap sends one chat message and gives
// the seconds until the server read it (negative when it did not).
class IcqSide {
public:
    IcqSide() {
        peers::oscar::Scenario scenario = peers::oscar::MakeScenario("empty");
        scenario.rateLimits = peers::oscar::RateLimits::Loose;
        m_server = std::make_unique<peers::oscar::FakeOscarServer>(std::move(scenario));
        if (!m_server->Start()) {
            return;
        }
        platform::SetConfigOverride("ICQ_LOGIN_SERVERS", m_server->LoginAddress());
        m_session = std::make_unique<CICQConnectionThread>(&m_clock);
        m_session->InstallEvents(&m_waiter);
        m_session->SetCredentials(u"111111", u"demo");
        m_session->SetStatus({StatusEntry(ImStatusOnline)});
        m_ok = m_server->WaitForReady(10s).has_value() &&
               Await([&] { return m_session->GetConnectionStage() == ImStageListReceived; }, 10s);
    }
    ~IcqSide() {
        m_session.reset();
        if (m_server) {
            m_server->Stop();
        }
        platform::ClearConfigOverride("ICQ_LOGIN_SERVERS");
    }

    bool Ok() const { return m_ok; }
    double Tap() {
        // A quiet link: the last message acknowledged, the loop back in its wait.
        if (!Await([&] { return m_session->UnacknowledgedCount() == 0; })) {
            return -1;
        }
        while (m_session->PopIncomingMessage()) {
        }
        const std::size_t before = m_server->SnacsOf(0x0004, 0x0006).size();
        ChatMessage message;
        message.to = u"100001";
        message.text = u"Привет";
        message.time = ++m_sent;
        message.m_keptWaiting = true;  // no store in this process
        const Clock::time_point tapped = Clock::now();
        m_session->SendMessage(&message, nullptr);
        std::optional<peers::oscar::RecordedSnac> read =
            m_server->WaitForSnac(0x0004, 0x0006, 5s, before);
        return read.has_value() ? Seconds(read->at - tapped) : -1;
    }

private:
    CObjectWaiter m_waiter;
    PacingSkipped m_clock;
    std::unique_ptr<peers::oscar::FakeOscarServer> m_server;
    std::unique_ptr<CICQConnectionThread> m_session;
    std::uint64_t m_sent = 0;
    bool m_ok = false;
};

class OvtpSide {
public:
    OvtpSide() {
        peers::ovtp::Scenario scenario;
        scenario.acceptAnyLogin = true;
        scenario.contactList = peers::ovtp::SampleContactList();
        m_server = std::make_unique<peers::ovtp::FakeOvtpServer>(std::move(scenario));
        if (!m_server->Start()) {
            return;
        }
        testsupport::PointRedirectAt(*m_server);
        m_session = testsupport::MakeLoopbackSession(m_waiter, testsupport::LoopbackTimings());
        m_session->Connect(nullptr);
        m_ok = m_server->WaitForLogin("me@example.ru", 10s) != nullptr &&
               Await([&] { return m_session->GetConnectionStage() == ImStageListReceived; }, 10s);
    }
    ~OvtpSide() {
        m_session.reset();
        if (m_server) {
            m_server->Stop();
        }
        testsupport::ClearRedirect();
    }

    bool Ok() const { return m_ok; }
    double Tap() {
        while (m_session->PopIncomingMessage()) {
        }
        const std::size_t before =
            m_server->PacketsWithCode(peers::ovtp::code::kChatMessage).size();
        ChatMessage message;
        message.to = u"ivan@example.ru";
        message.text = u"Привет";
        const Clock::time_point tapped = Clock::now();
        m_session->SendMessage(&message, nullptr);
        std::optional<peers::ovtp::ClientPacket> read =
            m_server->WaitForPacket(peers::ovtp::code::kChatMessage, 5s, before);
        return read.has_value() ? Seconds(read->received - tapped) : -1;
    }

private:
    CObjectWaiter m_waiter;
    std::unique_ptr<peers::ovtp::FakeOvtpServer> m_server;
    std::unique_ptr<CVelotakConnectionThread> m_session;
    bool m_ok = false;
};

// Pairs of kTaps taps and kTaps bare steps, in alternating order; each pair
// compares the median of its taps with the median of its steps.
template <typename Side>
void RunTaps(benchmark::State& state) {
    Side side;
    BareStep bare;
    if (!side.Ok() || !bare.Ok()) {
        state.SkipWithError("no signed-on session or no loopback peer");
        return;
    }
    bench::PairedRatio pairs;
    std::vector<double> taps;
    for (auto _ : state) {
        std::vector<double> subject;
        std::vector<double> baseline;
        auto tapAll = [&] {
            for (int i = 0; i < kTaps; ++i) subject.push_back(side.Tap());
        };
        auto stepAll = [&] {
            for (int i = 0; i < kTaps; ++i) baseline.push_back(bare.Step());
        };
        if (pairs.SubjectTimes().size() % 2 == 0) {
            tapAll();
            stepAll();
        } else {
            stepAll();
            tapAll();
        }
        if (*std::min_element(subject.begin(), subject.end()) < 0 ||
            *std::min_element(baseline.begin(), baseline.end()) < 0) {
            state.SkipWithError("a frame did not arrive");
            return;
        }
        taps.insert(taps.end(), subject.begin(), subject.end());
        const double tap = Median(subject);
        pairs.AddPair(tap, Median(baseline));
        state.SetIterationTime(tap);
    }
    pairs.Report(state, "bare_step");
    std::sort(taps.begin(), taps.end());
    state.counters["tap_max_us"] = taps.back() * 1e6;
    bench::LabelGoal(state, pairs.Ratio(), kGoal);
}

void BM_IcqTapToWire(benchmark::State& state) {
    RunTaps<IcqSide>(state);
}
void BM_OvtpTapToWire(benchmark::State& state) {
    RunTaps<OvtpSide>(state);
}

BENCHMARK(BM_IcqTapToWire)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_OvtpTapToWire)->UseManualTime()->Iterations(kPairs);

}  // namespace
