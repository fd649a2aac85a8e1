// Tab widgets and select boxes: the slide between pages tick by tick, the
// first page shown at once, interrupted slides, and choosing by index.
#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CTabSelectBox.h"

#include <gtest/gtest.h>

namespace {

// A headless root holds the widgets, and the tests drive them by direct calls, taps and counted
// timer ticks, then read positions and painted pixels. The first fixture builds three coloured
// pages with a button each on a shared bar; the second builds select boxes, which turn an index
// into a page of their inner tab widget. The first page chosen is placed at once, while a later
// change slides and advances with each tick, so tests that count ticks set the animation speed
// beforehand.
constexpr uint32_t kPageA = 0xFF0000;
constexpr uint32_t kPageB = 0x00FF00;
constexpr uint32_t kPageC = 0x0000FF;

// m_pages[i] and m_buttons[i] belong to the same tab. The pages are 284 high and the bar takes the
// 36 rows below them, down to 320.
class TabWidgetTest : public ::testing::Test {
protected:
    TabWidgetTest() {
        m_screen = ui.Add(MakeBox(0, 0, 240, 320, 0xFF000000));
        m_bar = new CButtonBar;
        m_bar->SetY(284);
        m_bar->SetWidth(240);
        m_bar->SetHeight(36);
        ui.Add(m_bar, m_screen);
        m_tabs = new CTabWidget;
        m_tabs->SetWidth(240);
        m_tabs->m_tabBar = m_bar;
        ui.Add(m_tabs, m_screen);
        for (uint32_t colour : {kPageA, kPageB, kPageC}) {
            // The page constants have no alpha, so they compare directly with ui.Pixel; the fill
            // adds an opaque alpha byte.
            auto* page = MakeBox(0, 0, 240, 284, 0xFF000000 | colour);
            auto* button = new CButton;
            m_tabs->AddTab(page, button);
            m_pages.push_back(page);
            m_buttons.push_back(button);
        }
    }

    testsupport::HeadlessRoot ui;
    CWidget* m_screen;
    CButtonBar* m_bar;
    CTabWidget* m_tabs;
    std::vector<CWidget*> m_pages;
    std::vector<CButton*> m_buttons;
};

TEST_F(TabWidgetTest, PagesAreParkedBesideTheirPlacesUntilShown) {
    ASSERT_EQ(m_bar->m_buttons, m_buttons);
    for (CWidget* page : m_pages) {
        EXPECT_EQ(page->GetX(), CWidget::kParkedX);
        EXPECT_EQ(page->GetParent(), m_screen);
    }
    m_tabs->SetActiveTab(m_buttons[1], false);  // the first one: at once
    EXPECT_EQ(m_pages[1]->GetX(), 0);
    EXPECT_EQ(m_tabs->GetActivePage(), m_pages[1]);
    EXPECT_FALSE(m_tabs->IsSliding());
    EXPECT_EQ(m_bar->m_selected, m_buttons[1]);
    ui.Paint();
    EXPECT_EQ(ui.Pixel(120, 100), kPageB);
}

// incomingX lists only the positions at which the slide is still running, so a slide takes one
// tick more than the list has entries. direction true brings the page in from the left.
struct SlideCase {
    int speed;
    bool direction;
    std::vector<int> incomingX;  // after each tick; the last tick finishes
};

TEST_F(TabWidgetTest, ASlideMovesBothPagesSixtyTimesTheSpeedPerTick) {
    const SlideCase cases[] = {
        {3, false, {60}},              // 240 + 60 * 3 * -1 = 60, then done
        {1, false, {180, 120, 60}},    // four ticks of 60
        {1, true, {-180, -120, -60}},  // from the left
        {4, true, {}},                 // one tick of 240
    };
    for (const SlideCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " direction " << c.direction);
        ui.Root().SetAnimationSpeed(c.speed);
        // In the first round this places page A at once. In later rounds A is already active from
        // the end of the round before, so nothing slides.
        m_tabs->SetActiveTab(m_buttons[0], false);
        m_tabs->SetActiveTab(m_buttons[1], c.direction);
        ASSERT_TRUE(m_tabs->IsSliding());
        EXPECT_EQ(m_pages[1]->GetX(), c.direction ? -240 : 240);
        for (int expected : c.incomingX) {
            ui.Tick();
            EXPECT_TRUE(m_tabs->IsSliding());
            EXPECT_EQ(m_pages[1]->GetX(), expected);
            // The outgoing page stays one width of 240 beside the incoming one: with B at 180
            // coming from the right, A stands at -60.
            EXPECT_EQ(m_pages[0]->GetX(), expected + (c.direction ? 240 : -240));
        }
        // The step that reaches or passes the place ends the slide. At speed 3 the page stands at
        // 60 and another 180 would take it to -120, yet it must rest at exactly 0.
        ui.Tick();
        EXPECT_FALSE(m_tabs->IsSliding());
        EXPECT_EQ(m_tabs->GetActivePage(), m_pages[1]);
        EXPECT_EQ(m_pages[1]->GetX(), 0);
        EXPECT_EQ(m_pages[0]->GetX(), CWidget::kParkedX);
        ui.Tick(2);  // the timer is gone: nothing moves any more
        EXPECT_EQ(m_pages[1]->GetX(), 0);
        m_tabs->SetActiveTab(m_buttons[0], false);
        // Ten ticks cover the slowest way back, four ticks at speed 1, so the next case starts
        // with no slide running.
        ui.Tick(10);
    }
}

