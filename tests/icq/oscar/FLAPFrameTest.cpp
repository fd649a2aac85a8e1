/*
 * Sends and receives frames over a connected local socket pair and compares the exact bytes on the
 * wire. A test either sends a filled frame and reads the peer's descriptor, or writes hand-made
 * bytes to the peer and lets a frame read them. Send and Receive go through the connection object,
 * SendRaw and ReceiveRaw through its bare descriptor. The suite is run with a blocking and a
 * non-blocking connection, so the expected results must hold in both modes.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "foundation/ZENTO_CSocketConnection.h"
#include "icq/oscar/FLAPFrame.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

// A connected stream pair: the frame's side is a socket object (blocking or
// not), the peer's side a plain descriptor.
class FlapSocketPair : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        ASSERT_EQ(m_connection.Create(GetParam(), nullptr, fds[0], 0), 1);
        m_peer = fds[1];
        m_connection.totalReceiveTime = 2000;
        m_connection.totalSendTime = 2000;
    }
    void TearDown() override {
        if (m_peer >= 0) {
            close(m_peer);
        }
    }
    void PeerSends(const OscarBytes& bytes) {
        ASSERT_EQ(send(m_peer, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // Everything the peer has been sent so far, without waiting for more.
    OscarBytes PeerReceivesAll() {
        OscarBytes all;
        unsigned char chunk[4096];
        for (;;) {
            // MSG_DONTWAIT turns an empty buffer into an error return, so the loop ends there just
            // as it does on a closed or failed socket.
            ssize_t n = recv(m_peer, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) {
                return all;
            }
            all.insert(all.end(), chunk, chunk + n);
        }
    }

    ZENTO_CSocketConnection m_connection;
    int m_peer = -1;
};

TEST_P(FlapSocketPair, SendWritesHeaderAndData) {
    FLAPFrame frame;
    frame.channel = 2;
    frame.sequence = 0x1234;
    frame.data = Hex("00 01 00 02 00 00 00 00 00 09");
    ASSERT_EQ(frame.Send(&m_connection, 100), 1);
    EXPECT_EQ(ToHex(PeerReceivesAll()), "2A 02 12 34 00 0A 00 01 00 02 00 00 00 00 00 09");
}

TEST_P(FlapSocketPair, KeepAliveIsSixBytesBothWays) {
    FLAPFrame frame;
    frame.channel = 5;
    frame.sequence = 7;
    ASSERT_EQ(frame.Send(&m_connection, 100), 1);
    OscarBytes wire = PeerReceivesAll();
    EXPECT_EQ(ToHex(wire), "2A 05 00 07 00 00");
    PeerSends(wire);
    FLAPFrame back;
    // Stale data is planted so that a frame of length 0 has to clear it, not merely leave it
    // alone.
    back.data = Hex("FF");
    ASSERT_EQ(back.Receive(&m_connection, 0), 1);
    EXPECT_EQ(back.channel, 5);
    EXPECT_EQ(back.sequence, 7);
    EXPECT_TRUE(back.data.empty());
    EXPECT_EQ(back.result, -1);
}

TEST_P(FlapSocketPair, ReceiveTakesOneFrameAndLeavesTheNext) {
    // Both frames arrive in one write of 17 bytes. The first ends after its 6 header bytes and 4
    // data bytes, so Receive must stop at the tenth byte or the second frame loses its start.
    PeerSends(Hex("2A 01 FF FE 00 04 00 00 00 01  2A 04 00 01 00 01 AB"));
    FLAPFrame first;
    ASSERT_EQ(first.Receive(&m_connection, 500), 1);
    EXPECT_EQ(first.channel, 1);
    EXPECT_EQ(first.sequence, 0xFFFE);
    EXPECT_EQ(ToHex(first.data), "00 00 00 01");
    FLAPFrame second;
    ASSERT_EQ(second.Receive(&m_connection, 500), 1);
    EXPECT_EQ(second.channel, 4);
    EXPECT_EQ(ToHex(second.data), "AB");
}

TEST_P(FlapSocketPair, ReceiveFailsOnBadStartShortDataAndClose) {
    FLAPFrame frame;
    PeerSends(Hex("2B 02 00 01 00 00"));
    EXPECT_EQ(frame.Receive(&m_connection, 500), 0);
    EXPECT_EQ(frame.result, -1);

    PeerSends(Hex("2A 02 00 01 00 05 01 02"));  // three data bytes missing
    EXPECT_EQ(frame.Receive(&m_connection, 300), 0);

    close(m_peer);
    // Marks the descriptor as gone, or TearDown would close the same number a second time.
    m_peer = -1;
    EXPECT_EQ(frame.Receive(&m_connection, 300), 0);
}

TEST_P(FlapSocketPair, OversizedDataIsNotSent) {
    FLAPFrame frame;
    frame.channel = 2;
    // The length field has two bytes and kFlapMaxData fills it (FF FF in the next test). One byte
    // more would wrap to 00 00, so both senders must refuse before a header goes out.
    frame.data.assign(kFlapMaxData + 1, 0x11);
    EXPECT_EQ(frame.Send(&m_connection, 100), 0);
    EXPECT_TRUE(PeerReceivesAll().empty());
    EXPECT_EQ(frame.SendRaw(m_connection.GetSocket(), 500), 0);
    EXPECT_TRUE(PeerReceivesAll().empty());
}

TEST_P(FlapSocketPair, LargestFrameGoesThrough) {
    FLAPFrame frame;
    frame.channel = 2;
    frame.data.assign(kFlapMaxData, 0x22);
    OscarBytes received;
    // The frame may not fit in the socket's buffer, so the peer has to drain it while Send is
    // still running. The received bytes are looked at only after join, which is why they need no
    // lock.
    std::thread reader([&] {
        unsigned char chunk[8192];
        while (received.size() < kFlapHeaderSize + kFlapMaxData) {
            ssize_t n = recv(m_peer, chunk, sizeof chunk, 0);
            if (n <= 0) {
                return;
            }
            received.insert(received.end(), chunk, chunk + n);
        }
    });
    EXPECT_EQ(frame.Send(&m_connection, 100), 1);
    reader.join();
    ASSERT_EQ(received.size(), kFlapHeaderSize + kFlapMaxData);
    EXPECT_EQ(ToHex(Head(received, 6)), "2A 02 00 00 FF FF");
}

TEST_P(FlapSocketPair, RawVariantsKeepTheRoutinesResults) {
    FLAPFrame frame;
    frame.channel = 2;
    frame.sequence = 3;
    frame.data = Hex("01 02 03");
    ASSERT_EQ(frame.SendRaw(m_connection.GetSocket(), 500), 1);
    EXPECT_EQ(frame.result, 9);  // header and data in the one send
    OscarBytes wire = PeerReceivesAll();
    EXPECT_EQ(ToHex(wire), "2A 02 00 03 00 03 01 02 03");

    PeerSends(wire);
    FLAPFrame back;
    ASSERT_EQ(back.ReceiveRaw(m_connection.GetSocket(), 500), 1);
    // Counts the data bytes alone, unlike the 9 after SendRaw, which had the header in it.
    EXPECT_EQ(back.result, 3);
    EXPECT_EQ(ToHex(back.data), "01 02 03");

    PeerSends(Hex("2B 02 00 03 00 00"));
    EXPECT_EQ(back.ReceiveRaw(m_connection.GetSocket(), 500), 0);
    EXPECT_EQ(back.result, 6);  // the header came, only its start byte is wrong

    // The bad header was consumed by the call before, so nothing is left to read and the wait of
    // 50 runs out.
    EXPECT_EQ(back.ReceiveRaw(m_connection.GetSocket(), 50), 0);
    EXPECT_EQ(back.result, -2);
}

INSTANTIATE_TEST_SUITE_P(BlockingAndNot, FlapSocketPair, ::testing::Values(1, 0),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param ? "Blocking" : "NonBlocking";
                         });

}  // namespace
