#include "app/MainWinStandIns.h"

#include "app/CAskDlg.h"
#include "app/MainWinActions.h"
#include "app/Notifications.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/CTextFont.h"

namespace {

constexpr int kTitleBand = 27;  // times the scale
constexpr int kRowHeight = 20;  // times the scale

const ColorSchemeRecord& SchemeOf(const CWidget& widget) {
    const ColorSchemeRecord* scheme = widget.GetColorScheme();
    return scheme != nullptr ? *scheme : BlueColorScheme();
}

}  // namespace

// --- CStandInPage -------------------------------------------------------------

void CStandInPage::DrawLine(CMemDC& dc, const std::u16string& text, uint32_t colour, int x, int y) {
    if (text.empty()) {
        return;
    }
    CTextBmp rendered;
    if (rendered.RenderText(ZENTO_CString(text.c_str()), colour, nullptr, 0xFFFFFFFF) != 0) {
        return;
    }
    dc.DrawBitmap(rendered, x < 0 ? (GetWidth() - rendered.GetWidth()) / 2 : x, y);
}

void CStandInPage::Draw(CMemDC& dc) {
    const ColorSchemeRecord& scheme = SchemeOf(*this);
    dc.FillRoundRect(0, 0, GetWidth(), GetHeight(), scheme.colors[5], 0, 0);
    if (m_title.empty()) {
        return;
    }
    const int band = kTitleBand * GetScale();
    dc.FillRoundRect(0, 0, GetWidth(), band, scheme.colors[1], 0, 0);
    DrawLine(dc, m_title, scheme.colors[2], -1, (band - GetDefaultFont().textHeight) / 2);
}

// --- CCntListWidgetStandIn ----------------------------------------------------

CCntListWidgetStandIn::~CCntListWidgetStandIn() = default;

void CCntListWidgetStandIn::SetContactList(CCntList* list) {
    if (list != nullptr) {
        ZENTO_CAutoCriticalSection guard(&list->lock);
        m_list.Merge(list);
    }
    Invalidate(nullptr);
}

void CCntListWidgetStandIn::SetActionFactory(IContactActionFactory* factory) {
    m_factory.reset(factory);
}

int CCntListWidgetStandIn::GetRowHeight() const {
    return kRowHeight * GetScale();
}

std::vector<CContact*> CCntListWidgetStandIn::Rows() {
    std::vector<CContact*> rows;
    ZENTO_CAutoCriticalSection guard(&m_list.lock);
    for (auto& [uid, contact] : m_list.contacts) {
        if (contact != nullptr && !contact->IsHidden() && !contact->IsRemoved()) {
            rows.push_back(contact);
        }
    }
    return rows;
}

std::vector<std::u16string> CCntListWidgetStandIn::GetUids() {
    std::vector<std::u16string> uids;
    for (CContact* contact : Rows()) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        uids.push_back(contact->uid);
    }
    return uids;
}

void CCntListWidgetStandIn::Draw(CMemDC& dc) {
    const ColorSchemeRecord& scheme = SchemeOf(*this);
    dc.FillRoundRect(0, 0, GetWidth(), GetHeight(), scheme.colors[5], 0, 0);
    const int s = GetScale();
    int y = 0;
    for (CContact* contact : Rows()) {
        std::u16string line;
        {
            ZENTO_CAutoCriticalSection guard(&contact->lock);
            line = contact->nickname.empty() ? contact->uid : contact->nickname;
            if (contact->typing != 0) {
                line += u" …";
            }
        }
        CTextBmp rendered;
        if (rendered.RenderText(ZENTO_CString(line.c_str()), scheme.colors[4], nullptr,
                                0xFFFFFFFF) == 0) {
            dc.DrawBitmap(rendered, 6 * s, y + (GetRowHeight() - rendered.GetHeight()) / 2);
        }
        y += GetRowHeight();
    }
}

