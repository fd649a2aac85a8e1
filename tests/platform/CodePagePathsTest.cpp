// The wide-vector loops of the UTF-8 and code page 1251 converters against
// the portable code alone, on random text of every kind: the same results,
// the same lengths, the same bytes written and none past the room given.
// Where the processor lacks the loops both runs take the portable code and
// the comparison holds trivially.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/CodePageVector.h"

using namespace platform;

namespace {

// Both runs of a comparison: the portable code, then the loops (when the
// processor has them). Turns the loops back on however the test ends.
class LoopsOff {
public:
    LoopsOff() { vec::UseVector512(false); }
    ~LoopsOff() { vec::UseVector512(true); }
    LoopsOff(const LoopsOff&) = delete;
    LoopsOff& operator=(const LoopsOff&) = delete;
};

template <typename Fn>
auto PortableAndVector(Fn&& fn) {
    decltype(fn()) portable;
    {
        LoopsOff off;
        portable = fn();
    }
    return std::make_pair(portable, fn());
}

// Units of the kinds this program carries, mostly ASCII and Cyrillic, with
// three-byte characters, pairs, lone and reversed surrogates and zeros.
std::u16string RandomWide(std::mt19937& random, size_t length) {
    std::u16string out;
    const unsigned mix = random() % 4;  // some texts all ASCII, some all letters
    while (out.size() < length) {
        const unsigned kind = mix == 0 ? 0 : mix == 1 ? 1 : random() % 100;
        if (kind < 45) {
            out.push_back(static_cast<char16_t>(0x20 + random() % 0x5F));
        } else if (kind < 85 || mix == 1) {
            out.push_back(static_cast<char16_t>(0x400 + random() % 0x60));
        } else if (kind < 88) {
            out.push_back(static_cast<char16_t>(0x80 + random() % 0x780));
        } else if (kind < 93) {
            out.push_back(static_cast<char16_t>(0x800 + random() % 0xD000));
        } else if (kind < 95) {
            out.push_back(static_cast<char16_t>(0xE000 + random() % 0x2000));
        } else if (kind < 97) {
            out.push_back(static_cast<char16_t>(0xD800 + random() % 0x400));
            out.push_back(static_cast<char16_t>(0xDC00 + random() % 0x400));
        } else if (kind < 99) {
            out.push_back(static_cast<char16_t>(0xD800 + random() % 0x800));
        } else {
            out.push_back(random() % 2 == 0 ? u'\0' : u'\x7F');
        }
    }
    out.resize(length);
    return out;
}

// UTF-8 of random text with, in some texts, random bad bytes put in:
// stray continuations, leads cut short, overlong forms, bytes that never
// start a sequence.
std::string RandomUtf8(std::mt19937& random, size_t length) {
    std::u16string wide = RandomWide(random, length);
    for (char16_t& u : wide) {
        if (u >= 0xD800 && u <= 0xDFFF && random() % 2 == 0) {
            u = u'?';  // the encoder would make these U+FFFD anyway
        }
    }
    std::string bytes(static_cast<size_t>(4 * wide.size() + 1), '\0');
    const int n = wide.empty()
                      ? 0
                      : WideCharToMultiByte(CP_UTF8, wide.data(), static_cast<int>(wide.size()),
                                            bytes.data(), static_cast<int>(bytes.size()));
    bytes.resize(static_cast<size_t>(n));
    if (random() % 3 == 0) {
        static const char* const kBad[] = {
            "\x80",         "\xBF",     "\xC0\xAF",         "\xC1", "\xC2", "\xDF", "\xE0\x80",
            "\xED\xA0\x80", "\xF0\x80", "\xF4\x90\x80\x80", "\xF8", "\xFF"};
        for (unsigned k = 1 + random() % 3; k > 0; --k) {
            bytes.insert(random() % (bytes.size() + 1), kBad[random() % std::size(kBad)]);
        }
    }
    return bytes.substr(0, length);
}

// Lengths 0 to 300 each, and a few long ones.
std::vector<size_t> Lengths() {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    for (size_t n : {511u, 1024u, 4099u, 20000u}) {
        lengths.push_back(n);
    }
    return lengths;
}

// What a conversion wrote into a buffer of room units with guards around
// it, at an odd offset: the result, then everything the buffer held.
template <typename Out, typename Convert>
std::pair<int, std::vector<Out>> Written(size_t room, size_t offset, Convert&& convert) {
    std::vector<Out> buffer(offset + room + 80, static_cast<Out>(0x5A));
    const int result = convert(buffer.data() + offset, static_cast<int>(room));
    return {result, buffer};
}

}  // namespace

