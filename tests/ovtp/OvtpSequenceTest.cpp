/*
 * Checks that sequence numbers drawn from a shared atomic counter skip zero, both from a zero
 * start and through the 32-bit wrap, and that a parser numbers only the packets that bring no
 * number.
 */
#include "ovtp/OvtpSequence.h"

#include <gtest/gtest.h>

#include <vector>

#include "ovtp/CVelotakConnectionParser.h"

TEST(OvtpSequence, ZeroIsNeverHandedOut) {
    struct Case {
        uint32_t start;
        std::vector<uint32_t> taken;
    } cases[] = {
        {0, {1, 2, 3}},
        {7, {7, 8}},
        {0xFFFFFFFEu, {0xFFFFFFFEu, 0xFFFFFFFFu, 1, 2}},  // through the wrap
    };
    for (const Case& c : cases) {
        std::atomic<uint32_t> counter{c.start};
        for (uint32_t expected : c.taken) EXPECT_EQ(TakeNonZeroSequence(counter), expected);
    }
}

// Packets sent without a sequence of their own are numbered from 1 on.
TEST(OvtpSequence, ParserNumbersItsOwnPacketsFromOne) {
    CVelotakConnectionParser parser;
    const unsigned char body[2] = {1, 2};
    EXPECT_EQ(parser.SendRawPacket(0x1001, body, sizeof body, 0), 1u);
    EXPECT_EQ(parser.SendRawPacket(0x1001, body, sizeof body, 0), 2u);
    // A caller's own number goes out unchanged and uses up nothing: the next automatic one is 3.
    EXPECT_EQ(parser.SendRawPacket(0x1001, body, sizeof body, 77), 77u);
    EXPECT_EQ(parser.SendRawPacket(0x1001, body, sizeof body, 0), 3u);
}
