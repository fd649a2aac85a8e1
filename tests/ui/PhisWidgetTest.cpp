// Native child widgets: control ids, the control map of the root, mirroring
// of geometry and visibility onto the window, text and style.
#include "tests/ui/WidgetTestUtil.h"
#include "ui/CPhisWidget.h"

#include <gtest/gtest.h>

namespace {

// A native window that records what is done to it.
class FakeWindow : public INativeWindow {
public:
    // The log is held by reference, so the window writes into the same vector as its widget and
    // the test; that vector must outlive both.
    explicit FakeWindow(const NativeWindowParams& params, std::vector<std::string>& log)
        : m_params(params), m_log(log) {}
    void Move(int x, int y, int w, int h) override {
        m_log.push_back("move " + std::to_string(x) + "," + std::to_string(y) + " " +
                        std::to_string(w) + "x" + std::to_string(h));
    }
    void Show(bool visible) override { m_log.push_back(visible ? "show" : "hide"); }
    void SetStyle(uint32_t style) override { m_log.push_back("style " + std::to_string(style)); }
    // Behaves like a bounded window read: at most capacity - 1 characters, then a terminator.
    // Nulls inside m_text are copied and counted, so cutting at them is left to the caller.
    // capacity must be at least 1, since 0 would give n = -1 and an index before the buffer.
    int GetText(char16_t* buffer, int capacity) override {
        const int n = std::min<int>(static_cast<int>(m_text.size()), capacity - 1);
        std::copy(m_text.begin(), m_text.begin() + n, buffer);
        buffer[n] = u'\0';
        return n;
    }
    void ScrollToEnd() override { m_log.push_back("end"); }

