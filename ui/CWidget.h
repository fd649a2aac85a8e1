#pragma once
// Base of every widget and every screen. A widget owns its children, knows
// its place relative to its parent, paints itself and its subtree clipped to
// its own rectangle, asks for repaints, takes taps and keys through one
// dispatch (HandleMouse / HandleKey) and small virtual handlers (OnMouse /
// OnKey), and keeps the focus chain. The root of the tree (CRootWin)
// overrides the operations that reach the top.
//
// Every attribute is read and written through its virtual getter and setter,
// so that derived widgets can react to a change.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/IAction.h"
#include "foundation/IObjectSignalHandler.h"
#include "ui/CMemDC.h"

class CPhisWidget;
class CWidget;
class IObjectWaiter;
struct ColorSchemeRecord;

// Tap kinds as the root delivers them: every press is 3 then 2, a double tap
// only 2; 5 is a release outside, given only to captured widgets.
enum MouseKind : int {
    kMouseUp = 0,
    kMousePress = 2,
    kMousePressFirst = 3,
    kMouseMove = 4,
    kMouseUpOutside = 5,
};

// Key kinds; the key is the virtual-key code or the character.
enum KeyKind : int {
    kKeyDown = 0,
    kKeyUp = 1,
    kKeyChar = 2,
    kKeyDeadChar = 3,
};

// A rectangle in bitmap coordinates, bounds inclusive.
struct WidgetRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;
};

using ActionList = std::vector<IAction*>;

inline bool IsAllZero(const ViewPortRect& r) {
    return r.originX == 0 && r.originY == 0 && r.left == 0 && r.top == 0 && r.right == 0 &&
           r.bottom == 0;
}

// Tells whether a widget survived a call that may have deleted it.
class CWidgetGuard {
public:
    explicit CWidgetGuard(CWidget* widget);
    ~CWidgetGuard();
    CWidgetGuard(const CWidgetGuard&) = delete;
    CWidgetGuard& operator=(const CWidgetGuard&) = delete;

    bool IsAlive() const { return m_widget != nullptr; }

private:
    friend class CWidget;
    CWidget* m_widget;
    CWidgetGuard* m_next = nullptr;
    CWidgetGuard* m_previous = nullptr;
};

class CWidget : public IObjectSignalHandler {
public:
    static constexpr int32_t kParkedX = -10000;

    CWidget();
    ~CWidget() override;
    CWidget(const CWidget&) = delete;
    CWidget& operator=(const CWidget&) = delete;

    virtual int Create();
    virtual void Paint(CMemDC& dc);
    virtual void Draw(CMemDC& dc);
    virtual void DrawOverlay(CMemDC& dc);
    virtual void ForgetWidget(CWidget* widget);
    virtual void Invalidate(const WidgetRect* rect = nullptr);
    virtual int InvalidateWidget(CWidget* widget, const WidgetRect* rect);
    virtual void InvalidateSelf(const WidgetRect* rect);
    // Runs work once the picture of what is being handled has been shown:
    // at once unless the root holds repaints, else right after their one
    // paint and present, in the same turn. Without a root: at once.
    virtual void AfterHeldPaint(std::function<void()> work);
    virtual int AddChild(CWidget* child);
    virtual int RemoveChild(CWidget* child);
    virtual int Close();
    virtual int ReplaceWidget(CWidget* old, CWidget* next, CWidget* container, bool deleteOld,
                              bool direction);
    virtual int ReplaceWith(CWidget* next, CWidget* container, bool deleteSelf, bool direction);
    virtual CWidget* HandleMouse(int kind, int x, int y);
    virtual CWidget* OnMouse(int kind, int x, int y);
    virtual int HandleKey(int kind, int key);
    virtual int OnKey(int kind, int key);
    virtual void ApplyColorSchemeToTree(const ColorSchemeRecord* scheme);
    virtual void ApplyColorScheme(const ColorSchemeRecord* scheme);
    virtual void NotifyVisibleAreaChanged(int x, int y, int width, int height);
    virtual void OnVisibleAreaChanged(int x, int y, int width, int height);
    virtual bool IsScrolling() const;
    virtual bool IsFocused() const;
    virtual int GetAbsX() const;
    virtual int GetAbsY() const;
    virtual CPhisWidget* GetPhisWidget();
    virtual IObjectWaiter* GetObjectWaiter();
    virtual const ColorSchemeRecord* GetColorScheme() const;
    virtual void ShowPhis();
    virtual void HidePhis();
    virtual int SetFocus();

    virtual void SetParent(CWidget* parent) { m_parent = parent; }
    virtual CWidget* GetParent() const { return m_parent; }
    virtual void SetVisible(bool visible) { m_visible = visible; }
    virtual bool IsVisible() const { return m_visible; }
    virtual void SetDisabled(bool disabled) { m_disabled = disabled; }
    virtual bool IsDisabled() const { return m_disabled; }
    virtual void SetClickable(bool clickable) { m_clickable = clickable; }
    virtual bool IsClickable() const { return m_clickable; }
    virtual void SetHandlesMouseFirst(bool first) { m_handlesMouseFirst = first; }
    virtual bool HandlesMouseFirst() const { return m_handlesMouseFirst; }
    virtual void SetHandlesKeysFirst(bool first) { m_handlesKeysFirst = first; }
    virtual bool HandlesKeysFirst() const { return m_handlesKeysFirst; }

    virtual void SetX(int32_t x);
    virtual int32_t GetX() const { return m_x; }
    virtual void SetY(int32_t y);
    virtual int32_t GetY() const { return m_y; }
    virtual void SetWidth(int32_t width) { m_width = width; }
    virtual int32_t GetWidth() const { return m_width; }
    virtual void SetHeight(int32_t height) { m_height = height; }
    virtual int32_t GetHeight() const { return m_height; }

