/*
 * Tests a container that counts how often each source was added, by giving a plain std::map the
 * same random adds and drops. The two are compared at intervals and at the end, then every
 * remaining count is dropped until the container is empty.
 */
#include "foundation/SourceCounts.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using Plain = std::map<std::uintptr_t, unsigned>;

void ExpectSame(const SourceCounts& counts, const Plain& plain) {
    ASSERT_EQ(counts.Size(), plain.size());
    EXPECT_EQ(counts.Empty(), plain.empty());
    Plain seen;
    counts.ForEach([&](std::uintptr_t source, unsigned count) {
        // The order of visits doesn't matter, but emplace fails on a repeat, so a source visited
        // twice is caught.
        EXPECT_TRUE(seen.emplace(source, count).second) << "source visited twice: " << source;
    });
    EXPECT_EQ(seen, plain);
    for (const auto& [source, count] : plain) {
        EXPECT_EQ(counts.CountOf(source), count);
    }
}

// Random adds and drops beside a plain map: a few sources stay in the
// short list, many move into the index, and the drops empty both.
class SourceCountsRandom : public ::testing::TestWithParam<int> {};

TEST_P(SourceCountsRandom, CountsAsAPlainMapDoes) {
    const int pool = GetParam();
    // The seed depends only on the pool size, so a failure repeats on the next run.
    std::mt19937 random(static_cast<unsigned>(pool) * 7919u);
    std::uniform_int_distribution<int> pick(1, pool);
    SourceCounts counts;
    Plain plain;
    for (int step = 0; step < 4000; ++step) {
        // With a pool of 3 the sources are 64, 128 and 192.
        const auto source = static_cast<std::uintptr_t>(pick(random)) * 64;
        // Adds win at first, drops later, so the counts rise and fall again.
        const bool add = random() % 100 < (step < 2000 ? 65u : 30u);
        if (add) {
            counts.Add(source);
            ++plain[source];
        } else {
            counts.Drop(source);
            auto found = plain.find(source);
            // Dropping an absent source does nothing, and a count that reaches 0 removes its
            // entry.
            if (found != plain.end() && --found->second == 0) {
                plain.erase(found);
            }
        }
        if (step % 97 == 0) {
            ExpectSame(counts, plain);
        }
    }
    ExpectSame(counts, plain);
    for (auto [source, count] : Plain(plain)) {
        for (unsigned i = 0; i < count; ++i) {
            counts.Drop(source);
        }
    }
    EXPECT_TRUE(counts.Empty());
    EXPECT_EQ(counts.CountOf(64), 0u);
}

INSTANTIATE_TEST_SUITE_P(FewAndMany, SourceCountsRandom, ::testing::Values(3, 8, 9, 40, 500));

TEST(SourceCounts, DropOfASourceNotHeldChangesNothing) {
    SourceCounts counts;
    counts.Drop(5);
    EXPECT_TRUE(counts.Empty());
    counts.Add(5);
    counts.Drop(6);
    EXPECT_EQ(counts.CountOf(5), 1u);
    EXPECT_EQ(counts.Size(), 1u);
}

}  // namespace
