#pragma once
// The contact-list options: avatar and its size, microblog line, online contacts only, and the way
// to the group options.
#include "ui/CWidget.h"

class CCheckBoxWidget;
class CTabSelectBox;

class COptCntListDlg : public CWidget {
public:
    static constexpr const char16_t* kTitle = u"Список контактов";

    // The layout scale; the screen's own when 0.
    explicit COptCntListDlg(int scale = 0);
    ~COptCntListDlg() override;

    // Builds the screen from the settings stored now.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Writes this screen's fields into a fresh copy of the settings.
    // 0 when stored; else 1, with a box over the screen, which keeps its values.
    virtual int SaveChange();

private:
    CCheckBoxWidget* m_avatar = nullptr;
    CTabSelectBox* m_avatarSize = nullptr;
    CCheckBoxWidget* m_blogStatus = nullptr;
    CCheckBoxWidget* m_onlineOnly = nullptr;
    int m_scale;
    CWidget* m_header = nullptr;
};
