/*
 * Checks that a status list survives encoding and decoding, and that cut or false input yields
 * only the entries that are wholly there.
 */
#include <gtest/gtest.h>

#include "imcore/storage/StatusListBlob.h"

namespace {

TEST(StatusListBlobTest, RoundTripsAndEveryCutKeepsOnlyWholeEntries) {
    const StatusList list = {StatusEntry(ImStatusAway, u"на обеде"), StatusEntry(-1, u""),
                             StatusEntry(ImStatusOnline, std::u16string{char16_t(0xDC00), u'a'})};
    const std::vector<uint8_t> bytes = EncodeStatusList(list);
    EXPECT_EQ(DecodeStatusList(bytes.data(), bytes.size()), list);
    EXPECT_TRUE(DecodeStatusList(nullptr, 0).empty());

    // An entry takes 8 bytes plus 2 for each UTF-16 unit: the first, with 8 units, ends at 24 and
    // the empty second at 32, so a cut from 24 to 31 keeps one.
    const size_t firstEnd = 8 + 2 * list[0].text.size();
    const size_t secondEnd = firstEnd + 8;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        StatusList got = DecodeStatusList(bytes.data(), cut);
        size_t whole = cut >= secondEnd ? 2 : cut >= firstEnd ? 1 : 0;
        ASSERT_EQ(got.size(), whole) << "cut at " << cut;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), list.begin()));
    }
}

TEST(StatusListBlobTest, HugeLengthIsRejectedNotAllocated) {
    // The length field claims 0xFFFFFFFF while only two bytes of text follow.
    const uint8_t bytes[] = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0};
    EXPECT_TRUE(DecodeStatusList(bytes, sizeof bytes).empty());
}

}  // namespace
