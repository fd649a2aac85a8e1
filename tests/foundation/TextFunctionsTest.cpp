/*
 * Pins down the results of the text helpers with literal inputs: token lists, header blocks,
 * number and date formatting, comparison, file names and editing inside fixed buffers. Most checks
 * are single calls that don't depend on each other. The in-place tests are the exception: each
 * step works on the buffer the step before left, so their order matters.
 */
#include "foundation/TextFunctions.h"

#include <gtest/gtest.h>

#include <string>

namespace {
ZENTO_CString S(const char16_t* t) {
    return ZENTO_CString(t);
}
}  // namespace

// Index -1 means the last piece, and an index past the end gives empty text. Empty pieces keep
// their position, so "c" in "a;;c" has index 2.
TEST(TextFunctions, Tokens) {
    struct Case {
        const char16_t* text;
        int index;
        const char16_t* expected;
    } cases[] = {{u"a;b;c", 0, u"a"},  {u"a;b;c", 1, u"b"}, {u"a;b;c", 2, u"c"},
                 {u"a;b;c", -1, u"c"}, {u"a;b;c", 5, u""},  {u"abc", 0, u"abc"},
                 {u"abc", -1, u"abc"}, {u";x", 0, u""},     {u"a;;c", 2, u"c"},
                 {u"", 0, u""}};
    for (const auto& c : cases)
        EXPECT_EQ(GetToken(S(c.text), S(u";"), c.index), c.expected) << c.index;
    EXPECT_EQ(GetToken(S(u"1::2::3"), S(u"::"), 1), u"2");
    EXPECT_EQ(GetToken(S(u"a;b"), S(u""), 0), u"") << "empty delimiter";

    // Counting stops at the first empty piece: "a;b;;c" gives 2 although GetToken would still
    // reach the "c".
    EXPECT_EQ(GetTokenCount(S(u"a;b;;c"), S(u";")), 2);
    EXPECT_EQ(GetTokenCount(S(u"a;b;c"), S(u";")), 3);
    EXPECT_EQ(GetTokenCount(S(u"a;b;"), S(u";")), 2);
    EXPECT_EQ(GetTokenCount(S(u""), S(u";")), 0);

    EXPECT_EQ(FindTokenIndex(S(u"a;b;c"), S(u";"), S(u"c")), 2);
    EXPECT_EQ(FindTokenIndex(S(u"a;b;c"), S(u";"), S(u"d")), -1);
    EXPECT_EQ(FindTokenIndex(S(u"a;;c"), S(u";"), S(u"c")), -1) << "an empty piece comes first";

    // One delimiter goes with the removed piece, whether it stood first, in the middle or last. An
    // index out of range leaves the text unchanged.
    EXPECT_EQ(RemoveToken(S(u"a;b;c"), S(u";"), 1), u"a;c");
    EXPECT_EQ(RemoveToken(S(u"a;b;c"), S(u";"), 0), u"b;c");
    EXPECT_EQ(RemoveToken(S(u"a;b;c"), S(u";"), 2), u"a;b");
    EXPECT_EQ(RemoveToken(S(u"a;b;c"), S(u";"), -1), u"a;b");
    EXPECT_EQ(RemoveToken(S(u"a"), S(u";"), 0), u"");
    EXPECT_EQ(RemoveToken(S(u"a;b"), S(u";"), 7), u"a;b");
}

TEST(TextFunctions, HeaderLines) {
    ZENTO_CString block(u"From: x\nTo:  y \n\nTo: z");
    // Blanks on both sides of the value are removed.
    EXPECT_EQ(GetHeaderValue(block, S(u"To")), u"y");
    EXPECT_EQ(GetHeaderValue(block, S(u"From")), u"x");
    EXPECT_EQ(GetHeaderValue(block, S(u"to")), u"") << "names are case-sensitive";
    EXPECT_EQ(GetHeaderValue(S(u"From: x\nTo:  y \n"), S(u"To")), u"") << "no empty line";
    // The name is trimmed too, and only the first colon splits the line, so "b:c" survives. Lines
    // end at LF alone here, which leaves the CR in the value.
    EXPECT_EQ(GetHeaderValue(S(u"Junk\n A : b:c\r\n\n"), S(u"A")), u"b:c\r");
    EXPECT_EQ(GetHeaderValue(S(u"X: 1\n\nY: 2\n\n"), S(u"Y")), u"") << "after the empty line";

    EXPECT_EQ(GetHeaderValueCrlf(S(u"A: 1\r\nB: 2\r\n\r\n"), S(u"B")), u"2");
    EXPECT_EQ(GetHeaderValueCrlf(S(u"A: 1\r\n\r\nB: 2"), S(u"A")), u"")
        << "text after the empty line";
    EXPECT_EQ(GetHeaderValueCrlf(S(u"A: 1\r\n"), S(u"A")), u"");

    std::u16string many;
    for (int i = 0; i < 1000; ++i) many += u"N: v\n";
    EXPECT_EQ(GetHeaderValue(S((many + u"Late: x\n\n").c_str()), S(u"Late")), u"")
        << "1000 lines at most";
    EXPECT_EQ(GetHeaderValue(S((many.substr(5) + u"Late: x\n\n").c_str()), S(u"Late")), u"x");
}

