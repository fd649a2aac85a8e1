// Action lists and the generic actions: deferred ones run at the next turn
// with a null sender, and nothing of a widget is touched once an action has
// deleted it.
#include "tests/ui/WidgetTestUtil.h"
#include "ui/CWidgetActions.h"

#include <gtest/gtest.h>

namespace {

// Drives action lists through real taps and also calls actions directly, then reads the outcome
// from a shared log or from the widget tree. A tap on a button runs its m_actions: immediate
// entries execute during the tap, deferred ones are posted and wait for ui.Turn(). Log entries end
// in + when the action got a sender and in - when it got null. Several tests destroy a widget
// while work for it is still queued and check that none of it arrives.
class WidgetActions : public ::testing::Test {
protected:
    // Buttons are 40 pixels square, so those at x 0 and 100 do not overlap: a tap at (10, 10) hits
    // the first and one at (110, 10) the second.
    TestButton* AddButton(int x) {
        auto* button = ui.Add(new TestButton);
        button->SetX(x);
        button->SetWidth(40);
        button->SetHeight(40);
        return button;
    }
    void Paint() { ui.Paint(); }

    testsupport::HeadlessRoot ui;
    std::vector<std::string> log;
};

TEST_F(WidgetActions, ImmediateActionsRunAtOnceWithTheSenderDeferredOnesAtTheNextTurn) {
    TestButton* button = AddButton(0);
    // The deferred action is listed first on purpose: it still logs after the immediate one, so
    // the order of the list alone does not decide.
    button->m_actions = {new RecordingAction("later", true, log),
                         new RecordingAction("now", false, log)};
    Paint();
    ui.Tap(10, 10);
    EXPECT_EQ(log, (std::vector<std::string>{"now+"}));
    ui.Turn();
    EXPECT_EQ(log, (std::vector<std::string>{"now+", "later-"}));
    ui.Turn();
    EXPECT_EQ(log.size(), 2u);  // a posting runs once
}

TEST_F(WidgetActions, AnActionThatDeletesItsWidgetEndsTheList) {
    TestButton* button = AddButton(0);
    button->m_actions = {new RecordingAction("close", false, log, [button] { button->Close(); }),
                         new RecordingAction("after", false, log),
                         new RecordingAction("deferred", true, log)};
    Paint();
    ui.Tap(10, 10);
    ui.Turn();
    // Once the button is gone the rest of the list is dropped whole: the immediate entry does not
    // run and the deferred one is not even left for the next turn.
    EXPECT_EQ(log, (std::vector<std::string>{"close+"}));
    EXPECT_TRUE(ui.Root().GetChildren().empty());
}

TEST_F(WidgetActions, ADeferredCloseOfItsOwnButtonWithdrawsTheButtonsLaterPostings) {
    TestButton* doomed = AddButton(0);
    TestButton* other = AddButton(100);
    // The queue then holds the close, "doomed" and "other" in that order. The close runs first and
    // takes "doomed" out of the queue while it is being worked through, and "other" must survive
    // that.
    doomed->m_actions = {new CActionClose(doomed), new RecordingAction("doomed", true, log)};
    other->m_actions = {new RecordingAction("other", true, log)};
    Paint();
    ui.Tap(10, 10);   // posts the close, then the button's later action
    ui.Tap(110, 10);  // another widget's posting behind them
    ui.Turn();
    EXPECT_EQ(log, (std::vector<std::string>{"other-"}));
    ASSERT_EQ(ui.Root().GetChildren().size(), 1u);
    EXPECT_EQ(ui.Root().GetChildren().front(), other);
}

TEST_F(WidgetActions, PostingsOfADestroyedWidgetAreWithdrawnAndItsTimersRemoved) {
    struct Ticked : CWidget {
        static int OnTick(IObjectSignalHandler* self, std::uintptr_t, std::uintptr_t) {
            ++static_cast<Ticked*>(self)->m_ticks;
            return 0;
        }
        int m_ticks = 0;
    };
    auto* ticked = ui.Add(new Ticked);
    ui.Root().GetWaiter().AddTimer(1, ticked, &Ticked::OnTick, 0);
    ui.Tick();
    EXPECT_EQ(ticked->m_ticks, 1);
    RecordingAction action("posted", true, log);
    ticked->PostAction(&action);
    // Calling OnTimer directly queues the handler call without a turn to run it, so at Close()
    // both a posting and a timer call are pending. m_ticks cannot be read afterwards, as the
    // widget is deleted.
    ui.Root().OnTimer();  // a handler call queued for the widget
    ticked->Close();
    ui.Tick(2);  // neither the posting nor the timer reaches a deleted widget
    EXPECT_TRUE(log.empty());
}

TEST_F(WidgetActions, ActionsPostedWithoutARootAreDropped) {
    CWidget detached;
    RecordingAction action("posted", true, log);
    EXPECT_FALSE(detached.PostAction(&action));
    // RunActions meets the same lack of a root as PostAction, and the turn after it shows that
    // nothing reached this fixture's root either.
    detached.RunActions({&action});
    ui.Turn();
    EXPECT_TRUE(log.empty());
}

TEST_F(WidgetActions, CloseActionWithANextWidgetReplacesAndDeletesItsWidget) {
    auto* screen = ui.Add(new ProbeWidget("old", 0, 0, 240, 320));
    CWidgetGuard oldAlive(screen);
    auto* next = new ProbeWidget("next", 0, 0, 240, 320);
    CActionClose close(screen, next, &ui.Root(), false);
    EXPECT_EQ(close.IsDeferred(), 1);
    // Being deferred matters only when an action is run from a list; Execute called directly acts
    // at once. The old screen is deleted although the slide is still going on, which is why a
    // guard and not the raw pointer is asked.
    close.Execute(nullptr);
    EXPECT_FALSE(oldAlive.IsAlive());
    ASSERT_EQ(ui.Root().GetChildren().size(), 1u);
    EXPECT_EQ(ui.Root().GetChildren().front(), next);
    EXPECT_TRUE(ui.Root().IsSliding());
}

TEST_F(WidgetActions, ShowActionsRunAtOnce) {
    struct NativeProbe : CPhisWidget {
        void ShowPhis() override { m_shown.push_back(true); }
        void HidePhis() override { m_shown.push_back(false); }
        std::vector<bool> m_shown;
    };
    auto* panel = ui.Add(new CWidget);
    auto* native = ui.Add(new NativeProbe, panel);
    CActionShowWidget hide(panel, false);
    CActionShowPhis hidePhis(panel, false);
    CActionShowPhis showPhis(panel);
    EXPECT_EQ(hide.IsDeferred() + hidePhis.IsDeferred() + showPhis.IsDeferred(), 0);
    hide.Execute(panel);
    EXPECT_FALSE(panel->IsVisible());
    hidePhis.Execute(panel);
    showPhis.Execute(panel);
    // The actions name the panel, yet its native child gets the calls, even while the panel is
    // hidden. Only two entries are there, so hiding the panel itself called neither ShowPhis nor
    // HidePhis.
    EXPECT_EQ(native->m_shown, (std::vector<bool>{false, true}));
    CActionShowWidget show(panel);
    // A null sender is enough, because the action works on the widget given to its constructor.
    show.Execute(nullptr);
    EXPECT_TRUE(panel->IsVisible());
}

}  // namespace
