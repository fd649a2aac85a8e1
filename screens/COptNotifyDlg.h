#pragma once
// The notification options: vibration and sounds, and the ways to the volume and pop-up options.
#include "ui/CWidget.h"

class CCheckBoxWidget;

class COptNotifyDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"Уведомления";

    // The layout scale; the screen's own when 0.
    explicit COptNotifyDlg(int scale = 0);
    ~COptNotifyDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    // 0 when stored; else 1, with a box over the screen, which keeps its values.
    virtual int SaveChange();

private:
    CCheckBoxWidget* m_vibro = nullptr;
    CCheckBoxWidget* m_sound = nullptr;
    int m_scale;
    CWidget* m_header = nullptr;
};