CWidget* CCntListWidgetStandIn::OnMouse(int kind, int, int y) {
    if (kind == kMousePressFirst) {
        m_rowActions.clear();
    }
    if (kind != kMouseUp || m_factory == nullptr || y < 0) {
        return this;
    }
    const std::vector<CContact*> rows = Rows();
    const size_t index = static_cast<size_t>(y / GetRowHeight());
    if (index >= rows.size()) {
        return this;
    }
    // The row's action goes with its own list, as the real rows' do.
    IAction* action = m_factory->CreateAction(rows[index]);
    if (action == nullptr) {
        return this;
    }
    m_rowActions.emplace_back(action);
    RunActions({action});
    return this;
}

// --- COpenDialogsStandIn ------------------------------------------------------

void COpenDialogsStandIn::AddMessage(std::unique_ptr<ChatMessage> message) {
    if (message == nullptr) {
        return;
    }
    IIm* session = nullptr;
    if (message->peer != nullptr) {
        ZENTO_CAutoCriticalSection guard(&message->peer->lock);
        session = message->peer->owner;
    }
    const bool wakeUp = message->fWakeup;
    Chat& chat = m_chats[Key(session, message->from)];
    chat.messages.push_back(std::move(message));
    ++chat.unread;
    // The chat of a stand-in page is never on screen.
    Notify(IncomingMessageNotice(CSettingStorage::GetInstance()->GetSettings(), wakeUp,
                                 CWidget::kParkedX));
    UpdateShield();
}

void COpenDialogsStandIn::OpenChat(CContact* contact) {
    if (contact == nullptr) {
        return;
    }
    Key key;
    {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        key = Key(contact->owner, contact->uid);
    }
    m_chats[key].unread = 0;
    UpdateShield();
}

void COpenDialogsStandIn::OnContactListChanged(IIm* session, CCntList* list) {
    if (list == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&list->lock);
    for (auto it = m_chats.begin(); it != m_chats.end();) {
        const bool gone =
            it->first.first == session && list->FindContact(it->first.second) == nullptr;
        it = gone ? m_chats.erase(it) : std::next(it);
    }
    UpdateShield();
}

int COpenDialogsStandIn::GetUnreadCount() const {
    int count = 0;
    for (const auto& [key, chat] : m_chats) {
        count += chat.unread > 0 ? 1 : 0;
    }
    return count;
}

std::vector<std::u16string> COpenDialogsStandIn::GetTexts(IIm* session,
                                                          const std::u16string& uid) const {
    std::vector<std::u16string> texts;
    auto found = m_chats.find(Key(session, uid));
    if (found == m_chats.end()) {
        return texts;
    }
    for (const auto& message : found->second.messages) {
        texts.push_back(message->text);
    }
    return texts;
}

void COpenDialogsStandIn::UpdateShield() {
    if (m_shield == nullptr) {
        return;
    }
    const int unread = GetUnreadCount();
    ZENTO_CString caption;
    if (unread > 0) {
        caption.Format(u"%d", unread);
    }
    m_shield->SetCaption(caption);
    if (m_shield->GetParent() != nullptr) {
        m_shield->GetParent()->Invalidate(nullptr);
    }
}

// --- CStatusBarStandIn --------------------------------------------------------

void CStatusBarStandIn::Draw(CMemDC& dc) {
    dc.FillRoundRect(0, 0, GetWidth(), GetHeight(), SchemeOf(*this).colors[1], 0, 0);
}

// --- CScreenStandIn -----------------------------------------------------------

int CScreenStandIn::Create() {
    CWidget* parent = GetParent();
    if (parent != nullptr) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    SetClickable(true);
    const int b = 70 * GetScale();
    CButton* close = MakeAskButton(ZENTO_CString(), CAskDlg::kNoImageId, 0);
    close->SetX(GetWidth() - b);
    close->SetY(GetHeight() - b);
    close->SetWidth(b);
    close->SetHeight(b);
    close->m_actions.push_back(new CActionClose(this));
    AddChild(close);
    return CStandInPage::Create();
}

CWidget* MakeAccountManagerStandIn() {
    return new CScreenStandIn(u"Учетные записи", 0, {});
}

CWidget* MakeAccountScreenStandIn(int accountId) {
    return new CScreenStandIn(u"Учетная запись", accountId, {});
}
