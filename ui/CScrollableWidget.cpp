/*
 * Scrolls content by moving one child widget, the moved area, inside a fixed frame. Create makes
 * these parts and the optional bar, so it must run before content is added. Stylus events lead
 * from idle through pressed and dragging to coasting, which a timer then drives. Drags and coast
 * ticks both pass through ScrollBy to ScrollTo, which clamps the area and then tells the bar or
 * the extent handler; the bar's own moves come back through OnScroll. The area's X and Y are the
 * real scroll offset: 0 at the top left, negative further on.
 */
#include "ui/CScrollableWidget.h"

#include <cstdlib>

#include "foundation/IObjectWaiter.h"
#include "platform/Kernel.h"
#include "ui/CScrollbar.h"
#include "ui/MathTables.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr uint32_t kCoastPeriod = 1;
constexpr int kDragThreshold = 10;
constexpr int kCoastScale = 300;
constexpr int kReleaseBoost = 10;
constexpr int kNoDecayVelocity = 4096;

// The logarithm takes more off a fast coast than off a slow one. Speeds of 4096 and more pass
// unchanged; such a coast ends when KeepInBounds zeroes it at an edge.
int DecayY(int v) {
    if (v > 0 && v < kNoDecayVelocity) {
        return v - Log2Of(v);
    }
    if (v < 0 && v > -kNoDecayVelocity) {
        return v + Log2Of(-v);
    }
    return v;
}

// Sideways the speed loses one unit a tick, whatever its size, and rests at 0.
int DecayX(int v) {
    if (v > 0) {
        return v - 1;
    }
    return v < 0 ? v + 1 : v;
}

}  // namespace

CScrollableWidget::CScrollableWidget(int width, int height, int scale)
    : m_contentWidth(width),
      m_contentHeight(height),
      m_scale(scale > 0 ? scale : GetScale()),
      m_clock([] { return static_cast<uint32_t>(platform::GetTickCount()); }) {
    CWidget::SetWidth(width);
    CWidget::SetHeight(height);
    SetHandlesMouseFirst(true);
    SetCornerRadius(0);
}

// The coast timer was given this object's pointer, so it must not outlive the object.
CScrollableWidget::~CScrollableWidget() {
    StopScrolling();
}

int CScrollableWidget::Create() {
    // Each part is stored in its member before AddChild, because IsOwnPart compares against the
    // members: a bar not yet stored would be taken for content and land in the moved area.
    m_frame = new CWidget;
    m_frame->SetWidth(GetWidth());
    m_frame->SetHeight(GetHeight());
    m_frame->SetCornerRadius(0);
    AddChild(m_frame);

    m_movedArea = new CMovedArea;
    m_movedArea->SetX(m_contentX);
    m_movedArea->SetY(m_contentY);
    m_movedArea->SetWidth(m_contentWidth);
    m_movedArea->SetHeight(m_contentHeight);
    m_movedArea->SetCornerRadius(0);
    m_frame->AddChild(m_movedArea);

    if (m_barMode != kNoBar) {
        m_bar = new CScrollbar(m_scale);
        m_bar->SetHeight(GetHeight());
        m_bar->SetX(GetWidth() - m_bar->GetWidth());
        m_bar->AddListener(this);
        AddChild(m_bar);
        // Content as wide as the view gives up the bar's column: with a view of 240 and a bar of
        // 12, m_contentWidth becomes 228.
        if (m_contentWidth == GetWidth()) {
            SetContentWidth(m_bar->GetX());
        }
        UpdateBar();
    }
    return CWidget::Create();
}

bool CScrollableWidget::IsOwnPart(const CWidget* child) const {
    return child == m_frame || child == m_movedArea || child == m_bar;
}

int CScrollableWidget::AddChild(CWidget* child) {
    if (IsOwnPart(child)) {
        return CWidget::AddChild(child);
    }
    // Content can only live in the moved area, which Create makes.
    if (m_movedArea == nullptr) {
        return -1;
    }
    return m_movedArea->AddChild(child);
}

