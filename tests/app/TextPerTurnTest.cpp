// How much text a turn of the main window takes of a session's messages:
// what fits in a frame's time at the cost the last turns measured, within
// the bound in characters; a turn that costs more once moves nothing, a
// lasting cost does; where the rest of the loop took longer than a frame,
// the texts get as long.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "app/CTextPerTurn.h"

namespace {

using std::chrono::microseconds;

struct TurnsCase {
    const char* name;
    std::vector<std::pair<std::size_t, long long>> turns;  // characters, microseconds
    long long sinceLast;                                   // microseconds the rest of the loop took
    std::size_t allowed;
};

// The frame's time is 20,000 microseconds.
const TurnsCase kCases[] = {
    {"nothing_measured_yet", {}, 0, CTextPerTurn::kMost},
    {"a_turn_without_text_measures_nothing", {{0, 50000}}, 0, CTextPerTurn::kMost},
    {"what_fits_in_a_frame_at_the_cost_measured", {{6400, 10000}}, 5000, 12800},
    {"cheap_texts_stop_at_the_bound", {{65536, 1000}}, 5000, CTextPerTurn::kMost},
    {"a_text_too_costly_for_a_frame_still_goes_alone", {{64, 100000}}, 5000, CTextPerTurn::kLeast},
    {"a_turn_too_quick_for_the_clock_counts_a_microsecond", {{1000, 0}}, 0, CTextPerTurn::kMost},
    // A chat built for its first text: the turns after it are as before.
    {"one_costly_turn_moves_nothing",
     {{10000, 10000}, {10000, 10000}, {10000, 10000}, {64, 100000}},
     5000,
     20000},
    // Long texts laid out: from the fourth such turn on.
    {"a_lasting_cost_counts_once_it_lasts",
     {{10000, 10000}, {10000, 100000}, {10000, 100000}, {10000, 100000}, {10000, 100000}},
     5000,
     2000},
    {"a_slower_rest_of_the_loop_gives_the_texts_as_long", {{6400, 10000}}, 40000, 25600},
};

class TextPerTurn : public ::testing::TestWithParam<TurnsCase> {};

TEST_P(TextPerTurn, AllowsWhatFitsInAFrameWithinTheBound) {
    CTextPerTurn perTurn;
    for (const auto& [text, micros] : GetParam().turns) {
        perTurn.Note(text, microseconds(micros));
    }
    EXPECT_EQ(perTurn.Allowed(microseconds(GetParam().sinceLast)), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(Turns, TextPerTurn, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
