#include "ui/CRootWin.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "platform/Kernel.h"
#include "ui/ColorScheme.h"

namespace {

// Notes the taker of a press while the delivery that opened it is routed.
class CNotingPress {
public:
    CNotingPress(bool& flag, bool on) : m_flag(flag) { m_flag = on; }
    ~CNotingPress() { m_flag = false; }
    CNotingPress(const CNotingPress&) = delete;
    CNotingPress& operator=(const CNotingPress&) = delete;

private:
    bool& m_flag;
};

// Control notification codes.
constexpr int kCodeSelectionChange = 1;
constexpr int kCodeSetFocus = 0x100;
constexpr int kCodeKillFocus = 0x200;
constexpr int kCodeChange = 0x300;
constexpr int kCodeUpdate = 0x400;
constexpr int kCodeHScroll = 0x601;
constexpr int kCodeVScroll = 0x602;

}  // namespace

CRootWin::CRootWin() : m_clock([] { return static_cast<uint32_t>(platform::GetTickCount()); }) {
    // The program's default scheme, so that nothing made before the first
    // selection reads a null record.
    m_colorScheme = &BlueColorScheme();
}

CRootWin::~CRootWin() {
    BeginTearDown();
    // The tree goes while the root is whole: widgets still reach the waiter,
    // the repaint set and the capture list on their way out.
    CloseChildren();
    WithdrawPostedActions();
    m_waiter.UnsubscribeAll(this);
}

int CRootWin::Create() {
    CreatePhisWindow();
    return CWidget::Create();
}

int CRootWin::BuildContent(int clientWidth, int clientHeight) {
    BitmapFormat format;
    format.width = m_sliding ? 2 * clientWidth : RestingWidth(clientWidth);
    format.height = clientHeight;
    format.bitsPerPixel = 24;
    // Rows on 16-byte boundaries, as the double width has them at the usual
    // screen widths: the row loops of the painter go faster so.
    format.alignment = 16;
    if (m_backBuffer.Create(format) != 0) {
        return 1;
    }
    m_backBuffer.Clear();
    SetWidth(clientWidth);
    SetHeight(m_backBuffer.GetHeight());
    m_redrawAll = true;
    return 0;
}

void CRootWin::RunTurn() {
    try {
        m_waiter.RunActions();
        if (m_deferredRepaint) {
            m_deferredRepaint = false;
            RepaintNow();
        }
    } catch (...) {
        // One failing turn must not end the program; the loop goes on.
    }
}

void CRootWin::OnTimer() {
    m_waiter.ProcessTimers();
}

bool CRootWin::IsCaptured(const CWidget* widget) const {
    return std::find(m_capture.begin(), m_capture.end(), widget) != m_capture.end();
}

void CRootWin::DispatchMouse(int kind, int x, int y) {
    if (TakenBySlide(kind)) {
        return;
    }
    // A press opens a gesture and its release closes it; a double tap
    // delivers only the second kind of a press.
    const bool opens = kind == kMousePressFirst || (kind == kMousePress && !m_pressOpen);
    if (opens) {
        m_pressOpen = true;
        m_pressTaker.Reset();
        m_pressTakerKind.reset();
    }
    if (m_capture.empty()) {
        if (kind == kMouseUp) {
            EndPress(x, y, false, {});
            return;
        }
        const CNotingPress noting(m_notingPress, opens);
        HandleMouse(kind, x, y);
        return;
    }
    // A handler may forget captured widgets (or itself) on the way.
    const std::vector<CWidget*> captured = m_capture;
    CWidget* previous = nullptr;
    bool taken = false;
    for (CWidget* widget : captured) {
        if (!IsCaptured(widget)) {
            continue;
        }
        int given = kind;
        if (kind == kMouseUp) {
            given = IsOver(*widget, x, y) && previous == nullptr ? kMouseUp : kMouseUpOutside;
        }
        previous = widget->OnMouse(given, x - widget->GetAbsX(), y - widget->GetAbsY());
        taken = taken || previous != nullptr;
    }
    if (kind != kMouseUp) {
        return;
    }
    m_capture.clear();
    SetSystemCapture(false);
    EndPress(x, y, taken, captured);
}

