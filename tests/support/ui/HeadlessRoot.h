#pragma once
// The widget tree on a headless root, for the ui, app and screens suites:
// build a tree, tap, type, turn the loop, tick, probe the pixels the user
// would see and compare them with golden pictures.
//
//   testsupport::HeadlessRoot ui(240, 320);
//   auto* box = ui.Add(new CWidget);        // added to the root, created
//   ui.Paint();                             // full repaint at a turn
//   ui.Tap(10, 10);                         // 3 and 2, a turn, then 0
//   ui.Turn();                              // deferred actions run here
//   EXPECT_EQ(ui.Pixel(10, 10), 0x195CAC);  // 0xRRGGBB of the visible half
//   EXPECT_TRUE(ui.MatchesGolden("ui", "my_screen"));
#include <functional>
#include <string>
#include <vector>

#include "tests/support/PngWriter.h"
#include "ui/CRootWin.h"

#include <gtest/gtest.h>

namespace testsupport {

class HeadlessRoot {
public:
    // Reads a widget's text for FindByText; false when it has none.
    using TextReader = std::function<bool(CWidget& widget, std::u16string& text)>;

    explicit HeadlessRoot(int width = 240, int height = 320);
    HeadlessRoot(const HeadlessRoot&) = delete;
    HeadlessRoot& operator=(const HeadlessRoot&) = delete;

    CRootWin& Root() { return m_root; }
    int Width() const { return m_root.GetWidth(); }
    int Height() const { return m_root.GetHeight(); }

    // Adds the widget to parent (the root when null) and returns it.
    template <class W>
    W* Add(W* widget, CWidget* parent = nullptr) {
        (parent != nullptr ? parent : static_cast<CWidget*>(&m_root))->AddChild(widget);
        return widget;
    }

    // The whole tree into the back buffer: a full redraw request and the
    // root's turn that performs it (what is posted runs too).
    void Paint();
    // Loop turns: the root's turn, then the signalled waiter handles are
    // dispatched (their calls run at the next turn).
    void Turn(int count = 1);
    // 100 ms ticks, each followed by a turn. The root's clock is the test's:
    // each tick moves it on to the next 100 ms beat.
    void Tick(int count = 1);
    // Time passes as the loop lives it: a tick (and its turn) on every beat
    // the clock passes, the rest of the time nothing.
    void Wait(uint32_t ms);
    // Time passes while a turn runs late: no beat is taken meanwhile.
    void RunLate(uint32_t ms) { m_now += ms; }
    uint32_t Now() const { return m_now; }

    // Input as the native window delivers it. A tap is a press (kinds 3 and
    // 2), a loop turn, then the release (kind 0); what the release posts runs
    // at the next Turn().
    void Tap(int x, int y);
    void Press(int x, int y);
    void Move(int x, int y);
    void Release(int x, int y);
    // Key down, a turn, key up; returns what the key down returned.
    int Key(int virtualKey);
    // Each character as a character key (kind 2), a turn after each.
    void Type(const std::u16string& text);

    // The pixel at window point (x, y) as the user sees it (the slide offset
    // applied), 0xRRGGBB.
    uint32_t Pixel(int x, int y) const;
    // The visible half of the back buffer.
    SurfaceView View() const;
    bool SavePng(const std::string& path) const;
    ::testing::AssertionResult MatchesGolden(const std::string& suite,
                                             const std::string& name) const;

    // The first widget of class T under from (the root when null), depth
    // first in painting order, optionally also matching a condition.
    template <class T>
    T* Find(const std::function<bool(T&)>& match = {}, CWidget* from = nullptr) {
        T* found = nullptr;
        Visit(from, [&](CWidget& w) {
            auto* t = dynamic_cast<T*>(&w);
            if (t != nullptr && (!match || match(*t))) {
                found = t;
                return true;
            }
            return false;
        });
        return found;
    }
    // The first widget whose text (through the registered readers) is text.
    CWidget* FindByText(const std::u16string& text, CWidget* from = nullptr);

    // Widget families with a text register a reader once, e.g.
    // RegisterTextReader<CButton>([](CButton& b) { return b.GetText()...; }).
    template <class T>
    static void RegisterTextReader(std::function<std::u16string(T&)> read) {
        Readers().push_back([read](CWidget& w, std::u16string& text) {
            auto* t = dynamic_cast<T*>(&w);
            if (t == nullptr) {
                return false;
            }
            text = read(*t);
            return true;
        });
    }

private:
    static std::vector<TextReader>& Readers();
    // Stops at the first widget for which visit returns true.
    bool Visit(CWidget* from, const std::function<bool(CWidget&)>& visit);

    CRootWin m_root;
    // Starts on a beat.
    uint32_t m_now = 1000 * CRootWin::kTickMs;
};

}  // namespace testsupport
