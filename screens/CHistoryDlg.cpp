/*
 * Builds a screen the size of its parent: a contact row on top, the stored conversation below it
 * and a closing button at the bottom. Create settles the size first, because the children's places
 * are worked out from it. It then reads the message keys under the contact's lock and opens the
 * view with them once the lock is released.
 */
#include "screens/CHistoryDlg.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/CContactWidget.h"
#include "imcore/CContact.h"
#include "imcore/IIm.h"
#include "imcore/storage/CHistoryStorage.h"
#include "screens/CArchiveView.h"
#include "screens/CHistoryWidget.h"
#include "ui/CButton.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr int kBackgroundColour = 5;
constexpr uint32_t kCloseTextColour = 0x00FFFFFF;

}  // namespace

CHistoryDlg::CHistoryDlg(CContact* contact) : m_contact(contact) {
    SetBackgroundMode(2);
    SetCornerRadius(2);
    SetClickable(true);
}

int CHistoryDlg::Create() {
    const int s = GetScale();
    SetBackgroundColor(ColorSchemeOf(this).colors[kBackgroundColour]);
    // Without a parent the dialog keeps the size it already has.
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    const int width = GetWidth();

    auto* header = new CContactWidget;
    header->SetContact(m_contact);
    header->SetShowAvatar(true);
    header->SetWidth(width);
    header->SetHeight(50 * s);
    header->SetY(0);
    AddChild(header);

    auto* archive = new CArchiveView;
    m_history = archive;
    m_history->SetY(header->GetHeight());
    m_history->SetWidth(width);
    // The row takes 50 and the button strip 35: at scale 1 and height 320 the view covers 50 to
    // 285.
    m_history->SetHeight(GetHeight() - header->GetHeight() - 35 * s);
    AddChild(m_history);

    // The keys of the stored conversation only: the messages themselves are
    // read a stretch at a time as the user scrolls, so that a conversation
    // of any length costs the same.
    IHistoryStorage* store = CHistoryStorage::GetInstance();
    int account = 0;
    std::u16string uid;
    std::vector<int64_t> keys;
    {
        // Owner and uid are read under one lock so that they match; with no owner the view opens
        // with account 0 and no keys.
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        if (m_contact->owner != nullptr) {
            account = m_contact->owner->GetAccountId();
            uid = m_contact->uid;
            keys = store->GetMessageKeys(account, uid);
        }
    }
    archive->Open(store, account, std::move(uid), std::move(keys));
    AddCloseButton();
    return CWidget::Create();
}

void CHistoryDlg::AddCloseButton() {
    const int s = GetScale();
    auto* close = new CButton;
    close->SetX(GetWidth() / 2 - 50 * s);
    // Leaves 5 above and below the button: 290 to 315 at scale 1 and height 320.
    close->SetY(GetHeight() - 30 * s);
    close->SetWidth(100 * s);
    close->SetHeight(25 * s);
    close->SetText(u"Закрыть", kCloseTextColour, nullptr);
    if (CWidget* parent = GetParent()) {
        // Showing the parent is queued ahead of closing this dialog.
        close->m_actions.push_back(new CActionShowPhis(parent, true));
        close->m_actions.push_back(new CActionClose(this, parent, nullptr, true));
    } else {
        close->m_actions.push_back(new CActionClose(this));
    }
    AddChild(close);
}
