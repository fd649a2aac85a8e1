// The password prompt on a landscape screen, as it opens at the start after a
// new key has left the kept password unreadable: there the keyboard would
// cover the password field, so the field scrolls into the part above the
// keyboard, no further than it needs, and what is typed is seen. What is
// above the field stays in sight as far as it fits beside it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CAskPassConnectDlg.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CKey.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CShowWidgetButton.h"

namespace {

const ScreenSize kLandscapes[] = {{"320x240", 1}, {"640x480", 2}};

class LandscapePromptTest : public MainWinTest {
protected:
    // An account that signs in at the start and keeps its password, sealed
    // with a key that another installation replaced.
    void StartAfterANewKey() {
        StoreAccount(u"someone.long.name@example.ru", true, true);
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        std::filesystem::remove(m_home->Path() / "data" / "vqz.key");
        Start();
        Tick(5);
        Paint();
        m_prompt = Find<CAskPassConnectDlg>();
        ASSERT_NE(m_prompt, nullptr);
        m_keyboard = Find<CKeyboardWidget>({}, m_prompt);
        m_show = Find<CCheckBoxWidget>({}, m_prompt);
        ASSERT_NE(m_keyboard, nullptr);
        ASSERT_NE(m_show, nullptr);
        ASSERT_TRUE(m_keyboard->IsVisible());
        ASSERT_EQ(Session()->connects, 0);
    }
    // Whole on the prompt above its buttons and the keyboard.
    ::testing::AssertionResult InSight(const CWidget* widget) const {
        if (widget == nullptr) {
            return ::testing::AssertionFailure() << "not on the prompt";
        }
        const int top = widget->GetAbsY();
        const int bottom = top + widget->GetHeight();
        const int shownTop = m_prompt->GetAbsY();
        int shownBottom =
            shownTop + m_prompt->GetHeight() - CAskPassConnectDlg::kButtonSize * GetScale();
        if (m_keyboard->IsVisible()) {
            shownBottom = std::min(shownBottom, m_keyboard->GetAbsY());
        }
        if (top >= shownTop && bottom <= shownBottom) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "from " << top << " to " << bottom << ", seen from "
                                             << shownTop << " to " << shownBottom;
    }
    // The label whose text starts so.
    CLableWidget* Label(const std::u16string& start) {
        return Find<CLableWidget>(
            [&](CLableWidget& label) { return label.GetText().ToStdString().starts_with(start); },
            m_prompt);
    }
    // The pixels of the screen's rows from top, as many as given, that differ
    // from the first one's background: the text drawn there.
    int Ink(int top, int rows) const {
        const uint32_t background = Pixel(0, top);
        int ink = 0;
        for (int y = std::max(top, 0); y < top + rows; ++y) {
            for (int x = 0; x < m_prompt->GetWidth(); ++x) {
                ink += Pixel(x, y) != background ? 1 : 0;
            }
        }
        return ink;
    }
    // "Введите пароль для" in sight and drawn, with the login under it.
    void ExpectThePromptsFirstLineSeen() {
        const CLableWidget* prompt = Label(u"Введите пароль для");
        ASSERT_NE(prompt, nullptr);
        EXPECT_TRUE(InSight(prompt));
        EXPECT_GT(Ink(prompt->GetAbsY(), prompt->GetTextHeight() / 2), 0);
    }
    void TapKey(char16_t ch) {
        CKey* key = Find<CKey>([&](CKey& k) { return k.CurrentChar() == ch; }, m_keyboard);
        ASSERT_NE(key, nullptr);
        TapOn(key);
    }
    void ToggleKeyboard() {
        TapOn(Find<CShowWidgetButton>({}, m_prompt));
        Paint();
    }
    // The picture inside the password field, row by row.
    std::vector<uint32_t> FieldPixels() {
        const CWidget* field = m_prompt->GetPasswordField();
        std::vector<uint32_t> pixels;
        for (int y = field->GetAbsY(); y < field->GetAbsY() + field->GetHeight(); ++y) {
            for (int x = field->GetAbsX(); x < field->GetAbsX() + field->GetWidth(); ++x) {
                pixels.push_back(Pixel(x, y));
            }
        }
        return pixels;
    }

