// The non-blocking read of the socket loop: one SNAC per call, frames that
// arrive in pieces over many calls, and every way a read ends.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"

namespace {

using namespace oscartest;

// Drives ReceiveSnac against a fake server that writes raw bytes to the engine's socket. A test
// builds a frame with Frame and SnacBytes, writes it whole or in pieces with Send, and calls
// ReceiveSnac until it settles. It then checks the result together with the engine's own progress
// fields, which must return to zero once a frame is complete. SetUp has already connected the
// engine, so a test starts on an open connection.
peer::Bytes Frame(std::uint8_t channel, std::uint16_t sequence, const peer::Bytes& data) {
    return peer::BuildFlap(channel, sequence, data);
}

peer::Bytes SnacBytes(std::uint16_t family, std::uint16_t subtype, peer::Bytes data,
                      std::uint16_t flags = 0) {
    return peer::EncodeSnac({family, subtype, flags, 0, std::move(data)});
}

class EngineReceive : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.Connect(engine)); }

    bool Send(const peer::Bytes& bytes) {
        return service.Server().SendRaw(service.ConnectionId(), bytes);
    }

    // Calls ReceiveSnac until it gives something other than "not yet", or
    // until the condition holds while it still says "not yet".
    int ReceiveUntilSettled(SNACData& pattern, const std::function<bool()>& enough = {}) {
        int result = OscarResult::TimedOut;
        service.Server().WaitUntil(
            [&] {
                // Each try gets a copy, so whatever a failed read leaves in it stays out of the
                // caller's pattern; only Ok copies it back.
                SNACData attempt = pattern;
                result = engine.ReceiveSnac(attempt);
                if (result == OscarResult::Ok)
                    pattern = attempt;
                // The condition is asked after the read, so it sees the state that read left. If
                // the five seconds run out, the last result stands, which is TimedOut.
                return result != OscarResult::TimedOut || (enough && enough());
            },
            5s);
        return result;
    }

    RecordingEngine engine;
    ServiceServer service;
};

TEST_F(EngineReceive, HeaderInTwoPiecesIsCarriedAcrossCalls) {
    peer::Bytes frame = Frame(2, 0x3100, SnacBytes(0x0004, 0x0007, {1, 2, 3}));
    ASSERT_TRUE(Send(peer::Bytes(frame.begin(), frame.begin() + 2)));
    SNACData any;
    // "Not yet" is the answer both before and after the two bytes arrive, so only headerBytes
    // shows that they were taken.
    EXPECT_EQ(ReceiveUntilSettled(any, [&] { return engine.headerBytes == 2; }),
              OscarResult::TimedOut);
    EXPECT_EQ(engine.headerBytes, 2u);
    ASSERT_TRUE(Send(peer::Bytes(frame.begin() + 2, frame.begin() + 6)));
    EXPECT_EQ(ReceiveUntilSettled(any, [&] { return engine.headerBytes == 6; }),
              OscarResult::TimedOut);
    // The cut at 6 is the end of the frame header; what follows is the 10-byte SNAC header and 3
    // bytes of data.
    ASSERT_TRUE(Send(peer::Bytes(frame.begin() + 6, frame.end())));
    ASSERT_EQ(ReceiveUntilSettled(any), OscarResult::Ok);
    EXPECT_EQ(any.family, 0x0004);
    EXPECT_EQ(any.subtype, 0x0007);
    const unsigned char body[] = {1, 2, 3};
    EXPECT_EQ(any.data, OscarBytes(body, body + 3));
    EXPECT_EQ(engine.headerBytes, 0u);
    EXPECT_EQ(engine.bodyBytes, 0u);
    EXPECT_EQ(engine.receiveDepth, 0);
}

