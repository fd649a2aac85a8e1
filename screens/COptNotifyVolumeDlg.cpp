/*
 * Shows five sound volumes as rows of four choices and writes the chosen levels back on save. A
 * table pairs each caption with its settings member; the build and the save index it alike, so
 * selector i belongs to row i in both. The selectors exist only after creation, which must
 * therefore come before a save.
 */
#include "screens/COptNotifyVolumeDlg.h"

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CTabSelectBox.h"

namespace {

struct VolumeRow {
    const char16_t* caption;
    int32_t SettingsRecord::*field;
};

// A new row also needs the 5 raised in both loops and in the array of selectors.
constexpr VolumeRow kVolumeRows[5] = {
    {u"Общая", &SettingsRecord::SoundVolumeGeneral},
    {u"Новое сообщение", &SettingsRecord::SoundVolumeNewMessage},
    {u"Исходящее сообщение", &SettingsRecord::SoundVolumeOutgoingMessage},
    {u"Выход в онлайн", &SettingsRecord::SoundVolumeOnlineStatus},
    {u"Выход в оффлайн", &SettingsRecord::SoundVolumeOfflineStatus},
};

}  // namespace

COptNotifyVolumeDlg::COptNotifyVolumeDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptNotifyVolumeDlg::~COptNotifyVolumeDlg() = default;

int COptNotifyVolumeDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    // Inside the notifications screen, which is already one pixel narrower.
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, true, &m_header);
    const int s = l.s;
    // Rows are 40 * s high and 40 * s apart, so they touch: with s = 1 the last one covers 200 to
    // 240.
    for (int i = 0; i < 5; ++i) {
        // Page index and level are the same number.
        m_levels[i] = AddChoiceRow(this, l, kVolumeRows[i].caption,
                                   {u"Выключен", u"Тихо", u"Средне", u"Громко"}, (40 + 40 * i) * s,
                                   40 * s, settings.*kVolumeRows[i].field);
    }
    AddSaveCancel(this, l, new CActionSaveChangeNotifyVolumeDlg(this), l.H - 40 * s);
    CWidget::Create();
    return 0;
}

void COptNotifyVolumeDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptNotifyVolumeDlg::SaveChange() {
    SettingsRecord settings = LoadOptionSettings();
    for (int i = 0; i < 5; ++i) {
        // The page index is stored unconverted: "Громко", the fourth choice, is saved as 3.
        // Reordering the choices would change what levels already stored mean.
        settings.*kVolumeRows[i].field = m_levels[i]->m_currentIndex;
    }
    return FinishOptionSave(this, kTitle, StoreOptionSettings(settings));
}
