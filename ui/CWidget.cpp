/*
 * Runs a tree of widgets in which requests (repaint, focus, waiter, colour scheme) climb the
 * parent pointers, while painting, taps, keys and scheme changes go down to the children. Painting
 * records the visible rectangle that tap dispatch later tests against, so a widget takes no tap
 * before it has been painted. Handlers and actions may delete the widget that calls them, so the
 * dispatch code holds a CWidgetGuard across such calls. Destruction closes the children first,
 * while the parent pointer they climb through still stands.
 */
#include "ui/CWidget.h"

#include <algorithm>

#include "foundation/IObjectWaiter.h"
#include "ui/MathTables.h"

namespace {

constexpr uint32_t kDisabledVeil = 0xE0A0A0A0;
constexpr int32_t kTopAnimationSpeed = 30;

}  // namespace

// One posting of an action to the waiter, owned by the widget that posted it.
class CWidget::CPostedAction final : public IAction {
public:
    CPostedAction(CWidget* owner, IAction* action, IObjectWaiter* waiter)
        : m_owner(owner), m_action(action), m_waiter(waiter) {}

    int Execute(CWidget*) override {
        // The record goes first: the action may delete the owner, and with it
        // every record the owner still holds.
        IAction* action = m_action;
        // This frees the object whose method is running, so after it only the local action may be
        // used.
        m_owner->DropPosted(this);
        return action->Execute(nullptr);
    }
    int IsDeferred() override { return 1; }

    // The waiter holds a bare pointer to this record, so this has to run before the record is
    // freed unexecuted.
    void Withdraw() { m_waiter->WithdrawAction(this); }

private:
    CWidget* m_owner;
    IAction* m_action;
    IObjectWaiter* m_waiter;
};

// Links the guard in at the head of the widget's list, through which the widget's destructor finds
// it. A guard made on null is never alive.
CWidgetGuard::CWidgetGuard(CWidget* widget) : m_widget(widget) {
    if (m_widget != nullptr) {
        m_next = m_widget->m_guards;
        if (m_next != nullptr) {
            m_next->m_previous = this;
        }
        m_widget->m_guards = this;
    }
}

// A guard goes in a step whatever its place: thousands may wait at once
// (one with each message a store has still to say it kept), and go oldest
// first.
CWidgetGuard::~CWidgetGuard() {
    // Once the widget is gone the neighbour links are no longer kept up and may dangle, so they
    // must not be followed.
    if (m_widget == nullptr) {
        return;
    }
    if (m_previous != nullptr) {
        m_previous->m_next = m_next;
    } else {
        m_widget->m_guards = m_next;
    }
    if (m_next != nullptr) {
        m_next->m_previous = m_previous;
    }
}

// State made only on first use. The action lists borrow their pointers; the posted records are
// owned here and freed with the widget.
struct CWidget::CExtras {
    // The children that took the focus, the latest last; not owned.
    std::vector<CWidget*> focusHistory;
    ActionList changeActions;
    ActionList setFocusActions;
    ActionList killFocusActions;
    std::vector<std::unique_ptr<CPostedAction>> posted;
};

// Defined below CExtras because the unique_ptr to it needs the complete type here and in the
// destructor.
CWidget::CWidget() = default;

CWidget::CExtras& CWidget::Extras() {
    if (m_extras == nullptr) {
        m_extras = std::make_unique<CExtras>();
    }
    return *m_extras;
}

ActionList& CWidget::ChangeActions() {
    return Extras().changeActions;
}

ActionList& CWidget::SetFocusActions() {
    return Extras().setFocusActions;
}

ActionList& CWidget::KillFocusActions() {
    return Extras().killFocusActions;
}

// The order matters: children, postings and subscriptions all reach the waiter through m_parent,
// so that pointer is cleared only after them. Virtual calls made here run CWidget's own versions,
// not those of a derived class. The guards are told last.
CWidget::~CWidget() {
    CloseChildren();
    WithdrawPostedActions();
    if (IObjectWaiter* waiter = GetObjectWaiter()) {
        waiter->UnsubscribeAll(this);
    }
    if (m_parent != nullptr) {
        m_parent->ForgetWidget(this);
    }
    m_parent = nullptr;
    for (CWidgetGuard* guard = m_guards; guard != nullptr; guard = guard->m_next) {
        guard->m_widget = nullptr;
    }
}

