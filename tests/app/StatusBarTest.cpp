// The status bar at the top of the contacts page: its buttons per account,
// the pictures of their states, the toggles, and its rebuilds.
#include <string>
#include <vector>

#include "app/CAskDlg.h"
#include "app/CStatusBar.h"
#include "app/MainMenus.h"
#include "app/StatusImages.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "tests/support/FullDisk.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CWidgetRef.h"

namespace {

// The helpers look the bar and its buttons up anew on each call, because a rebuild deletes the
// buttons. A raw button pointer must not be used past a rebuild; a test that needs to see a button
// go holds it in a CWidgetRef.
class StatusBar : public MainWinTest {
protected:
    CStatusBar* Bar() { return Win().GetStatusBar(); }
    std::vector<CButton*> Buttons() { return Bar()->GetButtonBar()->m_buttons; }
    // Picks the account buttons out by their dynamic type and keeps the bar's order, so index i
    // here is the button of the i-th account shown. The manager button, the filler and the toggles
    // fall through the cast.
    std::vector<CStatusButton*> StatusButtons() {
        std::vector<CStatusButton*> found;
        for (CButton* button : Buttons()) {
            if (auto* status = dynamic_cast<CStatusButton*>(button)) {
                found.push_back(status);
            }
        }
        return found;
    }
    // Without accounts the first-run manager covers the screen.
    void CloseFirstRunManager() {
        // With accounts stored there may be no manager to close, so a null result is fine and the
        // paint still runs.
        if (CWidget* manager = Win().GetAccountManager()) {
            manager->Close();
        }
        Paint();
    }
    // Tests compare the returned pointers, so a match means the button holds the very same loaded
    // bitmap, not one that merely looks alike.
    static CBmp* Image(int id) { return CResourceStrorage::GetInstance(nullptr)->GetImage(id); }
    LoginRecord Account(const std::u16string& login) {
        LoginRecord record;
        record.protocol = kProtocolOvtp;
        record.login = login;
        record.password = u"pw";
        record.fSavePassword = true;
        return record;
    }
};

TEST_F(StatusBar, WithoutAccountsItHoldsTheManagerButtonAFillerAndTheToggles) {
    Start();
    ASSERT_NE(Bar(), nullptr);
    const std::vector<CButton*> buttons = Buttons();
    // Manager button, filler and three toggles. The indexes used below (0, 1 and 2 to 4) hold only
    // while no account button stands between the manager and the filler.
    ASSERT_EQ(buttons.size(), 5u);
    EXPECT_EQ(buttons[0]->m_currentImage, Image(CStatusBar::kAccountManagerImage));
    EXPECT_EQ(buttons[0]->GetWidth(), 27);
    // The filler takes whatever the other buttons leave and so pushes the toggles to the right
    // end. On a bar 235 pixels wide it gets 235 - 112 = 123.
    EXPECT_EQ(buttons[1]->GetWidth(), Bar()->GetWidth() - 112);
    EXPECT_EQ(buttons[1]->m_currentImage, nullptr);
    // A spacer only: it has no picture and a tap on it starts nothing.
    EXPECT_TRUE(buttons[1]->m_actions.empty());
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // In the order of the toggles on the bar, and in step with the picture ids below; the three
    // lists must be changed together.
    const bool states[] = {settings.fSoundOn, settings.fShowAvatar, settings.fShowOnlineOnly};
    const int images[] = {94, 89, 91};
    for (int i = 0; i < 3; ++i) {
        auto* toggle = dynamic_cast<CCheckBoxWidget*>(buttons[2 + i]);
        ASSERT_NE(toggle, nullptr);
        EXPECT_EQ(toggle->IsChecked(), states[i]);
        EXPECT_EQ(toggle->m_normalImage, Image(images[i]));
        // The pressed picture follows the normal one in the resource ids: 94 and 95 for sound, 89
        // and 90 for avatars, 91 and 92 for contacts online.
        EXPECT_EQ(toggle->m_pressedImage, Image(images[i] + 1));
    }
    for (CButton* button : buttons) {
        EXPECT_EQ(button->GetBackgroundColor(), CStatusBar::kButtonColour);
        EXPECT_EQ(button->GetHeight(), Bar()->GetHeight());
    }

    // The manager's button lays the manager over the main window.
    CloseFirstRunManager();
    // Nothing may cover the window before the tap, or the check after it would pass without the
    // button doing anything.
    ASSERT_EQ(Find<CScreenStandIn>(), nullptr);
    TapOn(buttons[0]);
    EXPECT_NE(Find<CScreenStandIn>(), nullptr);
}

TEST_F(StatusBar, OnlyTheFirstAccountsThatFitGetButtons) {
    std::vector<std::u16string> logins;
    // Five accounts, one more than the bar has room for. The digit added to each login keeps the
    // logins distinct and in a known order.
    for (int i = 0; i < 5; ++i) {
        logins.push_back(u"user" + std::u16string(1, u'0' + i) + u"@example.ru");
        StoreAccount(logins.back(), false, true);
    }
    Start();
    Deliver();
    const std::vector<CStatusButton*> shown = StatusButtons();
    // A 235 pixel bar leaves room for four.
    ASSERT_EQ(Bar()->GetWidth(), 235);
    // An assertion, since the loop below indexes the logins by the position of the button.
    ASSERT_EQ(shown.size(), 4u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i]->GetSession()->GetLogin(), logins[i]);
    }
    // Each account's button takes the gap after it.
    EXPECT_EQ(Buttons()[5]->GetWidth(), 235 - 112 - 4 * (27 + 1));
}

