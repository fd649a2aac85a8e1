/*
 * Shows one contact as a row with an avatar, a status icon, a name, a status line and blog lines.
 * The constructor fixes the height from the settings, Create builds the labels once, and Refresh
 * fills them whenever the contact's event fires. m_look remembers what was last shown, so
 * RefreshIfChanged can pass over a row that still looks the same. Build, AddBlogLines,
 * ShownBlogEntries and LookNow read the contact without locking it, so their callers must hold its
 * lock. Labels are not rearranged later: IsBuiltFor tells the contact list when a row has to be
 * replaced.
 */
#include "app/CContactWidget.h"

#include <algorithm>

#include "app/ContactImageSet.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/CContact.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr char16_t kEllipsis[] = u"...";
constexpr size_t kEllipsisLength = 3;
// A status line that does not fit ends in one ellipsis character, so the
// cut never falls in the middle of a letter.
constexpr char16_t kStatusEllipsis = u'\u2026';

// Adds up the widths of single UTF-16 units, so a character stored as a surrogate pair counts as
// two.
int TextWidth(const std::u16string& text, CTextFont& font) {
    int width = 0;
    for (char16_t ch : text) {
        width += font.GetCharWidth(ch);
    }
    return width;
}

}  // namespace

CContactWidget::CContactWidget() {
    const int s = GetScale();
    SetBackgroundMode(2);
    SetBorderStyle(0);
    SetCornerRadius(4);
    SetShadow(true);
    SetShadowSize(3);
    SetGradient(96);
    SetWidth(100 * s);
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    m_showAvatar = settings.fShowAvatar;
    m_showBlog = settings.fShowBlogStatus;
    m_avatarBox = AvatarBoxSize(settings.AvatarSize, s);
    if (!m_showAvatar) {
        SetHeight(25 * s);
        return;
    }
    // The avatar box plus 5 pixels, but at least 40 units when blog lines are shown. At scale 1 a
    // box of 32 gives max(37, 40) = 40 with them and 37 without.
    SetHeight(std::max(m_avatarBox + 5, m_showBlog ? 40 * s : 0));
}

CContactWidget::~CContactWidget() {
    if (m_waiter != nullptr) {
        // This also ends the subscription the contact list made in WatchRow, because that one
        // names the row as its handler.
        m_waiter->UnsubscribeAll(this);
    }
}

CTextFont& CContactWidget::RowFont() {
    // One font shared by the rows, made on the first call. Its height keeps the scale in force at
    // that moment.
    static CTextFont* font = [] {
        auto* made = new CTextFont;
        made->height = 13 * GetScale();
        made->Create();
        return made;
    }();
    return *font;
}

std::u16string CContactWidget::StatusLine(int statusId, const std::u16string& statusText) {
    // A status number at or past the end of the table takes the online title instead of reading
    // beyond it.
    std::u16string line(GetStatusTitle(statusId >= kImStatusCount ? ImStatusOnline : statusId));
    if (!statusText.empty()) {
        line += u" : ";
        line += statusText;
    }
    return line;
}

std::u16string CContactWidget::FitBlogText(const std::u16string& text, int room, CTextFont& font) {
    std::u16string fitted = text.substr(0, kMaxBlogChars);
    // Each step is one character shorter, and "..." alone ends it, so this
    // ends even when not even "..." fits the room.
    while (fitted.size() > kEllipsisLength && TextWidth(fitted, font) > room) {
        // Four characters go and three dots come: "abcdefgh" becomes "abcd...", then "abc...". The
        // loop runs only above three characters, so size() - 4 cannot wrap around.
        fitted = fitted.substr(0, fitted.size() - 4) + kEllipsis;
    }
    return fitted;
}

