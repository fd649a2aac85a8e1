#pragma once
// A widget that owns one native window of the platform: it makes the window
// under the nearest native ancestor, mirrors its position, size and
// visibility onto it, and receives the control's notifications through the
// hook operations. The main window derives from it; no screen makes a
// native child control on this platform, so MakeNativeWindow makes nothing
// unless a derived class says otherwise.
#include <cstdint>
#include <memory>

#include "foundation/ZENTO_CString.h"
#include "ui/CWidget.h"
#include "ui/INativeWindow.h"

class CPhisWidget : public CWidget {
public:
    // Child, visible, tab stop.
    static constexpr uint32_t kDefaultStyle = 0x50010000;
    // The text buffer of GetText, null included.
    static constexpr int kTextBufferSize = 4096;

    CPhisWidget();
    ~CPhisWidget() override;

    int Create() override;
    int Close() override;
    CPhisWidget* GetPhisWidget() override;
    void ShowPhis() override;
    void HidePhis() override;
    void SetVisible(bool visible) override;
    void SetX(int32_t x) override;
    void SetY(int32_t y) override;
    void SetWidth(int32_t width) override;
    void SetHeight(int32_t height) override;

    virtual int CreatePhisWindow();
    virtual void SelectColorScheme(uint32_t key);
    // The window's text up to its first null (at most 4095 characters);
    // empty without a window. Returns the length.
    virtual int GetText(ZENTO_CString& text);
    virtual int OnControlHook(INativeWindow* control);
    virtual int OnChange(INativeWindow* control);
    virtual int OnSelectionChange(INativeWindow* control);
    virtual int OnHScroll(INativeWindow* control);
    virtual int OnVScroll(INativeWindow* control);
    virtual int OnSetFocus(INativeWindow* control);
    virtual int OnKillFocus(INativeWindow* control);
    virtual int OnNotify(int code);
    virtual void ScrollToEnd();
    virtual void SetStyleBits(uint32_t bits, bool on);
    virtual void SetStyle(uint32_t style);
    virtual uint32_t GetStyle() const;
    // Passed to the nearest native ancestor; the root enters the control
    // into its control map.
    virtual void RegisterControl(CPhisWidget* control);

    INativeWindow* GetWindow() const { return m_window.get(); }
    int GetControlId() const { return m_controlId; }
    const ZENTO_CString& GetClassName() const { return m_className; }
    void SetClassName(const ZENTO_CString& name) { m_className = name; }
    // The last control id handed out in this process (0 before the first).
    static int GetLastControlId();

protected:
    // Makes the platform window; null when the platform makes none.
    virtual std::unique_ptr<INativeWindow> MakeNativeWindow(const NativeWindowParams& params);
    void DestroyPhisWindow() { m_window.reset(); }
    void MoveWindowToWidget();

    const ColorSchemeRecord* m_colorScheme = nullptr;

private:
    std::unique_ptr<INativeWindow> m_window;
    int m_controlId = 0;
    ZENTO_CString m_className;
    uint32_t m_style = kDefaultStyle;
};
