// Every set of vector loops of the UTF-8 and code page 1251 converters the
// processor has against the portable code alone: the same results, the same
// lengths, the same bytes written and none past the room given, on a table of
// hard cases at every place of texts around every block size and start, and
// on random text of every kind. A set the processor lacks is skipped; that it
// is never chosen there is tested on its own, against the processor's flags
// as the system lists them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/CodePageVector.h"
#include "tests/platform/CodePagePathGuard.h"

using namespace platform;
using vec::Path;

namespace {

using codepagetest::OnPath;

// What every entry point gives for one input: results, and the bytes of
// the buffers they wrote into with guards around the room, as far as they are
// defined (a text found invalid may leave any part written inside the room).
using Snapshot = std::vector<std::string>;

void Add(Snapshot& out, int64_t value) {
    out.push_back("=" + std::to_string(value));
}

template <typename Unit>
void Add(Snapshot& out, const std::vector<Unit>& buffer, size_t from, size_t to) {
    to = std::min(to, buffer.size());
    out.emplace_back(reinterpret_cast<const char*>(buffer.data() + from),
                     from < to ? (to - from) * sizeof(Unit) : 0);
}

// The guard value every buffer starts filled with.
constexpr char16_t kGuard = 0x5A5A;

// A buffer of room units at offset in a larger one, the rest guards.
template <typename Unit>
std::vector<Unit> Buffer(size_t offset, size_t room) {
    return std::vector<Unit>(offset + room + 80, static_cast<Unit>(kGuard));
}

// Everything about UTF-16 text at offset (followed by a zero unit, as a
// string's text is).
Snapshot OfWide(const std::u16string& text, size_t offset) {
    std::u16string source(offset, u'x');
    source += text;
    source.push_back(u'\0');
    const char16_t* src = source.data() + offset;
    const int n = static_cast<int>(text.size());
    Snapshot out;
    Add(out, FirstZeroUnit(src, n));
    int units = -1;
    const int throughZero = Utf8BytesThroughZero(src, n, units);
    Add(out, throughZero);
    Add(out, units);
    // The UTF-8 through the first zero, into ample room, exactly what it
    // takes and one byte short: the bytes written, nothing past the room
    // (what a conversion that fails leaves inside it is not defined).
    for (int room : {3 * n + 3, throughZero, throughZero - 1}) {
        if (room <= 0) {
            continue;
        }
        std::vector<char> buffer = Buffer<char>(offset, static_cast<size_t>(room));
        const int written = WideToUtf8ThroughZero(src, n, buffer.data() + offset, room);
        Add(out, written);
        Add(out, buffer, 0, offset);
        Add(out, buffer, offset, offset + static_cast<size_t>(written));
        Add(out, buffer, offset + static_cast<size_t>(room), buffer.size());
    }
    if (n == 0) {
        return out;
    }
    for (int codePage : {CP_UTF8, CP_1251}) {
        const int needed = WideCharToMultiByte(codePage, src, n, nullptr, 0);
        Add(out, needed);
        // Ample room, exactly what is needed, and one byte short.
        for (int room : {3 * n + 8, needed, needed - 1}) {
            if (room <= 0) {
                continue;
            }
            std::vector<char> buffer = Buffer<char>(offset, static_cast<size_t>(room));
            Add(out, WideCharToMultiByte(codePage, src, n, buffer.data() + offset, room));
            Add(out, buffer, 0, buffer.size());
        }
    }
    return out;
}

// Everything about bytes at offset, as UTF-8 and as code page 1251.
Snapshot OfBytes(const std::string& bytes, size_t offset) {
    std::string source(offset, 'x');
    source += bytes;
    const char* src = source.data() + offset;
    const int n = static_cast<int>(bytes.size());
    Snapshot out;
    const int count = Utf8UnitCount(src, n);
    Add(out, count);
    if (n == 0) {
        return out;
    }
    for (int codePage : {CP_UTF8, CP_1251}) {
        const int needed = MultiByteToWideChar(codePage, src, n, nullptr, 0);
        Add(out, needed);
        for (int room : {n, needed, needed - 1}) {
            if (room <= 0) {
                continue;
            }
            std::vector<char16_t> buffer = Buffer<char16_t>(offset, static_cast<size_t>(room));
            Add(out, MultiByteToWideChar(codePage, src, n, buffer.data() + offset, room));
            Add(out, buffer, 0, buffer.size());
        }
    }
    // The checked conversion into the counted room, with it as scratch and
    // without: the verdict, the units of a valid text, and nothing past the
    // room either way.
    const size_t room = static_cast<size_t>(std::max(count, 0));
    for (int scratch : {count, 0}) {
        std::vector<char16_t> buffer = Buffer<char16_t>(offset, room);
        const int written = Utf8ToWideValid(src, n, buffer.data() + offset, scratch);
        Add(out, written);
        Add(out, buffer, 0, offset);
        if (written >= 0) {
            Add(out, buffer, offset, offset + static_cast<size_t>(written));
        }
        Add(out, buffer, offset + room, buffer.size());
    }
    // Into a room of its own: the counted one, one short of it, and one a
    // byte; a text found bad may be found short of room first.
    for (int into : {count, count - 1, n}) {
        if (into < 0) {
            continue;
        }
        std::vector<char16_t> buffer = Buffer<char16_t>(offset, static_cast<size_t>(into));
        const int written = Utf8ToWideValidInto(src, n, buffer.data() + offset, into);
        Add(out, written < 0 && Utf8ToWideValid(src, n, std::vector<char16_t>(n + 1).data()) < 0
                     ? -1
                     : written);
        Add(out, buffer, 0, offset);
        if (written >= 0) {
            Add(out, buffer, offset, offset + static_cast<size_t>(written));
        }
        Add(out, buffer, offset + static_cast<size_t>(into), buffer.size());
    }
    return out;
}

// ---- the texts ----

// Filler the fast blocks take: ASCII and Cyrillic letters, or all ASCII.
std::u16string Filler(size_t length, unsigned seed, bool asciiOnly) {
    std::u16string out;
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1103515245u + 12345u;
        const bool ascii = asciiOnly || (seed >> 16) % 3 == 0;
        out.push_back(
            static_cast<char16_t>(ascii ? u'a' + (seed >> 8) % 26 : 0x410 + (seed >> 4) % 64));
    }
    return out;
}

