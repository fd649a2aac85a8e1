#pragma once
// The general options: history, avatar loading, the input keyboard, and the way to the connection
// options.
#include "ui/CWidget.h"

class CCheckBoxWidget;
class CTabSelectBox;

class COptGeneralDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"Общие";

    // The layout scale; the screen's own when 0.
    explicit COptGeneralDlg(int scale = 0);
    ~COptGeneralDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    // 0 when stored; else 1, with a box over the screen, which keeps its values.
    virtual int SaveChange();

private:
    CCheckBoxWidget* m_history = nullptr;
    CCheckBoxWidget* m_avatars = nullptr;
    CTabSelectBox* m_keyboard = nullptr;
    int m_scale;
    CWidget* m_header = nullptr;
};