void CWidget::CloseChildren() {
    // The front is read afresh each turn, since closing one child may take others out of the list
    // too.
    while (!m_children.empty()) {
        CWidget* child = m_children.front();
        child->Close();
        // A Close that leaves the child in place must not loop forever.
        if (!m_children.empty() && m_children.front() == child) {
            m_children.erase(m_children.begin());
        }
    }
}

void CWidget::WithdrawPostedActions() {
    if (m_extras == nullptr) {
        return;
    }
    // All records leave the waiter before any is freed, or it would be left with dangling
    // pointers.
    for (auto& posted : m_extras->posted) {
        posted->Withdraw();
    }
    m_extras->posted.clear();
}

void CWidget::DropPosted(CPostedAction* posted) {
    if (m_extras == nullptr) {
        return;
    }
    std::vector<std::unique_ptr<CPostedAction>>& all = m_extras->posted;
    auto it =
        std::find_if(all.begin(), all.end(), [posted](const auto& p) { return p.get() == posted; });
    if (it != all.end()) {
        all.erase(it);
    }
}

// Each call makes its own record, so an action posted twice waits twice. The action itself is not
// owned and must live until it has run or been withdrawn.
bool CWidget::PostAction(IAction* action) {
    IObjectWaiter* waiter = GetObjectWaiter();
    if (waiter == nullptr) {
        return false;
    }
    std::vector<std::unique_ptr<CPostedAction>>& all = Extras().posted;
    // Stored before it is handed over, so the record has an owner from the start. The vector may
    // move its elements, but the record's address stays the same.
    all.push_back(std::make_unique<CPostedAction>(this, action, waiter));
    waiter->PostAction(all.back().get());
    return true;
}

void CWidget::RunActions(const ActionList& actions) {
    // A copy: an action may change the list, or free it with this widget.
    const ActionList copy = actions;
    CWidgetGuard self(this);
    for (IAction* action : copy) {
        // Both branches below use this widget, so it is checked again before each action.
        if (!self.IsAlive()) {
            return;
        }
        if (action->IsDeferred() != 0) {
            PostAction(action);
        } else {
            action->Execute(this);
        }
    }
}

// Reads the scheme through the parent, so the parent has to be set first; without one the scheme
// passed on is null.
int CWidget::Create() {
    m_created = true;
    ApplyColorScheme(GetColorScheme());
    return 0;
}

void CWidget::Paint(CMemDC& dc) {
    if (!IsVisible()) {
        return;
    }
    const int left = GetAbsX();
    const int top = GetAbsY();
    const int right = left + GetWidth();
    const int bottom = top + GetHeight();
    if (!dc.PushViewPort(left, top, left, top, right, bottom, true)) {
        // Nothing of the widget is visible: the all-zero rectangle makes HandleMouse refuse taps.
        // No view port was pushed, so none is popped.
        m_paintedRect = ViewPortRect{0, 0, 0, 0, 0, 0};
        return;
    }
    m_paintedRect = dc.GetViewPort();
    // Only the widget's own Draw gets the whole surface, with the same origin. This port is popped
    // before the children paint, so they stay clipped to the widget.
    if (m_drawsOutside) {
        dc.PushViewPort(left, top, 0, 0, dc.GetWidth() - 1, dc.GetHeight() - 1, false);
    }
    Draw(dc);
    if (m_drawsOutside) {
        dc.PopViewPort();
    }
    for (size_t i = 0; i < m_children.size(); ++i) {
        m_children[i]->Paint(dc);
    }
    // Drawn after the children, so that the disabled veil covers them as well.
    DrawOverlay(dc);
    dc.PopViewPort();
}

void CWidget::DrawShadow(CMemDC& dc) {
    // The rings lie outside the widget: they are drawn in the parent's view
    // port, in the parent's coordinates.
    const ViewPortRect own = dc.PopViewPort();
    const int s = GetShadowSize();
    const int x = GetX();
    const int y = GetY();
    for (int i = 1; i <= s; ++i) {
        // The alpha halves with each ring outwards. With s = 6 and PowerOf2(n) as 2^n, 0x60000000
        // / 64 = 0x01800000; ring 1 multiplies it by 32 to 0x30000000, and ring 6 by 1, which the
        // mask cuts to 0x01000000, leaving pure black.
        const uint32_t product = (0x60000000u / static_cast<uint32_t>(PowerOf2(s))) *
                                 static_cast<uint32_t>(PowerOf2(s - i));
        const uint32_t colour = product & 0xFF000000u;
        dc.DrawRoundRect(x - i, y - i, x + GetWidth() + i, y + GetHeight() + i, colour, 2 * s);
    }
    // Keep the stack balanced even if nothing of the old port is left.
    if (!dc.PushViewPort(own.originX, own.originY, own.left, own.top, own.right, own.bottom,
                         true)) {
        dc.PushViewPort(own.originX, own.originY, own.left, own.top, own.right, own.bottom, false);
    }
}

