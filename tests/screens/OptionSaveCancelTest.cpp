// Save and Cancel: a Cancel writes nothing; a Save writes only the screen's
// own fields into the settings as they are stored at that moment.
#include <vector>

#include "tests/screens/OptionScreens.h"
#include "screens/OptionActions.h"
#include "ui/CRtfEdit.h"

namespace {

using OptionSaveCancelTest = OptionScreenTest;

// Stored values unlike the defaults in every field.
SettingsRecord Unusual() {
    // The tests rely on particular values here: fSaveHistory is false, so one tap turns it on.
    // Fields not set keep their defaults, such as fSoundOn, which is true and goes off with one
    // tap.
    SettingsRecord r;
    r.fSaveHistory = false;
    r.ScreenKeyboard = 1;
    r.ColorScheme = 0xFF808080;
    r.AnimationK = 2;
    r.fCollapseGroup = true;
    r.fShowAvatar = false;
    r.AvatarSize = 1;
    r.fUseVibro = false;
    r.SoundVolumeNewMessage = 1;
    r.fPopupChat = false;
    r.ProxyType = 3;
    r.ProxyAddress = u"proxy.local";
    r.ProxyPort = 3128;
    r.ProxyUser = u"user";
    r.ProxyPassword = u"pw";
    r.fShowOnlineOnly = true;
    return r;
}

// Ticks every check box, turns every choice row and types into every box.
void ChangeEverything(testsupport::HeadlessRoot& ui, CWidget* screen) {
    // The controls are collected first and tapped afterwards, so no tap can change the widget tree
    // while Find is still walking it.
    std::vector<CWidget*> targets;
    ui.Find<CWidget>(
        [&](CWidget& w) {
            if (dynamic_cast<CCheckBoxWidget*>(&w) != nullptr) {
                targets.push_back(&w);
            } else if (auto* row = dynamic_cast<CTabSelectBox*>(&w)) {
                // A choice row is represented by its forward button; a tap on it turns the row one
                // page on.
                targets.push_back(row->m_forwardButton);
            }
            return false;
        },
        screen);
    // Without this, a screen on which nothing was found would pass the Cancel test with nothing
    // changed. A failure leaves only this helper; the calling test goes on.
    ASSERT_FALSE(targets.empty());
    for (CWidget* target : targets) {
        ui.Tap(target->GetAbsX() + target->GetWidth() / 2,
               target->GetAbsY() + target->GetHeight() / 2);
        ui.Tick(10);
    }
    ui.Find<CRtfEdit>(
        [&](CRtfEdit& box) {
            box.SetFocus();
            // Holds a digit and a letter, so the port box also gets something that changes its
            // number. On screens without text boxes this step does nothing.
            ui.Type(u"7x");
            return false;
        },
        screen);
}

TEST_F(OptionSaveCancelTest, CancelAfterChangingEverythingWritesNothing) {
    const OptScreen screens[] = {OptScreen::General, OptScreen::Connection, OptScreen::Interface,
                                 OptScreen::CntList, OptScreen::Groups,     OptScreen::Notify,
                                 OptScreen::Volume,  OptScreen::Popup};
    for (OptScreen which : screens) {
        SCOPED_TRACE(static_cast<int>(which));
        // Stored anew for each screen, so one case cannot pass or fail because of the one before
        // it.
        Store(Unusual());
        CWidget* screen = OpenScreen(which);
        ChangeEverything(ui, screen);
        Cancel(screen);
        EXPECT_EQ(StoredInFile(), Unusual());
        // The window records each scheme key chosen by a Save, so an empty list means that the
        // Cancel recoloured nothing.
        EXPECT_TRUE(m_window->m_selected.empty());
        m_window->CloseScreens();
    }
}

TEST_F(OptionSaveCancelTest, SaveKeepsWhatAnotherScreenSavedMeanwhile) {
    Store(Unusual());
    auto* general = Open<COptGeneralDlg>();
    // This tick stays unsaved while the store changes underneath, so the general screen now holds
    // an older view of the settings than the file.
    TapCentre(Check(u"Сохранять историю переписки", general));

    // Meanwhile the notifications screen is opened, changed and saved.
    auto* notify = Open<COptNotifyDlg>();
    TapCentre(Check(u"Звуки", notify));
    Save(notify);
    // And the stored proxy port changes behind both of them.
    SettingsRecord behind = Stored();
    // The general screen was opened when the port was 3128. Writing back its whole record would
    // bring that value back and switch the sounds on again.
    behind.ProxyPort = 9050;
    Store(behind);

    Save(general);
    // All three changes must survive together: one from each screen and one made directly in the
    // store.
    SettingsRecord expected = Unusual();
    expected.fSoundOn = false;
    expected.ProxyPort = 9050;
    expected.fSaveHistory = true;
    EXPECT_EQ(StoredInFile(), expected);
}

TEST_F(OptionSaveCancelTest, SavedSubScreenSurvivesTheCancelOfItsScreen) {
    struct Case {
        OptScreen screen;
        const char16_t* link;
        const char16_t* parentCheck;
        const char16_t* subCheck;  // null: the sub-screen's first choice row is turned
    };
    // Each case pairs a link with a check box on the parent screen and, where there is one, a
    // check box on the screen the link opens.
    const Case cases[] = {
        {OptScreen::General, u"Подключение...", u"Загружать аватары", u"Нужна авторизация"},
        {OptScreen::CntList, u"Группы...", u"Показывать аватар", u"Объединять группы"},
        {OptScreen::Notify, u"Всплывающие окна...", u"Вибро", u"Микроблоги"},
        {OptScreen::Notify, u"Громкость...", u"Звуки", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.screen));
        const SettingsRecord before = Unusual();
        Store(before);
        CWidget* screen = OpenScreen(c.screen);
        CCheckBoxWidget* parentBox = Check(c.parentCheck, screen);
        TapCentre(parentBox);
        // Remembered so that it can be compared after the sub-screen closes; the tick lives only
        // in the control until a Save.
        const bool ticked = parentBox->IsChecked();
        Press(c.link, screen);

        // The sub-screen is the last one laid over the screen.
        CWidget* sub = c.screen == OptScreen::Notify ? screen->GetChildren().back()
                                                     : m_window->GetChildren().back();
        // The notification links lay their screen inside the notification screen, the others
        // beside it on the window. On the window, a link that opened nothing would leave the
        // parent itself as the last child, which this catches.
        ASSERT_NE(sub, screen);
        if (c.subCheck != nullptr) {
            TapCentre(Check(c.subCheck, sub));
        } else {
            TapForward(ui.Find<CTabSelectBox>({}, sub));
        }
        Save(sub);
        const SettingsRecord afterSub = Stored();
        // Makes sure the sub-screen really stored something; otherwise the comparison after the
        // Cancel would prove nothing.
        EXPECT_NE(afterSub, before);

        // The screen below kept its unsaved tick; its Cancel writes nothing.
        ASSERT_EQ(m_window->GetChildren().size(), 1u);
        EXPECT_EQ(parentBox->IsChecked(), ticked);
        Cancel(screen);
        // Compared with the record after the sub-screen's Save, not the first one: the parent's
        // Cancel must neither undo that Save nor add its own tick.
        EXPECT_EQ(StoredInFile(), afterSub);
        m_window->CloseScreens();
    }
}

