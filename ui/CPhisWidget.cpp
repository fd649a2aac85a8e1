/*
 * Keeps a native window in step with its widget. Create takes an id, makes the window under the
 * nearest native ancestor and then passes the control up the native ancestors for registration.
 * After that, changes of position, size, visibility and style are stored in the widget first and
 * then pushed to the window. While there is no window the stored state alone changes, and the next
 * CreatePhisWindow hands position, size and style over. The notification hooks do nothing here and
 * return 0.
 */
#include "ui/CPhisWidget.h"

#include <vector>

#include "ui/ColorScheme.h"

namespace {

// Control ids are program-wide and handed out on the GUI thread only.
int g_lastControlId = 0;

}  // namespace

CPhisWidget::CPhisWidget() = default;

CPhisWidget::~CPhisWidget() {
    DestroyPhisWindow();
}

int CPhisWidget::GetLastControlId() {
    return g_lastControlId;
}

int CPhisWidget::Create() {
    // The id comes first: CreatePhisWindow copies it into the window's parameters, and the root
    // files the control under it. Ids start at 1, so 0 marks a widget that has not been through
    // this Create.
    m_controlId = ++g_lastControlId;
    CreatePhisWindow();
    RegisterControl(this);
    return CWidget::Create();
}

int CPhisWidget::Close() {
    return CWidget::Close();
}

std::unique_ptr<INativeWindow> CPhisWidget::MakeNativeWindow(const NativeWindowParams&) {
    return nullptr;
}

int CPhisWidget::CreatePhisWindow() {
    DestroyPhisWindow();
    INativeWindow* parentWindow = nullptr;
    // The search starts at the parent because GetPhisWidget on this object returns the object
    // itself.
    if (CWidget* parent = GetParent()) {
        if (CPhisWidget* native = parent->GetPhisWidget()) {
            parentWindow = native->GetWindow();
        }
    }
    NativeWindowParams params;
    params.className = m_className.GetText();
    params.style = m_style;
    params.x = GetAbsX();
    params.y = GetAbsY();
    params.width = GetWidth();
    params.height = GetHeight();
    params.parent = parentWindow;
    params.controlId = m_controlId;
    m_window = MakeNativeWindow(params);
    return 0;
}

void CPhisWidget::RegisterControl(CPhisWidget* control) {
    // Asking the parent rather than this object keeps the call from recursing into itself for
    // ever. With no native ancestor the control is entered nowhere.
    CWidget* parent = GetParent();
    CPhisWidget* native = parent != nullptr ? parent->GetPhisWidget() : nullptr;
    if (native != nullptr) {
        native->RegisterControl(control);
    }
}

CPhisWidget* CPhisWidget::GetPhisWidget() {
    return this;
}

void CPhisWidget::ShowPhis() {
    CWidget::ShowPhis();
    SetVisible(true);
}

void CPhisWidget::HidePhis() {
    CWidget::HidePhis();
    SetVisible(false);
}

void CPhisWidget::SetVisible(bool visible) {
    CWidget::SetVisible(visible);
    if (m_window) {
        m_window->Show(visible);
    }
}

void CPhisWidget::MoveWindowToWidget() {
    if (m_window) {
        m_window->Move(GetAbsX(), GetAbsY(), GetWidth(), GetHeight());
    }
}

void CPhisWidget::SetX(int32_t x) {
    CWidget::SetX(x);
    MoveWindowToWidget();
}

void CPhisWidget::SetY(int32_t y) {
    CWidget::SetY(y);
    MoveWindowToWidget();
}

void CPhisWidget::SetWidth(int32_t width) {
    CWidget::SetWidth(width);
    MoveWindowToWidget();
}

void CPhisWidget::SetHeight(int32_t height) {
    CWidget::SetHeight(height);
    MoveWindowToWidget();
}

void CPhisWidget::SelectColorScheme(uint32_t) {
    // The key is ignored, so any key gives the black scheme.
    m_colorScheme = &BlackColorScheme();
}

int CPhisWidget::GetText(ZENTO_CString& text) {
    text.Empty();
    if (!m_window) {
        return 0;
    }
    std::vector<char16_t> buffer(kTextBufferSize, u'\0');
    m_window->GetText(buffer.data(), kTextBufferSize);
    buffer.back() = u'\0';  // whatever the window wrote, the text ends here
    int length = 0;
    while (buffer[length] != u'\0') {
        ++length;
    }
    text = ZENTO_CString(buffer.data(), length);
    return length;
}

int CPhisWidget::OnControlHook(INativeWindow*) {
    return 0;
}

int CPhisWidget::OnChange(INativeWindow*) {
    return 0;
}

int CPhisWidget::OnSelectionChange(INativeWindow*) {
    return 0;
}

int CPhisWidget::OnHScroll(INativeWindow*) {
    return 0;
}

int CPhisWidget::OnVScroll(INativeWindow*) {
    return 0;
}

int CPhisWidget::OnSetFocus(INativeWindow*) {
    return 0;
}

int CPhisWidget::OnKillFocus(INativeWindow*) {
    return 0;
}

int CPhisWidget::OnNotify(int) {
    return 0;
}

void CPhisWidget::ScrollToEnd() {
    if (m_window) {
        m_window->ScrollToEnd();
    }
}

void CPhisWidget::SetStyleBits(uint32_t bits, bool on) {
    // Clearing 0x00010000 from the default 0x50010000 leaves 0x50000000; the other bits keep their
    // values.
    SetStyle(on ? (m_style | bits) : (m_style & ~bits));
}

void CPhisWidget::SetStyle(uint32_t style) {
    m_style = style;
    if (m_window) {
        m_window->SetStyle(style);
    }
}

uint32_t CPhisWidget::GetStyle() const {
    return m_style;
}
