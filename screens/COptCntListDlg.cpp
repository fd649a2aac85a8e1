/*
 * Builds the contact-list options page from the stored settings and writes its four values back.
 * Create makes the controls and keeps pointers to them; SaveChange reads the values through those
 * pointers, so it may run only after Create. Until a save, the user's choices live in the controls
 * alone.
 */
#include "screens/COptCntListDlg.h"

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CScrollableWidget.h"
#include "ui/CTabSelectBox.h"

COptCntListDlg::COptCntListDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptCntListDlg::~COptCntListDlg() = default;

int COptCntListDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, false, &m_header);
    const int s = l.s;
    CScrollableWidget* view = AddOptionScrollView(this, l);
    AddLinkButton(view, l, u"Группы...", 20 * s, 10 * s, l.W - 40 * s,
                  new CActionGroupsCntListSetDlg(this, m_scale));
    m_avatar = AddCheckBox(view, u"Показывать аватар", 10 * s, 40 * s, l.W - 15 * s, 35 * s,
                           settings.fShowAvatar);
    // The sizes shown are the avatar sizes of this screen's scale.
    const bool large = s != 1;
    // The position in this row is what gets stored, not a size in pixels, so the order of the two
    // texts matters: 0 is the bigger avatar, 45x45 at scale 1 and 90x90 at any other.
    m_avatarSize = AddChoiceRow(view, l, u"Размер аватара",
                                {large ? u"90x90" : u"45x45", large ? u"60x60" : u"30x30"}, 80 * s,
                                50 * s, settings.AvatarSize);
    m_blogStatus = AddCheckBox(view, u"Показывать блогостатус", 10 * s, 120 * s, l.W - 20 * s,
                               20 * s, settings.fShowBlogStatus);
    m_onlineOnly = AddCheckBox(view, u"Показывать только онлайн", 10 * s, 150 * s, l.W - 20 * s,
                               20 * s, settings.fShowOnlineOnly);
    // The lowest control is the one passed, its bottom at 170 * s; a row added below it has to
    // take its place here.
    EndOptionScrollView(view, m_onlineOnly);
    AddSaveCancel(this, l, new CActionSaveChangeCntListSetDlg(this), l.H - 40 * s);
    CWidget::Create();
    return 0;
}

void COptCntListDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptCntListDlg::SaveChange() {
    SettingsRecord settings = LoadOptionSettings();
    settings.fShowAvatar = m_avatar->IsChecked();
    settings.fShowBlogStatus = m_blogStatus->IsChecked();
    settings.AvatarSize = m_avatarSize->m_currentIndex;
    settings.fShowOnlineOnly = m_onlineOnly->IsChecked();
    return FinishOptionSave(this, kTitle, StoreOptionSettings(settings));
}