// With as many accounts as fit, every button still lies inside the bar and
// the last toggle ends on the bar's last column, whole, at either size.
class StatusBarPictures : public StatusBar, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(StatusBarPictures, EveryButtonLiesInsideTheBarWithFourAccounts) {
    // The body is a lambda, so a failed ASSERT inside it leaves the lambda and not the test
    // function around it. Nothing that depends on those checks should be placed after this call.
    OnScreen(GetParam(), [&] {
        for (int i = 0; i < 4; ++i) {
            StoreAccount(u"user" + std::u16string(1, u'0' + i) + u"@example.ru", false, true);
        }
        Start();
        Deliver();
        Paint();
        ASSERT_EQ(StatusButtons().size(), 4u);
        // One past the bar's last column, in window coordinates, so a button that ends exactly
        // here still lies inside.
        const int end = Bar()->GetAbsX() + Bar()->GetWidth();
        for (CButton* button : Buttons()) {
            EXPECT_LE(button->GetAbsX() + button->GetWidth(), end);
            // Painted whole: no column of it was clipped away.
            const ViewPortRect& painted = button->GetPaintedRect();
            // Needs the Paint above: the painted rectangle describes what was drawn last. A button
            // cut by the bar's edge would have a narrower rectangle than its own width.
            EXPECT_EQ(painted.right - painted.left, button->GetWidth());
        }
        EXPECT_EQ(Buttons().back()->GetAbsX() + Buttons().back()->GetWidth(), end);
        // The strip of the window the bar stands in.
        testsupport::SurfaceView strip = View();
        // Moves the start of the view down to the bar's first row. Rows are stride apart, which
        // need not equal the visible width. The one extra row of height below takes in the line
        // right under the bar.
        strip.pixels += static_cast<size_t>(strip.stride) * Bar()->GetAbsY();
        strip.height = Bar()->GetHeight() + 1;
        EXPECT_TRUE(testsupport::MatchesGolden(
            "app", std::string("status_bar_four_accounts_") + GetParam().name, strip));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, StatusBarPictures, kBothScreenSizes, ScreenSizeName);

TEST_F(StatusBar, AButtonShowsItsSessionsConnectionStage) {
    StoreAccount(u"me@example.ru", false, true);
    Start();
    Deliver();
    ASSERT_EQ(StatusButtons().size(), 1u);
    // This pointer is kept through all the cases, so the test also relies on a change of stage
    // updating the button in place and not rebuilding the bar.
    CStatusButton* button = StatusButtons()[0];
    FakeAppSession* session = Session();
    struct Case {
        int stage;
        int status;  // of the session's list
        int shown;
    };
    // The status of the session's list shows only once the contact list is received. Stages from
    // failed to logged in show as connecting, whatever the list says; idle and an unknown stage
    // such as 7 show as offline.
    const Case cases[] = {
        {ImStageIdle, ImStatusOnline, ImStatusOffline},
        {ImStageFailed, ImStatusOnline, ImStatusConnecting},
        {ImStageConnecting, ImStatusOnline, ImStatusConnecting},
        {ImStageConnected, ImStatusAway, ImStatusConnecting},
        // Logged in, the list still on its way.
        {ImStageLoggedIn, ImStatusAway, ImStatusConnecting},
        {ImStageListReceived, ImStatusAway, ImStatusAway},
        {ImStageListReceived, ImStatusInvisible, ImStatusInvisible},
        {ImStageListReceived, ImStatusOnline, ImStatusOnline},
        {7, ImStatusOnline, ImStatusOffline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        session->SetStatus(StatusList{StatusEntry(c.status)});
        session->connectionStage = c.stage;
        // Setting the fields tells the button nothing. The signal does, and Deliver lets it reach
        // the button before the checks.
        session->SignalEvent(ImEventConnectionStateChanged);
        Deliver();
        EXPECT_EQ(button->GetShownStatus(), c.shown);
        EXPECT_EQ(button->m_currentImage, Image(GetStatusImageId(0, c.shown)));
    }
}

TEST_F(StatusBar, AnAccountButtonOpensItsStatusList) {
    StoreAccount(u"me@example.ru", false, true);
    Start();
    Deliver();
    TapOn(StatusButtons()[0]);
    auto* list = Find<CPopupMenu>();
    ASSERT_NE(list, nullptr);
    // The list belongs to the window and not to the bar or the button that opened it.
    EXPECT_EQ(list->GetParent(), &Win());
    std::vector<std::u16string> items;
    for (CButton* item : list->m_buttons) {
        items.push_back(Text(item->GetText()));
    }
    EXPECT_EQ(items, (std::vector<std::u16string>{u"me@example.ru", u"В сети", u"Отсутствую",
                                                  u"Невидим", u"Отключен", u"Назад"}));
    // The first item is the login as a heading: no action and no picture. The statuses start at
    // index 1, so index 2 is the away status tapped below.
    EXPECT_TRUE(list->m_buttons[0]->m_actions.empty());
    EXPECT_EQ(list->m_buttons[0]->m_currentImage, nullptr);
    EXPECT_EQ(list->m_buttons[2]->m_currentImage, Image(99));
    // Checked before the choice is made, so the connecting state seen at the end must come from
    // the tap on the list.
    EXPECT_EQ(StatusButtons()[0]->GetShownStatus(), ImStatusOffline);
    Session()->stageOnConnect = ImStageConnecting;
    // No Deliver follows this tap, so the checks below hold as soon as it returns: the list is
    // closed, the session was told to connect once, and the chosen status stands first in its
    // list.
    TapOn(list->m_buttons[2]);
    EXPECT_EQ(Find<CPopupMenu>(), nullptr);
    EXPECT_EQ(Session()->connects, 1);
    EXPECT_EQ(Session()->GetStatus().front().id, ImStatusAway);
    // Connecting from the tap on, before the session has said anything.
    EXPECT_EQ(StatusButtons()[0]->GetShownStatus(), ImStatusConnecting);
}

TEST_F(StatusBar, ARebuildDeletesTheOldButtonsAndAccountsComeAndGo) {
    StoreAccount(u"first@example.ru", false, true);
    Start();
    Deliver();
    ASSERT_EQ(StatusButtons().size(), 1u);
    // These references turn null when their widget is deleted. An account button and a toggle are
    // both held, to show that a rebuild replaces the buttons that did not change as well.
    CWidgetRef<CStatusButton> old(StatusButtons()[0]);
    CWidgetRef<CButton> oldToggle(Buttons().back());

    LoginRecord added = Account(u"second@example.ru");
    CAccounts::GetInstance()->AddAccount(added, 0);
    Deliver();
    EXPECT_EQ(old.Get(), nullptr);
    EXPECT_EQ(oldToggle.Get(), nullptr);
    std::vector<CStatusButton*> shown = StatusButtons();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]->GetSession()->GetLogin(), u"second@example.ru");
    // The old buttons must leave the widget tree and not just the bar's own list; a leftover child
    // would make the two counts differ.
    EXPECT_EQ(Bar()->GetButtonBar()->GetChildren().size(), Buttons().size());

    // The first session's events reach only the button that shows it now.
    FakeAppSession* first = Session(0);
    first->SetStatus(StatusList{StatusEntry(ImStatusAway)});
    first->connectionStage = ImStageListReceived;
    first->SignalEvent(ImEventConnectionStateChanged);
    Deliver();
    EXPECT_EQ(StatusButtons()[0]->GetShownStatus(), ImStatusAway);

    // The session gives its account id before the account goes; the test does not touch the
    // session afterwards.
    CAccounts::GetInstance()->RemoveAccount(first->GetAccountId());
    Deliver();
    shown = StatusButtons();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->GetSession()->GetLogin(), u"second@example.ru");
}