void CWidget::Draw(CMemDC& dc) {
    if (HasShadow()) {
        DrawShadow(dc);
    }
    const int radius = GetCornerRadius();
    if (GetBackgroundMode() == 2) {
        // Any border style but 0 pulls the fill in by the corner radius: a width of 50 with radius
        // 8 is filled from 8 to 42.
        const int inset = GetBorderStyle() != 0 ? radius : 0;
        dc.FillRoundRect(inset, inset, GetWidth() - inset, GetHeight() - inset,
                         GetBackgroundColor(), radius, GetGradient());
    }
    if (GetBorderStyle() == 1) {
        dc.DrawRoundRect(0, 0, GetWidth(), GetHeight(), GetBorderColor(), radius);
    }
}

void CWidget::DrawOverlay(CMemDC& dc) {
    if (IsDisabled()) {
        dc.FillRoundRect(0, 0, GetWidth(), GetHeight(), kDisabledVeil, GetCornerRadius(), 0);
    }
}

// Called while the widget is being destroyed, so that no ancestor keeps it as focused child or in
// its focus history. The pointer is only compared here.
void CWidget::ForgetWidget(CWidget* widget) {
    DropFocusOf(widget);
    if (m_parent != nullptr) {
        m_parent->ForgetWidget(widget);
    }
}

// Climbs to the nearest widget that paints alone or is opaque, because a translucent one needs
// what lies beneath it repainted too. The rectangle is absolute and so passes up unchanged.
void CWidget::Invalidate(const WidgetRect* rect) {
    WidgetRect whole;
    if (rect == nullptr) {
        // Bounds are inclusive, hence the - 1: at 10 with a width of 50 it runs from 10 to 59.
        whole = WidgetRect{GetAbsX(), GetAbsY(), GetAbsX() + GetWidth() - 1,
                           GetAbsY() + GetHeight() - 1};
        rect = &whole;
    }
    // Tested first, so this flag wins over both painting alone and an opaque background.
    if (m_neverPaintsAlone) {
        if (m_parent != nullptr) {
            m_parent->Invalidate(rect);
        }
        return;
    }
    if (m_paintsAlone || IsOpaque()) {
        InvalidateSelf(rect);
        return;
    }
    if (m_parent != nullptr) {
        m_parent->Invalidate(rect);
    }
}

void CWidget::AfterHeldPaint(std::function<void()> work) {
    if (m_parent != nullptr) {
        m_parent->AfterHeldPaint(std::move(work));
        return;
    }
    work();
}

int CWidget::InvalidateWidget(CWidget* widget, const WidgetRect* rect) {
    return m_parent != nullptr ? m_parent->InvalidateWidget(widget, rect) : 0;
}

void CWidget::InvalidateSelf(const WidgetRect* rect) {
    InvalidateWidget(this, rect);
}

int CWidget::AddChild(CWidget* child) {
    // The parent comes before Create, which looks up the colour scheme through it. A child created
    // earlier is not created again and keeps the colours it has.
    child->SetParent(this);
    m_children.push_back(child);
    if (!child->IsCreated()) {
        child->Create();
    }
    Invalidate(nullptr);
    return 0;
}

// Neither deletes the child nor clears its parent pointer; Close relies on that, as the child's
// destructor still climbs through it. Returns -1 for a widget that is not a child.
int CWidget::RemoveChild(CWidget* child) {
    auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end()) {
        return -1;
    }
    m_children.erase(it);
    DropFocusOf(child);
    return 0;
}

// Ends in delete this, so the widget must have been made with new and the caller may not touch it
// afterwards. The repaint comes last, when the parent no longer holds the child.
int CWidget::Close() {
    // The parent is kept aside: nothing of this widget may be read once it
    // has deleted itself.
    CWidget* parent = m_parent;
    if (parent == nullptr) {
        delete this;
        return 0;
    }
    parent->RemoveChild(this);
    delete this;
    parent->Invalidate(nullptr);
    return 0;
}