TEST(TextFunctions, AddressesAndDefaults) {
    EXPECT_EQ(JoinAddress(S(u"ivan"), S(u"")), u"ivan");
    EXPECT_EQ(JoinAddress(S(u"ivan"), S(u"mail.ru")), u"ivan@mail.ru");
    // Text that isn't blank comes back untrimmed. Text of blanks only, or null, gives the default,
    // provided it fits the limit given as the third argument.
    EXPECT_EQ(ValueOrDefault(u"def", u" v ", 3), u" v ");
    EXPECT_EQ(ValueOrDefault(u"def", u"   ", 3), u"def");
    EXPECT_EQ(ValueOrDefault(u"def", nullptr, 3), u"def");
    EXPECT_EQ(ValueOrDefault(u"default", u"", 3), u"") << "default longer than allowed";
}

TEST(TextFunctions, NumbersAndDates) {
    EXPECT_EQ(IntToString(-1, S(u"crc%u")), u"crc4294967295");
    EXPECT_EQ(IntToString(42, S(u"%d")), u"42");
    EXPECT_EQ(Int64ToString(-5000000000LL, true), u"-5000000000");
    // The same 64 bits read as unsigned: -1 becomes 2^64 - 1.
    EXPECT_EQ(Int64ToString(-1, false), u"18446744073709551615");
    platform::SYSTEMTIME t{};
    t.wYear = 2010, t.wMonth = 3, t.wDay = 5, t.wHour = 9, t.wMinute = 7;
    // Day and month are padded to two digits, the hour is not.
    EXPECT_EQ(FormatDateTime(t, true, true), u"05.03.2010 9:07");
    EXPECT_EQ(FormatDateTime(t, true, false), u"05.03.2010");
    EXPECT_EQ(FormatDateTime(t, false, true), u"9:07");
    EXPECT_EQ(FormatDateTime(t, false, false), u"");
}

TEST(TextFunctions, CompareAndLocale) {
    EXPECT_EQ(WcsCompareNoCase(u"ЁЛКА", u"ёлка"), 0);
    // Case has to be folded before comparing: by raw code, "a" (0x61) would come after "B" (0x42).
    // The Cyrillic pair below is chosen the same way, with the opposite sign.
    EXPECT_EQ(WcsCompareNoCase(u"a", u"B"), -1);
    EXPECT_EQ(WcsCompareNoCase(u"Б", u"а"), 1);
    EXPECT_EQ(WcsCompareNoCaseN(u"HelloX", u"helloY", 5), 0);
    EXPECT_EQ(IsRussianLocale(), 1);
}

TEST(TextFunctions, FileNamesAndBoundedLength) {
    EXPECT_STREQ(GetFileNameA("\\a\\b\\c.txt"), "c.txt");
    EXPECT_STREQ(GetFileNameA("c.txt"), "c.txt");
    EXPECT_EQ(std::u16string(GetFileNameW(u"\\dir\\имя.png")), u"имя.png");
    EXPECT_EQ(std::u16string(GetFileNameW(u"dir\\")), u"");
    EXPECT_EQ(WcsLengthBounded(u"12345", 5), 5);
    EXPECT_EQ(WcsLengthBounded(u"12345", 9), 5);
    // The limit may equal the length; text longer than the limit gives -1 instead of a cut-off
    // count.
    EXPECT_EQ(WcsLengthBounded(u"12345", 4), -1);
    EXPECT_EQ(WcsLengthBounded(nullptr, 4), -1);
    EXPECT_EQ(WcsLengthBounded(u"1", -1), -1);
}