TEST_F(TabWidgetTest, TheSpeedOfThreeTakesTwoTicksForTheWholeWidth) {
    ui.Root().SetAnimationSpeed(3);
    m_tabs->SetActiveTab(m_buttons[0], false);
    ui.Paint();
    ui.Tap(200, 300);  // the third cell of the bar: page C
    EXPECT_TRUE(m_tabs->IsSliding());
    ui.Tick();
    EXPECT_EQ(m_pages[2]->GetX(), 60);
    // C has moved from 240 to 60 and A to -180, so A still covers the columns up to 59 and C those
    // from 60.
    EXPECT_EQ(ui.Pixel(30, 100), kPageA);
    EXPECT_EQ(ui.Pixel(90, 100), kPageC);
    ui.Tick();
    EXPECT_FALSE(m_tabs->IsSliding());
    EXPECT_EQ(ui.Pixel(30, 100), kPageC);
    EXPECT_EQ(m_bar->m_selected, m_buttons[2]);
    EXPECT_EQ(m_buttons[2]->GetY(), -10);  // the selected tab stands out
}

TEST_F(TabWidgetTest, TheCurrentTabOnlyReselectsAndAnotherTabFinishesARunningSlideFirst) {
    // At speed 1 a slide lasts four ticks, long enough to be interrupted.
    ui.Root().SetAnimationSpeed(1);
    m_tabs->SetActiveTab(m_buttons[0], false);
    m_tabs->SetActiveTab(m_buttons[0], false);
    EXPECT_FALSE(m_tabs->IsSliding());

    m_tabs->SetActiveTab(m_buttons[1], false);
    ui.Tick();
    m_tabs->SetActiveTab(m_buttons[1], false);  // the incoming page: no restart
    // One tick took B from 240 to 180; a restart would have put it back at 240.
    EXPECT_EQ(m_pages[1]->GetX(), 180);
    m_tabs->SetActiveTab(m_buttons[2], true);
    // B finished at its place and now leaves; A is parked again.
    EXPECT_EQ(m_pages[0]->GetX(), CWidget::kParkedX);
    EXPECT_EQ(m_pages[1]->GetX(), 0);
    EXPECT_EQ(m_pages[2]->GetX(), -240);
    EXPECT_EQ(m_bar->m_selected, m_buttons[2]);
    // C needs all four ticks to get from -240 to 0.
    ui.Tick(4);
    EXPECT_EQ(m_tabs->GetActivePage(), m_pages[2]);
    EXPECT_EQ(m_pages[1]->GetX(), CWidget::kParkedX);
}

TEST_F(TabWidgetTest, SetActivePageFindsTheTabOfThePage) {
    m_tabs->SetActivePage(m_pages[2], false);
    EXPECT_EQ(m_tabs->GetActivePage(), m_pages[2]);
    // This page belongs to no tab, so the call must leave the active page as it was.
    CWidget stranger;
    m_tabs->SetActivePage(&stranger, false);
    EXPECT_EQ(m_tabs->GetActivePage(), m_pages[2]);
}

TEST_F(TabWidgetTest, DeletingTheTabWidgetDuringASlideStopsItsTimer) {
    ui.Root().SetAnimationSpeed(1);
    m_tabs->SetActiveTab(m_buttons[0], false);
    m_tabs->SetActiveTab(m_buttons[1], false);
    m_tabs->Close();
    ui.Tick(3);  // would reach the deleted widget
    // No tick ran before the close, so the page still has its starting position; a live timer
    // would have moved it by 60 a tick.
    EXPECT_EQ(m_pages[1]->GetX(), 240);
}

class SelectBoxTest : public ::testing::Test {
protected:
    // Pages are appended to m_pages, so indices match the box only if the list was empty before.
    // The fill varies in the blue byte: 0x40, 0x80, 0xC0.
    CTabSelectBox* AddBox(int pages) {
        auto* box = new CTabSelectBox;
        box->SetX(10);
        box->SetY(50);
        box->SetWidth(200);
        box->SetHeight(60);
        ui.Add(box);
        for (int i = 0; i < pages; ++i) {
            auto* page = MakeBox(0, 0, 10, 10, 0xFF000000 | (0x40 * (i + 1)));
            box->AddPage(page);
            m_pages.push_back(page);
        }
        return box;
    }

