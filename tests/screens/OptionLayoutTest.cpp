// The option screens' controls as the user sees them: nothing the screen
// places inside its width is cut off by the scroll view it sits in.
#include <string>

#include "tests/screens/OptionScreens.h"
#include "ui/CRtfEdit.h"
#include "ui/CScrollableWidget.h"
#include "ui/CScrollbar.h"

namespace {

class LaidOutScreen : public OptionScreenTest {
public:
    explicit LaidOutScreen(int scale) : OptionScreenTest(scale) {}
    void TestBody() override {}

    // Every control of the screen's scroll view that was clipped on the
    // right when painted, by name and by how many pixels.
    std::string ClippedControls(OptScreen which) {
        CWidget* screen = OpenScreen(which);
        auto* view = ui.Find<CScrollableWidget>({}, screen);
        if (view == nullptr) {
            return "no scroll view";
        }
        ui.Tick(10);
        ui.Paint();
        std::string clipped;
        for (CWidget* control : view->GetMovedArea()->GetChildren()) {
            const int right = control->GetAbsX() + control->GetWidth();
            const int painted = control->GetPaintedRect().right;
            if (control->IsVisible() && right <= screen->GetWidth() && painted < right) {
                clipped += std::string(typeid(*control).name()) + " by " +
                           std::to_string(right - painted) + "; ";
            }
        }
        return clipped;
    }

    // How many of the screen's text boxes show a scroll bar with a long
    // text in them, "n of boxes".
    std::string BoxesWithABar(OptScreen which) {
        CWidget* screen = OpenScreen(which);
        int boxes = 0;
        int withBar = 0;
        ui.Find<CRtfEdit>(
            [&](CRtfEdit& box) {
                ++boxes;
                box.SetText(ZENTO_CString(std::u16string(60, u'8')));
                CScrollbar* bar = box.GetScrollView()->GetBar();
                withBar += bar != nullptr && bar->IsVisible() ? 1 : 0;
                return false;
            },
            screen);
        return std::to_string(withBar) + " of " + std::to_string(boxes);
    }
};

TEST(OptionLayout, ControlsNearTheRightEdgeAreNotCutByTheHiddenBarColumn) {
    for (int scale : {1, 2}) {
        for (OptScreen which :
             {OptScreen::General, OptScreen::Connection, OptScreen::CntList, OptScreen::Groups}) {
            SCOPED_TRACE("scale " + std::to_string(scale) + ", screen " +
                         std::to_string(static_cast<int>(which)));
            LaidOutScreen screen(scale);
            EXPECT_EQ(screen.ClippedControls(which), "");
        }
    }
}

// The proxy boxes are 20 pixels high: room for one line and no scroll bar,
// however long the text typed into them.
TEST(OptionLayout, TheProxyBoxesShowNoScrollBar) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        LaidOutScreen screen(scale);
        EXPECT_EQ(screen.BoxesWithABar(OptScreen::Connection), "0 of 4");
    }
}

}  // namespace
