#pragma once
// A skinned vertical scroll bar: two arrows and a three-part thumb with a
// grip. Its position runs from 0 (top) to the content length (end); every
// change made through the bar is told to its listeners.
#include <vector>

#include "ui/CWidget.h"
#include "ui/IScrollHandler.h"

class CBmp;

class CScrollbar : public CWidget, public IScrollHandler {
public:
    // Skin image ids of the bar.
    static constexpr int kGripImage = 1;
    static constexpr int kThumbTopImage = 2;
    static constexpr int kThumbMiddleImage = 3;
    static constexpr int kThumbBottomImage = 4;
    static constexpr int kDownArrowImage = 5;
    static constexpr int kUpArrowImage = 6;

    // The scale multiplies the bar's width and its arrow step; the screen's
    // by default.
    explicit CScrollbar(int scale = 0);

    int Create() override;
    void Draw(CMemDC& dc) override;
    CWidget* OnMouse(int kind, int x, int y) override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    void SetHeight(int32_t height) override;

    virtual void Scroll(int value);
    virtual void SetContentLength(int length);
    virtual int GetContentLength() const { return m_contentLength; }
    virtual void SetPosition(int value) { m_position = value; }
    virtual int GetPosition() const { return m_position; }

    // Moves the thumb only; listeners are not told.
    void OnScroll(CWidget* source, int value) override;

    void AddListener(IScrollHandler* listener) { m_listeners.push_back(listener); }
    int GetThumbY() const { return m_thumbY; }
    int GetThumbHeight() const { return m_thumbHeight; }
    int GetTravel() const { return m_travel; }

private:
    void UpdateGeometry();
    int UpArrowHeight() const;
    int DownArrowHeight() const;
    // The step of a press beside the thumb or on the up arrow; both divide by
    // the travel, so they are taken only while the thumb can move.
    int PageStep() const;
    // The row of the track, from its top, that the finger at y takes the
    // thumb's top to.
    int ThumbRowAt(int y) const;
    // The first position whose thumb lies on that row.
    int PositionOfRow(int row) const;
    // Follows the finger that holds the thumb.
    void DrawThumbTo(int y);
    void OnPress(int x, int y, bool canMove);

    std::vector<IScrollHandler*> m_listeners;
    CBmp* m_downArrow = nullptr;
    CBmp* m_upArrow = nullptr;
    CBmp* m_grip = nullptr;
    CBmp* m_thumbTop = nullptr;
    CBmp* m_thumbMiddle = nullptr;
    CBmp* m_thumbBottom = nullptr;
    int m_contentLength = 20;
    int m_position = 0;
    bool m_dragging = false;
    int m_pressX = 0;
    int m_grabOffset = 0;
    // The track's row the finger holding the thumb last took it to.
    int m_fingerRow = 0;
    int m_thumbY = 0;
    int m_thumbHeight = 10;
    int m_travel = 20;
    int m_scale = 1;
    // The arrows' pictures have transparent margins: the row below the last
    // drawn row of the up arrow, and the first drawn row of the down arrow.
    int m_upArrowEnd = 0;
    int m_downArrowTop = 0;
};