int CWidget::ReplaceWidget(CWidget* old, CWidget* next, CWidget* container, bool deleteOld,
                           bool direction) {
    if (m_parent == nullptr) {
        return 0;
    }
    return m_parent->ReplaceWidget(old, next, container, deleteOld, direction);
}

int CWidget::ReplaceWith(CWidget* next, CWidget* container, bool deleteSelf, bool direction) {
    return ReplaceWidget(this, next, container, deleteSelf, direction);
}

// Takes absolute coordinates and returns the widget that took the tap, or null. The test uses the
// rectangle last painted, so parts clipped away by an ancestor take no taps.
CWidget* CWidget::HandleMouse(int kind, int x, int y) {
    if (!IsVisible() || IsAllZero(m_paintedRect)) {
        return nullptr;
    }
    const ViewPortRect& r = m_paintedRect;
    if (x < r.left || x > r.right || y < r.top || y > r.bottom) {
        return nullptr;
    }
    if (HandlesMouseFirst()) {
        if (CWidget* taken = OwnMouse(kind, x, y)) {
            return taken;
        }
    }
    CWidgetGuard self(this);
    // Last to first, the reverse of painting, so that the child drawn on top is asked first.
    for (size_t i = m_children.size(); i-- > 0;) {
        if (i >= m_children.size()) {
            continue;  // a handler took children away
        }
        CWidget* child = m_children[i];
        CWidgetGuard kid(child);
        CWidget* taken = child->HandleMouse(kind, x, y);
        if (!self.IsAlive()) {
            return nullptr;
        }
        if (taken == nullptr) {
            continue;
        }
        // A tap moves the focus on a first press or a release, not on the second press event or on
        // a move. The child must have survived its own handler.
        const bool focusKind = kind == kMouseUp || kind == kMousePressFirst;
        if (kid.IsAlive() && child->IsFocusable() && focusKind && m_focusedChild != child) {
            SetFocusedChild(child);
            SetFocus();
            Invalidate(nullptr);
        }
        return taken;
    }
    // Its own handler was already asked above and declined, so it is not asked twice.
    if (HandlesMouseFirst()) {
        return nullptr;
    }
    return OwnMouse(kind, x, y);
}

// OnMouse gets the point relative to the widget: 130 on a widget at 100 becomes 30. Only presses
// are reported upwards, and only if the handler left the widget alive.
CWidget* CWidget::OwnMouse(int kind, int x, int y) {
    if (kind != kMousePressFirst && kind != kMousePress) {
        return OnMouse(kind, x - GetAbsX(), y - GetAbsY());
    }
    CWidgetGuard self(this);
    CWidget* taken = OnMouse(kind, x - GetAbsX(), y - GetAbsY());
    if (taken != nullptr && self.IsAlive()) {
        NotePressTaker(this);
    }
    return taken;
}

CWidget* CWidget::OnMouse(int, int, int) {
    return IsClickable() ? this : nullptr;
}

// Keys follow the chain of focused children and come back up until a handler returns non-zero.
// Children without the focus never see them.
int CWidget::HandleKey(int kind, int key) {
    if (!IsVisible()) {
        return 0;
    }
    if (HandlesKeysFirst()) {
        if (int taken = OnKey(kind, key)) {
            return taken;
        }
    }
    if (m_focusedChild != nullptr) {
        CWidgetGuard self(this);
        if (int taken = m_focusedChild->HandleKey(kind, key)) {
            return taken;
        }
        if (!self.IsAlive()) {
            return 0;
        }
    }
    return HandlesKeysFirst() ? 0 : OnKey(kind, key);
}

int CWidget::OnKey(int, int) {
    return 0;
}

void CWidget::ApplyColorSchemeToTree(const ColorSchemeRecord* scheme) {
    for (size_t i = m_children.size(); i-- > 0;) {
        m_children[i]->ApplyColorSchemeToTree(scheme);
    }
    // Runs after the children, so whatever an override sets on them here is not overwritten by
    // their own turn.
    ApplyColorScheme(scheme);
}

void CWidget::ApplyColorScheme(const ColorSchemeRecord*) {}

