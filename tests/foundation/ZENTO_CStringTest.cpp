/*
 * Exercises a UTF-16 string class whose copies share one block of characters until one of them
 * changes, and checks its conversions against known bytes. Text comes in through assignment,
 * SetUtf8, SetUtf16BE, streams, the clipboard and scratch buffers, and goes out through
 * conversions that land in a buffer kept by the object. That buffer belongs to one object and
 * survives assignment, so the later tests compare a reused string with a fresh one. Scratch
 * buffers follow a fixed order: get, fill, optionally terminate, release.
 */
#include "foundation/ZENTO_CString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clipboard.h"
#include "platform/CodePage.h"

namespace {

// Minimal streams with the calls the string uses.
struct ByteInput {
    std::string bytes;
    size_t pos = 0;
    // Bytes left, not the total size.
    int GetSize() const { return static_cast<int>(bytes.size() - pos); }
    unsigned ReadUInt16(int* ok) {
        // Half a unit left counts as the end: it is consumed and reported as a failure through ok.
        if (bytes.size() - pos < 2) {
            pos = bytes.size();
            *ok = 0;
            return 0;
        }
        // Low byte first, so 1F 04 becomes 0x041F. The casts keep bytes from 0x80 up from turning
        // negative and setting the high bits where char is signed.
        unsigned v = static_cast<unsigned char>(bytes[pos]) |
                     (static_cast<unsigned char>(bytes[pos + 1]) << 8);
        pos += 2;
        *ok = 1;
        return v;
    }
};

struct ByteOutput {
    std::string bytes;
    int Write(const void* data, int count) {
        if (count < 1)
            return 0;
        bytes.append(static_cast<const char*>(data), count);
        return count;
    }
};

// The explicit length keeps zero bytes inside a literal, where building from the bare pointer
// would stop.
std::string Bytes(const char* p, size_t n) {
    return std::string(p, n);
}

}  // namespace

TEST(ZENTO_CString, SetUtf8ValidDecodesAndInvalidFallsBackTo1251) {
    ZENTO_CString s;
    s.SetUtf8("\xD0\x9F\xD1\x80\xD0\xB8", 6);
    EXPECT_EQ(s, u"При");
    // CF opens a two-byte sequence that has no valid second byte here, so code page 1251 is used,
    // where it is U+041F.
    s.SetUtf8("\xCF", 1);  // followed by the literal's zero byte
    EXPECT_EQ(s, u"\u041F");
    // Validity is judged over exactly the given bytes: the first two bytes of a
    // three-byte character are not UTF-8, and the whole text falls back.
    s.SetUtf8("\xE2\x82\xAC", 2);
    // The count was 2, yet three characters come out: the fallback reads on to the closing zero.
    // The bytes handed to SetUtf8 therefore need a terminator behind them.
    EXPECT_EQ(s.GetLength(), 3);
    EXPECT_EQ(s.GetAt(0), u'в');
    s.SetUtf8("\xF0\x9F\x98\x80", 4);
    EXPECT_EQ(s, u"\U0001F600");
    // GetLength counts UTF-16 units, so one emoji is 2.
    EXPECT_EQ(s.GetLength(), 2);
    s.SetUtf8(nullptr, 3);
    EXPECT_TRUE(s.IsEmpty());
    s = u"x";
    s.SetUtf8("", 0);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ZENTO_CString, ConversionsOutIntoTheCachedBuffer) {
    ZENTO_CString empty;
    const char* b = empty.GetMultiByte(1251);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0);
    ZENTO_CString a(u"A");
    // Two zero bytes close the big-endian text, which is why four bytes are compared for one
    // letter.
    EXPECT_EQ(Bytes(a.GetUtf16BE(), 4), Bytes("\0A\0\0", 4));
    ZENTO_CString text(u"Ёж €\U0001F600");
    EXPECT_STREQ(text.GetMultiByte(1251), "\xA8\xE6 \x88?");
    EXPECT_STREQ(text.ToMultiByte(65001), "\xD0\x81\xD0\xB6 \xE2\x82\xAC\xF0\x9F\x98\x80");
    // 2 + 2 + 1 + 3 + 4 bytes in UTF-8. Code page 0 gives 5, as 1251 does, and the 6 units take 12
    // bytes in memory.
    EXPECT_EQ(text.GetMultiByteLength(65001), 12);
    EXPECT_EQ(text.GetMultiByteLength(0), 5);
    EXPECT_EQ(text.GetByteLength(), 12);
    EXPECT_EQ(Bytes(text.ToUtf16BE(), 4), Bytes("\x04\x01\x04\x36", 4));
}

