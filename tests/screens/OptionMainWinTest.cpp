// The interface screen on the real main window: its Save recolours the
// running program at once, with no restart.
#include <set>

#include "screens/CMessageDlg.h"
#include "screens/COptInterfaceDlg.h"
#include "tests/app/MainWinFixture.h"
#include "tests/screens/ChatFixture.h"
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
    // Chooses "Черная" on the interface screen put on the window and saves.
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

}  // namespace