// One of every class of unit the loops tell apart: ASCII edges, two-byte
// edges and code page 1251's others ('ё', U+0098, a dash, a quote, '№'),
// three-byte units, units 1251 lacks, zero, pairs, lone and reversed
// surrogates.
const std::u16string kWidePieces[] = {
    u"A",
    u"\x7F",
    u"\x80",
    u"\x0098",
    u"\x00A0",
    u"\x0401",
    u"\x040F",
    u"\x0410",
    u"\x044F",
    u"\x0450",
    u"\x0451",
    u"\x07FF",
    u"\x0800",
    u"\x2014",
    u"\x201C",
    u"\x2116",
    u"\x20AC",
    u"\xD7FF",
    u"\xE000",
    u"\xFFFD",
    u"\xFFFF",
    u"\x00FF",
    u"\x0100",
    u"\x03A9",
    std::u16string(1, u'\0'),
    u"\xD800",
    u"\xDBFF",
    u"\xDC00",
    u"\xDFFF",
    u"\xD83D\xDE00",
    u"\xDBFF\xDFFF",
    u"\xDE00\xD83D",
};

// Bad UTF-8: stray continuations, overlong forms, leads cut short, encoded
// surrogates, values past U+10FFFF, bytes that never start a sequence, and a
// lead followed by another lead.
const std::string kBadBytes[] = {
    "\x80",
    "\xBF",
    "\xC0\x80",
    "\xC1\xBF",
    "\xC2",
    "\xDF",
    "\xDF\x41",
    "\xE0\x80\x80",
    "\xE2\x82",
    "\xED\xA0\x80",
    "\xF0\x8F\xBF\xBF",
    "\xF4\x90\x80\x80",
    "\xF5\x80\x80\x80",
    "\xF8",
    "\xFF",
    "\xC2\xC2\x80",
    "\xD0\xD0",
    "\xD1\x80\x80",
};

