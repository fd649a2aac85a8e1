// The interface screen on the real main window: its Save recolours the
// running program at once, with no restart.
#include <set>
#include <vector>

#include "app/CCntListWidget.h"
#include "app/CContactWidget.h"
#include "screens/CMessageDlg.h"
#include "screens/COptCntListDlg.h"
#include "screens/COptCntListGroupsDlg.h"
#include "screens/COptInterfaceDlg.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ChatFixture.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CTabSelectBox.h"
#include "ui/ColorScheme.h"

namespace {

// The pixels of a rendered text other than its transparent background.
std::set<uint32_t> InkOf(const CTextBmp* text) {
    std::set<uint32_t> ink;
    if (text == nullptr) {
        return ink;
    }
    const uint32_t key = text->GetPixel(0, 0, false) & 0xFFFFFF;
    for (int y = 0; y < text->GetHeight(); ++y) {
        for (int x = 0; x < text->GetWidth(); ++x) {
            const uint32_t pixel = text->GetPixel(x, y, false) & 0xFFFFFF;
            if (pixel != key) {
                ink.insert(pixel);
            }
        }
    }
    return ink;
}

class OptionMainWinTest : public ChatTest {
protected:
    // Chooses "Черная" on the interface screen put on the window and saves;
    // from the black scheme the same taps choose "Синяя".
    void SaveBlack(CMainWin* win) {
        auto* screen = new COptInterfaceDlg;
        win->AddChild(screen);
        Turn(2);
        auto* row = Find<CTabSelectBox>({}, screen);
        ASSERT_NE(row, nullptr);
        TapOn(row->m_forwardButton);
        Tick(10);
        const int s = GetScale();
        CButton* save = Find<CButton>(
            [&](CButton& b) { return b.GetX() == 10 * s && b.GetWidth() == 100 * s; }, screen);
        ASSERT_NE(save, nullptr);
        TapOn(save);
    }

    // The row's nickname and status line in the scheme's colours, on the
    // screen as the row drawn afresh shows them.
    void ExpectRowIn(CContactWidget* row, const ColorSchemeRecord& scheme) {
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->GetNameLabel(), nullptr);
        ASSERT_NE(row->GetStatusLabel(), nullptr);
        EXPECT_EQ(row->GetNameLabel()->GetColour(), scheme.Extra(2));
        EXPECT_EQ(row->GetStatusLabel()->GetColour(), scheme.Extra(3));
        // Drawn again from its contact in the scheme chosen now, the row
        // looks the same.
        const auto pixels = [&] {
            return testsupport::PackedRows(View(), row->GetAbsX(), row->GetAbsY(), row->GetWidth(),
                                           row->GetHeight());
        };
        Paint();
        const std::vector<uint8_t> shown = pixels();
        row->Refresh();
        Paint();
        EXPECT_TRUE(shown == pixels());
    }
};

TEST_F(OptionMainWinTest, SavingTheBlackSchemeRecoloursTheMainWindowAtOnce) {
    CMainWin* win = Start();
    ASSERT_EQ(win->GetColorScheme(), &BlueColorScheme());
    SaveBlack(win);

    EXPECT_EQ(win->GetColorScheme(), &BlackColorScheme());
    EXPECT_EQ(win->GetTabBar()->GetBackgroundColor(), BlackColorScheme().Extra(6));
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().ColorScheme, kBlackSchemeKey);
    Tick(20);
    Paint();
    EXPECT_EQ(win->GetColorScheme(), &BlackColorScheme());
}

// Every screen takes the new scheme at once: the tab captions on the dark bar
// and the chats, the one on screen and the one parked behind it.
TEST_F(OptionMainWinTest, TheTabCaptionsAndEveryChatTakeTheNewScheme) {
    StartWithContacts();
    CMessageDlg* parked = Open(m_anna);
    Choose(parked->GetMenuStrip(), u"Назад");
    CMessageDlg* shown = Open(m_boris);
    ASSERT_EQ(parked->GetX(), CWidget::kParkedX);
    ASSERT_EQ(shown->GetX(), 0);

    SaveBlack(&Win());
    Tick(20);

    // The key colour 0x808080 lightened half way towards white.
    for (CMessageDlg* chat : {parked, shown}) {
        EXPECT_EQ(chat->GetBackgroundColor(), 0xFFBEBEBEu);
    }
    int tabs = 0;
    Find<CButton>([&](CButton& b) {
        if (b.GetText() == ZENTO_CString(u"Контакты") || b.GetText() == ZENTO_CString(u"Диалоги")) {
            ++tabs;
            EXPECT_EQ(InkOf(b.GetTextBitmap()), std::set<uint32_t>{0xFFFFFF});
        }
        return false;
    });
    EXPECT_EQ(tabs, 2);
}

