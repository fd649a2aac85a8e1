// A tap that lands while a screen or a tab page slides: the slide ends at
// once, the screen it brings is shown, and that screen takes the whole tap
// at its final place. The screen on its way out, parked or half out of
// sight, takes nothing, and the tap is never dropped. At every step of the
// slide, both ways, for the root's screen slides and a tab widget's pages.
#include "tests/ui/WidgetTestUtil.h"
#include "ui/CTabWidget.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Readable in a failure's message: who took which kind where.
inline void PrintTo(const ProbeEvent& e, std::ostream* os) {
    *os << e.who << " " << e.kind << " at " << e.a << "," << e.b;
}

namespace {

constexpr uint32_t kLeaving = 0xFFC00000;
constexpr uint32_t kComing = 0xFF00C000;
constexpr int kTapX = 100;
constexpr int kTapY = 150;

// A screen of one colour, a probe over all of it.
CWidget* Screen(const std::string& name, uint32_t colour, int height) {
    CWidget* box = MakeBox(0, 0, 240, height, colour);
    box->AddChild(new ProbeWidget(name, 0, 0, 240, height));
    return box;
}

struct SlideCase {
    bool tabs;       // a tab widget's pages, else the root's screens
    bool direction;  // true: the coming one enters from the left
    int ticks;       // steps of the slide before the tap (60 pixels each)
};

std::string Name(const SlideCase& c) {
    return std::string(c.tabs ? "page" : "screen") +
           (c.direction ? "_from_the_left" : "_from_the_right") + "_after_" +
           std::to_string(c.ticks) + "_ticks";
}

class TapDuringASlide : public ::testing::TestWithParam<SlideCase> {
protected:
    void SetUp() override {
        ProbeLog().clear();
        ui.Root().SetAnimationSpeed(1);  // four steps of 60 pixels over 240
    }
    // Starts the slide from the leaving screen to the coming one.
    void Slide(const SlideCase& c) {
        if (c.tabs) {
            auto* holder = ui.Add(MakeBox(0, 0, 240, 320, 0xFF000000));
            auto* bar = new CButtonBar;  // owns the tab buttons
            bar->SetY(284);
            bar->SetWidth(240);
            bar->SetHeight(36);
            ui.Add(bar, holder);
            auto* tabs = new CTabWidget;
            tabs->SetWidth(240);
            tabs->m_tabBar = bar;
            ui.Add(tabs, holder);
            auto* leavingTab = new CButton;
            auto* comingTab = new CButton;
            tabs->AddTab(Screen("leaving", kLeaving, 284), leavingTab);
            tabs->AddTab(Screen("coming", kComing, 284), comingTab);
            tabs->SetActiveTab(leavingTab, false);
            ui.Paint();
            tabs->SetActiveTab(comingTab, c.direction);
            ASSERT_TRUE(tabs->IsSliding());
            m_tabs = tabs;
        } else {
            CWidget* leaving = ui.Add(Screen("leaving", kLeaving, 320));
            ui.Paint();
            // Kept, as a screen the user comes back to is: parked, not gone.
            ui.Root().ReplaceWidget(leaving, Screen("coming", kComing, 320), &ui.Root(), false,
                                    c.direction);
            ASSERT_TRUE(ui.Root().IsSliding());
        }
        ui.Turn();
        ui.Tick(c.ticks);
        ASSERT_TRUE(Sliding()) << "the slide ended before the tap";
    }
    bool Sliding() { return m_tabs != nullptr ? m_tabs->IsSliding() : ui.Root().IsSliding(); }

    testsupport::HeadlessRoot ui;
    CTabWidget* m_tabs = nullptr;
};

TEST_P(TapDuringASlide, EndsTheSlideAndGoesWholeToTheScreenItBrings) {
    const SlideCase c = GetParam();
    Slide(c);
    if (HasFatalFailure()) {
        return;
    }
    ui.Tap(kTapX, kTapY);
    EXPECT_FALSE(Sliding());
    EXPECT_EQ(ui.Pixel(kTapX, kTapY), Rgb(kComing)) << "the screen shown is not the one brought";
    const std::vector<ProbeEvent> whole = {{"coming", kMousePressFirst, kTapX, kTapY},
                                           {"coming", kMousePress, kTapX, kTapY},
                                           {"coming", kMouseUp, kTapX, kTapY}};
    EXPECT_EQ(ProbeLog(), whole);
}

std::vector<SlideCase> Cases() {
    std::vector<SlideCase> cases;
    for (bool tabs : {false, true}) {
        for (bool direction : {false, true}) {
            for (int ticks = 0; ticks < 4; ++ticks) {
                cases.push_back({tabs, direction, ticks});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Slides, TapDuringASlide, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return Name(info.param); });

}  // namespace