std::u16string CContactWidget::FitStatusText(const std::u16string& text, int room,
                                             CTextFont& font) {
    if (TextWidth(text, font) <= room) {
        return text;
    }
    // Room for the ellipsis is set aside from the start. With letters 6 wide, an ellipsis of 8 and
    // a room of 30, three letters are taken (18 + 8 = 26), as a fourth would need 32.
    const int ellipsisWidth = font.GetCharWidth(kStatusEllipsis);
    size_t length = 0;
    int width = 0;
    while (length < text.size() &&
           width + font.GetCharWidth(text[length]) + ellipsisWidth <= room) {
        width += font.GetCharWidth(text[length]);
        ++length;
    }
    // Blanks before the cut are dropped, so the ellipsis stands right after the last word. If no
    // character fits, the ellipsis alone is returned.
    while (length > 0 && text[length - 1] == u' ') {
        --length;
    }
    return text.substr(0, length) + kStatusEllipsis;
}

uint32_t CContactWidget::SchemeExtra(int index) const {
    return ColorSchemeOf(this).Extra(index);
}

int CContactWidget::Create() {
    ApplyColorScheme(GetColorScheme());
    // A row without a contact is just a plain button, with no labels and no subscription.
    if (m_contact == nullptr) {
        return CButton::Create();
    }
    {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        m_waiter = GetObjectWaiter();
        if (m_waiter != nullptr && m_contact->event != nullptr) {
            m_waiter->Subscribe(IObjectWaiter::SourceOf(m_contact->event), this,
                                &CContactWidget::OnContactSignal, 0);
        }
        if (ContactImageSet* images = ImageSetOf(m_contact)) {
            Build(*images);
            // Remembers that the contact had a picture set when the labels were built. IsBuiltFor
            // compares this with the present state.
            m_built = true;
        }
    }
    const int result = CButton::Create();
    // Called after the block above has released the lock, as Refresh takes it itself.
    Refresh();
    return result;
}

void CContactWidget::Build(ContactImageSet& images) {
    const int s = GetScale();
    // sx is the column of the icons and tx that of the texts. At scale 1 with a box of 32 they are
    // 39 and 59; without an avatar they are 3 and 26.
    const int sx = m_showAvatar ? m_avatarBox + 7 * s : 3 * s;
    int tx = m_showAvatar ? m_avatarBox + 27 * s : 26 * s;
    const bool conference = m_contact->IsConference();
    // Phone contacts and conferences have no status icon, so their texts move left into its
    // column.
    if (m_contact->IsPhoneContact() || conference) {
        tx = sx;
    } else {
        m_statusImage = new CImageWidget;
        m_statusImage->SetX(sx);
        m_statusImage->SetY(3 * s);
        m_statusImage->SetClickable(false);
        m_statusImage->m_image = images.StatusImage(m_contact->statusId);
        AddChild(m_statusImage);
    }
    m_nameLabel = AddLabel(tx, 3);
    // Rows without an avatar and conferences end with the name.
    if (!m_showAvatar || conference) {
        return;
    }
    m_statusLabel = AddLabel(tx, 14 * s + 3);
    if (m_showBlog) {
        AddBlogLines(images, sx, tx);
    }
}

std::vector<size_t> CContactWidget::ShownBlogEntries() const {
    const int s = GetScale();
    std::vector<size_t> shown;
    int y = 28 * s + 3;
    for (size_t i = 0; i < m_contact->statusList.size(); ++i) {
        // A line must start more than 10 units above the row's lower edge. In a row 55 high at
        // scale 1 the limit is 45, so lines at 31 and 43 are shown and the one at 55 is not.
        if (y >= GetHeight() - 10 * s) {
            break;
        }
        // An entry without text is passed over and takes no space.
        if (m_contact->statusList[i].text.empty()) {
            continue;
        }
        shown.push_back(i);
        y += 12 * s;
    }
    return shown;
}

