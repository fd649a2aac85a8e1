// Where a repaint request ends up: the smallest opaque widget that covers the
// change repaints at once, anything else climbs to a full redraw at the next
// turn.
#include "tests/ui/WidgetTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Counts its own draws.
class CountingBox : public CWidget {
public:
    CountingBox(int x, int y, int w, int h, uint32_t colour) {
        SetX(x);
        SetY(y);
        SetWidth(w);
        SetHeight(h);
        SetCornerRadius(0);
        SetBackgroundMode(2);
        SetBackgroundColor(colour);
    }
    void Draw(CMemDC& dc) override {
        ++m_draws;
        CWidget::Draw(dc);
    }
    int m_draws = 0;
};

constexpr uint32_t kOpaque = 0xFF204060;
constexpr uint32_t kTranslucent = 0x80204060;

struct RouteCase {
    const char* name;
    uint32_t parentColour;
    uint32_t childColour;
    bool childPaintsAlone;
    bool childNeverPaintsAlone;
    // Which widget the root repaints at once: 'c' child, 'p' parent, or 'r'
    // for a full redraw at the next turn.
    char repainted;
};

class InvalidateRoute : public ::testing::TestWithParam<RouteCase> {};

TEST_P(InvalidateRoute, ReachesTheSmallestOpaqueCover) {
    const RouteCase c = GetParam();
    testsupport::HeadlessRoot ui;
    auto* parent = ui.Add(new CountingBox(10, 10, 100, 100, c.parentColour));
    auto* child = ui.Add(new CountingBox(10, 10, 30, 30, c.childColour), parent);
    child->SetPaintsAlone(c.childPaintsAlone);
    child->SetNeverPaintsAlone(c.childNeverPaintsAlone);
    ui.Paint();
    parent->m_draws = child->m_draws = 0;

    child->Invalidate();
    const bool full = c.repainted == 'r';
    EXPECT_EQ(ui.Root().HasDeferredRepaint(), full);
    EXPECT_EQ(parent->m_draws, c.repainted == 'p' ? 1 : 0);
    EXPECT_EQ(child->m_draws, full ? 0 : 1);
    EXPECT_FALSE(ui.Root().IsInRepaintSet(child));  // painted and gone from the set
    ui.Turn();
    EXPECT_EQ(parent->m_draws, full || c.repainted == 'p' ? 1 : 0);
    EXPECT_EQ(child->m_draws, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidateRoute,
    ::testing::Values(
        RouteCase{"OpaqueChild", kOpaque, kOpaque, false, false, 'c'},
        RouteCase{"TranslucentChildInOpaqueParent", kOpaque, kTranslucent, false, false, 'p'},
        RouteCase{"TranslucentAllTheWay", kTranslucent, kTranslucent, false, false, 'r'},
        RouteCase{"PaintsAloneThoughTranslucent", kTranslucent, kTranslucent, true, false, 'c'},
        RouteCase{"NeverAloneThoughOpaque", kOpaque, kOpaque, false, true, 'p'},
        RouteCase{"NeverAloneWinsOverAlone", kTranslucent, kOpaque, true, true, 'r'}),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return info.param.name; });

TEST(WidgetInvalidate, TheRootRepaintsARecordedWidgetOnlyWhereItWasPainted) {
    testsupport::HeadlessRoot ui;
    auto* box = ui.Add(new CountingBox(10, 10, 20, 20, 0xFFFF0000));
    ui.Paint();
    box->SetBackgroundColor(0xFF00FF00);
    box->SetX(25);  // moved without a full redraw: clipped to where it was
    box->Invalidate();
    EXPECT_EQ(ui.Pixel(28, 15), 0x00FF00u);
    EXPECT_EQ(ui.Pixel(15, 15), 0xFF0000u);  // old place, outside the new rectangle
    EXPECT_EQ(ui.Pixel(40, 15), 0u);         // new place, outside the old clip
}

