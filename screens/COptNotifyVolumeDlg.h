#pragma once
// The volume options: one level for each of five sound events.
#include "ui/CWidget.h"

class CTabSelectBox;

class COptNotifyVolumeDlg : public CWidget {
public:
    // The layout scale; the screen's own when 0.
    explicit COptNotifyVolumeDlg(int scale = 0);
    ~COptNotifyVolumeDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    virtual int SaveChange();

private:
    CTabSelectBox* m_levels[5] = {};
    int m_scale;
    CWidget* m_header = nullptr;
};