bool CContactWidget::IsBuiltFor(const SettingsRecord& settings) {
    if (m_contact == nullptr || settings.fShowAvatar != m_showAvatar ||
        settings.fShowBlogStatus != m_showBlog ||
        AvatarBoxSize(settings.AvatarSize, GetScale()) != m_avatarBox) {
        return false;
    }
    ZENTO_CAutoCriticalSection guard(&m_contact->lock);
    // A set that came or went after Create means the row has labels it should not have, or lacks
    // them.
    if ((ImageSetOf(m_contact) != nullptr) != m_built) {
        return false;
    }
    if (!m_built || !m_showAvatar || !m_showBlog || m_contact->IsPhoneContact() ||
        m_contact->IsConference()) {
        return true;
    }
    std::vector<int> ids;
    for (size_t i : ShownBlogEntries()) {
        ids.push_back(m_contact->statusList[i].id);
    }
    // Only the ids are compared. They settle which icons and labels were built, while a changed
    // text is no reason to replace the row.
    return ids == m_blogIds;
}

void CContactWidget::AddBlogLines(ContactImageSet& images, int sx, int tx) {
    const int s = GetScale();
    // Start and step must stay equal to those in ShownBlogEntries, which decides by the same
    // positions how many lines fit.
    int y = 28 * s + 3;
    for (size_t i : ShownBlogEntries()) {
        const StatusEntry& entry = m_contact->statusList[i];
        m_blogIds.push_back(entry.id);
        // An entry id past the icon table shows no icon, only its text.
        if (CBmp* icon = images.BlogIcon(entry.id)) {
            auto* image = new CImageWidget;
            image->SetX(sx);
            image->SetY(y);
            image->SetClickable(false);
            image->m_image = icon;
            AddChild(image);
        }
        m_blogLabels.push_back(AddLabel(tx, y));
        y += 12 * s;
    }
}

CLableWidget* CContactWidget::AddLabel(int x, int y) {
    auto* label = new CLableWidget;
    label->SetX(x);
    label->SetY(y);
    label->SetClickable(false);
    AddChild(label);
    return label;
}

CContactWidget::Look CContactWidget::LookNow() const {
    Look look;
    look.images = ImageSetOf(m_contact);
    look.unread = m_contact->unread != 0;
    look.typing = m_contact->typing != 0;
    look.statusId = m_contact->statusId;
    look.phone = m_contact->IsPhoneContact();
    look.name = m_contact->nickname.empty() ? m_contact->uid : m_contact->nickname;
    look.statusText = m_contact->statusText;
    const size_t lines = std::min(m_blogLabels.size(), m_contact->statusList.size());
    for (size_t i = 0; i < lines; ++i) {
        look.blog.push_back(m_contact->statusList[i].text);
    }
    look.avatar = look.images != nullptr ? look.images->GetAvatar() : nullptr;
    // Width and text end belong to the look because they decide where the texts are cut.
    look.width = GetWidth();
    look.textEnd = m_textEnd;
    look.nameColour = SchemeExtra(2);
    look.statusColour = SchemeExtra(3);
    return look;
}

void CContactWidget::RefreshIfChanged() {
    if (m_contact == nullptr) {
        return;
    }
    {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        // The lock ends with this block, before Refresh takes it again. A change in between does
        // no harm, as Refresh reads the contact afresh.
        if (LookNow() == m_look) {
            return;
        }
    }
    Refresh();
}

