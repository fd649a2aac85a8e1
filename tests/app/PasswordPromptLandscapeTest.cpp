// The password prompt on a landscape screen, as it opens at the start after a
// new key has left the kept password unreadable: there the keyboard would
// cover the password field, so the field and "Показать пароль" under it
// scroll into the part above the keyboard, and what is typed is seen.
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

class LandscapePrompt : public MainWinTest, public ::testing::WithParamInterface<ScreenSize> {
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

// The field and the box under it open in sight over the keyboard; the keys
// type into the field, which shows the password once the box is ticked.
TEST_P(LandscapePrompt, TheTypedPasswordIsSeenOverTheKeyboard) {
    OnScreen(GetParam(), [&] {
        StartAfterANewKey();
        CRtfEdit* field = m_prompt->GetPasswordField();
        EXPECT_TRUE(field->IsFocused());
        EXPECT_TRUE(InSight(field));
        EXPECT_TRUE(InSight(m_show));

        const std::vector<uint32_t> empty = FieldPixels();
        for (char16_t ch : std::u16string(u"pwd")) {
            TapKey(ch);
        }
        EXPECT_EQ(field->GetText().ToStdString(), u"pwd");
        Paint();
        const std::vector<uint32_t> masked = FieldPixels();
        EXPECT_NE(masked, empty) << "the stars are not seen";

        TapOn(m_show);
        EXPECT_TRUE(m_show->IsChecked());
        EXPECT_EQ(field->GetPasswordChar(), 0);
        EXPECT_TRUE(field->IsFocused());
        Paint();
        EXPECT_NE(FieldPixels(), masked) << "the password is not seen";

        TapOn(PictureButton(m_prompt, 7));  // connect
        EXPECT_EQ(Session()->connectedWith, std::vector<std::u16string>{u"pwd"});
    });
}

// Hidden, the keyboard gives the prompt back its whole height, which shows it
// from its title; shown again, it has the field in sight over it once more.
TEST_P(LandscapePrompt, TheFieldStaysInSightWhenTheKeyboardComesBack) {
    OnScreen(GetParam(), [&] {
        StartAfterANewKey();
        ToggleKeyboard();
        ASSERT_FALSE(m_keyboard->IsVisible());
        const CLableWidget* title = Find<CLableWidget>(
            [](CLableWidget& label) { return label.GetText().ToStdString() == u"Подключение"; },
            m_prompt);
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(InSight(title));
        EXPECT_TRUE(InSight(m_prompt->GetPasswordField()));
        EXPECT_TRUE(InSight(m_show));

        ToggleKeyboard();
        ASSERT_TRUE(m_keyboard->IsVisible());
        EXPECT_TRUE(InSight(m_prompt->GetPasswordField()));
        EXPECT_TRUE(InSight(m_show));
        TapKey(u'q');
        EXPECT_EQ(m_prompt->GetPasswordField()->GetText().ToStdString(), u"q");
    });
}

TEST_P(LandscapePrompt, ThePicture) {
    if (GetParam().scale != 1) {
        GTEST_SKIP() << "the picture is kept for the small screen";
    }
    OnScreen(GetParam(), [&] {
        StartAfterANewKey();
        for (char16_t ch : std::u16string(u"secret")) {
            TapKey(ch);
        }
        TapOn(m_show);
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture("password_prompt_320x240"));
    });
}

INSTANTIATE_TEST_SUITE_P(Screens, LandscapePrompt, ::testing::ValuesIn(kLandscapes),
                         [](const ::testing::TestParamInfo<ScreenSize>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
