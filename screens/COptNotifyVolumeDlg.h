#pragma once
// The volume options: one level for each of five sound events.
#include "ui/CWidget.h"

class CTabSelectBox;

class COptNotifyVolumeDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"Громкость";

    // The layout scale; the screen's own when 0.
    explicit COptNotifyVolumeDlg(int scale = 0);
    ~COptNotifyVolumeDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    // 0 when stored; else 1, with a box over the screen, which keeps its values.
    virtual int SaveChange();

private:
    CTabSelectBox* m_levels[5] = {};
    int m_scale;
    CWidget* m_header = nullptr;
};