TEST(CodePagePaths, Utf8InMatchesThePortableCodeOnRandomText) {
    std::mt19937 random(49);
    for (size_t length : Lengths()) {
        const std::string utf8 = RandomUtf8(random, length);
        const size_t offset = random() % 8;
        std::string source(offset, 'x');
        source += utf8;
        const char* src = source.data() + offset;
        const int n = static_cast<int>(utf8.size());
        const auto count = PortableAndVector([&] { return Utf8UnitCount(src, n); });
        EXPECT_EQ(count.first, count.second) << length;
        const auto needed =
            PortableAndVector([&] { return MultiByteToWideChar(CP_UTF8, src, n, nullptr, 0); });
        EXPECT_EQ(needed.first, needed.second) << length;
        // Room for one unit a byte, exactly what is needed, and too little.
        const size_t some = 1 + random() % (static_cast<size_t>(needed.first) + 1);
        for (size_t room : {utf8.size(), static_cast<size_t>(needed.first), some}) {
            if (room == 0) {
                continue;
            }
            const auto out = PortableAndVector([&] {
                return Written<char16_t>(room, offset, [&](char16_t* dst, int units) {
                    return MultiByteToWideChar(CP_UTF8, src, n, dst, units);
                });
            });
            EXPECT_EQ(out.first, out.second) << length << " room " << room;
        }
        // Into a room of its own size, whatever the text makes: every room
        // from a little short of the count to the bytes, nothing past it.
        const int verdict = PortableAndVector([&] {
                                return Utf8ToWideValid(src, n, std::vector<char16_t>(n + 1).data());
                            }).first;
        const auto begin = static_cast<ptrdiff_t>(offset);
        for (int room = std::max(0, count.first - 70); room <= std::max(n, count.first);
             room += room < count.first + 2 ? 1 : 29) {
            const auto into = PortableAndVector([&] {
                return Written<char16_t>(
                    static_cast<size_t>(room), offset,
                    [&](char16_t* dst, int) { return Utf8ToWideValidInto(src, n, dst, room); });
            });
            if (verdict >= 0) {
                const int expected = room < count.first ? -2 : count.first;
                EXPECT_EQ(into.first.first, expected) << length << " room " << room;
                EXPECT_EQ(into.second.first, expected) << length << " room " << room;
                if (expected >= 0) {
                    EXPECT_TRUE(std::equal(into.first.second.begin() + begin,
                                           into.first.second.begin() + begin + expected,
                                           into.second.second.begin() + begin))
                        << length << " room " << room;
                }
            } else {
                // A bad text may be found bad or short of room first.
                EXPECT_LT(into.first.first, 0) << length << " room " << room;
                EXPECT_LT(into.second.first, 0) << length << " room " << room;
            }
            EXPECT_TRUE(std::all_of(into.second.second.begin() + begin + room,
                                    into.second.second.end(), [](char16_t u) { return u == 0x5A; }))
                << length << " room " << room;
        }
        // The checked conversion, with the counted room as scratch and
        // without.
        for (int scratch : {count.first, 0}) {
            const auto valid = PortableAndVector([&] {
                return Written<char16_t>(
                    static_cast<size_t>(count.first), offset,
                    [&](char16_t* dst, int) { return Utf8ToWideValid(src, n, dst, scratch); });
            });
            // A text found invalid leaves a part written, which may differ;
            // the verdict and a valid text's units may not.
            EXPECT_EQ(valid.first.first, valid.second.first) << length;
            if (valid.first.first >= 0) {
                const auto units = static_cast<ptrdiff_t>(offset + count.first);
                EXPECT_EQ(std::vector<char16_t>(valid.first.second.begin(),
                                                valid.first.second.begin() + units),
                          std::vector<char16_t>(valid.second.second.begin(),
                                                valid.second.second.begin() + units))
                    << length;
                // Scratch or not, nothing past the room.
                EXPECT_EQ(
                    std::vector<char16_t>(valid.second.second.begin() + units,
                                          valid.second.second.end()),
                    std::vector<char16_t>(valid.second.second.size() - static_cast<size_t>(units),
                                          char16_t{0x5A}))
                    << length;
            }
        }
    }
}