    NativeWindowParams m_params;
    std::u16string m_text;
    std::vector<std::string>& m_log;
};

// A native widget whose platform makes fake windows.
class FakeNative : public CPhisWidget {
public:
    // The size is set before any window exists; it is the 30x20 that later turns up in the logged
    // moves.
    explicit FakeNative(std::vector<std::string>& log) : m_log(log) {
        SetWidth(30);
        SetHeight(20);
    }
    // The cast holds because MakeNativeWindow below makes nothing but FakeWindow. Before Create
    // the result is null.
    FakeWindow* Window() const { return static_cast<FakeWindow*>(GetWindow()); }
    int OnSelectionChange(INativeWindow*) override { return Hook("selection"); }
    int OnSetFocus(INativeWindow*) override { return Hook("setfocus"); }
    int OnKillFocus(INativeWindow*) override { return Hook("killfocus"); }
    int OnChange(INativeWindow*) override { return Hook("change"); }
    int OnHScroll(INativeWindow*) override { return Hook("hscroll"); }
    int OnVScroll(INativeWindow*) override { return Hook("vscroll"); }
    // The code goes into the entry, so a test can see that it arrives unchanged.
    int OnNotify(int code) override { return Hook("notify " + std::to_string(code)); }

protected:
    std::unique_ptr<INativeWindow> MakeNativeWindow(const NativeWindowParams& params) override {
        return std::make_unique<FakeWindow>(params, m_log);
    }

private:
    int Hook(const std::string& what) {
        m_log.push_back(what);
        return 0;
    }
    std::vector<std::string>& m_log;
};

class PhisWidget : public ::testing::Test {
protected:
    testsupport::HeadlessRoot ui;
    std::vector<std::string> log;
};

TEST_F(PhisWidget, ControlIdsCountUpAndTheRootMapsThemUntilTheControlGoes) {
    auto* first = ui.Add(new FakeNative(log));
    auto* second = ui.Add(new FakeNative(log));
    EXPECT_EQ(second->GetControlId(), first->GetControlId() + 1);
    EXPECT_EQ(CPhisWidget::GetLastControlId(), second->GetControlId());
    EXPECT_EQ(ui.Root().FindControl(first->GetControlId()), first);
    // Read while the control still exists; after Close the pointer is not used again.
    const int id = first->GetControlId();
    first->Close();
    EXPECT_EQ(ui.Root().FindControl(id), nullptr);
    ui.Root().OnControlCommand(id, 1, nullptr);  // reaches nothing deleted
    ui.Root().DispatchNotify(id, 7);
    // The log was not cleared in this test, so this also shows that making and closing the two
    // windows called no recording method on them.
    EXPECT_TRUE(log.empty());
}

TEST_F(PhisWidget, NotificationsReachTheirHooksByCode) {
    auto* control = ui.Add(new FakeNative(log));
    const int id = control->GetControlId();
    // Both 0x300 and 0x400 lead to the change hook; the other codes have a hook each.
    const std::pair<int, const char*> cases[] = {
        {1, "selection"},  {0x100, "setfocus"}, {0x200, "killfocus"}, {0x300, "change"},
        {0x400, "change"}, {0x601, "hscroll"},  {0x602, "vscroll"},
    };
    for (const auto& [code, hook] : cases) {
        log.clear();
        ui.Root().OnControlCommand(id, code, control->GetWindow());
        EXPECT_EQ(log, (std::vector<std::string>{hook})) << std::hex << code;
    }
    log.clear();
    // Of these three calls only the last may leave an entry: 0x500 has no hook, and one past the
    // last id belongs to no control.
    ui.Root().OnControlCommand(id, 0x500, nullptr);
    ui.Root().OnControlCommand(CPhisWidget::GetLastControlId() + 1, 1, nullptr);
    ui.Root().DispatchNotify(id, -12);
    EXPECT_EQ(log, (std::vector<std::string>{"notify -12"}));
}

TEST_F(PhisWidget, TheWindowIsMadeUnderTheNearestNativeAncestorAndFollowsItsWidget) {
    auto* panel = ui.Add(new CWidget);
    panel->SetX(10);
    panel->SetY(5);
    auto* outer = ui.Add(new FakeNative(log), panel);
    auto* inner = new FakeNative(log);
    inner->SetX(3);
    inner->SetY(4);
    // The plain widget between outer and inner has no window, so the search for a parent window
    // has to pass over it. The position of inner is set before it joins the tree, because joining
    // makes its window.
    ui.Add(new CWidget, outer)->AddChild(inner);
    EXPECT_EQ(outer->Window()->m_params.parent, nullptr);  // the headless root has no window
    EXPECT_EQ(inner->Window()->m_params.parent, outer->GetWindow());
    // 10 from panel plus 3 of its own. Measured from the window of outer it would be 3, so the
    // position is summed over the whole chain of widgets.
    EXPECT_EQ(inner->Window()->m_params.x, 13);
    EXPECT_EQ(inner->Window()->m_params.style, CPhisWidget::kDefaultStyle);
    EXPECT_EQ(ui.Root().FindControl(inner->GetControlId()), inner);

    log.clear();
    panel->SetX(20);  // a screen moves: the native windows move with it
    // For inner 20 + 3 and 5 + 4 give 23,9; outer sits at 0,0 in panel and gets 20,5. The exact
    // comparison also fixes the order, the inner window before the outer one.
    EXPECT_EQ(log, (std::vector<std::string>{"move 23,9 30x20", "move 20,5 30x20"}));
    log.clear();
    inner->SetVisible(false);
    panel->HidePhis();
    panel->ShowPhis();
    // One hide comes from SetVisible on inner; HidePhis and ShowPhis then reach both native
    // widgets, two entries each.
    EXPECT_EQ(log, (std::vector<std::string>{"hide", "hide", "hide", "show", "show"}));
}

TEST_F(PhisWidget, WithoutANativeAncestorTheWindowHasNoParentAndRegistersNowhere) {
    // Not added to the root, so nothing creates its window on the way and Create has to be called
    // by hand.
    FakeNative alone(log);
    alone.Create();
    ASSERT_NE(alone.Window(), nullptr);
    EXPECT_EQ(alone.Window()->m_params.parent, nullptr);
    EXPECT_EQ(ui.Root().FindControl(alone.GetControlId()), nullptr);
}

TEST_F(PhisWidget, TextIsReadUpToTheFirstNullAndAtMost4095Characters) {
    auto* control = ui.Add(new FakeNative(log));
    ZENTO_CString text;
    // The explicit length 5 keeps the null inside the string; built from the literal alone it
    // would end at "ab". The fake window then reports 5 characters, and the widget must still
    // answer 2.
    const std::pair<std::u16string, int> cases[] = {
        {u"Привет", 6}, {std::u16string(u"ab\0cd", 5), 2}, {std::u16string(5000, u'x'), 4095}};
    for (const auto& [windowText, length] : cases) {
        control->Window()->m_text = windowText;
        EXPECT_EQ(control->GetText(text), length);
        EXPECT_EQ(text.GetLength(), length);
    }
    // A widget without a window must also empty the string, which still holds 4095 characters from
    // the last case.
    CPhisWidget plain;
    EXPECT_EQ(plain.GetText(text), 0);
    EXPECT_TRUE(text.IsEmpty());
}

TEST_F(PhisWidget, StyleChangesReachAnExistingWindowAtOnce) {
    FakeNative control(log);
    control.SetStyleBits(0x1, true);  // no window yet: only stored
    EXPECT_TRUE(log.empty());
    control.Create();
    control.SetStyleBits(0x10000000, false);
    control.ScrollToEnd();
    // Bit 0x1, stored before Create, has survived, and 0x10000000 is gone. The log below has the
    // same value in decimal, 0x40010001 = 1073807361, and a single style entry, as the first
    // change had no window to go to.
    EXPECT_EQ(control.GetStyle(), 0x40010001u);
    EXPECT_EQ(log, (std::vector<std::string>{"style 1073807361", "end"}));
}

}  // namespace
