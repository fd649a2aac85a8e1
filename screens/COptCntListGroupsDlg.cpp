/*
 * Shows four group settings as check boxes and stores them back, both steps driven by one table.
 * Create and SaveChange walk kGroupFlags with the same index, so box i stands for the field of row
 * i in both directions. SaveChange needs the boxes that Create made.
 */
#include "screens/COptCntListGroupsDlg.h"

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CScrollableWidget.h"

namespace {

// Pairs a check box's text with the setting it edits. The pointer to member lets one loop read or
// write a different bool of the record on each pass.
struct GroupFlag {
    const char16_t* text;
    bool SettingsRecord::*field;
};

// Rows appear on screen in this order. The length 4 is repeated in both loops and behind the index
// in m_flags[3], so a new row means changing those too.
constexpr GroupFlag kGroupFlags[4] = {
    {u"Использовать группы", &SettingsRecord::fShowGroups},
    {u"Показывать пустые", &SettingsRecord::fShowEmptyGroup},
    {u"Сворачивать группы при старте", &SettingsRecord::fCollapseGroup},
    {u"Объединять группы", &SettingsRecord::fCombineGroup},
};

}  // namespace

COptCntListGroupsDlg::COptCntListGroupsDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptCntListGroupsDlg::~COptCntListGroupsDlg() = default;

int COptCntListGroupsDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, false, &m_header);
    const int s = l.s;
    CScrollableWidget* view = AddOptionScrollView(this, l);
    for (int i = 0; i < 4; ++i) {
        m_flags[i] = AddCheckBox(view, kGroupFlags[i].text, 10 * s, (10 + 30 * i) * s, l.W - 20 * s,
                                 30 * s, settings.*kGroupFlags[i].field);
    }
    EndOptionScrollView(view, m_flags[3]);
    AddSaveCancel(this, l, new CActionSaveChangeCntListGroupsDlg(this), l.H - 30 * s);
    CWidget::Create();
    return 0;
}

void COptCntListGroupsDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptCntListGroupsDlg::SaveChange() {
    SettingsRecord settings = LoadOptionSettings();
    for (int i = 0; i < 4; ++i) {
        settings.*kGroupFlags[i].field = m_flags[i]->IsChecked();
    }
    return FinishOptionSave(this, kTitle, StoreOptionSettings(settings));
}
