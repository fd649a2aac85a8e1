// A pair of connected sockets inside the process: what one end sends the
// other receives, and closing one end is the other's end of the stream.
// What waits to be read is counted without taking it.
#include <gtest/gtest.h>

#include <string>

#include "platform/Socket.h"

namespace {

TEST(SocketPair, BytesCrossAndACloseEndsTheStream) {
    platform::SOCKET pair[2] = {platform::INVALID_SOCKET, platform::INVALID_SOCKET};
    ASSERT_EQ(platform::OpenSocketPair(pair), 0);
    ASSERT_NE(pair[0], platform::INVALID_SOCKET);
    ASSERT_NE(pair[1], platform::INVALID_SOCKET);
    EXPECT_EQ(platform::SocketSend(pair[1], "\x2A\x01", 2), 2);
    char got[4] = {};
    EXPECT_EQ(platform::SocketRecv(pair[0], got, sizeof got), 2);
    EXPECT_EQ(std::string(got, 2), "\x2A\x01");
    // Both ways.
    EXPECT_EQ(platform::SocketSend(pair[0], "ok", 2), 2);
    EXPECT_EQ(platform::SocketRecv(pair[1], got, sizeof got), 2);
    platform::closesocket(pair[1]);
    EXPECT_EQ(platform::SocketRecv(pair[0], got, sizeof got), 0);
    platform::closesocket(pair[0]);
}

TEST(SocketPair, TheBytesWaitingToBeReadAreCounted) {
    platform::SOCKET pair[2] = {platform::INVALID_SOCKET, platform::INVALID_SOCKET};
    ASSERT_EQ(platform::OpenSocketPair(pair), 0);
    EXPECT_EQ(platform::SocketReadableBytes(pair[0]), 0);
    ASSERT_EQ(platform::SocketSend(pair[1], "abcdef", 6), 6);
    EXPECT_EQ(platform::SocketReadableBytes(pair[0]), 6);
    char got[4] = {};
    ASSERT_EQ(platform::SocketRecv(pair[0], got, 4), 4);
    EXPECT_EQ(platform::SocketReadableBytes(pair[0]), 2);
    platform::closesocket(pair[1]);
    EXPECT_EQ(platform::SocketReadableBytes(pair[0]), 2) << "a closed peer takes nothing back";
    platform::closesocket(pair[0]);
    EXPECT_EQ(platform::SocketReadableBytes(platform::INVALID_SOCKET), platform::SOCKET_ERROR);
}

}  // namespace