TEST_F(OptionSaveCancelTest, LinkOpensAFreshSubScreenFromTheStoredValues) {
    Store(Unusual());
    auto* general = Open<COptGeneralDlg>();
    Press(u"Подключение...", general);
    CWidget* first = m_window->GetChildren().back();
    CRtfEdit* server = ui.Find<CRtfEdit>({}, first);
    server->SetFocus();
    ui.Type(u"typed");
    Cancel(first);

    Press(u"Подключение...", general);
    CWidget* second = m_window->GetChildren().back();
    ASSERT_NE(second, general);
    // Neither the cancelled text nor the old box may come back: the second screen has to read the
    // address from the store again.
    EXPECT_EQ(ui.Find<CRtfEdit>({}, second)->GetText().ToStdString(), u"proxy.local");
}

TEST_F(OptionSaveCancelTest, SaveRecoloursTheInterfaceAtOnce) {
    auto* screen = Open<COptInterfaceDlg>();
    ui.Paint();
    // The header band, beside the title.
    const uint32_t blueHeader = ui.Pixel(3, 3);
    // The scheme's colour carries a top byte that the pixel read from the screen does not, so it
    // is masked off before comparing.
    EXPECT_EQ(blueHeader, BlueColorScheme().colors[1] & 0xFFFFFF);
    TapForward(Row(u"Цветовая схема", screen));
    // The save runs inside the tap; the screen is still there, recoloured.
    CButton* save = BottomButton(screen, true);
    // Tapped directly, so that the recoloured screen can be examined before the ticks below let it
    // close.
    ui.Tap(save->GetAbsX() + 5, save->GetAbsY() + 5);
    ASSERT_EQ(m_window->m_selected, std::vector<uint32_t>{0xFF808080});
    EXPECT_EQ(ui.Root().GetColorScheme(), &BlackColorScheme());
    EXPECT_EQ(screen->GetBackgroundColor(), BlackColorScheme().colors[5]);
    ui.Paint();
    EXPECT_EQ(ui.Pixel(3, 3), BlackColorScheme().colors[1] & 0xFFFFFF);
    ui.Tick(20);
    EXPECT_TRUE(m_window->GetChildren().empty());
    EXPECT_EQ(StoredInFile().ColorScheme, 0xFF808080u);

    // And back to blue.
    screen = Open<COptInterfaceDlg>();
    EXPECT_EQ(Shown(Row(u"Цветовая схема", screen)), u"Черная");
    // The row has two pages, so one tap forward from black wraps round to blue.
    TapForward(Row(u"Цветовая схема", screen));
    Save(screen);
    // The list keeps growing over both saves, so it also shows that each Save chose a scheme
    // exactly once, in order.
    EXPECT_EQ(m_window->m_selected, (std::vector<uint32_t>{0xFF808080, 0xFF195CAC}));
    EXPECT_EQ(ui.Root().GetColorScheme(), &BlueColorScheme());
    EXPECT_EQ(StoredInFile().ColorScheme, 0xFF195CACu);
}

