#include "foundation/EventRoom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace {

struct alignas(8) Payload {
    unsigned char bytes[24];
};

// Random takes and gives beside a plain list of the live rooms: every room
// handed out is aligned, overlaps no live one, keeps what was written in it
// while live, and the count in use is the plain list's size. Enough rooms
// go live at once for several blocks, and emptying lets them all be reused.
TEST(EventRoom, RandomTakesAndGivesNeverHandOutALiveRoom) {
    EventRoom room(sizeof(Payload), alignof(Payload));
    std::mt19937 random(11);
    std::map<std::uintptr_t, unsigned char> live;  // room to the byte written in it
    std::vector<void*> taken;
    for (int step = 0; step < 20000; ++step) {
        const bool take = taken.empty() || random() % 100 < (step < 10000 ? 60 : 35);
        if (take) {
            auto* at = static_cast<unsigned char*>(room.Take());
            const auto address = reinterpret_cast<std::uintptr_t>(at);
            ASSERT_EQ(address % alignof(Payload), 0u);
            auto after = live.lower_bound(address);
            ASSERT_TRUE(after == live.end() || after->first >= address + sizeof(Payload));
            ASSERT_TRUE(after == live.begin() ||
                        std::prev(after)->first + sizeof(Payload) <= address);
            const auto mark = static_cast<unsigned char>(random());
            std::memset(at, mark, sizeof(Payload));
            live.emplace(address, mark);
            taken.push_back(at);
        } else {
            const std::size_t pick = random() % taken.size();
            auto* at = static_cast<unsigned char*>(taken[pick]);
            const unsigned char mark = live.at(reinterpret_cast<std::uintptr_t>(at));
            ASSERT_TRUE(std::all_of(at, at + sizeof(Payload),
                                    [mark](unsigned char byte) { return byte == mark; }));
            live.erase(reinterpret_cast<std::uintptr_t>(at));
            room.Give(at);
            taken[pick] = taken.back();
            taken.pop_back();
        }
        ASSERT_EQ(room.InUse(), live.size());
    }
    for (void* at : taken) {
        room.Give(at);
    }
    EXPECT_EQ(room.InUse(), 0u);
}

TEST(EventRoom, AGivenRoomIsTheNextTaken) {
    EventRoom room(sizeof(Payload), alignof(Payload));
    void* first = room.Take();
    void* second = room.Take();
    EXPECT_NE(first, second);
    room.Give(first);
    EXPECT_EQ(room.Take(), first);
    room.Give(nullptr);
    EXPECT_EQ(room.InUse(), 2u);
    room.Give(first);
    room.Give(second);
}

}  // namespace
