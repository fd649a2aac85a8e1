// List layout: cells, rows, gaps and the height the list grows to.
#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CListWidget.h"

#include <gtest/gtest.h>

namespace {

// Checks where a list puts its items and how high that makes it. Each case fills a list with
// boxes, hides those given a negative height, and compares positions, widths and the list's height
// after Layout(). x and y hold one entry per visible item, so a hidden item has no entry there.
struct ListCase {
    const char* name;
    int columns;
    std::vector<int> heights;  // a negative height is an invisible item of that height
    std::vector<int> x;        // of the visible items
    std::vector<int> y;
    int itemWidth;
    int listHeight;
};

// In the 240-wide list the cells start at x 2 and y 1, with 1 between them: three columns get 78
// each, as 2 + 3 * 78 + 2 * 1 + 2 = 240. A full row adds its last item's height and 1, so 40, 40,
// 25 gives 1 + 25 + 1 = 27. An unfinished row adds no closing gap: 42 + 60 = 102.
TEST(ListLayout, RowsColumnsAndTheHeightOfTheList) {
    const ListCase cases[] = {
        {"one column", 1, {30, 30, 30}, {2, 2, 2}, {1, 32, 63}, 236, 94},
        {"three columns, a row and a bit",
         3,
         {40, 40, 40, 40},
         {2, 81, 160, 2},
         {1, 1, 1, 42},
         78,
         82},
        {"three full columns", 3, {40, 40, 25}, {2, 81, 160}, {1, 1, 1}, 78, 27},
        {"invisible items take no cell", 1, {30, -50, 30}, {2, 2}, {1, 32}, 236, 63},
        // The last row ends with a 60-high item; a hidden 20-high one
        // after it in the array must not count.
        {"unfinished row after a hidden last item",
         3,
         {40, 40, 40, 60, -20},
         {2, 81, 160, 2},
         {1, 1, 1, 42},
         78,
         102},
        {"empty", 2, {}, {}, {}, 0, 1},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::HeadlessRoot ui;
        auto* list = new CListWidget;
        list->SetWidth(240);
        list->m_columns = c.columns;
        ui.Add(list);
        std::vector<CWidget*> visible;
        for (int h : c.heights) {
            CWidget* item = MakeBox(0, 0, 10, h < 0 ? -h : h, 0xFF808080);
            item->SetVisible(h > 0);
            list->AddItem(item, true, false);
            if (h > 0) {
                visible.push_back(item);
            }
        }
        list->Layout();
        // Stops the case here if the counts differ, since the loop indexes c.x by visible item.
        ASSERT_EQ(visible.size(), c.x.size());
        for (size_t i = 0; i < visible.size(); ++i) {
            EXPECT_EQ(visible[i]->GetX(), c.x[i]) << i;
            EXPECT_EQ(visible[i]->GetY(), c.y[i]) << i;
            EXPECT_EQ(visible[i]->GetWidth(), c.itemWidth) << i;
        }
        EXPECT_EQ(list->GetHeight(), c.listHeight);
    }
}

TEST(ListLayout, AnItemPutFirstWaitsForTheNextLayoutAndClearClosesEveryItem) {
    testsupport::HeadlessRoot ui;
    auto* list = ui.Add(new CListWidget);
    list->SetWidth(240);
    CWidget* a = MakeBox(0, 0, 10, 30, 0xFF808080);
    CWidget* b = MakeBox(0, 0, 10, 30, 0xFF808080);
    list->AddItem(a, true, true);
    // Goes in front of a without a layout: m_items follows the display order, while the children
    // keep the order of adding.
    list->AddItem(b, false, false);
    EXPECT_EQ(list->m_items, (std::vector<CWidget*>{b, a}));
    EXPECT_EQ(list->GetChildren(), (std::vector<CWidget*>{a, b}));
    EXPECT_EQ(a->GetY(), 1);
    EXPECT_EQ(b->GetY(), 0);  // not placed yet
    list->Layout();
    EXPECT_EQ(b->GetY(), 1);
    EXPECT_EQ(a->GetY(), 32);

    list->Clear();
    EXPECT_TRUE(list->m_items.empty());
    EXPECT_TRUE(list->GetChildren().empty());
    EXPECT_FALSE(list->IsClickable());
}

}  // namespace