TEST_F(OptionSaveCancelTest, CancelLeavesTheColourSchemeAlone) {
    auto* screen = Open<COptInterfaceDlg>();
    TapForward(Row(u"Цветовая схема", screen));
    Cancel(screen);
    EXPECT_TRUE(m_window->m_selected.empty());
    EXPECT_EQ(ui.Root().GetColorScheme(), &BlueColorScheme());
    EXPECT_EQ(StoredInFile().ColorScheme, 0xFF195CACu);
}

}  // namespace

namespace {

using OptionOpenTest = OptionScreenTest;

// The options menu's entry: the screen takes the menu's place in the
// container; Save brings the container back without the screen.
TEST_F(OptionOpenTest, MenuEntryReplacesTheMenuAndSaveReturnsToTheContainer) {
    // A plain button plays the part of the menu. At full width and 40 pixels high it is sure to
    // lie under the tap at (20, 20).
    auto* menu = new CButton;
    menu->SetWidth(ui.Width());
    menu->SetHeight(40);
    menu->m_actions.push_back(new CActionShowNotifyOptions(menu, m_window));
    m_window->AddChild(menu);
    ui.Paint();
    ui.Tap(20, 20);
    ui.Turn();
    ui.Tick(20);
    // One child means that the menu has gone and the screen took its place, rather than being laid
    // on top of it.
    ASSERT_EQ(m_window->GetChildren().size(), 1u);
    auto* screen = dynamic_cast<COptNotifyDlg*>(m_window->GetChildren().front());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetWidth(), ui.Width() - 1);
    EXPECT_EQ(screen->GetHeight(), ui.Height());

    TapCentre(Check(u"Вибро", screen));
    Save(screen);
    // Nothing is left on the window after the Save, neither the screen nor the menu it replaced.
    EXPECT_TRUE(m_window->GetChildren().empty());
    EXPECT_FALSE(StoredInFile().fUseVibro);
}

}  // namespace
