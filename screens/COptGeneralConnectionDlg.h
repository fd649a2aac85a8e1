#pragma once
// The connection options: the proxy kind, server, port and login, edited with the on-screen
// keyboard. The values are only stored; no connection reads them.
#include "ui/CWidget.h"

class CCheckBoxWidget;
class CRtfEdit;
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

private:
    CCheckBoxWidget* m_authorize = nullptr;
    CTabSelectBox* m_type = nullptr;
    CRtfEdit* m_server = nullptr;
    CRtfEdit* m_port = nullptr;
    CRtfEdit* m_user = nullptr;
    CRtfEdit* m_password = nullptr;
    int m_scale;
    CWidget* m_header = nullptr;
};
