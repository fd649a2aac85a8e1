// A text packed while nothing shows it comes back unchanged whatever it
// holds, and takes fewer bytes than it came in where it can.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "screens/CPackedText.h"

namespace {

std::u16string Repeat(const std::u16string& part, size_t times) {
    std::u16string text;
    for (size_t i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

// Words of both alphabets in an order of their own, as a stranger writes.
std::u16string Words(size_t count) {
    const std::u16string words[] = {u"привет", u"как",    u"дела",    u"hello", u"meeting",
                                    u"завтра", u"office", u"билеты",  u"train", u"спасибо",
                                    u"погода", u"photos", u"вечером", u"call",  u"later"};
    std::u16string text;
    uint32_t state = 7;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        text += words[(state >> 8) % 15] + u" ";
    }
    return text;
}

// before, one unit, after.
std::u16string Around(std::u16string before, char16_t unit, const std::u16string& after) {
    before.push_back(unit);
    before.append(after);
    return before;
}

struct Case {
    const char* what;
    std::u16string text;
    CPackedText::Form form;
};

TEST(PackedText, ComesBackUnchangedInTheFormThatTakesFewestBytes) {
    const Case cases[] = {
        {"empty", u"", CPackedText::Form::Utf8},
        {"short Latin", u"Hi there!", CPackedText::Form::Utf8},
        {"short Cyrillic", u"Привет, как дела?", CPackedText::Form::Utf8},
        {"short Chinese, three UTF-8 bytes a letter", u"你好，世界", CPackedText::Form::Wide},
        {"a pair of surrogates", u"smile \U0001F600 ok", CPackedText::Form::Utf8},
        {"a lone high surrogate", Around(u"ab", 0xD83D, u"cd"), CPackedText::Form::Wide},
        {"a lone low surrogate at the end", Around(u"ab", 0xDE00, u""), CPackedText::Form::Wide},
        {"zero units inside", std::u16string(u"a\0b\0c", 5), CPackedText::Form::Utf8},
        {"long words", Words(1000), CPackedText::Form::Deflated},
        {"long and the same over and over", Repeat(u"Купи слона! ", 600),
         CPackedText::Form::Deflated},
        {"long with a lone surrogate", Around(Words(500), 0xDC01, u""), CPackedText::Form::Wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CPackedText packed(c.text);
        EXPECT_EQ(packed.GetForm(), c.form);
        EXPECT_EQ(packed.Length(), c.text.size());
        EXPECT_EQ(packed.Unpack(), c.text);
        EXPECT_LE(packed.Bytes(), std::max<size_t>(c.text.size() * 2, 15));
    }
}

// What a stranger's long text of words takes packed: a third of it or less,
// the deflater kept between texts.
TEST(PackedText, ALongTextOfWordsTakesAThirdOfItsBytes) {
    for (int i = 0; i < 3; ++i) {
        const std::u16string text = Words(1000 + i);
        const CPackedText packed(text);
        ASSERT_EQ(packed.GetForm(), CPackedText::Form::Deflated);
        EXPECT_LE(packed.Bytes(), text.size() * 2 / 3) << i;
        EXPECT_EQ(packed.Unpack(), text);
    }
}

}  // namespace
