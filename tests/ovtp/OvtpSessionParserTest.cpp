// The OVTP framing on the shared parser: what it queues, and that it takes
// no packet in.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "foundation/ZENTO_CSocketConnection.h"
#include "ovtp/CVelotakConnectionParser.h"
#include "platform/Socket.h"

namespace {

// Joins four bytes, lowest first: EF BE AD DE reads as 0xDEADBEEF. The top byte is widened before
// its shift, since 0x80 or more shifted by 24 does not fit an int.
uint32_t Word(const unsigned char* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24;
}

TEST(OvtpSessionParser, SendsPacketsWithItsOwnNumberingAndVersion) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    platform::HANDLE abort =
        platform::CreateEvent(nullptr, platform::TRUE, platform::FALSE, nullptr);
    ZENTO_CSocketConnection connection;
    ASSERT_TRUE(connection.Create(1, abort, pair[0], 0));
    CVelotakConnectionParser parser;
    ASSERT_EQ(parser.Attach(&connection, 44), 1);
    const unsigned char body[3] = {1, 2, 3};
    EXPECT_EQ(parser.SendRawPacket(0x1008, body, 3, 0), 1u);
    EXPECT_EQ(parser.SendRawPacket(0x1008, body, 3, 7), 7u);
    parser.SendKeepAlive();  // takes 2
    EXPECT_EQ(parser.QueuedCount(), 3);
    // A length without a body is refused: the result is 0 and the count stays at 3.
    EXPECT_EQ(parser.SendRawPacket(0x1008, nullptr, 3, 0), 0u);
    EXPECT_EQ(parser.QueuedCount(), 3);

    std::thread runner([&] { parser.Run(); });
    // Each packet has a 44-byte header; two carry 3 bytes of body and the keep-alive none, so 138
    // bytes are due.
    unsigned char sent[47 + 47 + 44] = {};
    size_t got = 0;
    while (got < sizeof sent) {
        // A stream read may return only part of the packets, so the loop gathers until all are in.
        ssize_t n = ::read(pair[1], sent + got, sizeof sent - got);
        ASSERT_GT(n, 0);
        got += size_t(n);
    }
    // It rejects the first header it reads: it takes no OVTP packet in.
    unsigned char header[44] = {};
    ASSERT_EQ(::write(pair[1], header, sizeof header), 44);
    // Run has to be over before the exit code is read and the parser closed.
    runner.join();
    EXPECT_EQ(parser.GetExitCode(), ZENTO_CIMConnectionParser::ExitBadHeader);

    EXPECT_EQ(Word(sent), 0xDEADBEEFu);
    EXPECT_EQ(Word(sent + 4), 0x00010011u);
    EXPECT_EQ(Word(sent + 8), 1u);
    EXPECT_EQ(Word(sent + 12), 0x1008u);
    EXPECT_EQ(Word(sent + 16), 3u);
    EXPECT_EQ(std::memcmp(sent + 44, body, 3), 0);
    // The packets start at 0, 47 and 94; the sequence is at offset 8 of each header.
    EXPECT_EQ(Word(sent + 47 + 8), 7u);
    EXPECT_EQ(Word(sent + 94 + 8), 2u);
    EXPECT_EQ(Word(sent + 94 + 12), 0x1006u);
    EXPECT_EQ(Word(sent + 94 + 16), 0u);

    parser.Close();
    connection.Close();
    ::close(pair[1]);
    platform::CloseHandle(abort);
}

}  // namespace