void CWidget::NotifyVisibleAreaChanged(int x, int y, int width, int height) {
    for (size_t i = m_children.size(); i-- > 0;) {
        m_children[i]->NotifyVisibleAreaChanged(x, y, width, height);
    }
    OnVisibleAreaChanged(x, y, width, height);
}

void CWidget::OnVisibleAreaChanged(int, int, int, int) {}

bool CWidget::IsScrolling() const {
    return m_parent != nullptr && m_parent->IsScrolling();
}

// True only if every link up to the top holds; a widget without a parent counts as focused.
bool CWidget::IsFocused() const {
    if (m_parent == nullptr) {
        return true;
    }
    if (m_parent->GetFocusedChild() != this) {
        return false;
    }
    return m_parent->IsFocused();
}

int CWidget::GetAbsX() const {
    return m_parent != nullptr ? m_parent->GetAbsX() + GetX() : GetX();
}

int CWidget::GetAbsY() const {
    return m_parent != nullptr ? m_parent->GetAbsY() + GetY() : GetY();
}

CPhisWidget* CWidget::GetPhisWidget() {
    return m_parent != nullptr ? m_parent->GetPhisWidget() : nullptr;
}

// Null while the widget is not attached below a widget that supplies a waiter, so callers have to
// check.
IObjectWaiter* CWidget::GetObjectWaiter() {
    return m_parent != nullptr ? m_parent->GetObjectWaiter() : nullptr;
}

const ColorSchemeRecord* CWidget::GetColorScheme() const {
    return m_parent != nullptr ? m_parent->GetColorScheme() : nullptr;
}

void CWidget::ShowPhis() {
    for (size_t i = m_children.size(); i-- > 0;) {
        m_children[i]->ShowPhis();
    }
}

void CWidget::HidePhis() {
    for (size_t i = m_children.size(); i-- > 0;) {
        m_children[i]->HidePhis();
    }
}

// Each child stands in the history once, at its latest place: A, B and then A again gives B, A.
// Null clears the holder but keeps the history.
void CWidget::SetFocusedChild(CWidget* child) {
    m_focusedChild = child;
    if (child == nullptr) {
        return;
    }
    std::vector<CWidget*>& history = Extras().focusHistory;
    std::erase(history, child);
    history.push_back(child);
}

void CWidget::DropFocusOf(CWidget* child) {
    if (m_extras == nullptr) {
        if (m_focusedChild == child) {
            m_focusedChild = nullptr;
        }
        return;
    }
    std::vector<CWidget*>& history = m_extras->focusHistory;
    std::erase(history, child);
    if (m_focusedChild == child) {
        // With the history A, B, dropping B gives the focus back to A; dropping A leaves it with B
        // and only shortens the history.
        m_focusedChild = history.empty() ? nullptr : history.back();
    }
}

void CWidget::GiveUpFocus() {
    if (m_parent != nullptr) {
        m_parent->DropFocusOf(this);
    }
}

// Makes each widget on the way up its parent's focused child, which is the unbroken chain
// IsFocused and HandleKey depend on.
int CWidget::SetFocus() {
    if (m_parent == nullptr) {
        return 0;
    }
    m_parent->SetFocusedChild(this);
    return m_parent->SetFocus();
}

// Children's positions are relative and keep their values; the calls recurse, so the whole subtree
// hears of the move.
void CWidget::SetX(int32_t x) {
    m_x = x;
    // Re-assigning each child's own value lets native children follow.
    for (size_t i = 0; i < m_children.size(); ++i) {
        m_children[i]->SetX(m_children[i]->GetX());
    }
}

void CWidget::SetY(int32_t y) {
    m_y = y;
    for (size_t i = 0; i < m_children.size(); ++i) {
        m_children[i]->SetY(m_children[i]->GetY());
    }
}

int32_t CWidget::GetAnimationSpeed() const {
    return m_parent != nullptr ? m_parent->GetAnimationSpeed() : kTopAnimationSpeed;
}

int CWidget::CaptureMouseFor(CWidget* widget) {
    return m_parent != nullptr ? m_parent->CaptureMouseFor(widget) : 1;
}

int CWidget::CaptureMouse() {
    return CaptureMouseFor(this);
}

void CWidget::NotePressTaker(CWidget* widget) {
    if (m_parent != nullptr) {
        m_parent->NotePressTaker(widget);
    }
}