TEST_F(StatusBar, TheTogglesRewriteTheirSettingsAndTheBarFollows) {
    Start();
    Deliver();
    CloseFirstRunManager();
    struct Case {
        // Index 0 is the manager button and 1 the filler. Each account shown would shift the
        // toggles by one.
        size_t index;  // among the buttons of a bar without accounts
        bool SettingsRecord::*field;
    };
    const Case cases[] = {
        {2, &SettingsRecord::fSoundOn},
        {3, &SettingsRecord::fShowAvatar},
        {4, &SettingsRecord::fShowOnlineOnly},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The old value is read and its opposite expected, so the test does not depend on what the
        // settings start with.
        const bool before = CSettingStorage::GetInstance()->GetSettings().*c.field;
        CWidgetRef<CButton> toggle(Buttons()[c.index]);
        Paint();
        TapOn(toggle.Get());
        Deliver();
        EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().*c.field, !before);
        // Made anew, in the new state.
        EXPECT_EQ(toggle.Get(), nullptr);
        // Looked up again by position, as the button that was tapped no longer exists.
        auto* now = dynamic_cast<CCheckBoxWidget*>(Buttons()[c.index]);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->IsChecked(), !before);
    }
}

// On a full disk a toggle's setting is not stored: the toggle goes back,
// nothing changes and a box over the window says so; once there is room the
// same tap is stored.
class StatusBarOnAFullDisk : public StatusBar {
protected:
    void SetUp() override {
        // Made before the base fixture sets anything up and dropped after it has taken everything
        // down, so it is in place for as long as the base fixture's files are in use.
        m_disk = std::make_unique<testsupport::FullDisk>();
        StatusBar::SetUp();
    }
    void TearDown() override {
        StatusBar::TearDown();
        m_disk.reset();
    }
    std::unique_ptr<testsupport::FullDisk> m_disk;
};

