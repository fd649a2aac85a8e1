// The interface screen on the real main window: its Save recolours the
// running program at once, with no restart.
#include "screens/COptInterfaceDlg.h"
#include "tests/app/MainWinFixture.h"
#include "ui/CTabSelectBox.h"
#include "ui/ColorScheme.h"

namespace {

using OptionMainWinTest = MainWinTest;

TEST_F(OptionMainWinTest, SavingTheBlackSchemeRecoloursTheMainWindowAtOnce) {
    CMainWin* win = Start();
    ASSERT_EQ(win->GetColorScheme(), &BlueColorScheme());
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

    EXPECT_EQ(win->GetColorScheme(), &BlackColorScheme());
    EXPECT_EQ(win->GetTabBar()->GetBackgroundColor(), BlackColorScheme().Extra(6));
    EXPECT_EQ(CSettingStorage::GetInstance()->GetSettings().ColorScheme, kBlackSchemeKey);
    Tick(20);
    Paint();
    EXPECT_EQ(win->GetColorScheme(), &BlackColorScheme());
}

}  // namespace
