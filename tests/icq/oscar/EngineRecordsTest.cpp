// The engine's small parts without a connection: the generator, rate classes,
// the queue of unclaimed SNACs, capability tests, defaults and the own UIN.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ICQRateClass.h"
#include "icq/oscar/SeededRandom.h"
#include "icq/oscar/SnacQueue.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

using oscartest::Pattern;

// Checks the engine's calculations and containers without a server, by writing public fields
// directly and comparing with values worked out by hand. Each test builds its own objects, so no
// state passes from one to the next and their order does not matter. The queue tests share the
// Snac helper, whose single data byte tells the queued SNACs apart.
TEST(SeededRandom, FollowsTheLinearCongruentialRule) {
    SeededRandom random(1);
    std::vector<int> values;
    for (int i = 0; i < 5; ++i) values.push_back(random.Next());
    EXPECT_EQ(values, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(SeededRandom, EachUseKeepsItsOwnSequence) {
    SeededRandom a(125421), b(125421), other(7);
    int first = a.Next();
    // Drawn between the numbers of a and b: with one state shared by all generators, b would no
    // longer give the same number as a.
    other.Next();
    other.Next();
    EXPECT_EQ(first, 16394);
    EXPECT_EQ(b.Next(), first);
    EXPECT_EQ(a.Next(), b.Next());
}

TEST(SequenceStart, IsTheFixedSeedValueByteSwapped) {
    // n = 16394 from seed 125421 gives 16397 = 0x400D, sent as 0x0D40.
    EXPECT_EQ(ICQLib::GenerateSequenceStart(), 0x0D40);
    // A generator kept between calls would give its second number here; the start value must come
    // from a fresh seed each time.
    EXPECT_EQ(ICQLib::GenerateSequenceStart(), ICQLib::GenerateSequenceStart());
}

TEST(RateClass, ReadsThirtyFiveBigEndianBytes) {
    // The leading FF is not part of the record; it makes the read start at offset 1. The record is
    // 2 bytes of id, eight 4-byte numbers and 1 byte of state: 2 + 32 + 1 = 35.
    OscarBytes bytes =
        Hex("FF 00 01 00000050 000009C4 000007D0 000005DC 00000320 00001770 00001771 01020304 05");
    ICQRateClass rate;
    // A stale value, to show that Read sets the tick back to 0.
    rate.lastSendTick = 99;
    ASSERT_EQ(rate.Read(bytes, 1), 1);
    EXPECT_EQ(rate.classId, 1);
    EXPECT_EQ(rate.windowSize, 80u);
    EXPECT_EQ(rate.clearLevel, 2500u);
    EXPECT_EQ(rate.alertLevel, 2000u);
    EXPECT_EQ(rate.limitLevel, 1500u);
    EXPECT_EQ(rate.disconnectLevel, 800u);
    EXPECT_EQ(rate.currentLevel, 6000u);
    EXPECT_EQ(rate.maxLevel, 6001u);
    EXPECT_EQ(rate.lastTime, 0x01020304u);
    EXPECT_EQ(rate.state, 5);
    EXPECT_EQ(rate.lastSendTick, 0u);
    // From offset 2 only 34 bytes are left, one too few, so the read is refused.
    EXPECT_EQ(rate.Read(bytes, 2), 0);
}

struct LevelCase {
    std::uint32_t window, current, max, elapsed, expected;
};

TEST(RateClass, LevelIsTheRunningAverageCappedAtMaximum) {
    // The level is current * (window - 1) / window + elapsed / window, cut to the maximum. The
    // third case gives 90 + 500 = 590, which the maximum brings down to 200.
    const LevelCase cases[] = {
        {80, 6000, 6000, 0, 5925},    // 79/80 of the level, nothing elapsed
        {80, 4000, 6000, 800, 3960},  // 3950 + 800/80
        {10, 100, 200, 5000, 200},    // capped at the maximum
        {1, 500, 6000, 42, 42},       // a window of one is the time since the last send
        {0, 500, 6000, 42, 42},       // no window: as one, never a division by zero
        {0, 500, 30, 0xFFFFFFFF, 30},
    };
    for (const auto& c : cases) {
        ICQRateClass rate;
        rate.windowSize = c.window;
        rate.currentLevel = c.current;
        rate.maxLevel = c.max;
        rate.lastSendTick = 1000;
        // In the last case 1000 + 0xFFFFFFFF wraps to 999, a tick before the last send. The
        // unsigned difference still gives the full elapsed time, and the level is cut to 30.
        EXPECT_EQ(rate.ComputeLevel(1000 + c.elapsed), c.expected)
            << "window " << c.window << " current " << c.current << " elapsed " << c.elapsed;
    }
}

TEST(RateClass, ThresholdsLieBetweenClearAndMaximum) {
    ICQRateClass rate;
    rate.clearLevel = 2500;
    rate.alertLevel = 2000;
    rate.limitLevel = 1500;
    rate.maxLevel = 6500;
    // Kinds 1 to 3 are the levels themselves. Kinds 16 to 19 lie 10, 30, 50 and 70 percent of the
    // way from clear to maximum: the span is 6500 - 2500 = 4000, so kind 17 is 2500 + 1200 = 3700.
    // Kind 4 is none of these and gives 9999.
    const std::pair<int, std::uint32_t> cases[] = {
        {1, 2500}, {2, 2000}, {3, 1500}, {16, 2900}, {17, 3700}, {18, 4500}, {19, 5300}, {4, 9999},
    };
    for (const auto& [kind, expected] : cases) {
        EXPECT_EQ(rate.GetThreshold(kind), expected) << "kind " << kind;
    }
}

// The tag is the only data byte, so a test can see which SNAC was taken, and each SNAC counts one
// byte of data.
SNACData Snac(std::uint16_t family, std::uint16_t subtype, std::uint32_t id, unsigned char tag) {
    SNACData snac = Pattern(family, subtype, id);
    snac.data.push_back(tag);
    return snac;
}

TEST(SnacQueueTest, PatternsTakeTheOldestMatchWithZeroAsAnything) {
    struct Case {
        SNACData pattern;
        int result;
        unsigned char tag;
    };
    const Case cases[] = {
        {Pattern(0x13, 0, 0), 1, 2},     // family alone: the oldest of 0x13
        {Pattern(0, 0, 0), 1, 1},        // empty: the oldest of all
        {Pattern(0x13, 0x0E, 0), 1, 3},  // family and subtype
        {Pattern(0, 0, 9), 1, 4},        // request id alone
        {Pattern(0x13, 0x0E, 5), 0, 0},  // nothing with that id
        {Pattern(0x04, 0, 0), 0, 0},
    };
    for (const auto& c : cases) {
        // A take removes its SNAC, so each case fills a new queue.
        SnacQueue queue;
        queue.Add(Snac(0x03, 0x0B, 0, 1));
        queue.Add(Snac(0x13, 0x06, 0, 2));
        queue.Add(Snac(0x13, 0x0E, 7, 3));
        queue.Add(Snac(0x02, 0x01, 9, 4));
        // A successful take fills the pattern in, so the constant case is copied first.
        SNACData pattern = c.pattern;
        ASSERT_EQ(queue.TakeMatching(pattern), c.result);
        if (c.result == 1) {
            ASSERT_EQ(pattern.data.size(), 1u);
            EXPECT_EQ(pattern.data[0], c.tag);
            EXPECT_EQ(queue.GetCount(), 3u);
        } else {
            EXPECT_EQ(queue.GetCount(), 4u);
        }
    }
}

TEST(SnacQueueTest, RefusesPastTenThousandSnacs) {
    SnacQueue queue;
    for (std::size_t i = 0; i < SnacQueue::kMaxSnacs; ++i) {
        ASSERT_TRUE(queue.Add(Snac(0x03, 0x0B, 0, 1)));
    }
    // These SNACs carry one byte each, so the limit on their number is reached before the one on
    // bytes.
    EXPECT_FALSE(queue.Add(Snac(0x03, 0x0B, 0, 2)));
    EXPECT_EQ(queue.GetCount(), SnacQueue::kMaxSnacs);
    SNACData any;
    // An empty pattern matches anything; taking one SNAC makes room for exactly the one refused
    // before.
    ASSERT_EQ(queue.TakeMatching(any), 1);
    EXPECT_TRUE(queue.Add(Snac(0x03, 0x0B, 0, 2)));
}

// Texts, typing notices and authorisation requests are counted apart, as
// they come and go and at a clear.
TEST(SnacQueueTest, CountsTheChatItKeepsApart) {
    SnacQueue queue;
    queue.Add(Snac(0x03, 0x0B, 0, 1));  // presence
    queue.Add(Snac(0x04, 0x07, 0, 2));  // a text
    queue.Add(Snac(0x04, 0x14, 0, 3));  // a typing notice
    queue.Add(Snac(0x13, 0x19, 0, 4));  // an authorisation request
    queue.Add(Snac(0x13, 0x1B, 0, 5));  // an authorisation reply: not chat
    EXPECT_EQ(queue.ChatCount(), 3u);
    // Only data is counted here, without SNAC headers: three chat SNACs of one byte each.
    EXPECT_EQ(queue.ChatBytes(), 3u);
    SNACData text = Pattern(0x04, 0x07);
    ASSERT_EQ(queue.TakeMatching(text), 1);
    SNACData presence = Pattern(0x03, 0x0B);
    ASSERT_EQ(queue.TakeMatching(presence), 1);
    // Of the two taken, only the text was chat; taking the presence must leave these counts alone.
    EXPECT_EQ(queue.ChatCount(), 2u);
    EXPECT_EQ(queue.ChatBytes(), 2u);
    queue.Clear();
    EXPECT_EQ(queue.ChatCount(), 0u);
    EXPECT_EQ(queue.ChatBytes(), 0u);
}

TEST(SnacQueueTest, RefusesPastItsByteLimitAndCountsBytesBack) {
    SnacQueue queue;
    SNACData big = Pattern(0x04, 0x07);
    big.data.assign(60000, 0xAB);
    std::size_t added = 0;
    while (queue.Add(big)) ++added;
    // A SNAC counts with its header, so the number that fits is the limit divided by data plus
    // header, rounded down.
    EXPECT_EQ(added, SnacQueue::kMaxBytes / (60000 + kSnacHeaderSize));
    EXPECT_LE(queue.GetBytes(), SnacQueue::kMaxBytes);
    SNACData any;
    // Taking one gives its bytes back, header included; otherwise the add below would be refused
    // again.
    ASSERT_EQ(queue.TakeMatching(any), 1);
    EXPECT_TRUE(queue.Add(big));
    queue.Clear();
    EXPECT_EQ(queue.GetBytes(), 0u);
    EXPECT_EQ(queue.GetCount(), 0u);
}

OscarBytes Capability(const std::string& hex) {
    return Hex(hex);
}

TEST(Capabilities, AreFoundAnywhereInTheList) {
    const OscarBytes relay = Capability("09461349-4C7F-11D1-8222-444553540000");
    // Differs from the relay capability only in its fourth byte, 4E for 49, so a comparison that
    // skips that byte would mix the two up.
    const OscarBytes utf8 = Capability("0946134E-4C7F-11D1-8222-444553540000");
    const OscarBytes status1 = Capability("01D8D7EEAC3B492AA58DD3D877E66B92");
    const OscarBytes status32 = Capability("DDCF0EA971954048A9C6413206D6F280");
    const OscarBytes other = Capability("563FC8090B6F41BD9F79422609DFA2F3");
    // Fifteen of the sixteen bytes: a matching beginning must not count as the capability.
    OscarBytes shortRelay = relay;
    shortRelay.pop_back();
    struct Case {
        std::vector<OscarBytes> list;
        int relay, utf8, status;
    };
    // The wanted entry stands first in some lists and last in others, and either of the two status
    // capabilities is enough.
    const Case cases[] = {
        {{}, 0, 0, 0},
        {{other}, 0, 0, 0},
        {{other, relay}, 1, 0, 0},
        {{utf8, other}, 0, 1, 0},
        {{other, status32}, 0, 0, 1},
        {{status1, relay, utf8}, 1, 1, 1},
        {{shortRelay}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ZENTO_CVector<OscarBytes> list;
        for (const auto& id : c.list) list.push_back(id);
        EXPECT_EQ(ICQLib::HasServerRelayCapability(list), c.relay);
        EXPECT_EQ(ICQLib::HasUtf8Capability(list), c.utf8);
        EXPECT_EQ(ICQLib::HasStatusCapability(list), c.status);
    }
    // By its text no capability is known, not even one the lists hold.
    EXPECT_EQ(ICQLib::HasCapabilityText("{0946134E-4C7F-11D1-8222-444553540000}"), 0);
}

// A braced pair cannot be given to EXPECT_EQ directly: the macro would split it at the comma, and
// it has no type to compare by.
std::pair<std::uint16_t, std::uint16_t> SequencePair(std::uint16_t first, std::uint16_t second) {
    return {first, second};
}

TEST(EngineDefaults, NewEngineHoldsItsInitialValues) {
    ICQLib engine;
    EXPECT_EQ(engine.GetIconFlag(), -1);
    EXPECT_EQ(engine.statusFlags, 0x1000u);
    EXPECT_EQ(engine.flapSequence, 22118);
    EXPECT_EQ(engine.nextRequestId, 1u);
    EXPECT_EQ(engine.signOnEnabled, 1);
    EXPECT_EQ(engine.signedOn, 0);
    ASSERT_EQ(engine.sequenceStarts.size(), 22u);
    EXPECT_EQ(engine.sequenceStarts.front(), SequencePair(8733, 19823));
    EXPECT_EQ(engine.sequenceStarts[13], SequencePair(11527, 116));
    EXPECT_EQ(engine.sequenceStarts.back(), SequencePair(12277, 9175));
    EXPECT_EQ(engine.socket.GetSocket(), platform::INVALID_SOCKET);
    engine.SetIconFlag(7);
    EXPECT_EQ(engine.GetIconFlag(), 7);
}

TEST(EngineDefaults, ResetReceiveStateForgetsFrameProgressAndQueue) {
    ICQLib engine;
    // Progress as a connection broken off in mid-frame leaves it. Carried over, it would make the
    // first bytes of the next connection count as the rest of the old frame.
    engine.headerBytes = 4;
    engine.bodyBytes = 9;
    engine.receiveDepth = 2;
    engine.snacQueue->Add(Pattern(3, 0x0B));
    engine.ResetReceiveState();
    EXPECT_EQ(engine.headerBytes, 0u);
    EXPECT_EQ(engine.bodyBytes, 0u);
    EXPECT_EQ(engine.receiveDepth, 0);
    EXPECT_EQ(engine.snacQueue->GetCount(), 0u);
}

TEST(OwnUin, MustBeDecimalAndFitThirtyTwoBits) {
    // The largest accepted value is 2^32 - 1 = 4294967295; one more is refused. The text with
    // leading zeros is refused for its 13 characters, though its value would fit.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"111111", 111111u},
        {"4294967295", 4294967295u},
        {"0004294967295", std::nullopt},  // longer than any 32-bit number is written
        {"4294967296", std::nullopt},
        {"99999999999", std::nullopt},
        {"", std::nullopt},
        {"12a4", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        ICQLib engine;
        engine.uin = text;
        // The 7 shows that a refused text leaves the caller's value untouched.
        std::uint32_t value = 7;
        EXPECT_EQ(engine.GetOwnUinNumber(&value), expected ? 1 : 0) << text;
        EXPECT_EQ(value, expected.value_or(7)) << text;
    }
}

TEST(IconsService, FailedIconRequestClearsActive) {
    ICQIconsService icons;
    icons.SetIconServiceActive(1);
    OscarBytes image;
    // No server has been set here, so the request fails, and the active flag set above must not
    // outlive it.
    EXPECT_EQ(icons.RequestIcon("111111", 1, OscarBytes(16, 1), 0, &image), 0);
    EXPECT_EQ(icons.active.load(), 0);
}

TEST(IconsService, SetServerReplacesTheServersAndCloseClearsActive) {
    ICQIconsService icons;
    icons.loginServers.push_back(u"a:1");
    icons.loginServers.push_back(u"b:2");
    // The two entries added before must be gone: the new address replaces the list and is not
    // appended to it.
    icons.SetServer(u"icons.example:5190");
    ASSERT_EQ(icons.loginServers.size(), 1u);
    EXPECT_TRUE(icons.loginServers[0] == u"icons.example:5190");
    icons.SetUin("222222");
    icons.SetPassword("secret");
    EXPECT_EQ(icons.uin, "222222");
    icons.SetIconServiceActive(1);
    icons.CloseSession();
    EXPECT_EQ(icons.active.load(), 0);
}

}  // namespace