// Lengths around the block sizes of every set: 8, 16, 32 and 64 units or
// bytes, with the byte after a block looked at.
constexpr size_t kLengths[] = {8, 9, 16, 17, 32, 33, 34, 64, 65, 129};

// The places in a text of length units or bytes where a piece goes: all of
// them in a short one; in a longer one those at its ends and on either side
// of every 16th (and so of every block edge of every set).
std::vector<size_t> Places(size_t length) {
    std::vector<size_t> places;
    for (size_t at = 0; at <= length; ++at) {
        const size_t edge = at % 16;
        if (length <= 34 || at < 3 || at + 3 > length || edge <= 1 || edge == 15) {
            places.push_back(at);
        }
    }
    return places;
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

// UTF-8 of random text with, in some texts, random bad bytes put in.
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
        for (unsigned k = 1 + random() % 3; k > 0; --k) {
            const std::string& bad = kBadBytes[random() % std::size(kBadBytes)];
            bytes.insert(random() % (bytes.size() + 1), bad);
        }
    }
    return bytes.substr(0, length);
}

// Every byte value, in random order: code page 1251 all over.
std::string RandomBytes(std::mt19937& random, size_t length) {
    std::string bytes(length, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random());
    }
    return bytes;
}

class CodePagePaths : public ::testing::TestWithParam<Path> {
protected:
    void SetUp() override {
        if (!vec::HasPath(GetParam())) {
            GTEST_SKIP() << "this processor has no " << vec::PathName(GetParam()) << " loops";
        }
    }

    // The snapshot on the portable code and on the set under test.
    template <typename Input>
    std::pair<Snapshot, Snapshot> BothWays(Snapshot (*of)(const Input&, size_t), const Input& input,
                                           size_t offset) {
        Snapshot portable;
        {
            OnPath plain(Path::kPlain);
            portable = of(input, offset);
        }
        OnPath path(GetParam());
        EXPECT_EQ(vec::ActivePath(), GetParam());
        return {portable, of(input, offset)};
    }
};

std::string Hex(const std::string& bytes) {
    std::ostringstream out;
    out << std::hex;
    for (unsigned char b : bytes) {
        out << static_cast<int>(b) << ' ';
    }
    return out.str();
}

}  // namespace

// Every hard unit at every place around the block edges of letters, and of
// ASCII in one length, at four starts: about 8,000 texts each way per set,
// 3 to 9 s under ASan on a quiet machine (the first set run the longest,
// while the sanitizer's heap fills), up to three times that on a full one.
// Each place around each edge is the point of the test, so none is left out
// to make it shorter.
TEST_P(CodePagePaths, EveryHardUnitAtEveryPlaceMatchesThePortableCode) {
    for (bool asciiOnly : {false, true}) {
        for (size_t length : kLengths) {
            if (asciiOnly && length != 33) {
                continue;
            }
            for (const std::u16string& piece : kWidePieces) {
                for (size_t at : Places(length - piece.size())) {
                    std::u16string text = Filler(length, static_cast<unsigned>(at), asciiOnly);
                    text.replace(at, piece.size(), piece);
                    const size_t offset = at % 4;
                    const auto wide = BothWays(&OfWide, text, offset);
                    ASSERT_EQ(wide.first, wide.second) << length << " at " << at;
                    // The same text as UTF-8 (which each loop must take back)
                    // and, byte for byte, as code page 1251.
                    std::string utf8(4 * text.size() + 1, '\0');
                    utf8.resize(static_cast<size_t>(
                        WideCharToMultiByte(CP_UTF8, text.data(), static_cast<int>(text.size()),
                                            utf8.data(), static_cast<int>(utf8.size()))));
                    const auto bytes = BothWays(&OfBytes, utf8, offset);
                    ASSERT_EQ(bytes.first, bytes.second) << length << " at " << at;
                }
            }
        }
    }
}

