#include "foundation/AddressSlots.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

namespace {

using Plain = std::unordered_map<std::uintptr_t, std::size_t>;

void ExpectSame(const AddressSlots& slots, const Plain& plain, std::uintptr_t spread, int pool) {
    ASSERT_EQ(slots.Size(), plain.size());
    for (int n = 1; n <= pool; ++n) {
        const auto key = static_cast<std::uintptr_t>(n) * spread;
        auto found = plain.find(key);
        const std::size_t* value = slots.Find(key);
        ASSERT_EQ(value != nullptr, found != plain.end()) << key;
        EXPECT_EQ(slots.Contains(key), found != plain.end());
        if (value != nullptr) {
            EXPECT_EQ(*value, found->second) << key;
        }
    }
}

// Random sets and erasures beside a plain hash map, with keys spaced as
// heap blocks are (and as a table's own size, where probes run long): the
// table rises through several sizes and empties again, and every erasure
// that shifts later entries back leaves each key findable.
class AddressSlotsRandom : public ::testing::TestWithParam<std::uintptr_t> {};

TEST_P(AddressSlotsRandom, FindsWhatAPlainMapFinds) {
    const std::uintptr_t spread = GetParam();
    constexpr int kPool = 3000;
    std::mt19937 random(static_cast<unsigned>(spread) * 7919u);
    AddressSlots slots;
    Plain plain;
    for (int step = 0; step < 20000; ++step) {
        const auto key = static_cast<std::uintptr_t>(1 + random() % kPool) * spread;
        // Sets win at first, erasures later, so the table fills and drains.
        const bool set = random() % 100 < (step < 10000 ? 70u : 30u);
        if (set) {
            const std::size_t value = random();
            slots.Set(key, value);
            plain[key] = value;
        } else {
            EXPECT_EQ(slots.Erase(key), plain.erase(key) == 1) << key;
        }
        if (step % 997 == 0) {
            ExpectSame(slots, plain, spread, kPool);
        }
    }
    ExpectSame(slots, plain, spread, kPool);
    for (int n = 1; n <= kPool; ++n) {
        slots.Erase(static_cast<std::uintptr_t>(n) * spread);
    }
    EXPECT_EQ(slots.Size(), 0u);
    EXPECT_EQ(slots.Find(spread), nullptr);
    EXPECT_FALSE(slots.Erase(spread));
}

INSTANTIATE_TEST_SUITE_P(Spacing, AddressSlotsRandom, ::testing::Values(1, 16, 48, 4096, 65536));

}  // namespace