TEST(TextFunctions, InPlaceRoutinesStayInsideTheBuffer) {
    char16_t text[8] = u"Тест";
    WcsXorChars(text, 0x5A5A);
    EXPECT_NE(std::u16string(text), u"Тест");
    // Applying the same key twice restores the text. No letter here equals the key, so no zero
    // appears in the middle to end the string early.
    WcsXorChars(text, 0x5A5A);
    EXPECT_EQ(std::u16string(text), u"Тест");

    char16_t buf[8] = u"abcd";
    EXPECT_EQ(WcsInsertAt(buf, 8, u"XY", 1), buf);
    EXPECT_EQ(std::u16string(buf), u"aXYbcd");
    EXPECT_EQ(WcsInsertAt(buf, 8, u"12", 2), nullptr) << "would need 9 units";
    EXPECT_EQ(WcsInsertAt(buf, 8, u"1", 6), nullptr) << "index at the end";
    EXPECT_EQ(std::u16string(buf), u"aXYbcd");

    char16_t rep[12] = u"a--b--c";
    // The last argument asks for the new length only: 7 characters, minus two matches of 2, plus
    // two replacements of 3, make 9. The buffer stays as it was.
    EXPECT_EQ(WcsReplaceInPlace(rep, 12, u"--", u"+++", true), 9);
    EXPECT_EQ(std::u16string(rep), u"a--b--c");
    EXPECT_EQ(WcsReplaceInPlace(rep, 9, u"--", u"+++", false), -1) << "no room for the terminator";
    EXPECT_EQ(std::u16string(rep), u"a--b--c");
    EXPECT_EQ(WcsReplaceInPlace(rep, 12, u"--", u"+++", false), 9);
    EXPECT_EQ(std::u16string(rep), u"a+++b+++c");
    char16_t over[8] = u"aaaa";
    // "aaaa" holds two separate matches of "aa", each becoming one "a", hence 2.
    EXPECT_EQ(WcsReplaceInPlace(over, 8, u"aa", u"a", false), 2) << "occurrences do not overlap";
    EXPECT_EQ(WcsReplaceInPlace(over, 8, u"", u"a", false), -1);

    EXPECT_EQ(WcsFindLast(u"aaa", u"aa") - u"aaa", 1);  // overlapping occurrences count
    const char16_t* hay = u"abcabc";
    EXPECT_EQ(WcsFindLast(hay, u"bc"), hay + 4);
    EXPECT_EQ(WcsFindLast(hay, u"x"), nullptr);
}

// Side 1 strips the start, -1 the end and 0 both; another value such as 2 strips nothing.
TEST(TextFunctions, TrimCharsSidesAreOppositeToTheStringTrim) {
    struct Case {
        int side;
        const char* expected;
    } cases[] = {{1, "a\\\\"}, {-1, "\\\\a"}, {0, "a"}, {2, "\\\\a\\\\"}};
    for (const auto& c : cases) {
        // Both arrays are built anew in each round because the trim functions work on the caller's
        // buffer.
        char text[] = "\\\\a\\\\";
        EXPECT_STREQ(StrTrimChars(text, "\\", c.side), c.expected) << c.side;
        char16_t wide[] = u"\\\\a\\\\";
        std::string narrow;
        for (char16_t* p = WcsTrimChars(wide, u"\\", c.side); *p; ++p)
            narrow += static_cast<char>(*p);
        EXPECT_EQ(narrow, c.expected) << c.side;
    }
    char text[] = "xx";
    EXPECT_STREQ(StrTrimChars(text, "", 0), "xx");
    EXPECT_EQ(StrTrimChars(nullptr, "x", 0), nullptr);
    EXPECT_STREQ(StrTrimChars(text, "x", 0), "");
}

TEST(TextFunctions, ModuleFolderIsTheProgramsFolder) {
    ZENTO_CString folder = GetModuleFolder();
    ASSERT_FALSE(folder.IsEmpty());
    // The closing slash lets a file name be appended directly, but a caller that needs an absolute
    // path has to put the leading slash back.
    EXPECT_EQ(folder.GetAt(folder.GetLength() - 1), u'/');
    EXPECT_NE(folder.GetAt(0), u'/') << "leading separators are removed";
    // Holds only while the test program lies somewhere below a folder whose name ends in "tests".
    EXPECT_GE(folder.Find(u"tests/"), 0);
}