    CAskPassConnectDlg* m_prompt = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
    CCheckBoxWidget* m_show = nullptr;
};

class LandscapePrompt : public LandscapePromptTest,
                        public ::testing::WithParamInterface<ScreenSize> {};

// The field comes up just far enough to end at the keyboard's top, so that
// the words over it, "Введите пароль для" and the login, stay in sight.
TEST_P(LandscapePrompt, TheFieldOpensAboveTheKeyboardUnderItsPrompt) {
    OnScreen(GetParam(), [&] {
        StartAfterANewKey();
        CRtfEdit* field = m_prompt->GetPasswordField();
        EXPECT_TRUE(field->IsFocused());
        EXPECT_TRUE(InSight(field));
        EXPECT_EQ(field->GetAbsY() + field->GetHeight(), m_keyboard->GetAbsY());
        ExpectThePromptsFirstLineSeen();
    });
}

// Where the title fits beside the field over the keyboard, it is in sight.
TEST_F(LandscapePromptTest, TheTitleStaysInSightWhereItFitsOverTheKeyboard) {
    OnScreen({"320x270", 1}, [&] {
        StartAfterANewKey();
        EXPECT_TRUE(InSight(m_prompt->GetPasswordField()));
        const CLableWidget* title = Label(u"Подключение");
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(InSight(title));
        EXPECT_GT(Ink(title->GetAbsY(), title->GetHeight()), 0);
        ExpectThePromptsFirstLineSeen();
    });
}

// The keys type into the field, whose stars are seen over the keyboard;
// "Показать пароль", under the keyboard there, is in sight once the keyboard
// is hidden, and ticked it shows the password.
TEST_P(LandscapePrompt, TheTypedPasswordIsSeenOverTheKeyboard) {
    OnScreen(GetParam(), [&] {
        StartAfterANewKey();
        CRtfEdit* field = m_prompt->GetPasswordField();
        EXPECT_TRUE(InSight(field));

        const std::vector<uint32_t> empty = FieldPixels();
        for (char16_t ch : std::u16string(u"pwd")) {
            TapKey(ch);
        }
        EXPECT_EQ(field->GetText().ToStdString(), u"pwd");
        Paint();
        const std::vector<uint32_t> masked = FieldPixels();
        EXPECT_NE(masked, empty) << "the stars are not seen";

        ToggleKeyboard();
        ASSERT_FALSE(m_keyboard->IsVisible());
        EXPECT_TRUE(InSight(m_show));
        const std::vector<uint32_t> maskedThere = FieldPixels();
        TapOn(m_show);
        EXPECT_TRUE(m_show->IsChecked());
        EXPECT_EQ(field->GetPasswordChar(), 0);
        EXPECT_TRUE(field->IsFocused());
        Paint();
        EXPECT_NE(FieldPixels(), maskedThere) << "the password is not seen";

        TapOn(PictureButton(m_prompt, 7));  // connect
        EXPECT_EQ(Session()->connectedWith, std::vector<std::u16string>{u"pwd"});
    });
}

// Hidden, the keyboard gives the prompt back its whole height, which shows it
// from its title; shown again, it has the field in sight over it once more,
// no further up than at the start.
TEST_P(LandscapePrompt, TheFieldStaysInSightWhenTheKeyboardComesBack) {
    OnScreen(GetParam(), [&] {
        StartAfterANewKey();
        ToggleKeyboard();
        ASSERT_FALSE(m_keyboard->IsVisible());
        const CLableWidget* title = Label(u"Подключение");
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(InSight(title));
        EXPECT_TRUE(InSight(m_prompt->GetPasswordField()));
        EXPECT_TRUE(InSight(m_show));

        ToggleKeyboard();
        ASSERT_TRUE(m_keyboard->IsVisible());
        CRtfEdit* field = m_prompt->GetPasswordField();
        EXPECT_TRUE(InSight(field));
        EXPECT_EQ(field->GetAbsY() + field->GetHeight(), m_keyboard->GetAbsY());
        ExpectThePromptsFirstLineSeen();
        TapKey(u'q');
        EXPECT_EQ(field->GetText().ToStdString(), u"q");
    });
}

// Typed, shown with "Показать пароль" while the keyboard was hidden, and the
// keyboard back: the prompt's words over the field and the password in clear.
TEST_P(LandscapePrompt, ThePicture) {
    if (GetParam().scale != 1) {
        GTEST_SKIP() << "the picture is kept for the small screen";
    }
    OnScreen(GetParam(), [&] {
        StartAfterANewKey();
        for (char16_t ch : std::u16string(u"secret")) {
            TapKey(ch);
        }
        ToggleKeyboard();
        TapOn(m_show);
        ToggleKeyboard();
        ASSERT_TRUE(m_keyboard->IsVisible());
        Paint();
        ExpectThePromptsFirstLineSeen();
        EXPECT_TRUE(MatchesGoldenPicture("password_prompt_320x240"));
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, LandscapePrompt, ::testing::ValuesIn(kLandscapes),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
