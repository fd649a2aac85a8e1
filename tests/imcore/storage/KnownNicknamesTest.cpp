// What the store knows its contacts' details hold: a nickname per account
// and uid, the one noted longest ago let go past the bound.
#include <gtest/gtest.h>

#include <string>

#include "imcore/storage/CKnownNicknames.h"

namespace {

std::u16string Uid(size_t i) {
    std::u16string uid;
    for (char c : std::to_string(470000 + i)) {
        uid.push_back(static_cast<char16_t>(c));
    }
    return uid;
}

TEST(KnownNicknames, HoldsTheLastNicknameNotedForThatAccountAndUidOnly) {
    CKnownNicknames known;
    known.Note(1, u"470001", u"Друг");
    EXPECT_TRUE(known.Holds(1, u"470001", u"Друг"));
    EXPECT_FALSE(known.Holds(1, u"470001", u"Другой")) << "another nickname";
    EXPECT_FALSE(known.Holds(2, u"470001", u"Друг")) << "another account, the same uid";
    EXPECT_FALSE(known.Holds(65537, u"470001", u"Друг")) << "an account alike in its low bits";
    EXPECT_FALSE(known.Holds(1, u"47000", u"Друг")) << "a uid that begins the same";

    known.Note(1, u"470001", u"Сервер");
    EXPECT_TRUE(known.Holds(1, u"470001", u"Сервер"));
    EXPECT_FALSE(known.Holds(1, u"470001", u"Друг")) << "the nickname noted before";
    EXPECT_EQ(known.Size(), 1u);

    known.Forget(1, u"470001");
    EXPECT_FALSE(known.Holds(1, u"470001", u"Сервер"));
    known.Forget(1, u"470001");
    EXPECT_EQ(known.Size(), 0u);
}

// However many strangers write in turn, what is known stays bounded; the
// contact noted again counts as noted last.
TEST(KnownNicknames, PastTheBoundTheOneNotedLongestAgoIsLetGo) {
    CKnownNicknames known;
    const size_t bound = CKnownNicknames::kCapacity;
    for (size_t i = 0; i < bound; ++i) {
        known.Note(1, Uid(i), u"ник");
    }
    known.Note(1, Uid(0), u"ник");
    known.Note(1, Uid(bound), u"ник");
    EXPECT_EQ(known.Size(), bound);
    EXPECT_TRUE(known.Holds(1, Uid(0), u"ник")) << "noted again just before";
    EXPECT_FALSE(known.Holds(1, Uid(1), u"ник")) << "noted longest ago";
    EXPECT_TRUE(known.Holds(1, Uid(2), u"ник"));
    EXPECT_TRUE(known.Holds(1, Uid(bound), u"ник"));
    for (size_t i = bound + 1; i < 3 * bound; ++i) {
        known.Note(1, Uid(i), u"ник");
    }
    EXPECT_EQ(known.Size(), bound);
}

}  // namespace
