#include "platform/CharClass.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace platform;

namespace {

struct ClassCase {
    char16_t c;
    bool alpha;
    bool digit;
};

// Letters with and without case, in several scripts; digits; what is neither.
const ClassCase kCases[] = {
    {u'A', true, false},    {u'z', true, false},    {u'Ж', true, false},
    {u'ß', true, false},    {u'ª', true, false},    {0x4E2D, true, false},  // 中
    {0x05D0, true, false},  {0x0627, true, false},  {0x0928, true, false},  // א ا न
    {0x1230, true, false},  {u'0', false, true},    {u'9', false, true},
    {u',', false, false},   {u' ', false, false},   {u'<', false, false},
    {0x2116, false, false}, {0x263A, false, false}, {0xD83D, false, false},  // № ☺ half
    {0xDE00, false, false}, {0x0301, false, false}, {0x00D7, false, false},  // ́ ×
};

class CharClass : public ::testing::TestWithParam<const char*> {};

}  // namespace

// The answer does not depend on the locale the process runs under.
TEST_P(CharClass, LettersOfEveryScriptAndDigits) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    if (std::setlocale(LC_CTYPE, GetParam()) == nullptr)
        GTEST_SKIP() << "no locale " << GetParam();
    for (const ClassCase& c : kCases) {
        EXPECT_EQ(IsAlphaChar(c.c), c.alpha) << std::hex << int(c.c);
        EXPECT_EQ(IsDigitChar(c.c), c.digit) << std::hex << int(c.c);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

INSTANTIATE_TEST_SUITE_P(Locales, CharClass, ::testing::Values("C", "C.UTF-8"));
