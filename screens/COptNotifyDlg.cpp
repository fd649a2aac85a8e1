/*
 * Builds the notification options page and stores its two switches, vibration and sound. The
 * controls are added to the page itself and not to a scroll view, so a new row must fit above the
 * save and cancel buttons at l.H - 40 * s. The links to the volume and pop-up options carry their
 * own actions and leave SaveChange nothing to read.
 */
#include "screens/COptNotifyDlg.h"

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CCheckBoxWidget.h"

COptNotifyDlg::COptNotifyDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptNotifyDlg::~COptNotifyDlg() = default;

int COptNotifyDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, false, &m_header);
    const int s = l.s;
    m_vibro = AddCheckBox(this, u"Вибро", 10 * s, 40 * s, l.W - 15 * s, 35 * s, settings.fUseVibro);
    m_sound = AddCheckBox(this, u"Звуки", 10 * s, 70 * s, l.W - 20 * s, 20 * s, settings.fSoundOn);
    AddLinkButton(this, l, u"Громкость...", 3 * s, 110 * s, l.W - 6 * s,
                  new CActionVolumeNotifySetDlg(this, m_scale));
    AddLinkButton(this, l, u"Всплывающие окна...", 3 * s, 150 * s, l.W - 6 * s,
                  new CActionPopupNotifySetDlg(this, m_scale));
    AddSaveCancel(this, l, new CActionSaveChangeNotifySetDlg(this), l.H - 40 * s);
    CWidget::Create();
    return 0;
}

void COptNotifyDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptNotifyDlg::SaveChange() {
    // Starting from the record as stored now, and not as it was at Create, keeps whatever other
    // pages have stored in the meantime.
    SettingsRecord settings = LoadOptionSettings();
    settings.fUseVibro = m_vibro->IsChecked();
    settings.fSoundOn = m_sound->IsChecked();
    return FinishOptionSave(this, kTitle, StoreOptionSettings(settings));
}
