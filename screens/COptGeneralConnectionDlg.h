#pragma once
// The connection options: the proxy kind, server, port and login, edited with the on-screen
// keyboard. The values are only stored; no connection reads them.
#include <array>

#include "ui/CWidget.h"

class CCheckBoxWidget;
class CKeyboardWidget;
class CRtfEdit;
class CScrollableWidget;
class CTabSelectBox;

class COptGeneralConnectionDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"Подключение";
    // Under the password box when the stored password cannot be read.
    static constexpr const char16_t* kRetypePassword = u"Пароль нужно ввести заново";

    // The layout scale; the screen's own when 0.
    explicit COptGeneralConnectionDlg(int scale = 0);
    ~COptGeneralConnectionDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    // 0 when stored; else 1, with a box over the screen, which keeps its values.
    virtual int SaveChange();
    // A box that takes the focus is scrolled into sight above the keyboard.
    int SetFocus() override;
    // After the keyboard was shown or hidden: the options scroll in what the
    // keyboard leaves free, the box being typed in kept in sight.
    void FitToKeyboard();

private:
    struct Field {
        CRtfEdit* box = nullptr;
        CWidget* label = nullptr;
    };
    // The box that holds the focus; null when none does.
    const Field* FocusedField() const;
    // Scrolls the field's label and box into sight, with the line under the
    // password box when the field is the password's; nothing without one.
    void KeepInSight(const Field* field);

    CCheckBoxWidget* m_authorize = nullptr;
    CTabSelectBox* m_type = nullptr;
    CRtfEdit* m_server = nullptr;
    CRtfEdit* m_port = nullptr;
    CRtfEdit* m_user = nullptr;
    CRtfEdit* m_password = nullptr;
    int m_scale;
    CWidget* m_header = nullptr;
    CScrollableWidget* m_view = nullptr;
    CKeyboardWidget* m_keyboard = nullptr;
    // The view's height without the keyboard.
    int m_viewHeight = 0;
    // Server, port, login, password, each with its label.
    std::array<Field, 4> m_fields{};
    // The line that asks for the password again; null when it is not shown.
    CWidget* m_retypeNote = nullptr;
};
