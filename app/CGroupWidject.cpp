/*
 * Shows one group of the contact list: a header with the name and the online and total counts, and
 * below it the contact rows, which a tap on the header hides or shows. Create builds header and
 * row list and subscribes to settings changes; rows added afterwards go through AddChild, which
 * also subscribes to each contact's event. Signals lead back to SortRows, which orders the rows
 * and sets the height, and to UpdateCaption, which recounts the members. Locks are taken group
 * first, then member.
 */
#include "app/CGroupWidject.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/CContactWidget.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/CCntList.h"
#include "imcore/CContact.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/CResourceStrorage.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

// Used for the counts and the online-only view, while sorting tests ImStatusOffline alone. An
// unauthorised contact is therefore not counted as online, yet sorts among the online rows.
bool CountsAsOnline(int statusId) {
    return statusId != ImStatusOffline && statusId != ImStatusNotAuthorized;
}

// Null when the settings have no event table. Create then goes without the subscription.
CEvent* ContactListLookEvent() {
    ISettingStorage* settings = CSettingStorage::GetInstance();
    return settings->changeEvents != nullptr
               ? settings->changeEvents[ISettingStorage::kContactListLookChanged]
               : nullptr;
}

}  // namespace

// A member counts when it still names this group as its own and the account's list finds this very
// object under its uid; another object with the same uid does not pass. Without an account the
// group alone decides. The member's lock is left before the list is searched.
bool IsCurrentMember(CCntList* account, CContactGroup* group, CContact* member) {
    if (member == nullptr) {
        return false;
    }
    std::u16string uid;
    CContactGroup* ownGroup = nullptr;
    {
        ZENTO_CAutoCriticalSection guard(&member->lock);
        uid = member->uid;
        ownGroup = member->group;
    }
    return ownGroup == group && (account == nullptr || account->FindContact(uid) == member);
}

// --- CGroupNameButton ----------------------------------------------------------

void CGroupNameButton::SetCounts(int online, int total, uint32_t totalColour) {
    // The button's own text ends in an open bracket and these two pieces complete it: "Friends (",
    // "3" and "/10)" read as "Friends (3/10)". They are separate bitmaps because the online number
    // has its own colour.
    ZENTO_CString onlineText;
    onlineText.Format(u"%d", online);
    ZENTO_CString totalText;
    totalText.Format(u"/%d)", total);
    m_onlineText.RenderText(onlineText, kOnlineColour, nullptr, 0xFFFFFFFF);
    m_totalText.RenderText(totalText, totalColour, nullptr, 0xFFFFFFFF);
}

void CGroupNameButton::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr) {
        SetBackgroundColor(scheme->Extra(4));
    }
}

void CGroupNameButton::Draw(CMemDC& dc) {
    CButton::Draw(dc);
    const CTextBmp* name = GetTextBitmap();
    if (name == nullptr) {
        return;
    }
    const int r = GetCornerRadius();
    const int imageWidth = m_currentImage != nullptr ? m_currentImage->GetWidth() : 0;
    // The counts follow directly after the name. With radius 1, an image 12 wide and a name 60
    // wide they start at 73, and an online number 7 wide puts the total at 80.
    const int x = r + imageWidth + name->GetWidth();
    const int y = (GetHeight() - r - name->GetHeight()) / 2;
    dc.DrawBitmap(m_onlineText, x, y);
    dc.DrawBitmap(m_totalText, x + m_onlineText.GetWidth(), y);
}

// --- CGroupWidject ----------------------------------------------------------------

CGroupWidject::CGroupWidject(IGroupListHost* owner, CContactGroup* group, CCntList* account)
    : m_owner(owner), m_group(group), m_account(account) {
    CResourceStrorage* skin = CResourceStrorage::GetInstance(nullptr);
    m_collapsedImage = skin->GetImage(kCollapsedImageId);
    m_expandedImage = skin->GetImage(kExpandedImageId);
    SetWidth(100);
    SetHeight(25 * GetScale());
    SetGradient(0);
}

CGroupWidject::~CGroupWidject() {
    // The waiter is set in Create, so a widget that was never created has nothing to undo.
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
}

uint32_t CGroupWidject::SchemeExtra(int index) const {
    return ColorSchemeOf(this).Extra(index);
}

