#pragma once
// The interface options: colour scheme and animation speed. Its save switches the colour scheme of
// the running interface at once.
#include "ui/CWidget.h"

class CTabSelectBox;

class COptInterfaceDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"Интерфейс";

    // The layout scale; the screen's own when 0.
    explicit COptInterfaceDlg(int scale = 0);
    ~COptInterfaceDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    // 0 when stored; else 1, with a box over the screen, which keeps its values.
    virtual int SaveChange();

private:
    CTabSelectBox* m_scheme = nullptr;
    CTabSelectBox* m_animation = nullptr;
    int m_scale;
    CWidget* m_header = nullptr;
};
