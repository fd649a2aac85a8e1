// A tap that lands while a screen or a tab page slides acts only on what is
// drawn under it. A screen slide is a picture painted once and then moved:
// the tap ends it, shows the screen it brings and does nothing else. A tab
// widget's pages are painted at every step: the page drawn under the finger
// takes the whole tap and the slide goes on. At every step of the slide,
// both ways.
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

TEST_P(TapDuringASlide, EndsAScreenSlideUnusedOrActsOnThePageDrawnUnderIt) {
    const SlideCase c = GetParam();
    Slide(c);
    if (HasFatalFailure()) {
        return;
    }
    if (c.tabs) {
        // The pages are painted at every step: the tap goes whole to the one
        // the user sees under the finger, and the slide goes on.
        const uint32_t drawn = ui.Pixel(kTapX, kTapY);
        ASSERT_TRUE(drawn == Rgb(kLeaving) || drawn == Rgb(kComing));
        const std::string name = drawn == Rgb(kLeaving) ? "leaving" : "coming";
        auto* page = ui.Find<ProbeWidget>([&](ProbeWidget& p) { return p.m_name == name; });
        ASSERT_NE(page, nullptr);
        const int x = kTapX - page->GetAbsX();
        ui.Tap(kTapX, kTapY);
        EXPECT_TRUE(Sliding());
        const std::vector<ProbeEvent> whole = {{name, kMousePressFirst, x, kTapY},
                                               {name, kMousePress, x, kTapY},
                                               {name, kMouseUp, x, kTapY}};
        EXPECT_EQ(ProbeLog(), whole);
        return;
    }
    // The screen's picture only moves: nothing under the finger is where it
    // is drawn. The tap ends the slide and does nothing else.
    ui.Tap(kTapX, kTapY);
    EXPECT_FALSE(Sliding());
    EXPECT_EQ(ui.Root().GetX(), 0);
    EXPECT_EQ(ui.Pixel(kTapX, kTapY), Rgb(kComing)) << "the screen shown is not the one brought";
    EXPECT_EQ(ProbeLog(), std::vector<ProbeEvent>{});
    // The next tap acts on what is now shown.
    ui.Tap(kTapX, kTapY);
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

namespace {

// A screen slide of four 60-pixel steps, the user's taps against the 100 ms
// beat of the loop.
class ScreenSlide : public ::testing::Test {
protected:
    void StartSlide() {
        ProbeLog().clear();
        ui.Root().SetAnimationSpeed(1);
        CWidget* leaving = ui.Add(Screen("leaving", kLeaving, 320));
        ui.Paint();
        ui.Root().ReplaceWidget(leaving, Screen("coming", kComing, 320), &ui.Root(), false, false);
        ui.Turn();
    }
    // The next tap acts on the screen brought, where it is shown.
    void ExpectTheComingScreenTakesTheNextTap() {
        ProbeLog().clear();
        ui.Tap(kTapX, kTapY);
        const std::vector<ProbeEvent> whole = {{"coming", kMousePressFirst, kTapX, kTapY},
                                               {"coming", kMousePress, kTapX, kTapY},
                                               {"coming", kMouseUp, kTapX, kTapY}};
        EXPECT_EQ(ProbeLog(), whole);
    }

    testsupport::HeadlessRoot ui;
};

// A turn that takes a due beat and then a tap, as a turn of a flood does:
// the beat queues a step that runs at the next turn, after the tap has
// ended the slide. The finished slide takes no step: the screen stays
// whole, where the taps find it.
TEST_F(ScreenSlide, ATickQueuedInTheTurnOfTheTapThatEndsItMovesNothing) {
    StartSlide();
    ui.Tick();
    ui.Root().OnTimer();
    ui.Tap(kTapX, kTapY);
    ui.Turn();
    EXPECT_FALSE(ui.Root().IsSliding());
    EXPECT_EQ(ui.Root().GetX(), 0);
    EXPECT_EQ(ui.Root().GetSlideOffset(), 0);
    EXPECT_EQ(ui.Pixel(10, 10), Rgb(kComing));
    EXPECT_EQ(ui.Pixel(239, 319), Rgb(kComing));
    ui.Tick(4);
    EXPECT_EQ(ui.Root().GetX(), 0);
    ExpectTheComingScreenTakesTheNextTap();
}

// Taps go nowhere only for the slide's planned steps (four beats here):
// a turn that runs late and holds the steps back does not make them vanish
// longer. A tap past that finds the screen brought as if it had arrived.
TEST_F(ScreenSlide, TapsGoNowhereOnlyForThePlannedSteps) {
    struct Case {
        const char* name;
        uint32_t onTimeMs;  // beats taken as they come
        uint32_t lateMs;    // then a turn that runs late
        bool taken;         // the tap goes to the screen brought
    };
    const Case cases[] = {
        {"40 ms in", 40, 0, false},
        {"after three steps", 350, 0, false},
        {"a late turn within", 150, 120, false},
        {"a late turn past it", 150, 260, true},
        {"held back from the start", 0, 420, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartSlide();
        ui.Wait(c.onTimeMs);
        ui.RunLate(c.lateMs);
        ASSERT_TRUE(ui.Root().IsSliding());
        ui.Tap(kTapX, kTapY);
        EXPECT_FALSE(ui.Root().IsSliding());
        EXPECT_EQ(ui.Pixel(kTapX, kTapY), Rgb(kComing));
        EXPECT_EQ(ProbeLog().size(), c.taken ? 3u : 0u);
        ExpectTheComingScreenTakesTheNextTap();
        while (!ui.Root().GetChildren().empty()) {
            ui.Root().GetChildren().front()->Close();
        }
    }
}

// A tab slide ended in a turn whose beat queued a step of it, by a tab let
// go or by the program showing a page (an authorisation request brings the
// contacts): the new slide starts from its first picture and takes one step
// a beat.
TEST(TabSlide, ASlideStartedInTheTurnATickWasQueuedStartsAfresh) {
    for (const bool byTap : {true, false}) {
        SCOPED_TRACE(byTap ? "a tab let go" : "a page shown");
        testsupport::HeadlessRoot ui;
        ui.Root().SetAnimationSpeed(1);
        auto* bar = new CButtonBar;
        bar->SetY(284);
        bar->SetWidth(240);
        bar->SetHeight(36);
        ui.Add(bar);
        auto* tabs = new CTabWidget;
        tabs->SetWidth(240);
        tabs->m_tabBar = bar;
        ui.Add(tabs);
        CButton* tab[3] = {new CButton, new CButton, new CButton};
        CWidget* page[3] = {Screen("first", kLeaving, 284), Screen("second", kComing, 284),
                            Screen("third", 0xFF0000C0, 284)};
        for (int i = 0; i < 3; ++i) {
            tabs->AddTab(page[i], tab[i]);
        }
        tabs->SetActiveTab(tab[0], false);
        ui.Paint();
        tabs->SetActiveTab(tab[1], false);
        ui.Turn();
        ui.Tick();
        if (byTap) {
            // The tab acts on its release; the beat of that turn came first.
            const int x = tab[2]->GetAbsX() + tab[2]->GetWidth() / 2;
            ui.Press(x, 300);
            ui.Turn();
            ui.Root().OnTimer();
            ui.Release(x, 300);
        } else {
            ui.Root().OnTimer();
            tabs->SetActivePage(page[2], false);
        }
        ASSERT_TRUE(tabs->IsSliding());
        EXPECT_EQ(tabs->GetActivePage(), page[1]);
        EXPECT_EQ(page[2]->GetX(), 240);
        ui.Turn();
        EXPECT_EQ(page[2]->GetX(), 240) << "the new slide stepped on a beat of the old one";
        ui.Tick();
        EXPECT_EQ(page[2]->GetX(), 180);
        ui.Tick(3);
        EXPECT_FALSE(tabs->IsSliding());
        EXPECT_EQ(tabs->GetActivePage(), page[2]);
    }
}

}  // namespace
