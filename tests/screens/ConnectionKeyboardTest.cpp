// The connection screen on a landscape screen, where its keyboard covers the
// lower half of the options: they scroll in the part above it, and the box
// being typed in, with the line that asks for the proxy password again after
// a new key, stays in sight over the keyboard.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "imcore/storage/CAppDatabase.h"
#include "platform/Files.h"
#include "platform/PrivateFiles.h"
#include "screens/COptGeneralConnectionDlg.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CShowWidgetButton.h"

namespace {

const ScreenSize kLandscape{"320x240", 1};

class ConnectionKeyboard : public MainWinTest {
protected:
    // A stored proxy password whose key is then spoiled, before the start.
    void StoreUnreadableProxyPassword() {
        SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
        settings.ProxyUser = u"proxyuser";
        settings.ProxyPassword = u"proxy-pw";
        CSettingStorage::GetInstance()->SaveSettings(settings);
        const std::string file = platform::ToNativePath(CAppDatabase::DefaultPath());
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        std::ofstream(platform::NativeFolderOf(file) + "/vqz.key", std::ios::trunc) << "key";
    }
    // Opens the screen over the main window started on the landscape screen.
    void Open() {
        // An account, so that the first start's account manager stays away.
        StoreAccount(u"me@example.ru", false, true);
        Start();
        m_screen = new COptGeneralConnectionDlg;
        Win().AddChild(m_screen);
        Tick(10);
        Paint();
        m_view = Find<CScrollableWidget>({}, m_screen);
        m_keyboard = Find<CKeyboardWidget>({}, m_screen);
        ASSERT_NE(m_view, nullptr);
        ASSERT_NE(m_keyboard, nullptr);
        ASSERT_TRUE(m_keyboard->IsVisible());
    }
    // The text boxes in the order they stand: server, port, login, password.
    std::vector<CRtfEdit*> Boxes() {
        std::vector<CRtfEdit*> boxes;
        Find<CRtfEdit>(
            [&](CRtfEdit& box) {
                boxes.push_back(&box);
                return false;
            },
            m_screen);
        return boxes;
    }
    CWidget* Note() {
        return Find<CLableWidget>(
            [](CLableWidget& label) {
                return label.GetText().ToStdString() == COptGeneralConnectionDlg::kRetypePassword;
            },
            m_screen);
    }
    // The keyboard's toggle pressed and released. On this screen "Отмена"
    // lies over the toggle (both stand where the portrait screen has them),
    // so a tap would reach that button instead: the press is given to the
    // toggle itself, which then holds the stylus for the release.
    void ToggleKeyboard() {
        CShowWidgetButton* toggle = Find<CShowWidgetButton>({}, m_screen);
        ASSERT_NE(toggle, nullptr);
        toggle->OnMouse(kMousePressFirst, 1, 1);
        Win().RunTurn();
        Win().DispatchMouse(kMouseUp, toggle->GetAbsX() + 1, toggle->GetAbsY() + 1);
        Turn(2);
        Paint();
    }
    // Whole in the part of the scroll view that is seen: below its top and
    // above its bottom and the keyboard's top.
    ::testing::AssertionResult InSight(const CWidget* widget) const {
        const int top = widget->GetAbsY();
        const int bottom = top + widget->GetHeight();
        int shownBottom = m_view->GetAbsY() + m_view->GetHeight();
        if (m_keyboard->IsVisible()) {
            shownBottom = std::min(shownBottom, m_keyboard->GetAbsY());
        }
        if (top >= m_view->GetAbsY() && bottom <= shownBottom) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "from " << top << " to " << bottom << ", seen from "
                                             << m_view->GetAbsY() << " to " << shownBottom;
    }

    COptGeneralConnectionDlg* m_screen = nullptr;
    CScrollableWidget* m_view = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
};

// After a new key the screen opens with the empty password box and the line
// under it in sight over the keyboard; hidden, the keyboard gives the whole
// screen back to the options, which start at their top again.
TEST_F(ConnectionKeyboard, AfterANewKeyTheLineUnderThePasswordIsSeenOverTheKeyboard) {
    OnScreen(kLandscape, [&] {
        StoreUnreadableProxyPassword();
        Open();
        CWidget* note = Note();
        ASSERT_NE(note, nullptr);
        ASSERT_EQ(Boxes().size(), 4u);
        EXPECT_TRUE(InSight(note));
        EXPECT_TRUE(InSight(Boxes()[3]));

        ToggleKeyboard();
        EXPECT_FALSE(m_keyboard->IsVisible());
        EXPECT_EQ(m_view->GetContentY(), 0);
        EXPECT_TRUE(InSight(note));
        EXPECT_TRUE(
            testsupport::MatchesGolden("screens", "connection_retype_320x240_hidden", View()));
    });
}

// Each box tapped while the keyboard is hidden keeps the focus and stays in
// sight, with the line under the password box, when the keyboard comes back.
TEST_F(ConnectionKeyboard, TheFocusedBoxStaysInSightWhenTheKeyboardComesBack) {
    OnScreen(kLandscape, [&] {
        StoreUnreadableProxyPassword();
        Open();
        CWidget* note = Note();
        ASSERT_NE(note, nullptr);
        const std::vector<CRtfEdit*> boxes = Boxes();
        ASSERT_EQ(boxes.size(), 4u);
        for (size_t i = 0; i < boxes.size(); ++i) {
            SCOPED_TRACE(i);
            ToggleKeyboard();
            ASSERT_FALSE(m_keyboard->IsVisible());
            TapOn(boxes[i]);
            ToggleKeyboard();
            ASSERT_TRUE(m_keyboard->IsVisible());
            EXPECT_TRUE(boxes[i]->IsFocused());
            EXPECT_TRUE(InSight(boxes[i]));
            if (boxes[i] == boxes.back()) {
                EXPECT_TRUE(InSight(note));
            }
        }
        // What is typed goes to the focused box.
        TapOn(boxes[2]);
        for (char16_t ch : std::u16string(u"ab")) {
            Win().DispatchKey(kKeyChar, ch);
            Turn();
        }
        EXPECT_EQ(boxes[2]->GetText().ToStdString(), u"proxyuserab");
    });
}

TEST_F(ConnectionKeyboard, ThePictureAfterANewKey) {
    OnScreen(kLandscape, [&] {
        StoreUnreadableProxyPassword();
        Open();
        EXPECT_TRUE(testsupport::MatchesGolden("screens", "connection_retype_320x240", View()));
    });
}

}  // namespace
