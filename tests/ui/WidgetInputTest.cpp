// Taps and keys through the tree: hit-testing, mouse-first order, focus,
// key dispatch and mouse capture.
#include "tests/ui/WidgetTestUtil.h"

#include <gtest/gtest.h>

namespace {

class WidgetInput : public ::testing::Test {
protected:
    WidgetInput() { ProbeLog().clear(); }
    CWidget* Hit(int kind, int x, int y) { return ui.Root().HandleMouse(kind, x, y); }
    testsupport::HeadlessRoot ui;
};

TEST_F(WidgetInput, TheTopmostOfOverlappingChildrenTakesTheTap) {
    auto* below = ui.Add(new ProbeWidget("below", 10, 10, 50, 50));
    auto* above = ui.Add(new ProbeWidget("above", 30, 30, 50, 50));
    ui.Paint();
    EXPECT_EQ(Hit(kMousePressFirst, 40, 40), above);
    EXPECT_EQ(Hit(kMousePressFirst, 15, 15), below);
    EXPECT_EQ(Hit(kMousePressFirst, 5, 5), nullptr);  // the root is not clickable
    above->SetVisible(false);
    EXPECT_EQ(Hit(kMousePressFirst, 40, 40), below);
}

TEST_F(WidgetInput, BoundsAreInclusive) {
    auto* w = ui.Add(new ProbeWidget("w", 10, 20, 30, 40));
    ui.Paint();
    EXPECT_EQ(Hit(kMousePressFirst, 40, 60), w);  // x + Width, y + Height
    EXPECT_EQ(Hit(kMousePressFirst, 41, 60), nullptr);
    EXPECT_EQ(Hit(kMousePressFirst, 40, 61), nullptr);
    ui.Tap(12, 25);
    EXPECT_EQ(ProbeLog().back(), (ProbeEvent{"w", kMouseUp, 2, 5}));  // relative point
}

TEST_F(WidgetInput, AMouseFirstParentTakesTapsBeforeItsChildrenOtherwiseOnlyTheLeftOvers) {
    for (bool first : {true, false}) {
        ProbeLog().clear();
        testsupport::HeadlessRoot tree;
        auto* parent = tree.Add(new ProbeWidget("parent", 0, 0, 100, 100));
        parent->SetHandlesMouseFirst(first);
        auto* child = tree.Add(new ProbeWidget("child", 10, 10, 20, 20), parent);
        tree.Paint();
        EXPECT_EQ(tree.Root().HandleMouse(kMousePressFirst, 15, 15), first ? parent : child);
        EXPECT_EQ(tree.Root().HandleMouse(kMousePressFirst, 80, 80), parent);
    }
}

TEST_F(WidgetInput, APressDeliversThreeThenTwoAndAReleaseZero) {
    ui.Add(new ProbeWidget("w", 0, 0, 50, 50));
    ui.Paint();
    ui.Tap(5, 6);
    EXPECT_EQ(ProbeLog(),
              (std::vector<ProbeEvent>{
                  {"w", kMousePressFirst, 5, 6}, {"w", kMousePress, 5, 6}, {"w", kMouseUp, 5, 6}}));
}

struct FocusCase {
    int kind;
    bool moves;
};

class FocusByKind : public WidgetInput, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusByKind, FocusMovesOnFirstPressAndReleaseOnly) {
    auto* panel = ui.Add(new ProbeWidget("panel", 0, 0, 200, 200));
    auto* a = ui.Add(new ProbeWidget("a", 10, 10, 20, 20), panel);
    auto* b = ui.Add(new ProbeWidget("b", 50, 10, 20, 20), panel);
    a->SetFocus();
    ui.Paint();
    ASSERT_TRUE(a->IsFocused());
    Hit(GetParam().kind, 55, 15);
    EXPECT_EQ(b->IsFocused(), GetParam().moves);
    EXPECT_EQ(a->IsFocused(), !GetParam().moves);
    EXPECT_EQ(ui.Root().GetFocusedChild(), panel);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FocusByKind,
                         ::testing::Values(FocusCase{kMousePressFirst, true},
                                           FocusCase{kMouseUp, true},
                                           FocusCase{kMousePress, false},  // a double tap
                                           FocusCase{kMouseMove, false}));

TEST_F(WidgetInput, AChildThatIsNotFocusableTakesTheTapButNotTheFocus) {
    auto* a = ui.Add(new ProbeWidget("a", 10, 10, 20, 20));
    auto* key = ui.Add(new ProbeWidget("key", 50, 10, 20, 20));
    key->SetFocusable(false);
    a->SetFocus();
    ui.Paint();
    EXPECT_EQ(Hit(kMousePressFirst, 55, 15), key);
    EXPECT_TRUE(a->IsFocused());
}

