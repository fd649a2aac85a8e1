#pragma once
// The root of the widget tree: the platform-free half of the main window.
// It owns the back buffer (24-bit, the window's size, twice its width while
// a screen change slides), the GUI thread's object waiter, the repaint set, the
// mouse-capture list and the control map, and plays the sliding screen
// change. Tests drive it headless; the native main window derives from it and
// supplies the hooks below (showing the buffer, repainting at once, the
// system mouse capture) and feeds it input, waiter handles and the 100 ms
// tick.
//
// One loop turn of the native window: RunTurn(); wait on GetWaiter()
// .GetHandles() and on input; Dispatch a signalled handle; DispatchMouse /
// DispatchKey for input; OnTimer for each tick.
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <typeindex>
#include <vector>

#include "foundation/CObjectWaiter.h"
#include "ui/CMemDC.h"
#include "ui/CPhisWidget.h"
#include "ui/CWidgetRef.h"

class CRootWin : public CPhisWidget {
public:
    // Pixels per tick of a slide are 60 times the animation speed.
    static constexpr int kSlideStepFactor = 60;
    // The native window's timer beat: one tick of every waiter timer.
    static constexpr uint32_t kTickMs = 100;
    // Milliseconds of a wrapping 32-bit tick count.
    using Clock = std::function<uint32_t()>;

    CRootWin();
    ~CRootWin() override;

    // Marks the root created and applies its scheme; makes no native window
    // itself (a native main window overrides CreatePhisWindow).
    int Create() override;
    // Makes the back buffer for a client area of this size; the root widget
    // takes the client size.
    virtual int BuildContent(int clientWidth, int clientHeight);

    // --- the loop --------------------------------------------------------
    // The platform-free part of one turn: the waiter's posted actions and
    // queued calls, then a requested full repaint. An exception ends only
    // the turn.
    void RunTurn();
    // One 100 ms tick: one timer pass of the waiter; the handlers run at the
    // next turn.
    void OnTimer();
    // A tap or stylus move in window coordinates, kinds of MouseKind. A
    // tap that lands in a screen slide ends it and does nothing else; a
    // tab widget's sliding pages take taps where they are drawn. A release
    // acts only on the widget that took its press.
    virtual void DispatchMouse(int kind, int x, int y);
    // A key, kinds of KeyKind; non-zero when a widget took it.
    int DispatchKey(int kind, int key);
    // Repaints what was asked for into the back buffer, then presents it.
    void PaintDirty();
    // Native control notifications by control id: command codes 1, 0x100,
    // 0x200, 0x300, 0x400, 0x601, 0x602; ids never issued are ignored.
    virtual int OnControlCommand(int id, int code, INativeWindow* control);
    int DispatchNotify(int id, int code);
    // Stores the record, hands it to the whole tree and repaints everything.
    void UseColorScheme(const ColorSchemeRecord* scheme);
    // Ends a running slide at once.
    void FinishSlide();
    // The window is going: from now on nothing is repainted or presented
    // (its screens close one by one and nobody would see the pictures).
    void BeginTearDown() { m_tearingDown = true; }
    bool IsTearingDown() const { return m_tearingDown; }
    // What a slide's planned length is measured on; the tick count unless a
    // test sets its own.
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // While one of these lives, widget repaints are gathered instead of made
    // at once; the last to go makes them as one paint and one present. For
    // the handling of one outside event: its final picture shows once,
    // without the steps in between. Input keeps its immediate feedback, as
    // nothing holds repaints around it. Work handed to AfterHeldPaint
    // meanwhile runs after that present, in the order it was handed over,
    // also when nothing was repainted or an exception unwinds.
    class HeldRepaints {
    public:
        explicit HeldRepaints(CRootWin& root) : m_root(root) { ++m_root.m_holdDepth; }
        // A paint that fails ends the turn as an immediate one would; while
        // an exception already unwinds, the gathered widgets wait in the
        // repaint set for the next paint.
        ~HeldRepaints() noexcept(false) {
            m_root.ReleaseRepaints(std::uncaught_exceptions() > m_unwinding);
        }
        HeldRepaints(const HeldRepaints&) = delete;
        HeldRepaints& operator=(const HeldRepaints&) = delete;

    private:
        CRootWin& m_root;
        int m_unwinding = std::uncaught_exceptions();
    };

    // --- hooks of the native window -----------------------------------------
    // Shows GetWidth() columns of the back buffer starting at the slide
    // offset. Headless: nothing.
    virtual void PresentBackBuffer() {}
    // Repaints the window at once (a synchronous paint message); the default
    // paints straight away.
    virtual void RepaintNow() { PaintDirty(); }
    // Takes or releases the system's mouse capture.
    virtual void SetSystemCapture(bool) {}
    // The window has been destroyed: the loop stops sleeping and ends.
    virtual void OnDestroy() { m_destroyed = true; }