    testsupport::HeadlessRoot ui;
    std::vector<CWidget*> m_pages;
};

TEST_F(SelectBoxTest, PartsArePlacedAroundThePages) {
    CTabSelectBox* box = AddBox(2);
    EXPECT_EQ(box->m_caption->GetWidth(), 200);
    EXPECT_EQ(box->m_caption->GetHeight(), 20);
    EXPECT_EQ(box->m_backButton->GetX(), 0);
    EXPECT_EQ(box->m_backButton->GetHeight(), 60);
    EXPECT_EQ(box->m_forwardButton->GetX(), 180);
    EXPECT_EQ(m_pages[0]->GetParent(), box);
    // The arrows take 20 on each side of the 200, which leaves 160, and the caption takes 20 of
    // the 60 in height, which leaves 40.
    EXPECT_EQ(m_pages[0]->GetWidth(), 160);
    EXPECT_EQ(m_pages[0]->GetHeight(), 40);
    EXPECT_EQ(m_pages[0]->GetY(), 20);
    // Parking is an offset from the page's own place at 20, not a fixed position.
    EXPECT_EQ(m_pages[0]->GetX(), 20 + CWidget::kParkedX);
    EXPECT_EQ(box->m_tabWidget->GetWidth(), 50);  // the default size
    box->Select(0);                               // from nothing chosen: placed at once
    EXPECT_EQ(m_pages[0]->GetX(), 20);
    EXPECT_FALSE(box->m_tabWidget->IsSliding());
}

TEST_F(SelectBoxTest, IndicesPastEitherEndWrapOrStop) {
    // With wrap, any index past the end goes to the first page, so 5 of 3 pages gives 0 and not 5
    // mod 3 = 2, and -1 gives the last. Without it the index stops at the nearest end. The
    // direction follows the chosen page against the start: 2 to 3 wraps to 0 and slides right.
    struct Case {
        bool wrap;
        int start;
        int index;
        int chosen;
        bool direction;  // true slides to the right
    };
    const Case cases[] = {
        {false, 0, 5, 2, false}, {true, 0, 5, 0, false}, {true, 1, -1, 2, false},
        {false, 1, -1, 0, true}, {true, 2, 3, 0, true},  {true, 0, 1, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.wrap << " " << c.start << " -> " << c.index);
        // AddBox appends, so the list is emptied for m_pages[c.chosen] to mean a page of this
        // round's box.
        m_pages.clear();
        CTabSelectBox* box = AddBox(3);
        box->m_wrap = c.wrap;
        box->Select(c.start);
        box->Select(c.index);
        EXPECT_EQ(box->m_currentIndex, c.chosen);
        CWidget* incoming = m_pages[c.chosen];
        if (c.chosen != c.start) {
            ASSERT_TRUE(box->m_tabWidget->IsSliding());
            // The new page starts a tab-widget width beside the old one.
            EXPECT_EQ(incoming->GetX(), 20 + (c.direction ? -50 : 50));
        }
        // This ends the slide without ticks; the case that wraps back to its own start has none to
        // end.
        box->m_tabWidget->FinishSlide();
        EXPECT_EQ(box->m_tabWidget->GetActivePage(), incoming);
        box->Close();
    }
}

TEST_F(SelectBoxTest, ArrowsStepThroughThePagesAndABoxWithoutPagesIgnoresThem) {
    CTabSelectBox* box = AddBox(3);
    box->Select(0);
    ui.Paint();
    // The box starts at (10, 50), so its back arrow begins at x 10 and its forward arrow at 10 +
    // 180 = 190.
    ui.Tap(15, 80);  // back from the first: the last
    // The inner tab widget is 50 wide, less than the 60 of a single step at speed 1.
    ui.Tick(2);
    EXPECT_EQ(box->m_currentIndex, 2);
    ui.Tap(205, 80);  // forward from the last: the first
    ui.Tick(2);
    EXPECT_EQ(box->m_currentIndex, 0);
    EXPECT_EQ(box->m_tabWidget->GetActivePage(), m_pages[0]);

    CTabSelectBox* empty = AddBox(0);
    // Moved down to 200..259, clear of the first box, so the taps at y 230 reach this one.
    empty->SetY(200);
    empty->Select(1);
    ui.Paint();
    ui.Tap(15, 230);
    ui.Tap(205, 230);
    // Neither Select nor the arrows may choose a page where there is none, so the index stays at
    // -1.
    EXPECT_EQ(empty->m_currentIndex, -1);
}

// The box is never added to a root, yet its caption can already be used, so the parts exist from
// construction and the box has to free them itself.
TEST(SelectBox, ABoxThatWasNeverCreatedFreesItsParts) {
    CTabSelectBox box;  // leak-checked by the sanitizer run
    box.m_caption->SetText(u"Язык", 0xFFFFFFFF, nullptr);
}

}  // namespace
