#pragma once
// The pop-up options: four flags.
#include "ui/CWidget.h"

class CCheckBoxWidget;

class COptNotifyPopupDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"Всплывающие окна";

    // The layout scale; the screen's own when 0.
    explicit COptNotifyPopupDlg(int scale = 0);
    ~COptNotifyPopupDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    // 0 when stored; else 1, with a box over the screen, which keeps its values.
    virtual int SaveChange();

private:
    CCheckBoxWidget* m_flags[4] = {};
    int m_scale;
    CWidget* m_header = nullptr;
};
