// How long a request/answer step and a run of frames written back to back
// take on loopback, through the sessions' own socket code, beside the same
// steps over a bare socket with one write per frame and TCP_NODELAY, timed
// on the wall clock in interleaved pairs (the waits are the point, not CPU).
//
// A peer on 127.0.0.1 reads whole frames and answers with one frame of its
// own after every `framesPerAnswer` of them, as a server does. A frame held
// back by the sender (Nagle's algorithm waiting for the acknowledgement of
// what is in flight, which the peer delays while it has nothing to send)
// costs about 40 ms here against some tens of microseconds.
//
// - Flap*: the ICQ engine's framing (FLAPFrame::Send and Receive on a socket
//   connection set up as the engine sets up its own).
// - Ovtp*: OVTP's framing (each 44-byte header and body in one Send) on a
//   socket connection as the OVTP session makes it. One write per packet
//   alone did not do: without TCP_NODELAY packets written back to back
//   waited about 40 ms a run (some 190 times the bare socket).
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
#include "foundation/ZENTO_CSocketConnection.h"
#include "icq/oscar/FLAPFrame.h"
#include "platform/Kernel.h"

namespace {

constexpr int kPairs = 15;
// Steps (or frames back to back) per batch: enough that one late frame
// shows, few enough that a batch held back on every step ends in seconds.
constexpr int kSteps = 20;
constexpr std::size_t kFlapData = 40;    // a typical set-up or list-edit SNAC
constexpr std::size_t kOvtpBody = 40;    // a typical OVTP request body
constexpr std::size_t kOvtpHeader = 44;  // OVTP's fixed header
constexpr std::size_t kAnswerData = 60;
constexpr double kGoal = 2.0;

using bench::ReadExactly;
using bench::WriteAll;

// A FLAP frame on channel 2 with `size` data bytes, as one buffer.
std::vector<unsigned char> FlapBytes(std::size_t size) {
    std::vector<unsigned char> frame(6 + size, 0x11);
    frame[0] = 0x2A;
    frame[1] = 2;
    frame[2] = 0;
    frame[3] = 1;
    frame[4] = static_cast<unsigned char>(size >> 8);
    frame[5] = static_cast<unsigned char>(size & 0xFF);
    return frame;
}

// One connection's server side: reads frames of a known size whole and
// answers after every framesPerAnswer of them with one FLAP frame.
class Peer {
public:
    Peer(std::size_t frameSize, int framesPerAnswer)
        : m_frameSize(frameSize), m_framesPerAnswer(framesPerAnswer) {
        m_listener = bench::ListenOnLoopback(m_address);
        if (m_listener >= 0) {
            m_thread = std::thread([this] { Serve(); });
        }
    }
    ~Peer() {
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    const sockaddr_in& Address() const { return m_address; }

private:
    void Serve() {
        const int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0) {
            return;
        }
        std::vector<unsigned char> frame(m_frameSize);
        const std::vector<unsigned char> answer = FlapBytes(kAnswerData);
        for (int read = 1;; ++read) {
            if (!ReadExactly(fd, frame.data(), frame.size())) {
                break;
            }
            if (read % m_framesPerAnswer == 0 && !WriteAll(fd, answer.data(), answer.size())) {
                break;
            }
        }
        ::close(fd);
    }

    std::size_t m_frameSize;
    int m_framesPerAnswer;
    int m_listener = -1;
    sockaddr_in m_address{};
    std::thread m_thread;
};

// The baseline's client: a bare blocking socket, TCP_NODELAY, one write per
// frame.
class BareClient {
public:
    BareClient(const sockaddr_in& peer, std::size_t frameSize)
        : m_fd(bench::ConnectNoDelay(peer)), m_ok(m_fd >= 0), m_frame(frameSize, 0x11) {}
    ~BareClient() { ::close(m_fd); }
    BareClient(const BareClient&) = delete;
    BareClient& operator=(const BareClient&) = delete;

    bool Ok() const { return m_ok; }
    void Write() { m_ok = m_ok && WriteAll(m_fd, m_frame.data(), m_frame.size()); }
    void ReadAnswer() {
        unsigned char answer[6 + kAnswerData];
        m_ok = m_ok && ReadExactly(m_fd, answer, sizeof answer);
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    std::vector<unsigned char> m_frame;
};

// The subject's client: the sessions' socket connection in non-blocking
// mode with a stop event, as both sessions make theirs.
class SessionClient {
public:
    SessionClient(const sockaddr_in& peer, bool noDelay)
        : m_stop(platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr)) {
        m_connection.SetNoDelay(noDelay);
        m_ok = m_connection.Create(0, m_stop, platform::INVALID_SOCKET, 0) == 1 &&
               m_connection.ConnectAddress(peer, 5000) == 0;
    }
    ~SessionClient() {
        m_connection.Close();
        platform::CloseHandle(m_stop);
    }
    SessionClient(const SessionClient&) = delete;
    SessionClient& operator=(const SessionClient&) = delete;