int CGroupWidject::Create() {
    const int s = GetScale();
    m_header = new CGroupNameButton;
    m_header->SetWidth(GetWidth() - 1);
    m_header->SetX(1);
    m_header->SetHeight(25 * s);
    m_header->SetText(ZENTO_CString(HeaderText()), SchemeExtra(5), nullptr);
    m_header->m_currentImage = m_expanded ? m_expandedImage : m_collapsedImage;
    m_header->m_normalImage = m_header->m_currentImage;
    m_header->m_useAlignment = false;
    m_header->SetCornerRadius(1);
    m_header->SetGradient(96);
    m_header->m_actions.push_back(new CSwitchAction(this));
    CWidget::AddChild(m_header);
    UpdateCaption();

    m_rowList = new CListWidget;
    // The list starts below the header, so the header's height must be set by now.
    m_rowList->SetY(m_header->GetHeight());
    m_rowList->SetWidth(GetWidth());
    m_rowList->m_leftMargin = -1;
    m_rowList->m_rowGap = 2;
    m_rowList->SetHeight(0);
    CWidget::AddChild(m_rowList);

    if (CSettingStorage::GetInstance()->GetSettings().fCollapseGroup) {
        // Toggle uses both header and row list without checking them, so it can't run earlier. It
        // also notifies the owner, even during creation.
        Toggle();
    }
    // Must be set before rows arrive, since AddChild subscribes to a contact's event only when
    // there is a waiter.
    m_waiter = GetObjectWaiter();
    if (CEvent* event = ContactListLookEvent(); event != nullptr && m_waiter != nullptr) {
        m_waiter->Subscribe(IObjectWaiter::SourceOf(event), this, &CGroupWidject::OnSettings, 0);
    }
    ReloadSettings();
    SetHeight(m_header->GetHeight() + (m_expanded ? m_rowList->GetHeight() : 0));
    const int result = CWidget::Create();
    ApplyColorScheme(GetColorScheme());
    return result;
}

int CGroupWidject::AddChild(CWidget* child) {
    auto* row = dynamic_cast<CContactWidget*>(child);
    // Other widgets, and rows that come before Create has made the list, become plain children of
    // this widget.
    if (row == nullptr || m_rowList == nullptr) {
        return CWidget::AddChild(child);
    }
    CContact* contact = row->GetContact();
    int status = ImStatusOffline;
    if (contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        status = contact->statusId;
        if (m_waiter != nullptr && contact->event != nullptr) {
            // The row is the subscriber and this group travels as the parameter, which is how
            // OnContactSignal finds the group to update.
            m_waiter->Subscribe(IObjectWaiter::SourceOf(contact->event), row,
                                &CGroupWidject::OnContactSignal,
                                reinterpret_cast<std::uintptr_t>(this));
        }
    }
    // A row without a contact is added as offline. Its place among the others is settled by the
    // next SortRows.
    m_rowList->AddItem(row, status == ImStatusOffline, true);
    return 0;
}

void CGroupWidject::SortRows() {
    if (m_rowList == nullptr) {
        return;
    }
    struct Key {
        CWidget* row;
        bool offline;
        std::u16string nickname;
    };
    // Status and nickname are copied under each contact's lock, one at a time. Comparing live
    // contacts would let a status change in the middle of the sort and make the order
    // inconsistent.
    std::vector<Key> keys;
    keys.reserve(m_rowList->m_items.size());
    for (CWidget* item : m_rowList->m_items) {
        // Relies on the list holding contact rows only, as AddChild ensures.
        auto* row = static_cast<CContactWidget*>(item);
        Key key{item, true, {}};
        if (CContact* contact = row->GetContact()) {
            ZENTO_CAutoCriticalSection guard(&contact->lock);
            key.offline = contact->statusId == ImStatusOffline;
            key.nickname = contact->nickname;
            if (m_onlineOnly) {
                item->SetVisible(CountsAsOnline(contact->statusId));
            }
        }
        keys.push_back(std::move(key));
    }
    // A stable sort gives the order of repeated swaps of neighbours: online
    // first, then nicknames by code unit; equal keys keep their order.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.offline != b.offline) {
            return !a.offline;
        }
        return a.nickname < b.nickname;
    });
    for (size_t i = 0; i < keys.size(); ++i) {
        m_rowList->m_items[i] = keys[i].row;
    }
    m_rowList->Layout();
    const int header = m_header != nullptr ? m_header->GetHeight() : 0;
    // Collapsed, just the header counts: a header of 25 and rows of 60 make 85 open and 25 closed.
    // Layout must run first to give the list its height.
    SetHeight(header + (m_expanded ? m_rowList->GetHeight() : 0));
}