TEST(WidgetInvalidate, AWidgetWithNothingPaintedIsSkipped) {
    testsupport::HeadlessRoot ui;
    auto* parent = ui.Add(new CountingBox(0, 0, 40, 40, kOpaque));
    auto* away = ui.Add(new CountingBox(100, 0, 10, 10, kOpaque), parent);
    ui.Paint();
    ASSERT_TRUE(IsAllZero(away->GetPaintedRect()));
    away->Invalidate();
    EXPECT_EQ(away->m_draws, 0);
    EXPECT_FALSE(ui.Root().IsInRepaintSet(away));
}

TEST(WidgetInvalidate, AddingAndClosingAChildRedrawTheParentArea) {
    testsupport::HeadlessRoot ui;
    auto* parent = ui.Add(new CountingBox(0, 0, 100, 100, kOpaque));
    ui.Paint();
    auto* child = ui.Add(new CountingBox(10, 10, 10, 10, kOpaque), parent);
    EXPECT_EQ(parent->m_draws, 2);  // AddChild invalidated the opaque parent
    ui.Paint();
    parent->m_draws = 0;
    child->Close();  // the parent is read after the child deleted itself
    EXPECT_EQ(parent->m_draws, 1);
    EXPECT_TRUE(parent->GetChildren().empty());
}

// A root that counts the pictures it shows.
class PresentCountingRoot : public CRootWin {
public:
    void PresentBackBuffer() override { ++m_presents; }
    void CloseAll() { CloseChildren(); }
    int m_presents = 0;
};

TEST(WidgetInvalidate, AWindowBeingTornDownRepaintsNothingAsItsWidgetsClose) {
    PresentCountingRoot root;
    root.Create();
    ASSERT_EQ(root.BuildContent(60, 60), 0);
    auto* screen = new CountingBox(0, 0, 60, 60, kOpaque);
    root.AddChild(screen);
    for (int i = 0; i < 3; ++i) {
        root.AddChild(new CountingBox(5, 5 + 10 * i, 8, 8, kOpaque));
        screen->AddChild(new CountingBox(20, 5 + 10 * i, 8, 8, kOpaque));
    }
    root.RunTurn();
    ASSERT_GT(root.m_presents, 0);

    root.m_presents = 0;
    root.BeginTearDown();
    root.CloseAll();
    root.RunTurn();
    EXPECT_EQ(root.m_presents, 0);
    EXPECT_FALSE(root.HasDeferredRepaint());
}

// Repaints held while one outside event is handled.
class HeldRepaintsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.Create();
        ASSERT_EQ(m_root.BuildContent(60, 60), 0);
        m_screen = new CountingBox(0, 0, 60, 60, kOpaque);
        m_root.AddChild(m_screen);
        for (int i = 0; i < 3; ++i) {
            m_boxes.push_back(new CountingBox(5 + 15 * i, 5, 10, 10, kOpaque));
            m_screen->AddChild(m_boxes.back());
        }
        m_root.RunTurn();
        m_root.m_presents = 0;
        m_screen->m_draws = 0;
        for (CountingBox* box : m_boxes) {
            box->m_draws = 0;
        }
    }

    PresentCountingRoot m_root;
    CountingBox* m_screen = nullptr;
    std::vector<CountingBox*> m_boxes;
};

