/*
 * Builds the colour scheme and animation choices, and on a save applies the scheme to the running
 * interface as well as storing it. The switch comes before the store, so SaveChange remembers the
 * scheme stored until then and returns to it when storing fails. The rows count positions from 0,
 * while the settings hold a scheme key and a speed counted from 1; Create and SaveChange convert
 * between them in opposite directions.
 */
#include "screens/COptInterfaceDlg.h"

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CPhisWidget.h"
#include "ui/CTabSelectBox.h"
#include "ui/ColorScheme.h"

COptInterfaceDlg::COptInterfaceDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptInterfaceDlg::~COptInterfaceDlg() = default;

int COptInterfaceDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, false, &m_header);
    const int s = l.s;
    // A stored key other than the black one is shown as blue, and a save then replaces it with the
    // blue key.
    m_scheme = AddChoiceRow(this, l, u"Цветовая схема", {u"Синяя", u"Черная"}, 70 * s, 50 * s,
                            settings.ColorScheme == kBlackSchemeKey ? 1 : 0);
    // Speeds 1 to 3 become positions 0 to 2: a stored 2 selects the middle text, and SaveChange
    // adds the 1 back.
    m_animation = AddChoiceRow(this, l, u"Анимация", {u"Медленно", u"Средне", u"Быстро"}, 140 * s,
                               50 * s, settings.AnimationK - 1);
    AddSaveCancel(this, l, new CActionSaveChangeGeneralSetDlg<COptInterfaceDlg>(this),
                  l.H - 40 * s);
    CWidget::Create();
    return 0;
}

void COptInterfaceDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptInterfaceDlg::SaveChange() {
    SettingsRecord settings = LoadOptionSettings();
    // Has to be read before the next line overwrites the field; it is the scheme to return to on
    // failure.
    const uint32_t storedScheme = settings.ColorScheme;
    settings.ColorScheme = m_scheme->m_currentIndex == 1 ? kBlackSchemeKey : kBlueSchemeKey;
    // The main window recolours the whole interface, this screen included,
    // before the screen closes.
    CPhisWidget* window = GetPhisWidget();
    if (window != nullptr) {
        window->SelectColorScheme(settings.ColorScheme);
    }
    // No control on this page stands for this field: a save sets it whatever was stored before.
    settings.fUseAlpha = true;
    settings.AnimationK = m_animation->m_currentIndex + 1;
    const bool stored = StoreOptionSettings(settings);
    // A scheme that was not stored is not kept on screen either.
    if (!stored && window != nullptr && storedScheme != settings.ColorScheme) {
        window->SelectColorScheme(storedScheme);
    }
    return FinishOptionSave(this, kTitle, stored);
}