void CGroupWidject::UpdateCaption() {
    int total = 0;
    int online = 0;
    {
        ZENTO_CAutoCriticalSection guard(&m_group->lock);
        for (auto& [uid, member] : m_group->members) {
            // Takes and releases the member's lock itself, so the guard below is a second,
            // separate locking.
            if (!IsCurrentMember(m_account, m_group, member)) {
                continue;
            }
            ZENTO_CAutoCriticalSection memberGuard(&member->lock);
            // Left out of both counts. Of five members with one hidden, two online, one offline
            // and one unauthorised, the caption shows 2/4.
            if (member->IsRemoved() || member->IsHidden()) {
                continue;
            }
            ++total;
            online += CountsAsOnline(member->statusId) ? 1 : 0;
        }
    }
    m_online = online;
    m_total = total;
    if (m_header != nullptr) {
        m_header->SetCounts(online, total, SchemeExtra(5));
        m_header->Invalidate(nullptr);
    }
}

void CGroupWidject::Toggle() {
    m_expanded = !m_expanded;
    m_rowList->SetVisible(m_expanded);
    m_header->m_currentImage = m_expanded ? m_expandedImage : m_collapsedImage;
    m_header->m_normalImage = m_header->m_currentImage;
    // Sets the new height before the owner is told, so the owner finds the final size when it
    // reacts.
    SortRows();
    m_owner->OnGroupToggled();
}

void CGroupWidject::ReloadSettings() {
    m_onlineOnly = CSettingStorage::GetInstance()->GetSettings().fShowOnlineOnly;
    SortRows();
}

void CGroupWidject::Draw(CMemDC& dc) {
    if (m_header != nullptr) {
        const bool opaque =
            IsScrolling() && !CSettingStorage::GetInstance()->GetSettings().fUseAlpha;
        const uint32_t background = SchemeExtra(4);
        // Forces the alpha byte to full while scrolling with transparency switched off: 0x80204060
        // becomes 0xFF204060. It is set on each draw, so the scheme's own value returns once
        // scrolling ends.
        m_header->SetBackgroundColor(opaque ? background | 0xFF000000 : background);
    }
    CWidget::Draw(dc);
}

void CGroupWidject::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr && m_header != nullptr) {
        m_header->SetBackgroundColor(scheme->Extra(4));
    }
}

int CGroupWidject::OnSettings(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    // The cast holds because Create subscribes this handler with the group widget itself as the
    // object.
    static_cast<CGroupWidject*>(object)->ReloadSettings();
    return 0;
}

int CGroupWidject::OnContactSignal(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t group) {
    // Turns the number given by AddChild back into the group widget, which must still be alive
    // when the signal comes. Which contact changed is not used: all rows are sorted and all
    // members counted again.
    auto* widget = reinterpret_cast<CGroupWidject*>(group);
    widget->SortRows();
    widget->UpdateCaption();
    return 0;
}

std::u16string CGroupWidject::HeaderText() const {
    ZENTO_CAutoCriticalSection guard(&m_group->lock);
    // The bracket stays open for the counts drawn behind it. Renew compares the header with this
    // same text, so both must be formed here.
    return m_group->nickname + u" (";
}

void CGroupWidject::Renew() {
    if (m_header == nullptr || m_rowList == nullptr) {
        return;
    }
    const std::u16string header = HeaderText();
    if (m_header->GetText().ToStdString() != header) {
        m_header->SetText(ZENTO_CString(header), SchemeExtra(5), nullptr);
    }
    const SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    // Set before either branch, because both sort the rows and SortRows reads it.
    m_onlineOnly = settings.fShowOnlineOnly;
    // Made afresh it opens, then closes when the setting says so.
    if (m_expanded == settings.fCollapseGroup) {
        Toggle();  // sorts the rows
    } else {
        SortRows();
    }
    UpdateCaption();
}

int CSwitchAction::Execute(CWidget*) {
    if (m_group != nullptr) {
        m_group->Toggle();
    }
    return 0;
}
