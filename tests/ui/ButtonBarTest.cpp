// Button bars: the four layouts, the selected button's growth and what
// removing a button does to the selection.
#include <memory>

#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CButtonBar.h"

#include <gtest/gtest.h>

namespace {

// Puts buttons into a bar under a headless root and checks the resulting coordinates, images and
// lists. AddButton takes over a button made with new and lays the bar out at once, so positions
// can be read straight afterwards. A uniform cell is the bar's length divided by the button count,
// and a button is one pixel shorter. Selecting grows a button beyond its cell, and a later layout
// must keep that growth. RemoveButton hands the button back to its caller, while Close on a button
// also takes it out of the bar.
CButton* NewButton(int w, int h) {
    auto* b = new CButton;
    b->SetWidth(w);
    b->SetHeight(h);
    return b;
}

// Places and lengths run along the bar's direction: x and width in a row, y and height in a
// column. A packed place is the previous place plus the previous size plus the spacing, so sizes
// 30 and 50 with spacing 4 give 0, 34 and 88.
struct LayoutCase {
    const char* name;
    bool vertical;
    bool uniform;
    int spacing;
    std::vector<int> sizes;  // widths in a row, heights in a column
    std::vector<int> places;
    std::vector<int> lengths;
};

TEST(ButtonBarLayout, CellsAndPackedRowsAndColumns) {
    const LayoutCase cases[] = {
        {"uniform row", false, true, 0, {10, 10, 10}, {0, 80, 160}, {79, 79, 79}},
        {"packed row", false, false, 4, {30, 50, 20}, {0, 34, 88}, {30, 50, 20}},
        {"uniform column", true, true, 0, {5, 5, 5}, {0, 30, 60}, {29, 29, 29}},
        {"packed column", true, false, 2, {25, 25, 10}, {0, 27, 54}, {25, 25, 10}},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::HeadlessRoot ui;
        auto* bar = new CButtonBar;
        bar->SetWidth(240);
        bar->SetHeight(90);
        bar->m_vertical = c.vertical;
        bar->m_uniform = c.uniform;
        bar->m_spacing = c.spacing;
        ui.Add(bar);
        for (int size : c.sizes) {
            bar->AddButton(c.vertical ? NewButton(40, size) : NewButton(size, 25));
        }
        ASSERT_EQ(bar->GetChildren().size(), c.sizes.size());
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            CButton* b = bar->m_buttons[i];
            EXPECT_EQ(c.vertical ? b->GetY() : b->GetX(), c.places[i]) << i;
            EXPECT_EQ(c.vertical ? b->GetHeight() : b->GetWidth(), c.lengths[i]) << i;
        }
        // A uniform button takes the bar's other side; packed ones keep theirs.
        CButton* first = bar->m_buttons[0];
        if (c.uniform) {
            EXPECT_EQ(c.vertical ? first->GetWidth() : first->GetHeight(), c.vertical ? 240 : 90);
        }
        // The cell size is worked out even for packed bars, which don't place buttons by it: 240 /
        // 3 = 80 in a row, 90 / 3 = 30 in a column.
        EXPECT_EQ(bar->m_cellSize, (c.vertical ? 90 : 240) / 3);
    }
}

// Records the switcher calls of a bar.
class RecordingSwitcher : public IButtonStateSwitcher {
public:
    explicit RecordingSwitcher(std::vector<std::string>& log) : m_log(log) {}
    void SwitchOn(CButton* b) override {
        m_log.push_back("on:" + WStringToString(b->GetText().ToStdString(), 65001));
    }
    void SwitchOff(CButton* b) override {
        m_log.push_back("off:" + WStringToString(b->GetText().ToStdString(), 65001));
    }

private:
    std::vector<std::string>& m_log;
};

class ButtonBarTest : public ::testing::Test {
protected:
    // Covers rows 284 to 319. Button positions are relative to the bar, so tests expect y 0 rather
    // than 284.
    CButtonBar* AddBar() {
        auto* bar = new CButtonBar;
        bar->SetY(284);
        bar->SetWidth(240);
        bar->SetHeight(36);
        return ui.Add(bar);
    }
    // Starts with the normal image, so m_currentImage later tells whether the selection switched
    // it. The pointers come from get(): the fixture keeps owning the images.
    CButton* AddTab(CButtonBar* bar) {
        CButton* b = NewButton(10, 10);
        b->m_normalImage = m_normal.get();
        b->m_pressedImage = m_pressed.get();
        b->m_currentImage = m_normal.get();
        bar->AddButton(b);
        return b;
    }