TEST(ZENTO_CString, CopiesShareCharactersUntilOneChanges) {
    ZENTO_CString a(u"shared text");
    ZENTO_CString b(a);
    ZENTO_CString c;
    c = b;
    // These compare addresses, not text: equal pointers mean shared characters.
    EXPECT_EQ(a.GetText(), b.GetText());
    EXPECT_EQ(a.GetText(), c.GetText());
    b += u"!";
    EXPECT_NE(a.GetText(), b.GetText());
    EXPECT_EQ(a, u"shared text");
    EXPECT_EQ(b, u"shared text!");
    c.SetAt(0, u'S');
    EXPECT_EQ(a, u"shared text");
    EXPECT_EQ(c, u"Shared text");
    ZENTO_CString d(a);
    // GetBuffer hands out writable characters, so it must part from a first and still carry the
    // text over: the result differs in the first letter alone.
    d.GetBuffer(40)[0] = u'X';
    d.ReleaseBuffer();
    EXPECT_EQ(a, u"shared text");
    EXPECT_EQ(d, u"Xhared text");
}

TEST(ZENTO_CString, CopiesLiveAndDieOnOtherThreads) {
    ZENTO_CString original(u"передано в потоки");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The copies share one block, so shares are taken and dropped on four threads at once and
        // the counting must be thread-safe. One round in a hundred also writes, 20 times a thread,
        // which must not reach the shared characters.
        threads.emplace_back([copy = original]() mutable {
            for (int i = 0; i < 2000; ++i) {
                ZENTO_CString local(copy);
                ZENTO_CString other;
                other = local;
                if (i % 100 == 0)
                    other += u"x";
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(original, u"передано в потоки");
}

TEST(ZENTO_CString, CachedBufferBelongsToOneObject) {
    ZENTO_CString a(u"Привет");
    const char* bytes = a.GetMultiByte(1251);
    // The copies are taken while a already has a cached buffer. Had they taken over its pointer, a
    // change to one of them could invalidate the bytes that a's caller still holds.
    ZENTO_CString b(a);
    ZENTO_CString c;
    c = a;
    ASSERT_NE(b.GetMultiByte(1251), bytes);
    EXPECT_STREQ(bytes, "\xCF\xF0\xE8\xE2\xE5\xF2") << "a's buffer outlives copies";
    c = u"other";
    EXPECT_STREQ(bytes, "\xCF\xF0\xE8\xE2\xE5\xF2");
    a = u"changed";  // assignment leaves the cached buffer as it was
    EXPECT_STREQ(bytes, "\xCF\xF0\xE8\xE2\xE5\xF2");
}

TEST(ZENTO_CString, ScratchBufferPairs) {
    ZENTO_CString s(u"keep");
    s.ReleaseMultiByteBuffer(1251);
    EXPECT_EQ(s, u"keep") << "no buffer: unchanged";
    s.ReleaseUnicodeBuffer();
    EXPECT_TRUE(s.IsEmpty()) << "no buffer: empty";
    EXPECT_EQ(s.GetMultiByteBuffer(0), nullptr);
    char* mb = s.GetMultiByteBuffer(8);
    std::strcpy(mb, "\xCF\xF0\xE8xyz");
    // Puts a zero at byte 3, so xyz is cut off before the conversion.
    s.TerminateMultiByteBuffer(3);
    s.ReleaseMultiByteBuffer(1251);
    EXPECT_EQ(s, u"При");
    mb = s.GetMultiByteBuffer(8);
    std::strcpy(mb, "\xD0\x81!");
    s.ReleaseMultiByteBuffer(65001);
    EXPECT_EQ(s, u"Ё!");
    // The size is in bytes, here room for 8 units, while TerminateUnicodeBuffer takes an index in
    // units.
    char16_t* wb = s.GetUnicodeBuffer(16);
    wb[0] = u'Ж', wb[1] = u'и', wb[2] = u'x';
    s.TerminateUnicodeBuffer(2);
    s.ReleaseUnicodeBuffer();
    EXPECT_EQ(s, u"Жи");
}

TEST(ZENTO_CString, Utf16BigEndianIn) {
    ZENTO_CString s;
    // High byte first: 04 1F is U+041F and 00 41 is A; the B behind the zero unit is dropped.
    s.SetUtf16BE("\x04\x1F\x00\x41\x00\x00\x00\x42", 4);
    EXPECT_EQ(s, u"ПA") << "ends at the first zero unit";
    s.SetUtf16BE(nullptr, 2);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(ZENTO_CString, StreamsReadAndWriteLittleEndianUnits) {
    ByteInput in{Bytes("\x1F\x04\x41\x00\x00\x00\x42\x00", 8)};
    ZENTO_CString s;
    EXPECT_EQ(s.ReadUnicodeZ(in), 4);
    EXPECT_EQ(s, u"ПA");
    // The count returned leaves out the terminator, but the stream has moved past it: 4 bytes of
    // text and 2 of zero.
    EXPECT_EQ(in.pos, 6u);
    ByteInput cut{Bytes("\x41\x00\x42", 3)};
    EXPECT_EQ(s.ReadUnicodeZ(cut), 2);
    EXPECT_EQ(s, u"A");
    // Longer than the first guess at its size: the buffer grows.
    std::string many;
    for (int i = 0; i < 500; ++i) many += Bytes("\x30\x04", 2);
    ByteInput big{many};
    EXPECT_EQ(s.ReadUnicodeZ(big), 1000);
    EXPECT_EQ(s.GetLength(), 500);
    ByteOutput out;
    // No terminator is written: 2 units, 4 bytes.
    EXPECT_EQ(ZENTO_CString(u"Пa").WriteToStream(out), 4);
    EXPECT_EQ(out.bytes, Bytes("\x1F\x04\x61\x00", 4));
}

TEST(ZENTO_CString, TrimSides) {
    ZENTO_CString s(u"\\a\\");
    ZENTO_CString bs(u"\\");
    // The side argument is -1 for left, 1 for right and 0 for both; the 2 tried below trims
    // nothing. The trimmed text is returned and s stays as it was.
    EXPECT_EQ(s.Trim(bs, -1), u"a\\");
    EXPECT_EQ(s.Trim(bs, 1), u"\\a");
    EXPECT_EQ(s.Trim(bs, 0), u"a");
    EXPECT_EQ(s.Trim(bs, 2), u"\\a\\");
    EXPECT_EQ(s, u"\\a\\");
    EXPECT_EQ(ZENTO_CString(u"\\\\").Trim(bs, 0), u"");
    ZENTO_CString t(u"  x y \t");
    t.TrimLeft();
    t.TrimRight();
    EXPECT_EQ(t, u"x y");
}

TEST(ZENTO_CString, Searches) {
    ZENTO_CString s(u"Привет, МИР! мир");
    EXPECT_EQ(s.FindNoCase(ZENTO_CString(u"мир"), 0), 8);
    // The search starts at the given index, so from 9 the match at 8 is passed over and the one at
    // 13 found. A start that is negative or equal to the length gives -1.
    EXPECT_EQ(s.FindNoCase(ZENTO_CString(u"мир"), 9), 13);
    EXPECT_EQ(s.FindNoCase(ZENTO_CString(u"ПРИВЕТ"), 0), 0);
    EXPECT_EQ(s.FindNoCase(ZENTO_CString(u"нет"), 0), -1);
    EXPECT_EQ(s.FindNoCase(ZENTO_CString(u"м"), -1), -1);
    EXPECT_EQ(s.FindNoCase(ZENTO_CString(u"м"), s.GetLength()), -1);
    EXPECT_EQ(s.ReverseFind(u'и'), 14);
    EXPECT_EQ(s.ReverseFind(u'z'), -1);
    EXPECT_EQ(s.ReverseFind(0), s.GetLength());
    EXPECT_EQ(s.Find(u"МИР"), 8);
    EXPECT_EQ(s.Mid(8, 3), u"МИР");
    EXPECT_EQ(s.Mid(14), u"ир");
    EXPECT_EQ(s.Mid(40), u"");
}

TEST(ZENTO_CString, EditingMembers) {
    ZENTO_CString s(u"abc");
    s += "\xC0";  // 8-bit text is the system ANSI code page
    s.AppendChar(u'!');
    // The source is the string's own text, which must stay readable while the string grows.
    s += s;
    EXPECT_EQ(s, u"abcА!abcА!");
    s.Truncate(3);
    EXPECT_EQ(s, u"abc");
    s.Insert(1, u"XY");
    EXPECT_EQ(s, u"aXYbc");
    s.Insert(99, u"!");
    EXPECT_EQ(s, u"aXYbc!");
    EXPECT_EQ(s.Replace(u"XY", u"-"), 1);
    EXPECT_EQ(s, u"a-bc!");
    s.MakeUpper();
    EXPECT_EQ(s, u"A-BC!");
    s = "\xA8\xB8";
    s.MakeLower();
    EXPECT_EQ(s, u"ёё");
    s.Empty();
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetText()[0], 0);
    // The cast selects the UTF-16 assignment; a null pointer is taken as empty text.
    s = static_cast<const char16_t*>(nullptr);
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(ZENTO_CString(u"a") + u"b" + ZENTO_CString(u"c"), u"abc");
}

TEST(ZENTO_CString, FormatTable) {
    struct Case {
        const char16_t* expected;
        ZENTO_CString actual;
    };
    auto f = [](const char16_t* fmt, auto... args) {
        ZENTO_CString s;
        s.Format(fmt, args...);
        return s;
    };
    // Precision is a minimum count of digits without the sign: -7 with .2 gives -07, and 2010 is
    // not cut to two digits. The hs form takes 8-bit text, I64 marks 64-bit integers, and the
    // unknown conversion in the last row is copied out as it stands.
    const Case cases[] = {
        {u"7", f(u"%d", 7)},
        {u"-42", f(u"%d", -42)},
        {u"05.03.2010", f(u"%.2d.%.2d.%.2d", 5, 3, 2010)},
        {u"-07", f(u"%.2d", -7)},
        {u"crc4294967295", f(u"crc%u", 0xFFFFFFFFu)},
        {u"-9223372036854775808", f(u"%I64d", static_cast<long long>(INT64_MIN))},
        {u"18446744073709551615", f(u"%I64u", static_cast<unsigned long long>(UINT64_MAX))},
        {u"[Мир]", f(u"[%s]", u"Мир")},
        {u"[Мир 5]", f(u"[%s %d]", ZENTO_CString(u"Мир"), 5)},
        {u"[Мир]", f(u"[%hs]", "\xCC\xE8\xF0")},
        {u"[  ab][ab  ]", f(u"[%4s][%-4s]", u"ab", u"ab")},
        {u"0007-03-05", f(u"%.4d-%.2d-%.2d", 7, 3, 5)},
        {u"00ff 0XAB 017", f(u"%04x %#X %#o", 255, 171, 15)},
        {u"+5 ж 100%", f(u"%+d %c 100%%", 5, u'ж')},
        {u"(null)", f(u"%s", static_cast<const char16_t*>(nullptr))},
        {u"%q", f(u"%q")},
    };
    for (auto c : cases)
        EXPECT_EQ(c.actual, c.expected) << std::string(c.actual.GetMultiByte(65001));
    ZENTO_CString s(u"n=");
    s.AppendFormat(u"%ld", 12L);
    EXPECT_EQ(s, u"n=12");
}

TEST(ZENTO_CString, CodePageFunctions) {
    EXPECT_EQ(IsCp1251Text(u"Привет, мир! №5 €"), 1);
    EXPECT_EQ(IsCp1251Text(u"caf\u00E9"), 0);
    EXPECT_EQ(IsCp1251Text(u""), 1);
    std::u16string cyr = u"Съешь ещё";
    // For this text, which fits code page 1251, asking for 65001 gives the 1251 bytes as well; the
    // next line pins them down.
    EXPECT_EQ(WStringToString(cyr, 1251), WStringToString(cyr, 65001));
    EXPECT_EQ(WStringToString(cyr, 1251), "\xD1\xFA\xE5\xF8\xFC \xE5\xF9\xB8");
    EXPECT_EQ(WStringToString(u"", 1251), "");
    EXPECT_EQ(StringToWString("\xD0\x81\xD0\xB6", 65001), u"Ёж");
    EXPECT_EQ(StringToWString("\xA8\xE6", 0), u"Ёж");
    EXPECT_EQ(StringToWString("", 65001), u"");
}

TEST(ZENTO_CString, SplitAddress) {
    ZENTO_CString user, domain;
    EXPECT_EQ(ZENTO_CString(u"ivan@mail.ru").SplitAddress(user, domain), 1);
    EXPECT_EQ(user, u"ivan");
    EXPECT_EQ(domain, u"mail.ru");
    // Without an at sign the whole text is the user, and the domain left from the call before is
    // cleared.
    ZENTO_CString plain(u"12345");
    EXPECT_EQ(plain.SplitAddress(user, domain), 1);
    EXPECT_EQ(user, u"12345");
    EXPECT_TRUE(domain.IsEmpty());
    // The user goes back into the string being split, so its text has to be read before it is
    // overwritten.
    ZENTO_CString self(u"a@b");
    self.SplitAddress(self, domain);
    EXPECT_EQ(self, u"a");
}

TEST(ZENTO_CString, ResourceIdWithoutSuchResourceGivesEmptyText) {
    EXPECT_TRUE(ZENTO_CString(ZENTO_ResourceId{12345}).IsEmpty());
}

namespace {
class FakeClipboard : public platform::IClipboardBackend {
public:
    bool SetText(const std::u16string& t) override {
        text = t;
        return true;
    }
    bool HasText() override { return !text.empty(); }
    std::u16string GetText() override { return text; }
    std::u16string text;
};
}  // namespace

TEST(ZENTO_CString, Clipboard) {
    // The address of a local is enough to stand for a window here; a null one makes the read fail,
    // as the end of the test shows.
    int window = 0;
    platform::SetClipboardBackend(nullptr);
    ZENTO_CString s(u"before");
    EXPECT_EQ(ZENTO_CString::CopyToClipboard(ZENTO_CString(u"x"), &window), 0);
    EXPECT_EQ(s.GetFromClipboard(&window), 0);
    // A failed read leaves the string as it was.
    EXPECT_EQ(s, u"before");
    FakeClipboard fake;
    platform::SetClipboardBackend(&fake);
    EXPECT_EQ(ZENTO_CString::CopyToClipboard(ZENTO_CString(u"Копия €"), &window), 1);
    EXPECT_EQ(fake.text, u"Копия €");
    EXPECT_EQ(s.GetFromClipboard(&window), 1);
    EXPECT_EQ(s, u"Копия €");
    EXPECT_EQ(s.GetFromClipboard(nullptr), 0);
    // The backend setting outlives this test and fake does not, so it is taken back.
    platform::SetClipboardBackend(nullptr);
}

TEST(ZENTO_CString, ScratchBuffersFilledToTheBrimStayInside) {
    ZENTO_CString s;
    char* mb = s.GetMultiByteBuffer(3);
    std::memcpy(mb, "\xC0\xC1\xC2", 3);  // no terminator of the caller's own
    s.TerminateMultiByteBuffer(3);       // outside the buffer: ignored
    s.ReleaseMultiByteBuffer(1251);
    EXPECT_EQ(s, u"АБВ");
    char16_t* wb = s.GetUnicodeBuffer(4);
    wb[0] = u'Я', wb[1] = u'!';
    s.TerminateUnicodeBuffer(2);  // would need bytes 4 and 5: ignored
    s.ReleaseUnicodeBuffer();
    EXPECT_EQ(s, u"Я!");
}

// A byte count that is not a whole number of units: every byte the caller may
// fill still lies in a unit of its own, and a zero unit follows them.
TEST(ZENTO_CString, UnicodeBufferOfAnOddByteCountEndsInsideItsBlock) {
    for (int bytes : {1, 3, 5, 7}) {
        SCOPED_TRACE(bytes);
        ZENTO_CString s;
        char* raw = reinterpret_cast<char*>(s.GetUnicodeBuffer(bytes));
        ASSERT_NE(raw, nullptr);
        std::memset(raw, 0x41, static_cast<size_t>(bytes));
        s.ReleaseUnicodeBuffer();
        // For 5 bytes that is two units of 0x4141 and, in little-endian order, a last one with
        // 0x41 in its low byte and a zero high byte that the caller did not write.
        std::u16string expected(static_cast<size_t>(bytes) / 2, u'\x4141');
        expected.push_back(u'\x0041');
        EXPECT_EQ(std::u16string(s.GetText()), expected);
    }
}

namespace {

// Random texts of every kind a conversion meets: ASCII, Cyrillic, other
// characters of the first plane, surrogate pairs, lone surrogates and zeros.
std::u16string RandomText(std::mt19937& random, int length) {
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    std::u16string text;
    while (static_cast<int>(text.size()) < length) {
        switch (kind(random)) {
            case 0:
            case 1:
            case 2:
                text.push_back(static_cast<char16_t>(0x20 + unit(random) % 0x5F));
                break;
            case 3:
            case 4:
            case 5:
                text.push_back(static_cast<char16_t>(0x0410 + unit(random) % 0x40));
                break;
            case 6:
                // Setting the low bit keeps zero out, so zeros come from the default case alone,
                // about one character in 500.
                text.push_back(static_cast<char16_t>(unit(random) | 1));
                break;
            case 7:
                text.push_back(static_cast<char16_t>(0xD800 + unit(random) % 0x400));
                // A pair adds two units, so the text may end one unit longer than asked for.
                text.push_back(static_cast<char16_t>(0xDC00 + unit(random) % 0x400));
                break;
            case 8:
                text.push_back(static_cast<char16_t>(0xD800 + unit(random) % 0x800));
                break;
            default:
                text.push_back(unit(random) % 50 == 0 ? u'\0' : u'ё');
        }
    }
    return text;
}

// The plain conversion out: counted, then converted, up to the first zero.
std::string PlainMultiByte(const std::u16string& text, int codePage) {
    const std::u16string upToZero = text.substr(0, text.find(u'\0'));
    // A source length of -1 counts the terminator too, so bytes has room for it and the last line
    // cuts it off again.
    const int count = platform::WideCharToMultiByte(codePage, upToZero.c_str(), -1, nullptr, 0);
    std::string bytes(static_cast<size_t>(count), '\0');
    platform::WideCharToMultiByte(codePage, upToZero.c_str(), -1, bytes.data(), count);
    return bytes.substr(0, bytes.find('\0'));
}

// The plain conversion in: counted, then converted.
std::u16string PlainWide(const std::string& bytes, int codePage) {
    const int count = platform::MultiByteToWideChar(codePage, bytes.c_str(), -1, nullptr, 0);
    std::u16string units(static_cast<size_t>(count), u'\0');
    platform::MultiByteToWideChar(codePage, bytes.c_str(), -1, units.data(), count);
    return units.substr(0, units.find(u'\0'));
}

}  // namespace

TEST(ZENTO_CString, ConversionsMatchThePlainTwoPassConversionOnRandomText) {
    // A fixed seed repeats the same texts on each run, so the round number in a failure message is
    // enough to find one again.
    std::mt19937 random(1101);
    ZENTO_CString reused;  // converted into again and again, so its blocks get reused
    for (int round = 0; round < 400; ++round) {
        // Even rounds use the round number as length, odd ones three times it: round 10 asks for
        // 10 units, round 11 for 33. Long and short texts alternate, so a block left by one round
        // may be too small or too large for the next.
        const std::u16string wide = RandomText(random, round % 2 == 0 ? round : 3 * round);
        ZENTO_CString text(wide.data(), static_cast<int>(wide.size()));
        for (int codePage : {platform::CP_1251, platform::CP_UTF8, platform::CP_ACP}) {
            const std::string expected = PlainMultiByte(wide, codePage);
            const char* bytes = text.GetMultiByte(codePage);
            ASSERT_EQ(std::string(bytes), expected)
                << "round " << round << ", code page " << codePage;
            EXPECT_EQ(bytes[expected.size() + 1], '\0');  // the spare byte
        }
        const std::string utf8 = PlainMultiByte(wide, platform::CP_UTF8);
        reused.SetUtf8(utf8.c_str(), static_cast<int>(utf8.size()));
        ZENTO_CString fresh;
        fresh.SetUtf8(utf8.c_str(), static_cast<int>(utf8.size()));
        ASSERT_EQ(reused.ToStdString(), PlainWide(utf8, platform::CP_UTF8)) << "round " << round;
        ASSERT_EQ(fresh.ToStdString(), reused.ToStdString());
        const std::string cp1251 = PlainMultiByte(wide, platform::CP_1251);
        reused = cp1251.c_str();
        ASSERT_EQ(reused.ToStdString(), PlainWide(cp1251, platform::CP_1251)) << "round " << round;
    }
}

// One string's texts into UTF-8 one after another, each into the block the
// one before left where it fits: the same, a byte longer and a byte shorter
// than it, a zero inside, a far shorter and a far longer text, none at all;
// each as a fresh string gives it, with the spare zero byte behind.
TEST(ZENTO_CString, Utf8IntoTheLastConversionsBlockMatchesAFreshString) {
    std::u16string letters;
    while (letters.size() < 300) {
        letters += u"Съешь ab ё ";
    }
    std::u16string longer = letters;
    longer[5] = u'Ж';  // an ASCII space made a letter: one byte more
    std::u16string shorter = letters;
    shorter[1] = u'x';  // a letter made ASCII: one byte less
    std::u16string zeroInside = letters;
    zeroInside[100] = u'\0';
    const std::u16string texts[] = {letters,
                                    letters,
                                    longer,
                                    letters,
                                    shorter,
                                    longer,
                                    zeroInside,
                                    letters.substr(0, 20),
                                    letters + letters + letters,
                                    u""};
    ZENTO_CString reused;
    for (size_t k = 0; k < std::size(texts); ++k) {
        const std::u16string& wide = texts[k];
        // Assignment leaves the cached buffer in place, so the conversion below can meet the block
        // of the text before it; fresh has none.
        reused = ZENTO_CString(wide.data(), static_cast<int>(wide.size()));
        ZENTO_CString fresh(wide.data(), static_cast<int>(wide.size()));
        const std::string expected = fresh.GetMultiByte(platform::CP_UTF8);
        const char* bytes = reused.GetMultiByte(platform::CP_UTF8);
        ASSERT_EQ(std::string(bytes), expected) << "text " << k;
        EXPECT_EQ(bytes[expected.size() + 1], '\0') << "text " << k;  // the spare byte
        // Checks fresh itself against the plain conversion, since both strings could share one
        // mistake.
        ASSERT_EQ(expected, PlainMultiByte(wide.substr(0, wide.find(u'\0')), platform::CP_UTF8))
            << "text " << k;
    }
}

// Converted again into the string's own characters: a text that fills them
// exactly, one a unit too long, and bad bytes that fit or do not; each as a
// fresh string would read it.
TEST(ZENTO_CString, SetUtf8IntoItsOwnCharactersFitsExactlyOrStartsAnew) {
    std::string letters;
    while (letters.size() < 600) {
        letters += "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C ab ";  // "Съешь ab "
    }
    const std::string longer = letters + "\xD1\x91";
    // C0 does not occur in UTF-8. Standing three bytes from the end, it follows almost a whole
    // text of good characters, yet everything must then be read in code page 1251: 602 characters
    // instead of 387.
    std::string bad = letters;
    bad[bad.size() - 3] = '\xC0';
    const std::string badAndLonger = longer + "\xFF";
    ZENTO_CString s;
    for (const std::string& bytes : {letters, letters, longer, letters, bad, badAndLonger}) {
        s.SetUtf8(bytes.data(), static_cast<int>(bytes.size()));
        ZENTO_CString fresh;
        fresh.SetUtf8(bytes.data(), static_cast<int>(bytes.size()));
        ASSERT_EQ(s, fresh) << bytes.size();
        ASSERT_EQ(s.GetLength(), fresh.GetLength());
    }
    ZENTO_CString ansi;
    ansi = badAndLonger.c_str();
    EXPECT_EQ(s, ansi);  // not UTF-8: read in code page 1251
}

TEST(ZENTO_CString, SetUtf8IntoAStringWhoseCharactersAreSharedLeavesTheCopyAlone) {
    ZENTO_CString first(u"Длинный текст, который останется как был");
    ZENTO_CString copy(first);
    // Here first and copy share one block, so the short result must not be written into it,
    // although it would fit.
    first.SetUtf8("\xD0\x9F\xD1\x80\xD0\xB8", 6);
    EXPECT_EQ(first, u"При");
    EXPECT_EQ(copy, u"Длинный текст, который останется как был");
}