TEST_F(StatusBarOnAFullDisk, AToggleNotStoredGoesBackAndSaysSo) {
    Start();
    Deliver();
    CloseFirstRunManager();
    const size_t online = 4;
    // The whole record is kept, so the later comparison also catches a change to a setting other
    // than the one tapped.
    const SettingsRecord before = CSettingStorage::GetInstance()->GetSettings();
    auto* toggle = dynamic_cast<CCheckBoxWidget*>(Buttons()[online]);
    ASSERT_NE(toggle, nullptr);
    // Filled only now, so that start-up and closing the manager run with room on the disk and just
    // the toggle's own write fails.
    m_disk->SetFull(true);
    Paint();
    TapOn(toggle);
    Deliver();
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings(), before);
    // Must hold before the next line reads through the old pointer: after a rebuild that button
    // would be deleted.
    ASSERT_EQ(Buttons()[online], toggle);  // no rebuild: nothing changed
    EXPECT_EQ(toggle->IsChecked(), before.fShowOnlineOnly);
    ASSERT_EQ(Count<CAskDlg>(), 1);
    CAskDlg* box = Find<CAskDlg>();
    EXPECT_EQ(box->GetParent(), &Win());
    EXPECT_EQ(Text(box->m_title), u"Контакты");
    EXPECT_EQ(Text(box->m_question), u"Не удалось сохранить\nнастройки");
    EXPECT_EQ(Text(box->m_note), u"Проверьте место на диске.");
    // The box has to go before the bar can be tapped again. Its pointer is not used after this.
    TapOn(Button(u"Да", box));
    EXPECT_EQ(Find<CAskDlg>(), nullptr);

    m_disk->SetFull(false);
    Paint();
    TapOn(Buttons()[online]);
    Deliver();
    // Compared with the value from before the failed tap: the two taps together flip the setting
    // once, so the failed one left nothing behind.
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().fShowOnlineOnly,
              !before.fShowOnlineOnly);
    EXPECT_EQ(dynamic_cast<CCheckBoxWidget*>(Buttons()[online])->IsChecked(),
              !before.fShowOnlineOnly);
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
}

}  // namespace