int CScrollableWidget::RemoveChild(CWidget* child) {
    if (IsOwnPart(child)) {
        if (child == m_bar) {
            m_bar = nullptr;
        } else if (child == m_movedArea) {
            m_movedArea = nullptr;
        } else {
            m_frame = nullptr;
        }
        return CWidget::RemoveChild(child);
    }
    return m_movedArea != nullptr ? m_movedArea->RemoveChild(child) : -1;
}

void CScrollableWidget::SetContentX(int x) {
    m_contentX = x;
    if (m_movedArea != nullptr) {
        m_movedArea->SetX(x);
    }
}

void CScrollableWidget::SetContentY(int y) {
    m_contentY = y;
    if (m_movedArea != nullptr) {
        m_movedArea->SetY(y);
    }
}

// Scrolling moves the area and leaves m_contentX as it was, so the area is asked once it exists.
int CScrollableWidget::GetContentX() const {
    return m_movedArea != nullptr ? m_movedArea->GetX() : m_contentX;
}

int CScrollableWidget::GetContentY() const {
    return m_movedArea != nullptr ? m_movedArea->GetY() : m_contentY;
}

void CScrollableWidget::SetContentWidth(int width) {
    m_contentWidth = width;
    if (m_movedArea != nullptr) {
        m_movedArea->SetWidth(GetWidth());
    }
}

void CScrollableWidget::SetContentHeight(int height) {
    m_contentHeight = height;
    if (m_movedArea != nullptr) {
        m_movedArea->SetHeight(height);
    }
    UpdateBar();
    // Shorter content can leave the offset past its end: in a view of 100 at Y -200, a cut from
    // 300 to 150 brings the area to -50.
    if (IsCreated()) {
        KeepInBounds();
    }
}

void CScrollableWidget::UpdateBar() {
    if (m_bar == nullptr) {
        return;
    }
    const bool overflows = m_contentHeight - GetHeight() > 0;
    if (m_barMode == kBarDisabledWhileFits) {
        m_bar->SetDisabled(!overflows);
    } else if (m_barMode == kBarHiddenWhileFits) {
        m_bar->SetVisible(overflows);
    }
    if (m_extentHandler == nullptr) {
        m_bar->SetContentLength(m_contentHeight);
    }
    // A hidden bar leaves its column to the content, so that content as wide
    // as the view is not cut at the right while it fits.
    if (m_frame != nullptr) {
        m_frame->SetWidth(BarShows() ? m_bar->GetX() : GetWidth());
    }
}

bool CScrollableWidget::BarShows() const {
    return m_bar != nullptr && m_bar->IsVisible();
}

void CScrollableWidget::SetHeight(int32_t height) {
    CWidget::SetHeight(height);
    if (m_frame != nullptr) {
        m_frame->SetHeight(height);
    }
    if (m_bar != nullptr) {
        m_bar->SetHeight(height);
    }
    // Setting the same content height again refits the bar and the bounds to the new view height.
    SetContentHeight(m_contentHeight);
}

bool CScrollableWidget::IsScrolling() const {
    return m_dragState != kIdle || CWidget::IsScrolling();
}

void CScrollableWidget::StopScrolling() {
    if (m_dragState == kIdle) {
        return;
    }
    if (IObjectWaiter* waiter = GetObjectWaiter()) {
        waiter->RemoveTimer(this, kCoastPeriod);
    }
    m_dragState = kIdle;
}

void CScrollableWidget::ScrollBy(int dx, int dy) {
    if (m_movedArea == nullptr) {
        return;
    }
    ScrollTo(m_movedArea->GetX() + dx, m_movedArea->GetY() + dy);
}

