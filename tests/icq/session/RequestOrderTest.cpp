// The order of writing behind the answers: fixed ids written again by later
// operations are told apart by when they were written, and by the answers
// to what was written between them.
#include <gtest/gtest.h>

#include "icq/session/CRequestOrder.h"

namespace {

constexpr std::uint32_t kFixedId = 0x3000A;

std::uint64_t Place(const CRequestOrder::Answer& answer) {
    EXPECT_FALSE(answer.ambiguous);
    return answer.written;
}

// The server answers in the order it reads. An answer to a fixed id while
// two writes of it wait may be either's; once a request written between
// them is answered, the older one will get no answer, and the next answer
// of the fixed id is the newer one's.
TEST(RequestOrder, AnAnswerGoesToTheOneOpenWriteOfItsIdThatWasNotPassedOver) {
    CRequestOrder order;
    const std::uint64_t first = order.Written(kFixedId);
    const std::uint64_t message = order.Written(7);
    const std::uint64_t second = order.Written(kFixedId);
    EXPECT_LT(first, message);
    EXPECT_LT(message, second);
    const CRequestOrder::Answer either = order.Answered(kFixedId);
    EXPECT_TRUE(either.ambiguous);
    EXPECT_EQ(either.written, 0u);
    EXPECT_EQ(Place(order.Answered(7)), message);
    EXPECT_EQ(Place(order.Answered(kFixedId)), second);
    // A further answer to a request already answered: the latest of its id.
    EXPECT_EQ(Place(order.Answered(kFixedId)), second);
    EXPECT_EQ(Place(order.Answered(8)), 0u) << "no write had that id";
}

// Answers that either of two open writes may own are kept; the answer to a
// request written between the writes shows they were the older writes',
// refused or not, each told once. One still ambiguous after it stays so.
TEST(RequestOrder, AnAmbiguousAnswerIsSettledByTheAnswerToALaterWrite) {
    constexpr std::uint32_t kOtherFixedId = 0x30008;
    CRequestOrder order;
    const std::uint64_t deletion = order.Written(kFixedId);
    const std::uint64_t addition = order.Written(kOtherFixedId);
    const std::uint64_t between = order.Written(7);
    order.Written(kFixedId);
    const std::uint64_t secondAddition = order.Written(kOtherFixedId);
    EXPECT_TRUE(order.Answered(kFixedId, false).ambiguous);
    EXPECT_TRUE(order.Answered(kOtherFixedId, true).ambiguous);
    EXPECT_TRUE(order.TakeSettled().empty()) << "nothing shows whose they are yet";
    EXPECT_EQ(Place(order.Answered(7)), between);
    const std::vector<CRequestOrder::Settled> settled = order.TakeSettled();
    ASSERT_EQ(settled.size(), 2u);
    EXPECT_EQ(settled[0].written, deletion);
    EXPECT_FALSE(settled[0].refused);
    EXPECT_EQ(settled[1].written, addition);
    EXPECT_TRUE(settled[1].refused);
    EXPECT_TRUE(order.TakeSettled().empty());
    EXPECT_EQ(Place(order.Answered(kOtherFixedId)), secondAddition);

    // Both writes of an id before the later answer: it may still be either's.
    CRequestOrder both;
    both.Written(kFixedId);
    both.Written(kFixedId);
    const std::uint64_t last = both.Written(7);
    EXPECT_TRUE(both.Answered(kFixedId).ambiguous);
    EXPECT_EQ(Place(both.Answered(7)), last);
    EXPECT_TRUE(both.TakeSettled().empty());
}

TEST(RequestOrder, AWriteAnsweredBeforeTheNextOfItsIdTakesItsAnswer) {
    CRequestOrder order;
    const std::uint64_t first = order.Written(kFixedId);
    EXPECT_EQ(Place(order.Answered(kFixedId)), first);
    const std::uint64_t second = order.Written(kFixedId);
    EXPECT_EQ(Place(order.Answered(kFixedId)), second);
    // A write that is the only open one of its id takes its answer, though
    // an older write of another id waits still.
    order.Written(9);
    const std::uint64_t third = order.Written(kFixedId);
    EXPECT_EQ(Place(order.Answered(kFixedId)), third);
    // Answered after the third, the older 9 was passed over: an answer of
    // its id is taken as one more to the latest write of it.
    EXPECT_EQ(Place(order.Answered(9)), third - 1);
}

// What a later write the server took tells of an older write of the same
// contact: it has replaced it. Writes of other contacts, refused ones and
// older ones tell nothing.
TEST(RequestOrder, AWriteTakenLaterIsKnownByItsContact) {
    CRequestOrder order;
    const std::uint64_t older = order.Written(1);
    order.About(older, "100002");
    const std::uint64_t other = order.Written(2);
    order.About(other, "100003");
    const std::uint64_t refused = order.Written(3);
    order.About(refused, "100002");
    order.Taken(other);
    EXPECT_FALSE(order.TakenAfter(older, "100002"));
    const std::uint64_t newer = order.Written(4);
    order.About(newer, "100002");
    order.Taken(newer);
    EXPECT_TRUE(order.TakenAfter(older, "100002"));
    EXPECT_TRUE(order.TakenAfter(refused, "100002"));
    EXPECT_FALSE(order.TakenAfter(newer, "100002"));
    EXPECT_FALSE(order.TakenAfter(other, "100003")) << "nothing of it was taken since";
    EXPECT_FALSE(order.TakenAfter(older, "")) << "a write of no contact";
    order.Clear();
    EXPECT_FALSE(order.TakenAfter(older, "100002")) << "a new connection";
}

TEST(RequestOrder, AnAbandonedWriteIsKnownByItsPlaceOnly) {
    CRequestOrder order;
    const std::uint64_t first = order.Written(kFixedId);
    order.Abandon(first);
    const std::uint64_t second = order.Written(kFixedId);
    EXPECT_TRUE(order.Abandoned(first));
    EXPECT_FALSE(order.Abandoned(second));
    EXPECT_EQ(order.LatestOf(kFixedId), second);
    order.Clear();
    EXPECT_FALSE(order.Abandoned(first));
    EXPECT_EQ(order.LatestOf(kFixedId), 0u);
    EXPECT_GT(order.Written(kFixedId), second) << "a place is never given twice";
}

TEST(RequestOrder, OnlyTheLatestWritesAreKept) {
    CRequestOrder order;
    const std::uint64_t oldest = order.Written(1);
    for (std::uint32_t id = 2; id <= CRequestOrder::kKept + 1; ++id) {
        order.Written(id);
    }
    EXPECT_EQ(Place(order.Answered(1)), 0u);
    order.Abandon(oldest);
    EXPECT_FALSE(order.Abandoned(oldest));
    EXPECT_EQ(Place(order.Answered(2)), oldest + 1);
}

}  // namespace