TEST_F(EngineReceive, QueuedSnacsComeBeforeTheSocket) {
    ASSERT_TRUE(Send(Frame(2, 0x3100, SnacBytes(0x0004, 0x0007, {}))));
    SNACData queued;
    queued.family = 0x0003;
    queued.subtype = 0x000B;
    engine.snacQueue->Add(queued);
    int idle = engine.idleCalls;
    SNACData any;
    // Called directly and once: a queued SNAC needs no waiting, whether or not the frame sent
    // above has arrived.
    ASSERT_EQ(engine.ReceiveSnac(any), OscarResult::Ok);
    EXPECT_EQ(any.family, 0x0003);
    EXPECT_EQ(engine.idleCalls, idle + 1);
    SNACData next;
    ASSERT_EQ(ReceiveUntilSettled(next), OscarResult::Ok);
    EXPECT_EQ(next.family, 0x0004);
}

TEST_F(EngineReceive, EachFrameEndsOneCall) {
    struct Case {
        const char* what;
        std::uint8_t channel;
        peer::Bytes data;
        SNACData pattern;
        int result;
    };
    // The short SNAC has 3 bytes where the header alone takes 10. In the flagged block 0, 1 is a
    // length of one, so the 9 is cut off and 7 remains, the same data as in the first case.
    const Case cases[] = {
        {"matching SNAC", 2, SnacBytes(0x13, 0x19, {7}), Pattern(0x13, 0), OscarResult::Ok},
        {"SNAC of another kind is dropped", 2, SnacBytes(0x13, 0x19, {}), Pattern(0x04, 0),
         OscarResult::TimedOut},
        {"short SNAC", 2, {0, 4, 0}, Pattern(0, 0), OscarResult::TimedOut},
        {"keep-alive", 5, {}, Pattern(0, 0), OscarResult::TimedOut},
        {"flagged block", 2, SnacBytes(0x13, 0x19, {0, 1, 9, 7}, 0x8000), Pattern(0, 0),
         OscarResult::Ok},
    };
    // A number of its own for each frame lets the condition below tell this frame from the one
    // before.
    std::uint16_t sequence = 0x100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++sequence;
        ASSERT_TRUE(Send(Frame(c.channel, sequence, c.data)));
        SNACData pattern = c.pattern;
        // A dropped frame ends its call as "not yet" does: done once it is read whole.
        int result = ReceiveUntilSettled(pattern, [&] {
            // Both halves are needed: headerBytes is also 0 before the first byte arrives, and the
            // sequence does not show that the body has been read.
            return engine.incomingFrame.sequence == sequence && engine.headerBytes == 0;
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(engine.incomingFrame.sequence, sequence);
        if (c.result == OscarResult::Ok) {
            EXPECT_EQ(pattern.data, OscarBytes(1, 7));
        }
    }
    // ReceiveSnac drops what does not match; it does not put it in the queue.
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);
}

TEST_F(EngineReceive, EndsOfTheConnectionAreTold) {
    struct Case {
        const char* what;
        std::function<void()> cause;
        int result;
    };
    const Case cases[] = {
        {"server closes", [&] { service.Server().Drop(service.ConnectionId()); },
         OscarResult::Refused},
        {"server signs off",
         [&] { service.Server().SignOff(service.ConnectionId(), 0x18, "rate"); },
         OscarResult::SignedOff},
        {"wrong start byte",
         [&] {
             // A frame starts with 0x2A; one wrong byte there is enough to fail the connection.
             Send({0x2B, 2, 0, 1, 0, 0});
         },
         OscarResult::ConnectionFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every cause ends its connection, so each case needs a new one.
        ASSERT_TRUE(service.Connect(engine));
        c.cause();
        SNACData any;
        EXPECT_EQ(ReceiveUntilSettled(any), c.result);
    }
    ASSERT_EQ(engine.signOffs.size(), 1u);
    EXPECT_EQ(engine.signOffs[0].first, 0x18);
    EXPECT_EQ(engine.signOffs[0].second, "rate");
    engine.CloseSession();
    SNACData any;
    // After a close the answer is a failure at once, not "not yet", so a loop over ReceiveSnac can
    // end.
    EXPECT_EQ(engine.ReceiveSnac(any), OscarResult::ConnectionFailed);
}

}  // namespace