bool CRootWin::IsOver(const CWidget& widget, int x, int y) {
    const ViewPortRect& r = widget.GetPaintedRect();
    return !IsAllZero(r) && x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

void CRootWin::NotePressTaker(CWidget* widget) {
    if (m_notingPress && m_pressTaker.Get() == nullptr) {
        m_pressTaker.Reset(widget);
        m_pressTakerKind = typeid(*widget);
        m_pressTakerRect = widget->GetPaintedRect();
    }
}

// A widget of the taker's kind drawn where the taker was and under the
// finger: the taker drawn anew, as a list draws its rows again whenever what
// it shows changes.
CWidget* CRootWin::RedrawnTaker(CWidget& parent, int x, int y) const {
    const ViewPortRect& r = m_pressTakerRect;
    if (IsAllZero(r) || x < r.left || x > r.right || y < r.top || y > r.bottom) {
        return nullptr;
    }
    for (CWidget* child : parent.GetChildren()) {
        if (!child->IsVisible() || !IsOver(*child, x, y)) {
            continue;
        }
        if (std::type_index(typeid(*child)) == *m_pressTakerKind) {
            return child;
        }
        if (CWidget* found = RedrawnTaker(*child, x, y)) {
            return found;
        }
    }
    return nullptr;
}

// The release acts on the widget that took the press and on nothing else:
// a finger that moves from one thing to another and is lifted there has
// chosen neither. A check box takes the press without capturing, so it
// gets its release here, when it is lifted over it and no captured widget
// (a scroll view the press dragged) took the release first. A widget that
// captured has had the release already.
void CRootWin::EndPress(int x, int y, bool releaseTaken, const std::vector<CWidget*>& captured) {
    m_pressOpen = false;
    const bool noted = m_pressTakerKind.has_value();
    CWidget* taker = m_pressTaker.Get();
    m_pressTaker.Reset();
    if (taker == nullptr && noted && !releaseTaken) {
        taker = RedrawnTaker(*this, x, y);
    }
    m_pressTakerKind.reset();
    if (taker == nullptr || releaseTaken ||
        std::find(captured.begin(), captured.end(), taker) != captured.end()) {
        return;
    }
    if (taker->IsVisible() && IsOver(*taker, x, y)) {
        taker->OnMouse(kMouseUp, x - taker->GetAbsX(), y - taker->GetAbsY());
    }
}

// A screen slide shows two pictures painted when it began, only moved
// since: nothing under the finger is where it is drawn, and the screen it
// brings is not yet seen. A tap that lands in it ends the slide and does
// nothing else; the next tap acts on what is then shown. Only for the
// slide's planned steps: once a late turn has held them back past that, the
// screen it brings counts as shown and takes the tap. A tab widget's pages
// are painted at every step, so a tap acts on the page drawn under it and
// the slide goes on (a tab pressed meanwhile starts its own slide).
bool CRootWin::TakenBySlide(int kind) {
    if (m_tapEndedSlide) {
        // A new press: the release of the one that ended the slide was lost.
        if (kind != kMousePressFirst) {
            m_tapEndedSlide = kind != kMouseUp;
            return true;
        }
        m_tapEndedSlide = false;
    }
    if ((kind != kMousePressFirst && kind != kMousePress) || !m_sliding) {
        return false;
    }
    const bool shownByNow = SlideOutlivedItsSteps();
    EndSlidesForTap();
    m_tapEndedSlide = !shownByNow;
    return m_tapEndedSlide;
}

bool CRootWin::SlideOutlivedItsSteps() const {
    return m_clock() - m_slideStartMs >= m_slideSteps * kTickMs;
}

void CRootWin::EndSlidesForTap() {
    FinishSlide();
    if (m_tearingDown) {
        return;
    }
    // Shown whole at once; a tap that goes on is routed by where each widget
    // was last painted.
    RepaintNow();
}

int CRootWin::DispatchKey(int kind, int key) {
    return HandleKey(kind, key);
}

void CRootWin::PaintWholeTree() {
    if (m_tearingDown) {
        return;
    }
    Paint(m_backBuffer);
}

void CRootWin::PaintDirty() {
    if (m_tearingDown) {
        return;
    }
    if (m_redrawAll) {
        m_repaintSet.clear();
        PaintWholeTree();
    } else {
        if (m_repaintSet.size() > 1) {
            PaintSetInTreeOrder();
        }
        while (!m_repaintSet.empty()) {
            CWidget* widget = *m_repaintSet.begin();
            if (!m_redrawAll) {
                PaintAlone(*widget);
            }
            m_repaintSet.erase(widget);
        }
    }
    m_redrawAll = false;
    PresentBackBuffer();
}

// Several widgets gathered in one set are painted as a full repaint would
// stack them: bottom to top, and a widget under another in the set only
// with it (painted again on its own it would blend twice).
void CRootWin::PaintSetInTreeOrder() {
    std::vector<CWidget*> order;
    std::vector<CWidget*> covered;
    CollectInPaintOrder(*this, false, order, covered);
    for (CWidget* widget : covered) {
        m_repaintSet.erase(widget);
    }
    for (CWidget* widget : order) {
        // A paint may close widgets that follow it.
        if (m_redrawAll || m_repaintSet.count(widget) == 0) {
            continue;
        }
        PaintAlone(*widget);
        m_repaintSet.erase(widget);
    }
}

void CRootWin::CollectInPaintOrder(const CWidget& parent, bool underOne,
                                   std::vector<CWidget*>& order, std::vector<CWidget*>& covered) {
    for (CWidget* child : parent.GetChildren()) {
        const bool asked = m_repaintSet.count(child) != 0;
        if (asked) {
            (underOne ? covered : order).push_back(child);
        }
        CollectInPaintOrder(*child, underOne || asked, order, covered);
    }
}

void CRootWin::PaintAlone(CWidget& widget) {
    const ViewPortRect r = widget.GetPaintedRect();
    if (!IsAllZero(r) &&
        m_backBuffer.PushViewPort(r.originX, r.originY, r.left, r.top, r.right, r.bottom, true)) {
        widget.Paint(m_backBuffer);
        m_backBuffer.PopViewPort();
    }
}

int CRootWin::OnControlCommand(int id, int code, INativeWindow* control) {
    CPhisWidget* widget = id <= GetLastControlId() ? FindControl(id) : nullptr;
    if (widget == nullptr) {
        return 0;
    }
    switch (code) {
        case kCodeSelectionChange:
            widget->OnSelectionChange(control);
            break;
        case kCodeSetFocus:
            widget->OnSetFocus(control);
            break;
        case kCodeKillFocus:
            widget->OnKillFocus(control);
            break;
        case kCodeChange:
        case kCodeUpdate:
            widget->OnChange(control);
            break;
        case kCodeHScroll:
            widget->OnHScroll(control);
            break;
        case kCodeVScroll:
            widget->OnVScroll(control);
            break;
        default:
            break;
    }
    return 0;
}

int CRootWin::DispatchNotify(int id, int code) {
    CPhisWidget* widget = id <= GetLastControlId() ? FindControl(id) : nullptr;
    if (widget != nullptr) {
        widget->OnNotify(code);
    }
    return 0;
}

void CRootWin::UseColorScheme(const ColorSchemeRecord* scheme) {
    m_colorScheme = scheme;
    ApplyColorSchemeToTree(scheme);
    Invalidate(nullptr);
}

void CRootWin::SelectColorScheme(uint32_t key) {
    CPhisWidget::SelectColorScheme(key);
    UseColorScheme(m_colorScheme);
}

void CRootWin::ForgetWidget(CWidget* widget) {
    CWidget::ForgetWidget(widget);
    m_repaintSet.erase(widget);
    m_capture.erase(std::remove(m_capture.begin(), m_capture.end(), widget), m_capture.end());
    // A control that is gone must never get another notification.
    for (auto it = m_controls.begin(); it != m_controls.end();) {
        it = it->second == widget ? m_controls.erase(it) : std::next(it);
    }
}

void CRootWin::Invalidate(const WidgetRect*) {
    if (m_sliding || m_tearingDown) {
        return;
    }
    m_redrawAll = true;
    m_deferredRepaint = true;
}

int CRootWin::InvalidateWidget(CWidget* widget, const WidgetRect*) {
    // A slide shows two finished pictures; the end of the slide repaints all.
    if (m_sliding || m_tearingDown) {
        return 0;
    }
    m_repaintSet.insert(widget);
    if (m_holdDepth > 0) {
        m_repaintHeld = true;
        return 0;
    }
    RepaintNow();
    return 0;
}

void CRootWin::AfterHeldPaint(std::function<void()> work) {
    if (m_holdDepth == 0) {
        work();
        return;
    }
    m_afterHeldPaint.push_back(std::move(work));
}

void CRootWin::ReleaseRepaints(bool unwinding) {
    if (--m_holdDepth > 0) {
        return;
    }
    const bool held = std::exchange(m_repaintHeld, false);
    // A slide begun meanwhile shows its own finished pictures.
    if (held && !unwinding && !m_sliding && !m_tearingDown) {
        const bool wholeDue = m_redrawAll;
        try {
            RepaintNow();
        } catch (...) {
            RunAfterHeldPaint(true);
            throw;
        }
        // The whole tree is painted and shown: the full repaint asked for
        // this turn would show the same picture again.
        if (wholeDue && !m_redrawAll) {
            m_deferredRepaint = false;
        }
    }
    RunAfterHeldPaint(unwinding);
}

// Each piece of work runs whatever the others do: a failing one ends the
// turn only after the rest have run (and not at all while an exception
// already unwinds).
void CRootWin::RunAfterHeldPaint(bool unwinding) {
    std::exception_ptr failure;
    // Work may hand over more work; it is no longer held and runs at once.
    for (std::function<void()>& work : std::exchange(m_afterHeldPaint, {})) {
        try {
            work();
        } catch (...) {
            failure = failure != nullptr ? failure : std::current_exception();
        }
    }
    if (failure != nullptr && !unwinding) {
        std::rethrow_exception(failure);
    }
}

bool CRootWin::IsInRepaintSet(const CWidget* widget) const {
    return m_repaintSet.count(const_cast<CWidget*>(widget)) != 0;
}

int CRootWin::Close() {
    DestroyPhisWindow();
    OnDestroy();
    return 0;
}

int CRootWin::CaptureMouseFor(CWidget* widget) {
    m_capture.push_back(widget);
    SetSystemCapture(true);
    return 0;
}

void CRootWin::RegisterControl(CPhisWidget* control) {
    m_controls[control->GetControlId()] = control;
}

CPhisWidget* CRootWin::FindControl(int id) const {
    auto it = m_controls.find(id);
    return it != m_controls.end() ? it->second : nullptr;
}

int CRootWin::ReplaceWidget(CWidget* old, CWidget* next, CWidget* container, bool deleteOld,
                            bool direction) {
    const int width = GetWidth();
    // The second half exists only while a slide runs.
    if (m_backBuffer.GetWidth() < 2 * width) {
        m_backBuffer.Resize(2 * width, m_backBuffer.GetHeight());
    }
    m_slideDirection = direction;
    if (direction) {
        SetX(width);
    }
    PaintWholeTree();  // the old screen, in the half it leaves from
    if (direction) {
        SetX(0);
        m_slideOffset = width;
    } else {
        SetX(width);
        m_slideOffset = 0;
    }
    if (old != nullptr) {
        if (deleteOld) {
            if (CWidget* parent = old->GetParent()) {
                parent->RemoveChild(old);
            }
            delete old;
        } else {
            old->SetX(kParkedX);
            old->GiveUpFocus();
        }
    }
    if (container != nullptr && next != nullptr) {
        container->AddChild(next);
        // The screen in front takes the keys, so that nothing typed reaches
        // the one it covers.
        next->SetFocus();
    }
    PaintWholeTree();  // the new screen, in the other half
    m_sliding = true;
    m_redrawAll = false;
    const int step = std::max(1, kSlideStepFactor * GetAnimationSpeed());
    m_slideSteps = static_cast<uint32_t>((width + step - 1) / step);
    m_slideStartMs = m_clock();
    // One slide timer at a time, also when a slide starts during another.
    m_waiter.RemoveTimer(this, 1);
    m_waiter.AddTimer(1, this, &CRootWin::SlideTick, 0);
    return 0;
}

int CRootWin::SlideTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CRootWin*>(object)->StepSlide();
    return 0;
}

void CRootWin::StepSlide() {
    // A finished slide takes no more steps.
    if (!m_sliding) {
        return;
    }
    const int width = GetWidth();
    const int step = kSlideStepFactor * GetAnimationSpeed();
    m_slideOffset += m_slideDirection ? -step : step;
    SetX(width - m_slideOffset);
    if (m_slideOffset >= width || m_slideOffset <= 0) {
        FinishSlide();
    }
    m_repaintSet.clear();
    RepaintNow();
}

void CRootWin::FinishSlide() {
    m_waiter.RemoveTimer(this, 1);
    m_slideOffset = 0;
    SetX(0);
    m_redrawAll = true;
    m_sliding = false;
    if (m_backBuffer.GetWidth() > RestingWidth(GetWidth())) {
        m_backBuffer.Resize(RestingWidth(GetWidth()), m_backBuffer.GetHeight());
    }
}