// Scales the offset so that the end of the content gives its full height: with a view of 100 and
// an area of 300, Y -100 gives -100 * 300 / -200 = 150, and Y -200 gives 300. Equal heights would
// divide by zero, hence the 1.
int CScrollableWidget::BarValue() const {
    if (m_movedArea == nullptr) {
        return 0;
    }
    const int areaHeight = m_movedArea->GetHeight();
    int divisor = GetHeight() - areaHeight;
    if (divisor == 0) {
        divisor = 1;
    }
    // Long histories are tens of thousands of pixels high: the product needs
    // more than 32 bits.
    return static_cast<int>(static_cast<int64_t>(m_movedArea->GetY()) * areaHeight / divisor);
}

void CScrollableWidget::ScrollTo(int x, int y) {
    if (m_movedArea == nullptr) {
        return;
    }
    m_movedArea->SetX(x);
    m_movedArea->SetY(y);
    // Clamped before the bar is told, so that it gets the offset really reached. The bar's
    // OnScroll only places the thumb; its Scroll would call this view back as a listener.
    KeepInBounds();
    // A handler places the bar itself, before the picture is made: a repaint
    // in between would show the stretch's own measure on the bar.
    if (m_extentHandler != nullptr) {
        m_extentHandler->OnScroll(this, m_movedArea->GetY());
    } else if (m_bar != nullptr) {
        m_bar->OnScroll(this, BarValue());
    }
    Invalidate(nullptr);
}

void CScrollableWidget::OnScroll(CWidget* source, int value) {
    if (m_movedArea == nullptr) {
        return;
    }
    if (source == m_bar && m_extentHandler != nullptr) {
        m_extentHandler->OnScroll(source, value);
        return;
    }
    // The inverse of BarValue: value 150 with a view of 100 and an area of 300 gives -200 * 150 /
    // 300 = -100.
    if (source == m_bar && m_movedArea->GetHeight() != 0) {
        const int64_t span = GetHeight() - m_movedArea->GetHeight();
        m_movedArea->SetY(static_cast<int>(span * value / m_movedArea->GetHeight()));
    }
    KeepInBounds();
    Invalidate(nullptr);
}

void CScrollableWidget::KeepInBounds() {
    if (m_movedArea == nullptr) {
        return;
    }
    if (m_movedArea->GetY() > 0) {
        m_movedArea->SetY(0);
        m_coastVy = 0;
    }
    // The lowest Y puts the content's end at the view's bottom; content shorter than the view is
    // held at 0. Being stopped at an edge also zeroes that axis's speed, which lets OnCoastTimer
    // end the coast.
    int lower = GetHeight() - m_movedArea->GetHeight();
    if (lower > 0) {
        lower = 0;
    }
    if (m_movedArea->GetY() < lower) {
        m_movedArea->SetY(lower);
        m_coastVy = 0;
    }
    if (m_movedArea->GetX() > 0) {
        m_movedArea->SetX(0);
        m_coastVx = 0;
    }
    const int left = GetWidth() - m_movedArea->GetWidth();
    if (m_movedArea->GetX() < left) {
        m_movedArea->SetX(left);
        m_coastVx = 0;
    }
}

// A shorter gesture coasts faster: a vy of 120 stays 120 after 300 ms and becomes 360 after 100
// ms. The lower limit also keeps a duration of 0 out of the division.
void CScrollableWidget::StartCoasting(int vx, int vy, uint32_t duration) {
    if (duration < static_cast<uint32_t>(kMinCoastMs)) {
        duration = kMinCoastMs;
    }
    if (IObjectWaiter* waiter = GetObjectWaiter()) {
        waiter->AddTimer(kCoastPeriod, this, &CScrollableWidget::CoastTick, 0);
    }
    const int64_t d = duration;
    m_coastVx = static_cast<int>(static_cast<int64_t>(vx) * kCoastScale / d);
    m_coastVy = static_cast<int>(static_cast<int64_t>(vy) * kCoastScale / d);
}

int CScrollableWidget::CoastTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CScrollableWidget*>(object)->OnCoastTimer();
    return 0;
}