    bool Ok() const { return m_ok; }
    ZENTO_CSocketConnection& Connection() { return m_connection; }
    void Check(bool ok) { m_ok = m_ok && ok; }

private:
    platform::HANDLE m_stop;
    ZENTO_CSocketConnection m_connection;
    bool m_ok = false;
};

// The FLAP frame the engine would write, and its read of the answer.
struct FlapFraming {
    static constexpr std::size_t kFrameSize = 6 + kFlapData;
    static constexpr bool kNoDelay = true;  // as the ICQ engine sets its sockets
    static void Write(SessionClient& client) {
        FLAPFrame frame;
        frame.channel = 2;
        frame.sequence = 1;
        frame.data.assign(kFlapData, 0x11);
        client.Check(frame.Send(&client.Connection(), 100) == 1);
    }
    static void ReadAnswer(SessionClient& client) {
        FLAPFrame answer;
        client.Check(answer.Receive(&client.Connection(), 5000) == 1);
    }
};

// An OVTP packet written whole, as the OVTP session writes its packets.
struct OvtpFraming {
    static constexpr std::size_t kFrameSize = kOvtpHeader + kOvtpBody;
    static constexpr bool kNoDelay = true;  // as the OVTP session sets its socket
    static void Write(SessionClient& client) {
        const std::vector<unsigned char> packet(kFrameSize, 0x11);
        client.Check(client.Connection().Send(packet.data(), static_cast<int>(packet.size())) ==
                     static_cast<int>(packet.size()));
    }
    static void ReadAnswer(SessionClient& client) {
        unsigned char answer[6 + kAnswerData];
        client.Check(client.Connection().Receive(answer, sizeof answer, 5000) ==
                     static_cast<int>(sizeof answer));
    }
};

double Seconds(const std::function<void()>& batch) {
    const auto start = bench::Clock::now();
    batch();
    return std::chrono::duration<double>(bench::Clock::now() - start).count();
}

// rounds of framesPerAnswer frames and one answer, through the session's
// framing and through the bare socket, in pairs; the time per frame.
template <typename Framing>
void RunSteps(benchmark::State& state, int rounds, int framesPerAnswer) {
    Peer subjectPeer(Framing::kFrameSize, framesPerAnswer);
    Peer barePeer(Framing::kFrameSize, framesPerAnswer);
    SessionClient subject(subjectPeer.Address(), Framing::kNoDelay);
    BareClient bare(barePeer.Address(), Framing::kFrameSize);
    if (!subject.Ok() || !bare.Ok()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    bench::PairedRatio pairs;
    for (auto _ : state) {
        const double subjectSeconds = Seconds([&] {
            for (int round = 0; round < rounds; ++round) {
                for (int i = 0; i < framesPerAnswer; ++i) Framing::Write(subject);
                Framing::ReadAnswer(subject);
            }
        });
        const double bareSeconds = Seconds([&] {
            for (int round = 0; round < rounds; ++round) {
                for (int i = 0; i < framesPerAnswer; ++i) bare.Write();
                bare.ReadAnswer();
            }
        });
        if (!subject.Ok() || !bare.Ok()) {
            state.SkipWithError("the peer stopped answering");
            return;
        }
        const int frames = rounds * framesPerAnswer;
        pairs.AddPair(subjectSeconds / frames, bareSeconds / frames);
        state.SetIterationTime(subjectSeconds);
    }
    pairs.Report(state, "bare_nodelay");
    bench::LabelGoal(state, pairs.Ratio(), kGoal);
}

// kSteps steps of one frame and its answer.
void BM_FlapRequestAnswer(benchmark::State& state) {
    RunSteps<FlapFraming>(state, kSteps, 1);
}
// kSteps frames back to back, then one answer.
void BM_FlapBackToBack(benchmark::State& state) {
    RunSteps<FlapFraming>(state, 1, kSteps);
}
void BM_OvtpRequestAnswer(benchmark::State& state) {
    RunSteps<OvtpFraming>(state, kSteps, 1);
}
void BM_OvtpBackToBack(benchmark::State& state) {
    RunSteps<OvtpFraming>(state, 1, kSteps);
}

BENCHMARK(BM_FlapRequestAnswer)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_FlapBackToBack)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_OvtpRequestAnswer)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_OvtpBackToBack)->UseManualTime()->Iterations(kPairs);

}  // namespace