// Long runs of letters and ASCII (which the loops take a block or two at a
// time) with one bad sequence put at every place in turn: at a block's first
// or last byte, across two blocks, at the text's start and end.
TEST(CodePagePaths, Utf8InFindsOneBadSequenceAnywhereInALongRun) {
    std::string run;
    while (run.size() < 300) {
        run += "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C ab \xD1\x91";  // "Съешь ab ё"
    }
    static const char* const kBad[] = {"\x80",         "\xC0\xAF",         "\xC2", "\xDF\x41",
                                       "\xE0\xA4\x80", "\xF0\x9F\x98\x80", "\xFF"};
    for (const char* bad : kBad) {
        for (size_t at = 0; at <= run.size(); ++at) {
            const std::string text = run.substr(0, at) + bad + run.substr(at);
            const int n = static_cast<int>(text.size());
            const auto count = PortableAndVector([&] { return Utf8UnitCount(text.data(), n); });
            const auto valid = PortableAndVector([&] {
                return Written<char16_t>(
                    static_cast<size_t>(count.first), 0, [&](char16_t* dst, int) {
                        return Utf8ToWideValid(text.data(), n, dst, count.first);
                    });
            });
            EXPECT_EQ(valid.first.first, valid.second.first) << bad[0] << " at " << at;
            if (valid.first.first >= 0) {
                EXPECT_EQ(valid.first.second, valid.second.second) << bad[0] << " at " << at;
            }
            const auto replaced = PortableAndVector([&] {
                return Written<char16_t>(text.size(), 0, [&](char16_t* dst, int units) {
                    return MultiByteToWideChar(CP_UTF8, text.data(), n, dst, units);
                });
            });
            EXPECT_EQ(replaced.first, replaced.second) << bad[0] << " at " << at;
        }
    }
}

TEST(CodePagePaths, Utf8OutMatchesThePortableCodeOnRandomText) {
    std::mt19937 random(4949);
    for (size_t length : Lengths()) {
        const std::u16string text = RandomWide(random, length);
        const size_t offset = random() % 4;
        std::u16string source(offset, u'x');
        source += text;
        source.push_back(u'\0');  // as a string's own text ends
        const char16_t* src = source.data() + offset;
        const int n = static_cast<int>(text.size());
        const auto needed =
            PortableAndVector([&] { return WideCharToMultiByte(CP_UTF8, src, n, nullptr, 0); });
        EXPECT_EQ(needed.first, needed.second) << length;
        // Ample room, exactly what is needed, and (for some lengths) every
        // room short of it: the last block may then fill what is left.
        std::vector<size_t> rooms = {3 * text.size(), static_cast<size_t>(needed.first)};
        for (size_t room = 1; length % 23 == 0 && length <= 300 && room < rooms[1]; ++room) {
            rooms.push_back(room);
        }
        for (size_t room : rooms) {
            if (room == 0) {
                continue;
            }
            const auto out = PortableAndVector([&] {
                return Written<char>(room, offset, [&](char* dst, int bytes) {
                    return WideCharToMultiByte(CP_UTF8, src, n, dst, bytes);
                });
            });
            EXPECT_EQ(out.first, out.second) << length << " room " << room;
        }
        const auto throughZero = PortableAndVector([&] {
            int units = -1;
            const int bytes = Utf8BytesThroughZero(src, n, units);
            return std::make_pair(bytes, units);
        });
        EXPECT_EQ(throughZero.first, throughZero.second) << length;
    }
}

// The loop takes units up to a 64-byte line alone, then four blocks a
// step: every start within a line, every place of the zero.
TEST(CodePagePaths, FirstZeroUnitMatchesThePortableCodeAtEveryPlaceAndStart) {
    for (size_t start = 0; start < 32; ++start) {
        for (int length : {0, 1, 31, 33, 127, 128, 129, 161, 200, 300}) {
            for (int zero = 0; zero <= length; ++zero) {
                std::u16string text(start + static_cast<size_t>(length) + 1, u'Ж');
                text[start + static_cast<size_t>(length)] = u'\0';
                text[start + static_cast<size_t>(zero)] = u'\0';
                const char16_t* at = text.data() + start;
                const auto found = PortableAndVector([&] { return FirstZeroUnit(at, length); });
                ASSERT_EQ(found.first, zero) << start << " " << length;
                ASSERT_EQ(found.second, zero) << start << " " << length;
            }
        }
    }
}

TEST(CodePagePaths, Cp1251BothWaysMatchThePortableCodeOnRandomText) {
    std::mt19937 random(1251);
    for (size_t length : Lengths()) {
        const std::u16string text = RandomWide(random, length);
        const int n = static_cast<int>(text.size());
        const size_t offset = random() % 4;
        const auto needed = PortableAndVector(
            [&] { return WideCharToMultiByte(CP_1251, text.data(), n, nullptr, 0); });
        EXPECT_EQ(needed.first, needed.second) << length;
        if (n == 0) {
            continue;
        }
        const auto out = PortableAndVector([&] {
            return Written<char>(text.size(), offset, [&](char* dst, int bytes) {
                return WideCharToMultiByte(CP_1251, text.data(), n, dst, bytes);
            });
        });
        EXPECT_EQ(out.first, out.second) << length;
        std::string bytes(text.size(), '\0');
        for (char& b : bytes) {
            b = static_cast<char>(random());
        }
        const auto in = PortableAndVector([&] {
            return Written<char16_t>(bytes.size(), offset, [&](char16_t* dst, int units) {
                return MultiByteToWideChar(CP_1251, bytes.data(), n, dst, units);
            });
        });
        EXPECT_EQ(in.first, in.second) << length;
    }
}