    // No storage of its own: the root answers.
    virtual void SetAnimationSpeed(int32_t) {}
    virtual int32_t GetAnimationSpeed() const;

    virtual void SetBorderStyle(int32_t style) { m_borderStyle = style; }
    virtual int32_t GetBorderStyle() const { return m_borderStyle; }
    virtual void SetCornerRadius(int32_t radius) { m_cornerRadius = radius; }
    virtual int32_t GetCornerRadius() const { return m_cornerRadius; }
    virtual void SetBorderColor(uint32_t color) { m_borderColor = color; }
    virtual uint32_t GetBorderColor() const { return m_borderColor; }
    virtual void SetShadow(bool shadow) { m_shadow = shadow; }
    virtual bool HasShadow() const { return m_shadow; }
    virtual void SetShadowSize(int32_t size) { m_shadowSize = size; }
    virtual int32_t GetShadowSize() const { return m_shadowSize; }
    virtual void SetGradient(int32_t gradient) { m_gradient = gradient; }
    virtual int32_t GetGradient() const { return m_gradient; }
    virtual void SetBackgroundMode(int32_t mode) { m_backgroundMode = mode; }
    virtual int32_t GetBackgroundMode() const { return m_backgroundMode; }
    virtual void SetBackgroundColor(uint32_t color) { m_backgroundColor = color; }
    virtual uint32_t GetBackgroundColor() const { return m_backgroundColor; }
    // Filled with a colour of full alpha: nothing under it shows through.
    bool IsOpaque() const {
        return GetBackgroundMode() == 2 && (GetBackgroundColor() >> 24) == 0xFF;
    }

    virtual int CaptureMouseFor(CWidget* widget);
    virtual int CaptureMouse();
    // The widget's own handler took a press routed through the tree: passed
    // up to the root, which gives that widget, and no other, the release
    // that ends the press. Nothing without a root.
    virtual void NotePressTaker(CWidget* widget);

    // The running rule of every action list: deferred actions go to the
    // root's waiter and run at its next turn with a null sender, the others
    // run now with this widget as sender. Stops when an action deletes this
    // widget.
    void RunActions(const ActionList& actions);
    // Hands one action to the root's waiter. A posting still waiting when
    // this widget is destroyed is withdrawn with it. False without a root.
    bool PostAction(IAction* action);

    bool PaintsAlone() const { return m_paintsAlone; }
    void SetPaintsAlone(bool on) { m_paintsAlone = on; }
    bool NeverPaintsAlone() const { return m_neverPaintsAlone; }
    void SetNeverPaintsAlone(bool on) { m_neverPaintsAlone = on; }
    const ViewPortRect& GetPaintedRect() const { return m_paintedRect; }
    CWidget* GetFocusedChild() const { return m_focusedChild; }
    void SetFocusedChild(CWidget* child);
    // The widget leaves the screen (parked) and the focus with it: its parent
    // gives the focus back to the child that held it before.
    void GiveUpFocus();
    bool IsFocusable() const { return m_focusable; }
    void SetFocusable(bool on) { m_focusable = on; }
    bool DrawsOutside() const { return m_drawsOutside; }
    void SetDrawsOutside(bool on) { m_drawsOutside = on; }
    bool IsCreated() const { return m_created; }
    const std::vector<CWidget*>& GetChildren() const { return m_children; }
    // The widget frees these lists, never the actions in them.
    ActionList& ChangeActions();
    ActionList& SetFocusActions();
    ActionList& KillFocusActions();

protected:
    // Closes every child (each deletes itself); the root calls it while it is
    // still whole.
    void CloseChildren();
    // Takes this widget's waiting postings out of the waiter.
    void WithdrawPostedActions();
    void DrawShadow(CMemDC& dc);

private:
    friend class CWidgetGuard;
    // OnMouse with the point made relative; a press it takes is noted.
    CWidget* OwnMouse(int kind, int x, int y);
    class CPostedAction;
    struct CExtras;
    // What most widgets never use lives apart, made on first use: a list
    // holds thousands of rows and labels.
    CExtras& Extras();
    void DropPosted(CPostedAction* posted);
    // The child no longer holds the focus (it goes away or is parked); when
    // it held it, the child that held it before takes it back, so that
    // closing a screen returns the keys to the one it was opened over.
    void DropFocusOf(CWidget* child);

    CWidget* m_parent = nullptr;
    bool m_visible = true;
    bool m_disabled = false;
    bool m_clickable = false;
    bool m_handlesMouseFirst = false;
    bool m_handlesKeysFirst = false;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_width = 50;
    int32_t m_height = 50;
    int32_t m_borderStyle = 0;
    int32_t m_cornerRadius = 8;
    uint32_t m_borderColor = 0x000000AA;
    bool m_shadow = false;
    int32_t m_shadowSize = 6;
    int32_t m_gradient = 0;
    int32_t m_backgroundMode = 0;
    uint32_t m_backgroundColor = 0xBB007700;

    bool m_paintsAlone = false;
    bool m_neverPaintsAlone = false;
    ViewPortRect m_paintedRect{0, 0, 0, 0, 0, 0};
    CWidget* m_focusedChild = nullptr;
    bool m_focusable = true;
    bool m_drawsOutside = false;
    std::vector<CWidget*> m_children;
    bool m_created = false;

    std::unique_ptr<CExtras> m_extras;
    CWidgetGuard* m_guards = nullptr;
};
