/*
 * Runs a packet parser on its own thread over one end of a socket pair, while the test acts as the
 * peer on the other end. A test sets its options, calls StartParser, sends or closes, and then
 * calls Finish, which joins the thread and returns the exit code. The recorded packets are read
 * after that join, so the tests take no lock. A run ends by the peer closing, a refused header or
 * packet, or the abort event.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ZENTO_CIMConnectionParser.h"
#include "foundation/ZENTO_CSocketConnection.h"

namespace {

// Packets of a 4-byte little-endian body length, then the body.
class LengthParser : public ZENTO_CIMConnectionParser {
public:
    // Accepts whatever length it reads, so the refusal of an oversized body comes from the base
    // class.
    int ParseHeader(const unsigned char* header, std::uint32_t* bodyLength) override {
        std::memcpy(bodyLength, header, 4);
        return 1;
    }
    int OnPacket(unsigned char* packet, unsigned char* body, int bodyLength) override {
        std::lock_guard<std::mutex> guard(mutex);
        // The text is taken from behind the 4-byte header in packet and not from body, which is
        // null when the length is zero.
        packets.emplace_back(reinterpret_cast<char*>(packet) + 4,
                             static_cast<std::size_t>(bodyLength));
        nullBodies += body == nullptr ? 1 : 0;
        return rejectPackets ? 0 : 1;
    }
    // Called while the test polls the count from its own thread, hence the atomic.
    void SendKeepAlive() override { ++keepAlives; }

    std::mutex mutex;
    std::vector<std::string> packets;
    int nullBodies = 0;
    bool rejectPackets = false;
    std::atomic<int> keepAlives{0};
};

std::string Packet(const std::string& body) {
    std::uint32_t length = static_cast<std::uint32_t>(body.size());
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &length, 4);
    return bytes + body;
}

class ConnectionThreadParserTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0);
        // Manual reset: once set, the event stays set, so TearDown may set it again after a test
        // has done so.
        abort_ = platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr);
        ASSERT_EQ(connection_.Create(0, abort_, fds_[0], 0), 1);
        parser_.Attach(&connection_, 4);
    }
    void TearDown() override {
        // The abort comes first so that the join returns even if a failed ASSERT left the parser
        // running. The connection and the event are closed after the join because the thread uses
        // them.
        platform::SetEvent(abort_);
        if (runner_.joinable())
            runner_.join();
        connection_.Close();
        if (peer() >= 0)
            close(peer());
        platform::CloseHandle(abort_);
    }
    void StartParser() {
        runner_ = std::thread([this] { parser_.Run(); });
    }
    // The join has no time limit, so the test must already have given the run a reason to end.
    int Finish() {
        runner_.join();
        return parser_.GetExitCode();
    }
    void PeerSend(const std::string& bytes) {
        ASSERT_EQ(send(peer(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void PeerClose() {
        close(fds_[1]);
        // The -1 keeps TearDown from closing the descriptor a second time.
        fds_[1] = -1;
    }
    int peer() const { return fds_[1]; }

    int fds_[2] = {-1, -1};
    platform::HANDLE abort_ = nullptr;
    ZENTO_CSocketConnection connection_;
    LengthParser parser_;
    std::thread runner_;
};

TEST_F(ConnectionThreadParserTest, PacketsArriveWholeAndAnEmptyBodyIsNull) {
    StartParser();
    // The stream is 9 + 4 + 10 = 23 bytes. The first cut leaves half a header, the second piece
    // brings the other half and "hel", and the last brings the remaining 16 bytes. The pauses give
    // the parser time to read the pieces apart.
    std::string stream = Packet("hello") + Packet("") + Packet("world!");
    // Split at awkward places: inside a header and inside a body.
    PeerSend(stream.substr(0, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PeerSend(stream.substr(2, 5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PeerSend(stream.substr(7));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    PeerClose();
    EXPECT_EQ(Finish(), ZENTO_CIMConnectionParser::ExitPeerClosed);
    EXPECT_EQ(parser_.packets, (std::vector<std::string>{"hello", "", "world!"}));
    EXPECT_EQ(parser_.nullBodies, 1);
}

TEST_F(ConnectionThreadParserTest, PeerClosingBetweenHeaderAndBody) {
    StartParser();
    // Six of the eight bytes are the header and "bo", so the partial body must not be delivered as
    // a packet.
    PeerSend(Packet("body").substr(0, 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    PeerClose();
    EXPECT_EQ(Finish(), ZENTO_CIMConnectionParser::ExitPeerClosed);
    EXPECT_TRUE(parser_.packets.empty());
}

TEST_F(ConnectionThreadParserTest, ABodyLongerThanTheCapIsRefusedUnread) {
    StartParser();
    std::uint32_t huge = 0xFFFFFFF0u;
    std::string header(4, '\0');
    std::memcpy(header.data(), &huge, 4);
    // No body follows and the peer stays open, so a parser that waited for one would leave Finish
    // hanging.
    PeerSend(header);
    EXPECT_EQ(Finish(), ZENTO_CIMConnectionParser::ExitBadHeader);
}

TEST_F(ConnectionThreadParserTest, RejectedPacketEndsTheRun) {
    // A plain bool, so it is set before the thread starts.
    parser_.rejectPackets = true;
    StartParser();
    PeerSend(Packet("no"));
    EXPECT_EQ(Finish(), ZENTO_CIMConnectionParser::ExitPacketRejected);
}

TEST_F(ConnectionThreadParserTest, QueuedPacketsGoOutInOrderAndTheAbortEndsTheRun) {
    StartParser();
    parser_.Send("first", 5);
    parser_.Send("", 0);  // dropped unsent
    parser_.Send("second", 6);
    std::string got;
    char buffer[64];
    // A stream socket may hand over the bytes in pieces, so the loop reads until the 5 + 6 = 11
    // expected ones are in.
    while (got.size() < 11) {
        ssize_t n = recv(peer(), buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "firstsecond");
    platform::SetEvent(abort_);
    EXPECT_EQ(Finish(), ZENTO_CIMConnectionParser::ExitAborted);
    EXPECT_EQ(parser_.QueuedCount(), 0);
}

TEST_F(ConnectionThreadParserTest, KeepAliveOncePerQuietPeriod) {
    parser_.SetKeepAlive(1, 40);
    auto start = std::chrono::steady_clock::now();
    StartParser();
    while (parser_.keepAlives.load() < 3 &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    platform::SetEvent(abort_);
    EXPECT_EQ(Finish(), ZENTO_CIMConnectionParser::ExitAborted);
    ASSERT_GE(parser_.keepAlives.load(), 3);
    // Three quiet periods at least: never more than one keep-alive per period.
    EXPECT_GE(elapsed, std::chrono::milliseconds(115));
}

TEST(ConnectionThreadParserAlone, RunWithoutAttachEndsAtOnce) {
    LengthParser parser;
    parser.Run();
    EXPECT_EQ(parser.GetExitCode(), ZENTO_CIMConnectionParser::ExitNotAttached);
}

}  // namespace