TEST_F(WidgetInput, KeysGoDownTheFocusChainAndClimbBackWhenNotTaken) {
    auto* panel = ui.Add(new ProbeWidget("panel"));
    auto* leaf = ui.Add(new ProbeWidget("leaf"), panel);
    leaf->SetFocus();
    EXPECT_EQ(ui.Key(0x0D), 0);
    EXPECT_EQ(ProbeLog(), (std::vector<ProbeEvent>{{"leaf:key", kKeyDown, 0x0D, 0},
                                                   {"panel:key", kKeyDown, 0x0D, 0},
                                                   {"leaf:key", kKeyUp, 0x0D, 0},
                                                   {"panel:key", kKeyUp, 0x0D, 0}}));
    ProbeLog().clear();
    panel->SetHandlesKeysFirst(true);
    panel->m_takesKeys = true;
    EXPECT_EQ(ui.Key(0x25), 1);
    EXPECT_EQ(ProbeLog().front(), (ProbeEvent{"panel:key", kKeyDown, 0x25, 0}));
    EXPECT_EQ(ProbeLog().size(), 2u);  // the leaf saw neither
}

TEST_F(WidgetInput, AnInvisibleWidgetIgnoresKeysOnTheFocusChain) {
    auto* panel = ui.Add(new ProbeWidget("panel"));
    auto* leaf = ui.Add(new ProbeWidget("leaf"), panel);
    leaf->m_takesKeys = true;
    leaf->SetFocus();
    leaf->SetVisible(false);
    ui.Type(u"я");
    EXPECT_EQ(ProbeLog(), (std::vector<ProbeEvent>{{"panel:key", kKeyChar, u'я', 0}}));
    EXPECT_TRUE(leaf->IsFocused());
    panel->SetFocusedChild(nullptr);
    EXPECT_FALSE(leaf->IsFocused());
}

// A screen over another takes the keys; when it closes, or when the one in
// front is parked, the keys go back to the one that held them before.
TEST_F(WidgetInput, TheFocusGoesBackToWhoHeldItBefore) {
    auto* list = ui.Add(new ProbeWidget("list"));
    auto* chat = ui.Add(new ProbeWidget("chat"));
    auto* input = ui.Add(new ProbeWidget("input"), chat);
    auto* box = ui.Add(new ProbeWidget("box"));
    list->SetFocus();
    input->SetFocus();
    box->SetFocus();
    box->Close();
    EXPECT_TRUE(input->IsFocused());
    chat->GiveUpFocus();
    EXPECT_TRUE(list->IsFocused());
    EXPECT_FALSE(input->IsFocused());
    // Brought forward, the chat has its input's focus again; a holder that
    // went away meanwhile is never given it back.
    input->SetFocus();
    list->Close();
    chat->Close();
    EXPECT_EQ(ui.Root().GetFocusedChild(), nullptr);
    ui.Type(u"x");
    EXPECT_TRUE(ProbeLog().empty());
}

TEST_F(WidgetInput, ACapturedWidgetGetsEveryEventAndAReleaseOutsideAsKindFive) {
    auto* grabber = ui.Add(new ProbeWidget("grab", 10, 10, 40, 40));
    ui.Add(new ProbeWidget("other", 100, 100, 40, 40));
    grabber->m_onMouse = [grabber](int kind) {
        if (kind == kMousePressFirst) {
            grabber->CaptureMouse();
        }
    };
    ui.Paint();
    ui.Press(20, 20);
    ui.Move(110, 110);  // over the other widget: still only the captured one
    ui.Release(110, 110);
    EXPECT_EQ(ProbeLog(), (std::vector<ProbeEvent>{{"grab", kMousePressFirst, 10, 10},
                                                   {"grab", kMousePress, 10, 10},
                                                   {"grab", kMouseMove, 100, 100},
                                                   {"grab", kMouseUpOutside, 100, 100}}));
    EXPECT_TRUE(ui.Root().GetCaptureList().empty());
    ProbeLog().clear();
    ui.Release(110, 110);  // the capture is gone: through the tree again
    EXPECT_EQ(ProbeLog(), (std::vector<ProbeEvent>{{"other", kMouseUp, 10, 10}}));
}

TEST_F(WidgetInput, AReleaseThatAnEarlierCapturedWidgetTookIsOutsideForTheNext) {
    auto* first = ui.Add(new ProbeWidget("first", 0, 0, 100, 100));
    auto* second = ui.Add(new ProbeWidget("second", 0, 0, 100, 100));
    ui.Paint();
    for (bool firstTakes : {true, false}) {
        ProbeLog().clear();
        first->SetClickable(firstTakes);
        first->CaptureMouse();
        second->CaptureMouse();
        ui.Release(50, 50);
        EXPECT_EQ(ProbeLog()[0], (ProbeEvent{"first", kMouseUp, 50, 50}));
        EXPECT_EQ(ProbeLog()[1].kind, firstTakes ? kMouseUpOutside : kMouseUp);
    }
}

TEST_F(WidgetInput, ACapturedWidgetThatGoesAwayGetsNothingMore) {
    auto* gone = ui.Add(new ProbeWidget("gone", 0, 0, 50, 50));
    auto* stays = ui.Add(new ProbeWidget("stays", 60, 0, 50, 50));
    ui.Paint();
    gone->CaptureMouse();
    stays->CaptureMouse();
    gone->Close();
    ui.Release(70, 10);
    EXPECT_EQ(ProbeLog(), (std::vector<ProbeEvent>{{"stays", kMouseUp, 10, 10}}));
}

}  // namespace