// The rows on both tabs and the parked chat's header take the new scheme's
// nickname and status colours at once, before anything about their contacts
// changes, and so do the rows made after the switch; in both directions.
TEST_F(OptionMainWinTest, EveryContactRowTakesTheNewSchemeAtOnce) {
    StartWithContacts();
    CMessageDlg* annasChat = Open(m_anna);
    Choose(annasChat->GetMenuStrip(), u"Назад");
    const ColorSchemeRecord* schemes[] = {&BlueColorScheme(), &BlackColorScheme()};
    const char16_t* newcomers[] = {u"vera@example.ru", u"gleb@example.ru"};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "blue to black" : "black to blue");
        const ColorSchemeRecord& now = *schemes[1 - round];
        SaveBlack(&Win());
        Tick(20);
        ASSERT_EQ(Win().GetColorScheme(), &now);
        const auto contactRows = [&](std::vector<const char16_t*> uids) {
            Win().ShowContactsTab();
            Win().GetTabWidget()->FinishSlide();
            Paint();
            for (const char16_t* uid : uids) {
                SCOPED_TRACE(std::string(uid, uid + std::char_traits<char16_t>::length(uid)));
                ExpectRowIn(Win().GetContactList()->FindRow(uid), now);
            }
        };
        const auto dialogRows = [&](size_t count) {
            Win().ShowDialogsTab(0, 0);
            Win().GetTabWidget()->FinishSlide();
            Paint();
            const auto& rows = Page().GetRowList()->m_items;
            ASSERT_EQ(rows.size(), count);
            for (CWidget* row : rows) {
                ExpectRowIn(dynamic_cast<CContactWidget*>(row), now);
            }
        };
        // The rows made before the switch, as they stand.
        contactRows({u"anna@example.ru", u"boris@example.ru"});
        dialogRows(1u + static_cast<size_t>(round));
        // The parked chat, brought back as it is (nothing read, nothing new).
        annasChat->BringForward();
        Tick(20);
        ASSERT_EQ(annasChat->GetX(), 0);
        ExpectRowIn(dynamic_cast<CContactWidget*>(annasChat->GetHeader()), now);
        Choose(annasChat->GetMenuStrip(), u"Назад");

        // A contact that joins the list and one that writes, after it.
        m_session->AddContactToList(newcomers[round], u"Новый", m_group);
        Deliver();
        m_session->Deliver(round == 0 ? m_boris : m_session->Find(newcomers[0]), u"привет");
        Deliver();
        contactRows({u"anna@example.ru", u"boris@example.ru", newcomers[round]});
        dialogRows(2u + static_cast<size_t>(round));
    }
}

// The contact-list options on the window: a finger pressed on the title
// "Список контактов", or on a check box, and lifted on "Группы..." opens
// nothing and checks nothing; a tap on the check box checks it, a tap on
// "Группы..." opens the group options.
class OptionRelease : public OptionMainWinTest, public ::testing::WithParamInterface<ScreenSize> {
protected:
    void PressAndLiftOn(int fromX, int fromY, CWidget* to) {
        ASSERT_NE(to, nullptr);
        const int toX = to->GetAbsX() + to->GetWidth() / 2;
        const int toY = to->GetAbsY() + to->GetHeight() / 2;
        Win().DispatchMouse(kMousePressFirst, fromX, fromY);
        Win().DispatchMouse(kMousePress, fromX, fromY);
        Turn();
        for (int move = 1; move <= 4; ++move) {
            Win().DispatchMouse(kMouseMove, fromX + (toX - fromX) * move / 4,
                                fromY + (toY - fromY) * move / 4);
        }
        Win().DispatchMouse(kMouseUp, toX, toY);
        Turn(2);
        Tick(10);
    }
};

TEST_P(OptionRelease, APressLiftedOnGroupsOpensNothingAndATapStillChecks) {
    OnScreen(GetParam(), [&] {
        Start();
        auto* screen = new COptCntListDlg;
        Win().AddChild(screen);
        Turn(2);
        Paint();
        CCheckBoxWidget* avatar = Find<CCheckBoxWidget>(
            [](CCheckBoxWidget& box) {
                return box.GetText() == ZENTO_CString(u"Показывать аватар");
            },
            screen);
        ASSERT_NE(avatar, nullptr);
        const bool checked = avatar->IsChecked();
        const auto groups = [&] { return Button(u"Группы...", screen); };
        const int s = GetScale();
        PressAndLiftOn(screen->GetAbsX() + screen->GetWidth() / 2, screen->GetAbsY() + 13 * s,
                       groups());
        EXPECT_EQ(Find<COptCntListGroupsDlg>(), nullptr) << "from the title";
        PressAndLiftOn(avatar->GetAbsX() + 20 * s, avatar->GetAbsY() + avatar->GetHeight() / 2,
                       groups());
        EXPECT_EQ(Find<COptCntListGroupsDlg>(), nullptr) << "from the check box";
        EXPECT_EQ(avatar->IsChecked(), checked);

        TapOn(avatar);
        EXPECT_NE(avatar->IsChecked(), checked) << "a tap on the check box";
        TapAndSettle(groups());
        EXPECT_NE(Find<COptCntListGroupsDlg>(), nullptr) << "a tap on Группы...";
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, OptionRelease,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2},
                                           ScreenSize{"320x240", 1}),
                         ScreenSizeName);

}  // namespace
