/*
 * Checks how packets are built, numbered, queued and put together again from a byte stream. Built
 * packets are compared with bytes written by hand and with the decoder of the test peers, which
 * shares the expected layout but not the client's writer. For the stream, FakeSocket supplies
 * segments to OvtpFrameReader, Collected copies each finished packet, and Drain repeats receive
 * steps until the input is used up. The numbering tests cover both a single counter and two
 * threads queueing at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>
#include <vector>

#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/OvtpFrameReader.h"
#include "ovtp/OvtpPacketHeader.h"
#include "tests/ovtp/OvtpTestBytes.h"
#include "tests/peers/OvtpWire.h"

using namespace ovtp_test;
using COvtpMessage = CVelotakConnectionThread::COvtpMessage;

// The header is 44 bytes of little-endian words: the sequence 1 stands at offset 8, the code
// 0x1006 at 12 and the body length 0 at 16. The remaining 24 bytes are zero.
TEST(OvtpPacket, KeepAliveIsExactlyTheHeader) {
    COvtpMessage packet(3);
    packet.messageCode = OvtpCode::KeepAlive;
    packet.BuildPacket(1);
    EXPECT_EQ(Written(packet.packet),
              Hex("ef be ad de 15 00 01 00 01 00 00 00 06 10 00 00 00 00 00 00"
                  "00 00 00 00 00 00 00 00 00000000 00000000 00000000 00000000"));
    EXPECT_EQ(packet.sourceId, 3);
    EXPECT_EQ(packet.kind, 0);
}

// The body is a 4-byte length and 3 characters, so the header must announce 7, not 3. The sequence
// 0x01020304 goes out low byte first, as 04 03 02 01.
TEST(OvtpPacket, HeaderCarriesBodyLengthThenBody) {
    COvtpMessage packet(1);
    packet.messageCode = OvtpCode::Authorize;
    packet.body.WriteLps("a@b", 3);
    packet.BuildPacket(0x01020304);
    Bytes expected = Cat({Hex("efbeadde 15000100 04030201 20100000 07000000 00000000 00000000"),
                          Bytes(16, 0), Hex("03000000"), Ascii("a@b")});
    EXPECT_EQ(Written(packet.packet), expected);
    // An independent decoder agrees.
    peers::ovtp::Header h;
    ASSERT_TRUE(peers::ovtp::DecodeHeader(expected.data(), expected.size(), h));
    EXPECT_EQ(h.code, 0x1020u);
    EXPECT_EQ(h.bodyLength, 7u);
}

// The Kind wrapper selects a different constructor from the plain number used above, which sets
// the source id.
TEST(OvtpPacket, KindRecordHasNoSource) {
    COvtpMessage record(COvtpMessage::Kind{12});
    EXPECT_EQ(record.kind, 12);
    EXPECT_EQ(record.sourceId, 0);
    EXPECT_EQ(record.messageCode, 0u);
    EXPECT_EQ(record.body.GetBufferSize(), 0);
}

// A preset number is returned without touching the counter, so the third call gives 2, not 3 or 8.
TEST(OvtpPacket, SequenceFromCounterUnlessPreset) {
    std::atomic<uint32_t> counter{0};
    EXPECT_EQ(CVelotakConnectionThread::TakeSequence(0, counter), 1u);
    EXPECT_EQ(CVelotakConnectionThread::TakeSequence(7, counter), 7u);
    EXPECT_EQ(CVelotakConnectionThread::TakeSequence(0, counter), 2u);
}

// Packets queued from two threads at once (the screens' acknowledgements,
// the session's receipts) wait in the order of their numbers: the server
// takes a number below one it has read for a fault.
TEST(OvtpPacket, PacketsQueuedFromTwoThreadsWaitInTheOrderOfTheirNumbers) {
    CVelotakConnectionThread session;
    // Enough packets for the two threads to overlap many times; a short run could pass with one
    // thread finishing before the other starts.
    constexpr int kEach = 20000;
    const auto queue = [&session] {
        for (int i = 0; i < kEach; ++i) {
            auto* packet = new COvtpMessage(1);
            packet->messageCode = OvtpCode::KeepAlive;
            session.QueueMessage(packet);
        }
    };
    std::thread other(queue);
    queue();
    // Joining first guarantees that both threads have queued their full share, 40000 packets
    // together, before the queue is read.
    other.join();
    std::vector<uint32_t> sequences;
    session.sendQueue.Enter();
    for (ZENTO_CIMMessage* item : session.sendQueue.items) {
        sequences.push_back(
            OvtpPacketHeader::Parse(static_cast<COvtpMessage*>(item)->header).sequence);
    }
    session.sendQueue.Leave();
    ASSERT_EQ(sequences.size(), 2u * kEach);
    size_t behind = 0;
    for (size_t i = 1; i < sequences.size(); ++i) {
        // Equal numbers count as well, so a number given out twice is caught. Numbers 1, 3, 2
        // would give a count of 1. Summing up yields one failure message instead of thousands.
        behind += sequences[i] <= sequences[i - 1] ? 1 : 0;
    }
    EXPECT_EQ(behind, 0u) << "packets queued behind a higher number";
}

// The length limit is inclusive: 10000000 passes and one more fails. The last magic differs from
// the right one in a single bit.
TEST(OvtpPacket, HeaderCheck) {
    EXPECT_TRUE(IsValidHeader(kOvtpMagic, 0));
    EXPECT_TRUE(IsValidHeader(kOvtpMagic, 10000000));
    EXPECT_FALSE(IsValidHeader(kOvtpMagic, 10000001));
    EXPECT_FALSE(IsValidHeader(0xDEADBEEE, 4));
}

namespace {

// A socket stand-in: hands out queued segments, never more than asked.
struct FakeSocket {
    std::deque<Bytes> segments;
    // Takes effect once the queued segments are used up; until then they are still delivered.
    bool closed = false;
    int calls = 0;
    // Follows the recv convention: a positive byte count, 0 for a closed peer, or -1 with the
    // error set. Don't queue an empty segment, since it would return 0 and look like a close.
    int operator()(unsigned char* into, int max, int& error) {
        ++calls;
        if (segments.empty()) {
            if (closed)
                return 0;
            error = OvtpFrameReader::kWouldBlock;
            return -1;
        }
        Bytes& s = segments.front();
        // What doesn't fit stays at the front for the next call: a 47-byte segment asked for 44
        // bytes leaves 3.
        int n = std::min<int>(max, static_cast<int>(s.size()));
        std::memcpy(into, s.data(), static_cast<size_t>(n));
        s.erase(s.begin(), s.begin() + n);
        if (s.empty())
            segments.pop_front();
        return n;
    }
};

// Takes the packet's size from its own header, so the pointer must lead to a header directly
// followed by the complete body. The bytes are copied and can be compared after the reader has
// moved on.
struct Collected {
    std::vector<Bytes> packets;
    void operator()(const unsigned char* p) {
        OvtpPacketHeader h = OvtpPacketHeader::Parse(p);
        packets.emplace_back(p, p + kOvtpHeaderSize + h.bodyLength);
    }
};

Bytes Packet(uint32_t code, const Bytes& body) {
    return peers::ovtp::BuildPacket(code, 5, body);
}

// Runs receive steps until the socket has nothing more or the loop ends.
OvtpFrameReader::Step Drain(OvtpFrameReader& reader, FakeSocket& socket, Collected& out) {
    // The bound keeps a reader that makes no progress from hanging the test. Reaching it also
    // returns Continue, so callers must check the collected packets. With a closed socket the loop
    // runs on past the last segment, until the reader sees the close.
    for (int i = 0; i < 1000; ++i) {
        auto step = reader.Receive(socket, out);
        if (step == OvtpFrameReader::Step::EndLoop)
            return step;
        if (socket.segments.empty() && !socket.closed)
            return step;
    }
    return OvtpFrameReader::Step::Continue;
}

}  // namespace

// With a body length of 0 the packet is complete after its header. Waiting for another read would
// hold it back until the next packet arrived, hence the check on the number of calls.
TEST(OvtpFrameReader, EmptyBodyDispatchedWithoutAnotherRecv) {
    FakeSocket socket;
    socket.segments.push_back(Packet(0x1004, {}));
    Collected out;
    OvtpFrameReader reader;
    EXPECT_EQ(reader.Receive(socket, out), OvtpFrameReader::Step::Continue);
    EXPECT_EQ(socket.calls, 1);
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_EQ(out.packets[0].size(), 44u);
    EXPECT_TRUE(reader.InHeaderPhase());
}

// The 44 header bytes and 12 body bytes arrive in 56 reads, so both phases must keep their
// progress from one call to the next.
TEST(OvtpFrameReader, ReassemblesByteSizedSegments) {
    Bytes body = Ascii("hello, world");
    Bytes whole = Packet(0x1009, body);
    FakeSocket socket;
    for (uint8_t b : whole) socket.segments.push_back({b});
    Collected out;
    OvtpFrameReader reader;
    Drain(reader, socket, out);
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_EQ(out.packets[0], whole);
}

// The segment holds 47 and 48 bytes. One step must hand over the first packet alone, leaving the
// second intact for the next step.
TEST(OvtpFrameReader, TwoPacketsInOneSegmentComeOneStepEach) {
    Bytes first = Packet(0x1009, Ascii("one"));
    Bytes second = Packet(0x1014, Hex("3c000000"));
    FakeSocket socket;
    socket.segments.push_back(Cat({first, second}));
    Collected out;
    OvtpFrameReader reader;
    reader.Receive(socket, out);
    ASSERT_EQ(out.packets.size(), 1u);
    EXPECT_EQ(out.packets[0], first);
    reader.Receive(socket, out);
    ASSERT_EQ(out.packets.size(), 2u);
    EXPECT_EQ(out.packets[1], second);
}

TEST(OvtpFrameReader, BadHeaderEndsTheLoopBeforeTheBody) {
    struct Case {
        const char* name;
        uint32_t magic;
        uint32_t length;
    };
    for (const Case& c :
         {Case{"bad magic", 0x12345678, 4}, Case{"huge body", kOvtpMagic, 0xFFFFFFF0},
          Case{"just over the limit", kOvtpMagic, 10000001}}) {
        SCOPED_TRACE(c.name);
        peers::ovtp::Header h;
        h.magic = c.magic;
        h.code = 0x1009;
        h.bodyLength = c.length;
        FakeSocket socket;
        socket.segments.push_back(peers::ovtp::EncodeHeader(h));
        socket.segments.push_back(Ascii("body"));
        Collected out;
        OvtpFrameReader reader;
        EXPECT_EQ(reader.Receive(socket, out), OvtpFrameReader::Step::EndLoop);
        EXPECT_TRUE(out.packets.empty());
        EXPECT_EQ(socket.segments.size(), 1u) << "the body must not be read";
    }
}

TEST(OvtpFrameReader, WouldBlockWaitsAndCloseEnds) {
    Bytes whole = Packet(0x1009, Ascii("abc"));
    FakeSocket socket;
    // 46 of 47 bytes: the complete header and two of the three body bytes, which leaves the reader
    // in the body phase.
    socket.segments.push_back(Bytes(whole.begin(), whole.begin() + 46));
    Collected out;
    OvtpFrameReader reader;
    EXPECT_EQ(reader.Receive(socket, out), OvtpFrameReader::Step::Continue);
    EXPECT_EQ(reader.Receive(socket, out), OvtpFrameReader::Step::Continue);  // would block
    EXPECT_TRUE(out.packets.empty());
    EXPECT_FALSE(reader.InHeaderPhase());
    socket.closed = true;  // peer closes while body bytes are missing
    EXPECT_EQ(reader.Receive(socket, out), OvtpFrameReader::Step::EndLoop);
    EXPECT_TRUE(out.packets.empty());
}

// An error other than would-block is final, even with no packet begun.
TEST(OvtpFrameReader, ReceiveErrorEndsTheLoop) {
    OvtpFrameReader reader;
    Collected out;
    auto failing = [](unsigned char*, int, int& error) {
        error = 10054;  // connection reset
        return -1;
    };
    EXPECT_EQ(reader.Receive(failing, out), OvtpFrameReader::Step::EndLoop);
}