    // --- CWidget / CPhisWidget ---------------------------------------------
    void ForgetWidget(CWidget* widget) override;
    void Invalidate(const WidgetRect* rect = nullptr) override;
    int InvalidateWidget(CWidget* widget, const WidgetRect* rect) override;
    void AfterHeldPaint(std::function<void()> work) override;
    int Close() override;
    int ReplaceWidget(CWidget* old, CWidget* next, CWidget* container, bool deleteOld,
                      bool direction) override;
    IObjectWaiter* GetObjectWaiter() override { return &m_waiter; }
    const ColorSchemeRecord* GetColorScheme() const override { return m_colorScheme; }
    int CaptureMouseFor(CWidget* widget) override;
    void NotePressTaker(CWidget* widget) override;
    void SelectColorScheme(uint32_t key) override;
    void RegisterControl(CPhisWidget* control) override;
    void SetAnimationSpeed(int32_t speed) override { m_animationSpeed = speed; }
    int32_t GetAnimationSpeed() const override { return m_animationSpeed; }

    // --- state, for the native window and for tests -------------------------
    CObjectWaiter& GetWaiter() { return m_waiter; }
    CMemDC& GetBackBuffer() { return m_backBuffer; }
    const CMemDC& GetBackBuffer() const { return m_backBuffer; }
    int GetSlideOffset() const { return m_slideOffset; }
    bool IsSliding() const { return m_sliding; }
    bool IsDestroyed() const { return m_destroyed; }
    bool NeedsFullRedraw() const { return m_redrawAll; }
    // For a picture drawn straight into the back buffer (the splash), which
    // the next paint must show as it is rather than paint the tree over it.
    void CancelFullRedraw() { m_redrawAll = false; }
    bool HasDeferredRepaint() const { return m_deferredRepaint; }
    bool IsInRepaintSet(const CWidget* widget) const;
    const std::vector<CWidget*>& GetCaptureList() const { return m_capture; }
    CPhisWidget* FindControl(int id) const;

private:
    // The back buffer's width between slides. A widget's view port takes in
    // the column just past its right edge, and rounded shapes are rounded
    // where the buffer clips them: that column stays, so that a full-width
    // screen looks the same at rest as in a slide.
    static int RestingWidth(int clientWidth) { return clientWidth + 1; }
    static int SlideTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    // True when the input belongs to a tap that a screen slide took.
    bool TakenBySlide(int kind);
    void EndSlidesForTap();
    bool SlideOutlivedItsSteps() const;
    void StepSlide();
    void PaintWholeTree();
    bool IsCaptured(const CWidget* widget) const;
    static bool IsOver(const CWidget& widget, int x, int y);
    CWidget* RedrawnTaker(CWidget& parent, int x, int y) const;
    void EndPress(int x, int y, bool releaseTaken, const std::vector<CWidget*>& captured);
    void ReleaseRepaints(bool unwinding);
    void RunAfterHeldPaint(bool unwinding);
    void PaintSetInTreeOrder();
    void CollectInPaintOrder(const CWidget& parent, bool underOne, std::vector<CWidget*>& order,
                             std::vector<CWidget*>& covered);
    void PaintAlone(CWidget& widget);

    CObjectWaiter m_waiter;
    CMemDC m_backBuffer;
    bool m_destroyed = false;
    bool m_tearingDown = false;
    bool m_redrawAll = true;
    bool m_deferredRepaint = false;
    bool m_sliding = false;
    int m_holdDepth = 0;
    bool m_repaintHeld = false;
    std::vector<std::function<void()>> m_afterHeldPaint;
    std::vector<CWidget*> m_capture;
    // From a press to its release: the widget whose handler took the press.
    bool m_pressOpen = false;
    bool m_notingPress = false;
    CWidgetRef<CWidget> m_pressTaker;
    // What the taker was and where it was drawn, to know it drawn anew.
    std::optional<std::type_index> m_pressTakerKind;
    ViewPortRect m_pressTakerRect{};
    std::map<int, CPhisWidget*> m_controls;
    std::set<CWidget*> m_repaintSet;
    bool m_slideDirection = false;
    int m_slideOffset = 0;
    uint32_t m_slideStartMs = 0;
    uint32_t m_slideSteps = 0;
    // A tap ended a slide: the rest of it (the second press delivery, moves,
    // the release) goes nowhere.
    bool m_tapEndedSlide = false;
    Clock m_clock;
    int32_t m_animationSpeed = 30;
};