void CContactWidget::Refresh() {
    if (m_contact == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&m_contact->lock);
    ContactImageSet* images = ImageSetOf(m_contact);
    if (images == nullptr) {
        return;
    }
    // Taken under the same lock as the texts below, so m_look describes exactly the state being
    // shown.
    m_look = LookNow();
    // Unread messages win over typing, and typing wins over the plain status.
    if (m_contact->unread != 0) {
        ShowStatusImage(images->m_newMessageImage);
    } else if (m_contact->typing != 0) {
        ShowStatusImage(images->m_typingImage);
    } else {
        ShowStatusImage(images->StatusImage(m_contact->statusId));
    }
    CTextFont& font = RowFont();
    if (m_nameLabel != nullptr) {
        // A stranger's or a conference's contact may come without a name.
        const std::u16string& name =
            m_contact->nickname.empty() ? m_contact->uid : m_contact->nickname;
        m_nameLabel->SetText(ZENTO_CString(name), SchemeExtra(2), &font);
    }
    if (m_statusLabel != nullptr) {
        const std::u16string line = m_contact->IsPhoneContact()
                                        ? m_contact->uid
                                        : StatusLine(m_contact->statusId, m_contact->statusText);
        const int end = m_textEnd > 0 ? m_textEnd : GetWidth();
        // A positive m_textEnd replaces the row's width as the right limit. At scale 1, with a
        // width of 100 and the label at 59, the room is 100 - 59 - 2 = 39.
        const int room = end - m_statusLabel->GetX() - 2 * GetScale();
        m_statusLabel->SetText(ZENTO_CString(FitStatusText(line, room, font)), SchemeExtra(3),
                               &font);
    }
    const size_t lines = std::min(m_blogLabels.size(), m_contact->statusList.size());
    for (size_t i = 0; i < lines; ++i) {
        CLableWidget* label = m_blogLabels[i];
        const std::u16string text =
            FitBlogText(m_contact->statusList[i].text, GetWidth() - label->GetX(), font);
        label->SetText(ZENTO_CString(text), SchemeExtra(3), &font);
    }
    RefreshAvatar(*images);
    Invalidate(nullptr);
}

void CContactWidget::ShowStatusImage(CBmp* image) {
    if (m_statusImage == nullptr) {
        return;
    }
    m_statusImage->m_image = image;
    // Without an image the icon shrinks to nothing, so no old size is left behind.
    m_statusImage->SetWidth(image != nullptr ? image->GetWidth() : 0);
    m_statusImage->SetHeight(image != nullptr ? image->GetHeight() : 0);
}

void CContactWidget::RefreshAvatar(ContactImageSet& images) {
    CBmp* avatar = images.GetAvatar();
    // Compared by address: as long as the set gives the same picture, the scaled one is kept and
    // not asked for again.
    if (!m_showAvatar || avatar == m_shownAvatar) {
        return;
    }
    m_shownAvatar = avatar;
    m_scaledAvatar = images.ScaledAvatar(m_avatarBox);
}

void CContactWidget::Draw(CMemDC& dc) {
    const bool opaque = IsScrolling() && !CSettingStorage::GetInstance()->GetSettings().fUseAlpha;
    const uint32_t background = SchemeExtra(0);
    const uint32_t frame = SchemeExtra(1);
    // While scrolling with transparency switched off, the top byte is filled to make the colour
    // opaque: 0x80112233 becomes 0xFF112233.
    SetBackgroundColor(opaque ? background | 0xFF000000 : background);
    SetBorderColor(opaque ? frame | 0xFF000000 : frame);
    CWidget::Draw(dc);
    if (!m_showAvatar || m_scaledAvatar == nullptr) {
        return;
    }
    // Centred in the box and shifted by 3 pixels: a picture 24 wide in a box of 32 starts at 4 + 3
    // = 7. Vertically it is centred in the whole row.
    dc.DrawBitmap(*m_scaledAvatar, (m_avatarBox - m_scaledAvatar->GetWidth()) / 2 + 3,
                  (GetHeight() - m_scaledAvatar->GetHeight()) / 2);
}

void CContactWidget::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme == nullptr) {
        return;
    }
    SetBackgroundColor(scheme->Extra(0));
    SetBorderColor(scheme->Extra(1));
    // The texts carry the colours of the scheme they were set in: a scheme
    // chosen while the row stands must not wait for its contact to change.
    Recolour(m_nameLabel, scheme->Extra(2));
    Recolour(m_statusLabel, scheme->Extra(3));
    for (CLableWidget* label : m_blogLabels) {
        Recolour(label, scheme->Extra(3));
    }
}

void CContactWidget::Recolour(CLableWidget* label, uint32_t colour) {
    // Labels that were not built, have no font yet or already have the colour are left alone; the
    // others get the same text again in the new colour.
    if (label != nullptr && label->GetFont() != nullptr && label->GetColour() != colour) {
        label->SetText(label->GetText(), colour, label->GetFont());
    }
}

int CContactWidget::OnContactSignal(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CContactWidget*>(object)->Refresh();
    return 0;
}
