// The order of writing behind the answers: fixed ids written again by later
// operations are told apart by when they were written.
#include <gtest/gtest.h>

#include "icq/session/CRequestOrder.h"

namespace {

constexpr std::uint32_t kFixedId = 0x3000A;

TEST(RequestOrder, AnAnswerGoesToTheOldestUnansweredWriteOfItsId) {
    CRequestOrder order;
    const std::uint64_t first = order.Written(kFixedId);
    const std::uint64_t message = order.Written(7);
    const std::uint64_t second = order.Written(kFixedId);
    EXPECT_LT(first, message);
    EXPECT_LT(message, second);
    EXPECT_EQ(order.Answered(kFixedId), first);
    EXPECT_EQ(order.Answered(kFixedId), second);
    // A further answer to a request already answered: the latest of its id.
    EXPECT_EQ(order.Answered(kFixedId), second);
    EXPECT_EQ(order.Answered(7), message);
    EXPECT_EQ(order.Answered(8), 0u) << "no write had that id";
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
    EXPECT_EQ(order.Answered(1), 0u);
    order.Abandon(oldest);
    EXPECT_FALSE(order.Abandoned(oldest));
    EXPECT_EQ(order.Answered(2), oldest + 1);
}

}  // namespace
