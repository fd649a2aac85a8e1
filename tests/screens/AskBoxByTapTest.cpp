// Question boxes opened by a tap on a button of the screen beneath: the
// picture the user sees once the tap is handled, with nothing repainted
// by hand, is the one a full repaint of the window gives.
#include <string>
#include <vector>

#include "app/CAddContactDlg.h"
#include "app/CAskDlg.h"
#include "app/MenuActions.h"
#include "screens/CAccountsListDlg.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/ScreensOnMainWin.h"
#include "ui/CImageWidget.h"

namespace {

class AskBoxByTap : public ScreensOnMainWin, public ::testing::WithParamInterface<ScreenSize> {
protected:
    // Taps the button as the user does and lets the loop run; then the
    // pixels of the box's panel must not change when the whole window is
    // painted afresh. (Above the panel the screen's rounded corners, which
    // show through the veil, are left out: repainted alone, the screen
    // blends the veil over them once more.)
    void ExpectTheBoxAsAFullRepaintShowsIt(CWidget* button) {
        Paint();
        TapOn(button);
        Tick(5);
        CAskDlg* box = Find<CAskDlg>();
        ASSERT_NE(box, nullptr);
        const CImageWidget* panel = Find<CImageWidget>({}, box);
        ASSERT_NE(panel, nullptr);
        const std::vector<uint8_t> seen = testsupport::PackedRows(View());
        Paint();
        const std::vector<uint8_t> whole = testsupport::PackedRows(View());
        ASSERT_EQ(seen.size(), whole.size());
        const size_t row = seen.size() / static_cast<size_t>(View().height);
        std::string differing;
        for (size_t i = row * panel->GetAbsY(); i < seen.size(); i += 3) {
            if (seen[i] != whole[i] || seen[i + 1] != whole[i + 1] || seen[i + 2] != whole[i + 2]) {
                differing +=
                    " (" + std::to_string(i % row / 3) + ", " + std::to_string(i / row) + ")";
            }
        }
        EXPECT_EQ(differing, "") << "pixels that differ from a full repaint";
    }
};

TEST_P(AskBoxByTap, AddWithoutAnAddressShowsTheBoxAsDrawnWhole) {
    OnScreen(GetParam(), [&] {
        const int account = StoreAccount(u"me@example.ru", false, true);
        Start();
        Deliver();
        auto* screen = new CAddContactDlg(account);
        Win().AddChild(screen);
        Turn();
        ExpectTheBoxAsAFullRepaintShowsIt(Button(u"Добавить", screen));
        EXPECT_EQ(Text(Find<CAskDlg>()->m_question), u"Введите email пользователя.");
    });
}

TEST_P(AskBoxByTap, TheManagersDeleteShowsTheBoxAsDrawnWhole) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", false, true);
        Start();
        Deliver();
        CActionShowAcountManager open(&Win(), nullptr);
        open.Execute(nullptr);
        Tick(10);
        auto* manager = Find<CAccountsListDlg>();
        ASSERT_NE(manager, nullptr);
        ExpectTheBoxAsAFullRepaintShowsIt(manager->GetDeleteButton());
        EXPECT_EQ(Text(Find<CAskDlg>()->m_question),
                  u"Вы действительно хотите\nудалить учетную запись?");
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, AskBoxByTap, kBothScreenSizes, ScreenSizeName);

}  // namespace