// Every bad sequence at every place around the block edges of letter text,
// at eight starts.
TEST_P(CodePagePaths, EveryBadSequenceAtEveryPlaceMatchesThePortableCode) {
    for (size_t length : kLengths) {
        std::string letters(4 * length, '\0');
        const std::u16string filler = Filler(length, static_cast<unsigned>(length), false);
        letters.resize(static_cast<size_t>(
            WideCharToMultiByte(CP_UTF8, filler.data(), static_cast<int>(filler.size()),
                                letters.data(), static_cast<int>(letters.size()))));
        for (const std::string& bad : kBadBytes) {
            for (size_t at : Places(letters.size())) {
                std::string bytes = letters;
                bytes.insert(at, bad);
                const auto both = BothWays(&OfBytes, bytes, at % 8);
                ASSERT_EQ(both.first, both.second) << Hex(bytes) << " at " << at;
            }
        }
    }
}

// Long runs of letters and ASCII (which the loops take a block or two at a
// time) with one bad sequence put at every place in turn: at a block's first
// or last byte, across two blocks, at the text's start and end.
TEST_P(CodePagePaths, OneBadSequenceAnywhereInALongRunMatchesThePortableCode) {
    std::string run;
    while (run.size() < 300) {
        run += "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C ab \xD1\x91";  // "Съешь ab ё"
    }
    static const char* const kBad[] = {"\x80",         "\xC0\xAF",         "\xC2", "\xDF\x41",
                                       "\xE0\xA4\x80", "\xF0\x9F\x98\x80", "\xFF"};
    for (const char* bad : kBad) {
        for (size_t at = 0; at <= run.size(); ++at) {
            const std::string text = run.substr(0, at) + bad + run.substr(at);
            const auto both = BothWays(&OfBytes, text, 0);
            ASSERT_EQ(both.first, both.second) << Hex(bad) << " at " << at;
        }
    }
}

// A step or two of good text followed by a run of stray continuations:
// texts that make fewer units than the good steps' whole stores would
// reach, with a room counted for just those units.
TEST_P(CodePagePaths, ContinuationRunsAfterGoodStepsMatchThePortableCode) {
    const std::string kinds[] = {"\xD0\x96", "a",
                                 "\xD0\x96\xD0\x96"
                                 "a"};  // "Ж", "a", "ЖЖa"
    for (const std::string& kind : kinds) {
        for (size_t good = 30; good <= 70; ++good) {
            std::string text;
            while (text.size() < good) {
                text += kind;
            }
            for (size_t run : {1u, 3u, 15u, 16u, 17u, 33u, 40u}) {
                const std::string bytes = text + std::string(run, '\x9A');
                const auto both = BothWays(&OfBytes, bytes, good % 4);
                ASSERT_EQ(both.first, both.second) << Hex(bytes);
            }
        }
    }
}

// Random text of every kind, at random starts: lengths 0 to 300 each, and a
// few long ones.
TEST_P(CodePagePaths, RandomTextMatchesThePortableCode) {
    std::mt19937 random(1251 + static_cast<unsigned>(GetParam()));
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n) {
        lengths.push_back(n);
    }
    for (size_t n : {511u, 1024u, 4099u, 20000u}) {
        lengths.push_back(n);
    }
    for (size_t length : lengths) {
        const size_t offset = random() % 8;
        const auto wide = BothWays(&OfWide, RandomWide(random, length), offset % 4);
        ASSERT_EQ(wide.first, wide.second) << length;
        const auto utf8 = BothWays(&OfBytes, RandomUtf8(random, length), offset);
        ASSERT_EQ(utf8.first, utf8.second) << length;
        const auto bytes = BothWays(&OfBytes, RandomBytes(random, length), offset);
        ASSERT_EQ(bytes.first, bytes.second) << length;
    }
}

