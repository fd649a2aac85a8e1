/*
 * Drives a CRootWin without a native window: input goes straight to its dispatch calls, time comes
 * from m_now, and pictures are read from its back buffer. The loop moves only when a method here
 * runs a turn, so a test decides what happens between two events. Reading pixels does not repaint;
 * Paint() or a turn has to come first.
 */
#include "tests/support/ui/HeadlessRoot.h"

#include "tests/support/Snapshot.h"
#include "tests/support/ui/ToolkitTextReaders.h"

namespace testsupport {

HeadlessRoot::HeadlessRoot(int width, int height) {
    RegisterToolkitTextReaders();
    // Installed before Create() so that the root reads the test's time from the start. The lambda
    // holds this, so the object must stay at its address.
    m_root.SetClock([this] { return m_now; });
    m_root.Create();
    m_root.BuildContent(width, height);
}

void HeadlessRoot::Paint() {
    m_root.Invalidate(nullptr);
    m_root.RunTurn();
}

void HeadlessRoot::Turn(int count) {
    for (int i = 0; i < count; ++i) {
        m_root.RunTurn();
        std::vector<platform::HANDLE> handles = m_root.GetWaiter().GetHandles();
        // The zero timeout makes this a poll. At most one handle is dispatched per turn, and a
        // result that is no index into handles dispatches nothing.
        const platform::DWORD result = platform::WaitForMultipleObjects(
            static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, 0);
        if (result < handles.size()) {
            m_root.GetWaiter().Dispatch(handles[result]);
        }
    }
}

void HeadlessRoot::Tick(int count) {
    for (int i = 0; i < count; ++i) {
        // Goes to the next beat, not by a fixed step: 100030 becomes 100100, while 100100, already
        // on a beat, becomes 100200. The clock moves before OnTimer() so that the handler sees the
        // new time.
        m_now += CRootWin::kTickMs - m_now % CRootWin::kTickMs;
        m_root.OnTimer();
        Turn();
    }
}

void HeadlessRoot::Wait(uint32_t ms) {
    const uint32_t end = m_now + ms;
    // From 100030, Wait(200) ticks at 100100 and 100200, then stops because the 30 ms left do not
    // reach the next beat. A wait ending exactly on a beat includes that tick.
    while (end - m_now >= CRootWin::kTickMs - m_now % CRootWin::kTickMs) {
        Tick();
    }
    m_now = end;
}

// Runs no turn, and neither do Move() and Release(); the caller decides when posted work runs.
void HeadlessRoot::Press(int x, int y) {
    m_root.DispatchMouse(kMousePressFirst, x, y);
    m_root.DispatchMouse(kMousePress, x, y);
}

void HeadlessRoot::Move(int x, int y) {
    m_root.DispatchMouse(kMouseMove, x, y);
}

void HeadlessRoot::Release(int x, int y) {
    m_root.DispatchMouse(kMouseUp, x, y);
}

void HeadlessRoot::Tap(int x, int y) {
    Press(x, y);
    m_root.RunTurn();
    Release(x, y);
}

int HeadlessRoot::Key(int virtualKey) {
    const int taken = m_root.DispatchKey(kKeyDown, virtualKey);
    m_root.RunTurn();
    m_root.DispatchKey(kKeyUp, virtualKey);
    return taken;
}

void HeadlessRoot::Type(const std::u16string& text) {
    for (char16_t ch : text) {
        m_root.DispatchKey(kKeyChar, ch);
        m_root.RunTurn();
    }
}

uint32_t HeadlessRoot::Pixel(int x, int y) const {
    const CMemDC& buffer = m_root.GetBackBuffer();
    return buffer.GetPixel(x + m_root.GetSlideOffset(), y, false) & 0xFFFFFF;
}

SurfaceView HeadlessRoot::View() const {
    const CMemDC& buffer = m_root.GetBackBuffer();
    // The view borrows the back buffer. Only the start is shifted, by the slide offset in bytes;
    // the stride stays that of the whole buffer, so each row begins at the same column.
    const uint8_t* first = buffer.GetBuffer() + m_root.GetSlideOffset() * buffer.GetBytesPerPixel();
    return SurfaceView{m_root.GetWidth(), buffer.GetHeight(), buffer.GetBitsPerPixel(),
                       buffer.GetStride(), first};
}

bool HeadlessRoot::SavePng(const std::string& path) const {
    return WritePng(path, View());
}

::testing::AssertionResult HeadlessRoot::MatchesGolden(const std::string& suite,
                                                       const std::string& name) const {
    return testsupport::MatchesGolden(suite, name, View());
}

std::vector<HeadlessRoot::TextReader>& HeadlessRoot::Readers() {
    // Shared by all roots and created on first use, so readers can be registered before any root
    // exists.
    static std::vector<TextReader> readers;
    return readers;
}

bool HeadlessRoot::Visit(CWidget* from, const std::function<bool(CWidget&)>& visit) {
    CWidget& start = from != nullptr ? *from : m_root;
    if (visit(start)) {
        return true;
    }
    for (CWidget* child : start.GetChildren()) {
        if (Visit(child, visit)) {
            return true;
        }
    }
    return false;
}

CWidget* HeadlessRoot::FindByText(const std::u16string& text, CWidget* from) {
    CWidget* found = nullptr;
    Visit(from, [&](CWidget& w) {
        // A widget can match through any of its readers, since one that gives another text does
        // not end the search.
        for (const TextReader& read : Readers()) {
            std::u16string got;
            if (read(w, got) && got == text) {
                found = &w;
                return true;
            }
        }
        return false;
    });
    return found;
}

}  // namespace testsupport
