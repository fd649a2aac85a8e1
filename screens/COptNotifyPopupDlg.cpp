/*
 * Shows four pop-up settings as check boxes and writes them back on save. One table ties each
 * caption to a settings member, and both the build and the save walk it by the same index, so box
 * i stands for row i throughout. Saving reads the boxes, so the screen must have been created
 * first.
 */
#include "screens/COptNotifyPopupDlg.h"

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CCheckBoxWidget.h"

namespace {

struct PopupFlag {
    const char16_t* text;
    bool SettingsRecord::*field;
};

// The order here is the order down the screen. The length 4 is repeated in both loops and in the
// array of boxes.
constexpr PopupFlag kPopupFlags[4] = {
    {u"Микроблоги", &SettingsRecord::fPopupMicroblog},
    {u"Показывать в списке контактов", &SettingsRecord::fPopupCntList},
    {u"Показывать в окне чата", &SettingsRecord::fPopupChat},
    {u"Показывать в других приложениях", &SettingsRecord::fPopupOutOvtp},
};

}  // namespace

COptNotifyPopupDlg::COptNotifyPopupDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptNotifyPopupDlg::~COptNotifyPopupDlg() = default;

int COptNotifyPopupDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    // Inside the notifications screen, which is already one pixel narrower.
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, true, &m_header);
    const int s = l.s;
    for (int i = 0; i < 4; ++i) {
        // With s = 2, the last box (i = 3) starts at (40 + 90) * 2 = 260 and is 60 high.
        m_flags[i] = AddCheckBox(this, kPopupFlags[i].text, 10 * s, (40 + 30 * i) * s, l.W - 20 * s,
                                 30 * s, settings.*kPopupFlags[i].field);
    }
    AddSaveCancel(this, l, new CActionSaveChangePopupDlg(this), l.H - 40 * s);
    CWidget::Create();
    return 0;
}

void COptNotifyPopupDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptNotifyPopupDlg::SaveChange() {
    // Loaded anew, so settings outside the table go back as they are stored now, not as they were
    // when the screen opened.
    SettingsRecord settings = LoadOptionSettings();
    for (int i = 0; i < 4; ++i) {
        settings.*kPopupFlags[i].field = m_flags[i]->IsChecked();
    }
    return FinishOptionSave(this, kTitle, StoreOptionSettings(settings));
}