TEST_F(HeldRepaintsTest, WidgetsAskedForMeanwhileArePaintedOnceAndShownOnce) {
    {
        const CRootWin::HeldRepaints held(m_root);
        for (CountingBox* box : m_boxes) {
            box->SetBackgroundColor(0xFF00FF00);
            box->Invalidate();
            box->Invalidate();
        }
        EXPECT_EQ(m_root.m_presents, 0);
        EXPECT_EQ(m_boxes[0]->m_draws, 0);
    }
    EXPECT_EQ(m_root.m_presents, 1);
    for (CountingBox* box : m_boxes) {
        EXPECT_EQ(box->m_draws, 1);
        EXPECT_FALSE(m_root.IsInRepaintSet(box));
    }
    EXPECT_EQ(m_screen->m_draws, 0);
    EXPECT_EQ(m_root.GetBackBuffer().GetPixel(10, 10, false) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(HeldRepaintsTest, OnlyTheOutermostHoldPaintsAndNothingAskedShowsNothing) {
    {
        const CRootWin::HeldRepaints outer(m_root);
        {
            const CRootWin::HeldRepaints inner(m_root);
            m_boxes[1]->Invalidate();
        }
        EXPECT_EQ(m_root.m_presents, 0);
    }
    EXPECT_EQ(m_root.m_presents, 1);
    { const CRootWin::HeldRepaints nothingAsked(m_root); }
    EXPECT_EQ(m_root.m_presents, 1);
    // Outside a hold a widget shows at once, as a pressed button must.
    m_boxes[2]->Invalidate();
    EXPECT_EQ(m_root.m_presents, 2);
}

TEST_F(HeldRepaintsTest, AFullRedrawAskedMeanwhileIsPaintedAndShownOnceForTheTurn) {
    {
        const CRootWin::HeldRepaints held(m_root);
        m_root.Invalidate(nullptr);
        m_boxes[0]->Invalidate();
        m_boxes[1]->Invalidate();
    }
    EXPECT_EQ(m_root.m_presents, 1);
    EXPECT_EQ(m_screen->m_draws, 1);
    m_root.RunTurn();
    EXPECT_EQ(m_root.m_presents, 1);
    EXPECT_EQ(m_screen->m_draws, 1);
}

TEST_F(HeldRepaintsTest, AFailingHandlerLeavesItsWidgetsForTheNextPaint) {
    try {
        const CRootWin::HeldRepaints held(m_root);
        m_boxes[0]->Invalidate();
        throw std::runtime_error("handler failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(m_root.m_presents, 0);
    EXPECT_TRUE(m_root.IsInRepaintSet(m_boxes[0]));
    m_boxes[1]->Invalidate();
    EXPECT_EQ(m_root.m_presents, 1);
    EXPECT_EQ(m_boxes[0]->m_draws, 1);
}

// Work handed over while repaints are held (a message's durable commit)
// runs once the event's picture is shown, in order; outside a hold, at once.
TEST_F(HeldRepaintsTest, WorkAfterTheHeldPaintRunsAfterItsPresentInOrder) {
    std::vector<std::string> done;
    auto note = [&](const std::string& what) {
        return
            [&done, what, this] { done.push_back(what + "@" + std::to_string(m_root.m_presents)); };
    };
    m_boxes[0]->AfterHeldPaint(note("unheld"));
    EXPECT_EQ(done, std::vector<std::string>{"unheld@0"});
    {
        const CRootWin::HeldRepaints outer(m_root);
        m_boxes[0]->AfterHeldPaint(note("first"));
        {
            const CRootWin::HeldRepaints inner(m_root);
            m_boxes[1]->Invalidate();
            m_boxes[1]->AfterHeldPaint(note("second"));
        }
        EXPECT_EQ(done.size(), 1u);
    }
    EXPECT_EQ(done, (std::vector<std::string>{"unheld@0", "first@1", "second@1"}));
    EXPECT_EQ(m_boxes[1]->m_draws, 1);

    // Nothing to repaint: the work still runs as the hold ends. Work handed
    // over by work runs at once.
    done.clear();
    {
        const CRootWin::HeldRepaints held(m_root);
        m_boxes[0]->AfterHeldPaint([&] {
            done.push_back("outer");
            m_boxes[0]->AfterHeldPaint([&] { done.push_back("inner"); });
            done.push_back("outer done");
        });
    }
    EXPECT_EQ(done, (std::vector<std::string>{"outer", "inner", "outer done"}));
    EXPECT_EQ(m_root.m_presents, 1);
}

// A failing event or piece of work loses none of the work handed over.
TEST_F(HeldRepaintsTest, WorkAfterTheHeldPaintRunsWhateverFails) {
    int ran = 0;
    try {
        const CRootWin::HeldRepaints held(m_root);
        m_boxes[0]->Invalidate();
        m_boxes[0]->AfterHeldPaint([&] { ++ran; });
        throw std::runtime_error("handler failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(m_root.m_presents, 0);

    EXPECT_THROW(
        {
            const CRootWin::HeldRepaints held(m_root);
            m_boxes[0]->AfterHeldPaint([] { throw std::runtime_error("store failed"); });
            m_boxes[0]->AfterHeldPaint([&] { ++ran; });
        },
        std::runtime_error);
    EXPECT_EQ(ran, 2);
    // Gone from the queue: the next hold runs only its own.
    { const CRootWin::HeldRepaints held(m_root); }
    EXPECT_EQ(ran, 2);
}

// The back buffer's rows; the spare bytes after them are never drawn nor
// shown, and clearing may leave the last of them as it was.
std::vector<uint8_t> Picture(const CMemDC& dc) {
    const auto* first = dc.GetBuffer();
    return {first, first + static_cast<size_t>(dc.GetStride()) * dc.GetHeight()};
}

// The picture after a held event is the one the immediate repaints leave
// and the one a full repaint gives, whatever the event changed and
// whichever way its requests climbed (side by side boxes, each holding a
// box that holds another).
TEST(HeldRepaints, ShowTheSamePictureAsImmediateRepaintsOnRandomChanges) {
    std::mt19937 random(4242);
    for (int round = 0; round < 40; ++round) {
        PresentCountingRoot held;
        PresentCountingRoot plain;
        std::vector<CountingBox*> heldBoxes;
        std::vector<CountingBox*> plainBoxes;
        for (PresentCountingRoot* root : {&held, &plain}) {
            root->Create();
            ASSERT_EQ(root->BuildContent(80, 40), 0);
            auto* screen = new CountingBox(0, 0, 80, 40, kOpaque);
            root->AddChild(screen);
            auto& boxes = root == &held ? heldBoxes : plainBoxes;
            for (int column = 0; column < 4; ++column) {
                CWidget* parent = screen;
                for (int depth = 0; depth < 3; ++depth) {
                    const int size = 16 - 5 * depth;
                    boxes.push_back(new CountingBox(depth == 0 ? 2 + 19 * column : 2, 2, size,
                                                    2 * size, kOpaque));
                    parent->AddChild(boxes.back());
                    parent = boxes.back();
                }
            }
            root->RunTurn();
        }
        held.m_presents = 0;
        {
            const CRootWin::HeldRepaints hold(held);
            const int changes = 1 + static_cast<int>(random() % 12);
            for (int c = 0; c < changes; ++c) {
                const size_t which = random() % heldBoxes.size();
                const uint32_t colour = 0xFF000000 | (random() & 0xFFFFFF);
                const bool translucent = random() % 4 == 0;
                const bool whole = random() % 10 == 0;
                for (PresentCountingRoot* root : {&held, &plain}) {
                    CountingBox* box = (root == &held ? heldBoxes : plainBoxes)[which];
                    box->SetBackgroundColor(translucent ? (colour & 0x80FFFFFF) : colour);
                    box->Invalidate();
                    if (whole) {
                        root->Invalidate(nullptr);
                    }
                }
            }
            EXPECT_EQ(held.m_presents, 0);
        }
        EXPECT_LE(held.m_presents, 1);
        held.RunTurn();
        plain.RunTurn();
        EXPECT_LE(held.m_presents, 1);
        const std::vector<uint8_t> shown = Picture(held.GetBackBuffer());
        EXPECT_EQ(shown, Picture(plain.GetBackBuffer())) << "round " << round;
        held.Invalidate(nullptr);
        held.RunTurn();
        EXPECT_EQ(shown, Picture(held.GetBackBuffer())) << "round " << round;
    }
}

}  // namespace