    testsupport::HeadlessRoot ui;
    std::unique_ptr<CBmp> m_normal{NewSolidImage(20, 20, 0x0000FF)};
    std::unique_ptr<CBmp> m_pressed{NewSolidImage(20, 20, 0xFF0000)};
};

TEST_F(ButtonBarTest, SelectingShrinksTheOldSelectionBackThenGrowsTheNewOne) {
    CButtonBar* bar = AddBar();
    CButton* a = AddTab(bar);
    CButton* b = AddTab(bar);
    bar->SelectButton(a);
    // Grown 6 to the left and 10 upwards; right and bottom edges stay.
    EXPECT_EQ(a->GetX(), -6);
    EXPECT_EQ(a->GetY(), -10);
    EXPECT_EQ(a->GetWidth(), 119 + 6);
    EXPECT_EQ(a->GetHeight(), 36 + 10);
    EXPECT_EQ(a->m_currentImage, m_pressed.get());
    bar->SelectButton(b);
    EXPECT_EQ(a->GetX(), 0);
    EXPECT_EQ(a->GetY(), 0);
    EXPECT_EQ(a->GetWidth(), 119);
    EXPECT_EQ(a->GetHeight(), 36);
    EXPECT_EQ(a->m_currentImage, m_normal.get());
    EXPECT_EQ(b->GetX(), 120 - 6);
    EXPECT_EQ(b->m_currentImage, m_pressed.get());
    // A relayout keeps the selection grown at its new cell.
    CButton* c = AddTab(bar);
    EXPECT_EQ(b->GetX(), 80 - 6);
    EXPECT_EQ(b->GetWidth(), 79 + 6);
    EXPECT_EQ(c->GetX(), 160);
}

TEST_F(ButtonBarTest, RemovingTheSelectedButtonClearsTheSelectionWithoutSwitchingItOff) {
    std::vector<std::string> log;
    auto* bar = new CButtonBar;
    bar->SetWidth(240);
    bar->SetHeight(36);
    bar->m_stateSwitcher = std::make_unique<RecordingSwitcher>(log);
    ui.Add(bar);
    CButton* a = AddTab(bar);
    a->SetText(u"a", 0xFFFFFFFF, nullptr);
    CButton* b = AddTab(bar);
    b->SetText(u"b", 0xFFFFFFFF, nullptr);
    bar->SelectButton(a);
    // Drops what the selection itself logged, so an entry found later can come only from
    // RemoveButton.
    log.clear();
    bar->RemoveButton(a);
    EXPECT_EQ(bar->m_selected, nullptr);
    EXPECT_TRUE(log.empty());  // nor does the relayout touch the switcher
    EXPECT_EQ(bar->m_buttons, std::vector<CButton*>{b});
    EXPECT_EQ(bar->GetChildren(), std::vector<CWidget*>{b});
    EXPECT_EQ(b->GetX(), 0);
    EXPECT_EQ(b->GetWidth(), 239);
    bar->RemoveButton(a);  // no longer in the bar: ignored
    EXPECT_EQ(bar->m_buttons.size(), 1u);
    delete a;  // the caller owns it now
}

// A button that closes itself (not through RemoveButton) leaves the bar as
// RemoveButton would take it out: the bar lays out and paints the rest only.
TEST_F(ButtonBarTest, AButtonClosedDirectlyLeavesTheBar) {
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected);
        CButtonBar* bar = AddBar();
        CButton* a = AddTab(bar);
        CButton* b = AddTab(bar);
        CButton* c = AddTab(bar);
        if (selected) {
            bar->SelectButton(b);
        }
        // Nothing may use b from here on. Layout and Paint below would run into it if the bar
        // still kept the pointer in a list or as the selection.
        b->Close();
        EXPECT_EQ(bar->m_buttons, (std::vector<CButton*>{a, c}));
        EXPECT_EQ(bar->m_selected, nullptr);
        bar->SelectButton(c);
        bar->Layout();
        ui.Paint();
        EXPECT_EQ(a->GetWidth(), 119);
        EXPECT_EQ(c->GetX(), 120 - 6);
        EXPECT_EQ(c->m_currentImage, m_pressed.get());
        bar->Close();
    }
}

TEST_F(ButtonBarTest, TheBackgroundImageIsDrawnAtTheCorner) {
    CButtonBar* bar = AddBar();
    bar->m_backgroundImage = m_pressed.get();
    ui.Paint();
    // The 20 by 20 image starts at (0, 284), so its last pixel is (19, 303) and column 20 is the
    // first one beyond it.
    EXPECT_EQ(ui.Pixel(0, 284), 0xFF0000u);
    EXPECT_EQ(ui.Pixel(19, 303), 0xFF0000u);
    EXPECT_NE(ui.Pixel(20, 303), 0xFF0000u);
}

}  // namespace
