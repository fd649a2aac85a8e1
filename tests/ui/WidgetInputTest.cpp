// Taps and keys through the tree: hit-testing, mouse-first order, focus,
// key dispatch, mouse capture, and a release that acts only on what took
// its press.
#include <memory>

#include "tests/ui/ScopedSkin.h"
#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CButton.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CScrollbar.h"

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
    ui.Release(110, 110);  // the capture is gone, and no press is open
    EXPECT_TRUE(ProbeLog().empty());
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

// --------------------------------------------- a release and the press it ends

// A title band that swallows taps, a button, a check box and a scroll bar
// with room to page: a finger pressed on one of them, or on nothing, and
// lifted on another activates nothing; lifted where it was pressed it acts
// as a tap.
class PressAndRelease : public ::testing::Test {
protected:
    PressAndRelease() {
        ProbeLog().clear();
        ui.Add(new ProbeWidget("title", 0, 0, 200, 30));
        m_button = AddButton(new CButton, "button", 60);
        m_box = AddButton(new CCheckBoxWidget, "box", 110);
        m_bar = ui.Add(new CScrollbar(1));
        m_bar->SetX(220);
        m_bar->SetY(40);
        m_bar->SetHeight(200);
        m_bar->SetContentLength(2000);
        ui.Paint();
    }
    template <class Button>
    Button* AddButton(Button* button, const char* name, int y) {
        button->SetX(20);
        button->SetY(y);
        button->SetWidth(100);
        button->SetHeight(30);
        button->m_normalImage = m_normal.get();
        button->m_pressedImage = m_pressed.get();
        button->m_currentImage = m_normal.get();
        button->m_actions.push_back(new RecordingAction(name, false, m_log));
        return ui.Add(button);
    }

    // Points of the tree: the title, the button, the check box, the bar's
    // track below its thumb, and nothing.
    struct Point {
        int x;
        int y;
    };
    static constexpr Point kTitle{100, 15};
    static constexpr Point kButton{70, 75};
    static constexpr Point kBox{70, 125};
    static constexpr Point kTrack{226, 200};
    static constexpr Point kNothing{100, 280};

    ScopedSkin m_skin{1};
    testsupport::HeadlessRoot ui;
    RecordingVibrator m_vibrator;
    std::vector<std::string> m_log;
    std::unique_ptr<CBmp> m_normal{NewSolidImage(100, 30, 0x112233)};
    std::unique_ptr<CBmp> m_pressed{NewSolidImage(100, 30, 0xAA5500)};
    CButton* m_button = nullptr;
    CCheckBoxWidget* m_box = nullptr;
    CScrollbar* m_bar = nullptr;
};

TEST_F(PressAndRelease, AReleaseActsOnlyOnTheWidgetThatTookThePress) {
    struct Gesture {
        const char* name;
        Point press;
        Point release;
    };
    const Gesture elsewhere[] = {
        {"title to button", kTitle, kButton},     {"title to box", kTitle, kBox},
        {"track to button", kTrack, kButton},     {"track to box", kTrack, kBox},
        {"nothing to button", kNothing, kButton}, {"nothing to box", kNothing, kBox},
        {"box to button", kBox, kButton},         {"button to box", kButton, kBox},
        {"box to nothing", kBox, kNothing},
    };
    for (const Gesture& g : elsewhere) {
        m_bar->Scroll(0);  // the track stays below the thumb
        ui.Paint();
        ui.Press(g.press.x, g.press.y);
        ui.Move((g.press.x + g.release.x) / 2, (g.press.y + g.release.y) / 2);
        ui.Move(g.release.x, g.release.y);
        ui.Release(g.release.x, g.release.y);
        ui.Turn();
        EXPECT_TRUE(m_log.empty()) << g.name;
        EXPECT_FALSE(m_box->IsChecked()) << g.name;
        EXPECT_TRUE(ui.Root().GetCaptureList().empty()) << g.name;
        m_log.clear();
    }
    // Where it was pressed, the release acts as a tap, the check box's too,
    // which captures nothing.
    ui.Tap(kBox.x, kBox.y);
    EXPECT_TRUE(m_box->IsChecked());
    ui.Tap(kButton.x, kButton.y);
    ui.Press(kBox.x, kBox.y);
    ui.Move(kBox.x + 30, kBox.y + 5);
    ui.Release(kBox.x + 30, kBox.y + 5);
    EXPECT_FALSE(m_box->IsChecked());
    EXPECT_EQ(m_log, (std::vector<std::string>{"box+", "button+", "box+"}));
    // A release that no press opened acts on nothing.
    m_log.clear();
    ui.Release(kButton.x, kButton.y);
    ui.Release(kBox.x, kBox.y);
    EXPECT_TRUE(m_log.empty());
    EXPECT_FALSE(m_box->IsChecked());
}

// A list rebuilds its rows whenever what it shows changes, also between a
// press and its release: the row drawn anew under the finger is the row
// pressed, and the release acts on it. Something else drawn there, or a
// finger lifted elsewhere, activates nothing.
TEST_F(PressAndRelease, AReleaseActsOnARowRebuiltUnderTheFingerAndOnNothingElse) {
    struct Case {
        const char* name;
        bool sameKind;  // a button again, or a check box where it was
        Point release;
        std::vector<std::string> acts;
    };
    const Case cases[] = {
        {"rebuilt, lifted on it", true, kButton, {"again+"}},
        {"rebuilt, lifted elsewhere", true, kTitle, {}},
        {"another thing drawn there", false, kButton, {}},
    };
    for (const Case& c : cases) {
        ui.Press(kButton.x, kButton.y);
        m_button->Close();  // the row goes as its list is rebuilt
        m_button = c.sameKind ? AddButton(new CButton, "again", 60)
                              : static_cast<CButton*>(AddButton(new CCheckBoxWidget, "other", 60));
        ui.Paint();
        ui.Release(c.release.x, c.release.y);
        ui.Turn();
        EXPECT_EQ(m_log, c.acts) << c.name;
        EXPECT_TRUE(ui.Root().GetCaptureList().empty()) << c.name;
        m_log.clear();
    }
}

}  // namespace