void CScrollableWidget::OnCoastTimer() {
    const int oldVx = m_coastVx;
    const int oldVy = m_coastVy;
    m_coastVx = DecayX(m_coastVx);
    m_coastVy = DecayY(m_coastVy);
    if (m_coastVx > -2 && m_coastVx < 2 && m_coastVy > -2 && m_coastVy < 2) {
        StopScrolling();
    }
    // The step is taken from the speed before the decay: 60 moves (60 + 2) / 3 = 20 pixels. It is
    // made even on the tick that stops the coast.
    ScrollBy((oldVx + 2) / 3, (oldVy + 2) / 3);
}

bool CScrollableWidget::ContentFits() const {
    return GetWidth() >= m_contentWidth && GetHeight() >= m_contentHeight;
}

CWidget* CScrollableWidget::OnMouse(int kind, int x, int y) {
    if (ContentFits()) {
        return nullptr;
    }
    if (!m_scrollingEnabled) {
        if (m_dragState != kIdle) {
            StopScrolling();
            Invalidate(nullptr);
        }
        return nullptr;
    }
    if (BarShows() && x > GetWidth() - m_bar->GetWidth()) {
        return nullptr;
    }
    switch (kind) {
        case kMousePressFirst:
            return OnPress(x, y);
        case kMouseMove:
            return OnMove(x, y);
        case kMouseUp:
        case kMouseUpOutside:
            return OnRelease();
        default:
            return nullptr;
    }
}

CWidget* CScrollableWidget::OnPress(int x, int y) {
    CWidget* taken = nullptr;
    if (m_dragState != kIdle) {
        // Stopping comes first because it sets the state to idle, which would undo the kPressed
        // set below. A press that halts a movement returns this view, any other press null.
        StopScrolling();
        Invalidate(nullptr);
        taken = this;
    }
    const ViewPortRect& frame = m_frame->GetPaintedRect();
    const int absX = x + GetAbsX();
    const int absY = y + GetAbsY();
    if (!IsAllZero(frame) && absX >= frame.left && absX <= frame.right && absY >= frame.top &&
        absY <= frame.bottom) {
        m_velocityX = 0;
        m_velocityY = 0;
        m_lastX = x;
        m_lastY = y;
        m_pressTime = m_clock();
        m_dragState = kPressed;
        CaptureMouse();
    }
    return taken;
}

CWidget* CScrollableWidget::OnMove(int x, int y) {
    if (m_dragState == kDragging) {
        const int dx = x - m_lastX;
        const int dy = y - m_lastY;
        ScrollBy(dx, dy);
        // A running mean, two parts old speed to one part new step: three moves of 12 from rest
        // give 4, 6 and 8.
        m_velocityX = (2 * m_velocityX + dx) / 3;
        m_velocityY = (2 * m_velocityY + dy) / 3;
        m_lastX = x;
        m_lastY = y;
    } else if (m_dragState == kPressed) {
        const int threshold = kDragThreshold * m_scale;
        if (std::abs(x - m_lastX) > threshold || std::abs(y - m_lastY) > threshold) {
            // The last point stays at the press, so the next move also carries the distance
            // covered before the threshold was passed, and the content catches up with the stylus.
            m_dragState = kDragging;
        }
    }
    return this;
}

CWidget* CScrollableWidget::OnRelease() {
    switch (m_dragState) {
        case kDragging: {
            // The press time becomes the gesture's length.
            m_pressTime = m_clock() - m_pressTime;
            // The unsigned subtraction gives the right length even if the clock wrapped during the
            // gesture.
            if (m_pressTime >= kLongGestureMs) {
                m_dragState = kIdle;
                Invalidate(nullptr);
                return this;
            }
            m_dragState = kCoasting;
            StartCoasting(m_velocityX * kReleaseBoost, m_velocityY * kReleaseBoost, m_pressTime);
            return this;
        }
        // The threshold was not passed, so nothing scrolled, and the release returns null instead
        // of this view.
        case kPressed:
            m_dragState = kIdle;
            return nullptr;
        case kCoasting:
            StopScrolling();
            return this;
        default:
            return nullptr;
    }
}