// The zero search takes units up to a line alone, then several blocks a
// step: every start within a line, every place of the zero.
TEST_P(CodePagePaths, FirstZeroUnitFindsTheZeroAtEveryPlaceAndStart) {
    OnPath path(GetParam());
    for (size_t start = 0; start < 32; ++start) {
        for (int length :
             {0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 127, 128, 129, 161, 300}) {
            for (int zero = 0; zero <= length; ++zero) {
                std::u16string text(start + static_cast<size_t>(length) + 1, u'Ж');
                text[start + static_cast<size_t>(length)] = u'\0';
                text[start + static_cast<size_t>(zero)] = u'\0';
                ASSERT_EQ(FirstZeroUnit(text.data() + start, length), zero)
                    << start << " " << length;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, CodePagePaths,
                         ::testing::Values(Path::kSsse3, Path::kAvx2, Path::kAvx512),
                         [](const auto& info) { return std::string(vec::PathName(info.param)); });

namespace {

// The processor's flags as the system lists them (empty off Linux on x86).
std::set<std::string> ProcessorFlags() {
    std::ifstream in("/proc/cpuinfo");
    std::set<std::string> flags;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            for (std::string word; words >> word;) {
                flags.insert(word);
            }
            break;
        }
    }
    return flags;
}

}  // namespace

// Each set is there exactly when the processor has what it needs; the one
// the converters take is the widest of those under the limit, never one the
// processor lacks.
TEST(CodePagePathChoice, FollowsTheProcessorsFlags) {
    const std::set<std::string> flags = ProcessorFlags();
#if defined(__x86_64__)
    ASSERT_FALSE(flags.empty()) << "no flags line in /proc/cpuinfo";
    auto has = [&](std::initializer_list<const char*> names) {
        return std::all_of(names.begin(), names.end(),
                           [&](const char* name) { return flags.count(name) != 0; });
    };
    EXPECT_EQ(vec::HasPath(Path::kSsse3), has({"ssse3"}));
    EXPECT_EQ(vec::HasPath(Path::kAvx2), has({"avx2", "bmi1", "popcnt"}));
    EXPECT_EQ(vec::HasPath(Path::kAvx512), has({"avx512f", "avx512vl", "avx512bw", "avx512vbmi",
                                                "avx512_vbmi2", "bmi1", "bmi2", "popcnt"}));
#else
    EXPECT_FALSE(vec::HasPath(Path::kSsse3));
    EXPECT_FALSE(vec::HasPath(Path::kAvx2));
    EXPECT_FALSE(vec::HasPath(Path::kAvx512));
#endif
    EXPECT_TRUE(vec::HasPath(Path::kPlain));
    Path widest = Path::kPlain;
    for (Path p : {Path::kSsse3, Path::kAvx2, Path::kAvx512}) {
        if (vec::HasPath(p)) {
            widest = p;
        }
    }
    EXPECT_EQ(vec::BestPath(), widest);
    EXPECT_EQ(vec::ActivePath(), widest);
}

TEST(CodePagePathChoice, TakesTheWidestSetTheProcessorHasUnderTheLimit) {
    for (Path limit : {Path::kPlain, Path::kSsse3, Path::kAvx2, Path::kAvx512}) {
        OnPath path(limit);
        const Path active = vec::ActivePath();
        EXPECT_LE(static_cast<int>(active), static_cast<int>(limit)) << vec::PathName(limit);
        EXPECT_TRUE(vec::HasPath(active)) << vec::PathName(active);
        EXPECT_EQ(vec::Active() == nullptr, active == Path::kPlain) << vec::PathName(limit);
        if (vec::HasPath(limit)) {
            EXPECT_EQ(active, limit);
        }
    }
    // Turning the 512-bit loops off leaves the widest narrower set.
    vec::UseVector512(false);
    EXPECT_EQ(vec::ActivePath(), vec::HasPath(Path::kAvx2)    ? Path::kAvx2
                                 : vec::HasPath(Path::kSsse3) ? Path::kSsse3
                                                              : Path::kPlain);
    vec::UseVector512(true);
    EXPECT_EQ(vec::ActivePath(), vec::BestPath());
}
