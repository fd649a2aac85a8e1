/*
 * Builds the general options page and stores its two switches and the keyboard choice. Create
 * copies the settings into the controls, and SaveChange copies the controls into the settings. The
 * link to the connection options has an action of its own and plays no part in this page's save.
 */
#include "screens/COptGeneralDlg.h"

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CTabSelectBox.h"

COptGeneralDlg::COptGeneralDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptGeneralDlg::~COptGeneralDlg() = default;

int COptGeneralDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, false, &m_header);
    const int s = l.s;
    CScrollableWidget* view = AddOptionScrollView(this, l);
    AddLinkButton(view, l, u"Подключение...", 3 * s, 10 * s, l.W - 6 * s,
                  new CActionConnectionGeneralSetDlg(this, m_scale));
    m_history = AddCheckBox(view, u"Сохранять историю переписки", 3 * s, 40 * s, l.W - 15 * s,
                            35 * s, settings.fSaveHistory);
    m_avatars = AddCheckBox(view, u"Загружать аватары", 10 * s, 80 * s, l.W - 20 * s, 20 * s,
                            settings.fLoadAvatar);
    // The position is stored as it is: 0 for Йцукен, 1 for T9, 2 for the system keyboard. New
    // choices belong at the end, or stored values would change meaning.
    m_keyboard = AddChoiceRow(view, l, u"Клавиатура", {u"Йцукен", u"T9", u"Системная"}, 130 * s,
                              50 * s, settings.ScreenKeyboard);
    EndOptionScrollView(view, m_keyboard);
    // COptInterfaceDlg uses the same action template, so a change to it reaches both pages.
    AddSaveCancel(this, l, new CActionSaveChangeGeneralSetDlg<COptGeneralDlg>(this), l.H - 40 * s);
    CWidget::Create();
    return 0;
}

void COptGeneralDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptGeneralDlg::SaveChange() {
    // Loaded anew because the connection page, reached from here, stores into the same record; a
    // copy kept since Create would put its old proxy values back.
    SettingsRecord settings = LoadOptionSettings();
    settings.fSaveHistory = m_history->IsChecked();
    settings.fLoadAvatar = m_avatars->IsChecked();
    settings.ScreenKeyboard = m_keyboard->m_currentIndex;
    return FinishOptionSave(this, kTitle, StoreOptionSettings(settings));
}
