#pragma once
// The scroll view: a fixed frame through which a larger moved area is seen,
// dragged with the stylus, flung so that it coasts and slows down on the
// waiter's ticks, and kept inside its bounds, with an optional vertical bar
// at the right edge.
#include <cstdint>
#include <functional>

#include "ui/CWidget.h"
#include "ui/IScrollHandler.h"

class CScrollbar;

class CScrollableWidget : public CWidget, public IScrollHandler {
public:
    // The moved area: a plain widget that holds the content.
    class CMovedArea : public CWidget {};

    enum BarMode : int { kNoBar = 0, kBarDisabledWhileFits = 1, kBarHiddenWhileFits = 2 };
    enum DragState : int { kIdle = 0, kPressed = 1, kDragging = 2, kCoasting = 3 };

    // Gestures of this length or longer stop dead at the release.
    static constexpr uint32_t kLongGestureMs = 2000;
    static constexpr int kMinCoastMs = 20;

    // Milliseconds of a free-running clock; the system tick count by default.
    using Clock = std::function<uint32_t()>;

    // The view's size, which the content takes until told otherwise. The
    // scale multiplies the drag threshold and the bar; the screen's by
    // default.
    explicit CScrollableWidget(int width = 50, int height = 50, int scale = 0);
    ~CScrollableWidget() override;

    int Create() override;
    int AddChild(CWidget* child) override;
    int RemoveChild(CWidget* child) override;
    CWidget* OnMouse(int kind, int x, int y) override;
    bool IsScrolling() const override;
    void SetHeight(int32_t height) override;

    virtual void SetContentX(int x);
    virtual void SetContentY(int y);
    virtual int GetContentX() const;
    virtual int GetContentY() const;
    virtual void SetContentWidth(int width);
    virtual void SetContentHeight(int height);
    virtual void StopScrolling();
    virtual void ScrollBy(int dx, int dy);
    virtual void ScrollTo(int x, int y);
    virtual void StartCoasting(int vx, int vy, uint32_t duration);
    virtual void KeepInBounds();

    void OnScroll(CWidget* source, int value) override;

    // Switching scrolling off stops a running drag or coast at the next event.
    void SetScrollingEnabled(bool on) { m_scrollingEnabled = on; }
    bool IsScrollingEnabled() const { return m_scrollingEnabled; }
    // Content of which the moved area holds a stretch: the handler is told
    // of every move of the area (source: this view, value: the content Y)
    // before the view is repainted, and takes the bar's moves instead of the
    // area (source: the bar, value: its position). The bar's length and
    // position are then the handler's alone, so that the bar can tell where
    // in the whole the stretch lies. Not owned; null: the bar's positions
    // are the area's.
    void SetExtentHandler(IScrollHandler* handler) { m_extentHandler = handler; }
    // The area's offset in the bar's unit when the bar stands for the
    // content as it is.
    int BarValue() const;
    // Read by Create.
    void SetBarMode(int mode) { m_barMode = mode; }
    int GetBarMode() const { return m_barMode; }
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    CScrollbar* GetBar() const { return m_bar; }
    CMovedArea* GetMovedArea() const { return m_movedArea; }
    CWidget* GetFrame() const { return m_frame; }
    int GetDragState() const { return m_dragState; }
    int GetContentWidth() const { return m_contentWidth; }
    int GetContentHeight() const { return m_contentHeight; }
    int GetCoastVelocityX() const { return m_coastVx; }
    int GetCoastVelocityY() const { return m_coastVy; }

private:
    static int CoastTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void OnCoastTimer();
    bool ContentFits() const;
    // Shows, hides or disables the bar for the content height by the bar
    // mode, and gives the frame the bar's column while the bar is hidden.
    void UpdateBar();
    bool BarShows() const;
    bool IsOwnPart(const CWidget* child) const;
    CWidget* OnPress(int x, int y);
    CWidget* OnMove(int x, int y);
    CWidget* OnRelease();

    bool m_scrollingEnabled = true;
    int m_barMode = kBarHiddenWhileFits;
    CScrollbar* m_bar = nullptr;
    int m_dragState = kIdle;
    CMovedArea* m_movedArea = nullptr;
    CWidget* m_frame = nullptr;
    int m_lastX = 0;
    int m_lastY = 0;
    uint32_t m_pressTime = 0;
    int m_velocityX = 0;
    int m_velocityY = 0;
    int m_contentX = 0;
    int m_contentY = 0;
    int m_contentWidth = 0;
    int m_contentHeight = 0;
    int m_coastVx = 0;
    int m_coastVy = 0;
    int m_scale = 1;
    Clock m_clock;
    IScrollHandler* m_extentHandler = nullptr;
};
