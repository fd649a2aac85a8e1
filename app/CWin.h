#pragma once
// The native main window: the platform's top-level window around the root
// of the widget tree. It turns window messages into calls of the root
// (taps, keys, the 100 ms tick, paint), shows the back buffer at the slide
// offset, and runs the GUI thread's loop: each turn the waiter's posted
// actions and queued calls, a requested repaint, then one wait on the
// waiter's handles and input together, then one signalled handle or one
// input message. A turn that a handle took still takes the window timer's
// beat when it is due, a paint the window waits for and one waiting input
// message: handles signalled at every look (a flood) freeze no timer, no
// picture and no tap.
//
// The application's main window derives from it, sets its title, overrides
// BuildContent() (calling this one first) to build its screens, and is run
// by WinMain: Create(), Show(), Run().
#include <memory>
#include <string>
#include <vector>

#include "platform/ShellUi.h"
#include "platform/Window.h"
#include "ui/CRootWin.h"
#include "ui/CTimerBeats.h"

class CWin : public CRootWin {
public:
    // The 100 ms window timer that drives every waiter timer. While no waiter
    // timer is due on the next beat it is set for the first beat on which
    // one is, and the beats between are counted when the loop wakes.
    static constexpr platform::UINT_PTR kTimerId = 1;
    static constexpr platform::UINT kTimerMs = kTickMs;

    CWin();
    ~CWin() override;

    // Makes the native window (1 when that fails), then hides the
    // input-panel button when the shell has a menu bar.
    int Create() override;
    // Shows the window, builds the content and paints it at once.
    virtual void Show(int showCommand);
    // The loop; the exit code WM_QUIT carried.
    virtual int Run();
    virtual platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam,
                                         platform::LPARAM lParam);
    using CRootWin::BuildContent;
    // The back buffer from the client rectangle, and the 100 ms timer.
    virtual int BuildContent();

    virtual int OnCreate();
    virtual int OnEraseBackground() { return 0; }
    virtual int OnCommand(platform::WPARAM wParam, platform::LPARAM lParam);
    virtual int OnClose();
    virtual int OnPaint();
    virtual int OnActivate(platform::WPARAM wParam, platform::LPARAM lParam);
    virtual int OnActivated(int state, bool minimised, platform::HWND other);
    virtual int OnSettingChange();
    // The point is read as two signed 16-bit values: a drag held past the
    // left or top edge gives small negative coordinates.
    virtual int OnMouseMessage(int kind, platform::WPARAM wParam, platform::LPARAM lParam);
    virtual int OnKeyMessage(int kind, platform::WPARAM wParam, platform::LPARAM lParam);
    virtual int OnNotifyMessage(platform::WPARAM wParam, platform::LPARAM lParam);

    // --- hooks of the root ---------------------------------------------------
    void PresentBackBuffer() override;
    void RepaintNow() override;
    void SetSystemCapture(bool on) override;
    // Ends the loop: the quit message is posted and the loop stops sleeping.
    void OnDestroy() override;

    static platform::LRESULT StaticWindowProc(platform::HWND window, platform::UINT message,
                                              platform::WPARAM wParam, platform::LPARAM lParam);

    platform::HWND GetHandle() const { return m_window; }
    const std::u16string& GetTitle() const { return m_title; }

protected:
    void SetTitle(const std::u16string& title) { m_title = title; }
    bool UsesShellMenuBar() const { return m_useShellMenuBar; }
    void SetAccelerators(platform::HACCEL table) { m_accelerators = table; }
    std::unique_ptr<INativeWindow> MakeNativeWindow(const NativeWindowParams& params) override;

private:
    // One turn of the loop; true when WM_QUIT ended it.
    bool Turn(int& exitCode);
    bool TakeOneMessage(int& exitCode);
    // In a turn that a signalled handle took: the window timer's beat when
    // it is due and a paint the window waits for, as a quiet turn makes
    // them, so that a flood freezes no timer (slides, key repeat, coasting)
    // and no picture.
    void ServeTimerAndPaint();
    // Whether a tap, a key or a close waits, without waiting for one.
    bool UserInputWaits();
    // WM_TIMER of the window timer: the beats it was set for.
    void OnTimerMessage();
    // Before the loop sleeps: the window timer set for the next beat on
    // which a waiter timer is due, when that moved.
    void SetTimerForNextBeat();

    platform::HWND m_window = nullptr;
    std::u16string m_title = u"GWL Window";
    platform::SHMENUBARINFO m_menuBarInfo;
    platform::SHACTIVATEINFO m_activateInfo;
    platform::HWND m_menuBar = nullptr;
    platform::HACCEL m_accelerators = nullptr;
    bool m_useShellMenuBar = false;
    // Set while the object goes: the window's last messages find no handlers.
    bool m_goingAway = false;
    // The waiter's handles of the current turn; the room stays between turns.
    std::vector<platform::HANDLE> m_handles;
    CTimerBeats m_beats{GetWaiter(), kTimerMs};
    bool m_timerSet = false;
    // When the window timer fires next and its period, as last set.
    platform::DWORD m_timerDue = 0;
    platform::UINT m_timerMs = kTimerMs;
};
