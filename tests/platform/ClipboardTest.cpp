/*
 * Runs the clipboard calls against an in-memory backend, following text from a set call into the
 * fake and back out through a get.
 */
#include "platform/Clipboard.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class FakeClipboard : public IClipboardBackend {
public:
    bool SetText(const std::u16string& t) override {
        text = t;
        return true;
    }
    bool HasText() override { return !text.empty(); }
    std::u16string GetText() override { return text; }
    std::u16string text;
};

int window = 0;

}  // namespace

TEST(Clipboard, NoBackendOrNoWindowMeansNoClipboard) {
    SetClipboardBackend(nullptr);
    EXPECT_FALSE(OpenClipboard(&window));
    FakeClipboard fake;
    SetClipboardBackend(&fake);
    EXPECT_FALSE(OpenClipboard(nullptr));
    SetClipboardBackend(nullptr);
}

TEST(Clipboard, UnicodeWinsAndAnsiIsConvertedFromCodePage1251) {
    FakeClipboard fake;
    SetClipboardBackend(&fake);
    ASSERT_TRUE(OpenClipboard(&window));
    EXPECT_FALSE(OpenClipboard(&window)) << "already open";
    // Sizes are bytes with the terminator: 3 + 1 here, (2 + 1) * 2 for the UTF-16 text below.
    EXPECT_TRUE(SetClipboardData(CF_TEXT, "\xCF\xF0\xE8", 4));
    EXPECT_EQ(fake.text, u"При");
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, u"Ёж", 6));
    // This call succeeds, yet must not replace the Unicode text already set.
    EXPECT_TRUE(SetClipboardData(CF_TEXT, "x", 2));
    EXPECT_EQ(fake.text, u"Ёж");
    EXPECT_EQ(GetClipboardData(CF_TEXT), std::string("\xA8\xE6", 2) + '\0');
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(GetClipboardData(CF_TEXT), "") << "closed";
    // The fake is a local, so it is unregistered before it goes out of scope.
    SetClipboardBackend(nullptr);
}
