/*
 * Draws plain titled pages and keeps received chats in memory. Each message is filed under its
 * session and sender address; filing one, opening a chat and pruning against a contact list all
 * end by recounting the unread chats and writing the number to the badge. The account and option
 * screens share one closable page and differ only in title and account id. The open-chats page
 * comes from an installed factory when there is one, so the factory has to be set before that page
 * is made.
 */
#include "app/MainWinStandIns.h"

#include <iterator>

#include "app/CAskDlg.h"
#include "app/Notifications.h"
#include "imcore/ChatMessage.h"
#include "imcore/storage/CSettingStorage.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/CTextFont.h"

namespace {

constexpr int kTitleBand = 27;  // times the scale

}  // namespace

// --- CStandInPage -------------------------------------------------------------

namespace {

// A negative x centres the line on the page: text 100 wide on a page 320 wide starts at 110. It
// takes the page as a parameter so that the static DrawPage can use it for any widget.
void DrawTextLine(const CWidget& page, CMemDC& dc, const std::u16string& text, uint32_t colour,
                  int x, int y) {
    if (text.empty()) {
        return;
    }
    CTextBmp rendered;
    if (rendered.RenderText(ZENTO_CString(text.c_str()), colour, nullptr, 0xFFFFFFFF) != 0) {
        return;
    }
    dc.DrawBitmap(rendered, x < 0 ? (page.GetWidth() - rendered.GetWidth()) / 2 : x, y);
}

}  // namespace

void CStandInPage::DrawLine(CMemDC& dc, const std::u16string& text, uint32_t colour, int x, int y) {
    DrawTextLine(*this, dc, text, colour, x, y);
}

void CStandInPage::DrawPage(const CWidget& page, CMemDC& dc, const std::u16string& title) {
    const ColorSchemeRecord& scheme = ColorSchemeOf(&page);
    // The background comes before the title check, so an untitled page is still painted in full.
    dc.FillRoundRect(0, 0, page.GetWidth(), page.GetHeight(), scheme.colors[5], 0, 0);
    if (title.empty()) {
        return;
    }
    const int band = kTitleBand * GetScale();
    dc.FillRoundRect(0, 0, page.GetWidth(), band, scheme.colors[1], 0, 0);
    // The text is centred in the band's height: with a band of 54 and text 20 high, y is 17.
    DrawTextLine(page, dc, title, scheme.colors[2], -1, (band - GetDefaultFont().textHeight) / 2);
}

void CStandInPage::Draw(CMemDC& dc) {
    DrawPage(*this, dc, m_title);
}

// --- COpenDialogsStandIn ------------------------------------------------------

void COpenDialogsStandIn::Draw(CMemDC& dc) {
    CStandInPage::DrawPage(*this, dc, u"Диалоги");
}

// Takes over the message; null is ignored. One without a peer is filed under a null session, so
// pruning by a real session's list leaves it alone.
void COpenDialogsStandIn::AddIncomingMessage(std::unique_ptr<ChatMessage> message) {
    if (message == nullptr) {
        return;
    }
    IIm* session = nullptr;
    if (message->peer != nullptr) {
        ZENTO_CAutoCriticalSection guard(&message->peer->lock);
        session = message->peer->owner;
    }
    // Read now, as the message is moved into the chat below.
    const bool wakeUp = message->fWakeup;
    Chat& chat = m_chats[Key(session, message->from)];
    chat.messages.push_back(std::move(message));
    ++chat.unread;
    // The chat of a stand-in page is never on screen.
    Notify(IncomingMessageNotice(CSettingStorage::GetInstance()->GetSettings(), wakeUp,
                                 CWidget::kParkedX));
    UpdateShield();
}

// Clears the unread count but keeps the messages. A contact without a chat gets an empty one here,
// which GetChatCount then includes. The result is null in every case, as there is no chat widget
// to hand back.
CWidget* COpenDialogsStandIn::OpenDialog(CContact* contact) {
    if (contact == nullptr) {
        return nullptr;
    }
    Key key;
    {
        // The key is copied under the lock, which is released before the map and the badge are
        // touched.
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        key = Key(contact->owner, contact->uid);
    }
    m_chats[key].unread = 0;
    UpdateShield();
    return nullptr;
}

void COpenDialogsStandIn::CloseDialogsOfRemovedContacts(CCntList* list) {
    if (list == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&list->lock);
    IIm* session = list->owner;
    for (auto it = m_chats.begin(); it != m_chats.end();) {
        // Chats of other sessions stay, since this list says nothing about their contacts.
        const bool gone =
            it->first.first == session && list->FindContact(it->first.second) == nullptr;
        // Erasing invalidates the iterator, so the loop goes on from the one erase returns.
        it = gone ? m_chats.erase(it) : std::next(it);
    }
    UpdateShield();
}

// Counts chats, not messages: three unread from one contact and one from another give 2.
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
    // A plain lookup, so asking about an unknown contact adds no chat and returns an empty list.
    auto found = m_chats.find(Key(session, uid));
    if (found == m_chats.end()) {
        return texts;
    }
    for (const auto& message : found->second.messages) {
        texts.push_back(message->text);
    }
    return texts;
}

// Without a badge the counts are still kept; a badge set later gets its caption at the next
// change. Zero unread gives an empty caption.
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

// --- CScreenStandIn -----------------------------------------------------------

int CScreenStandIn::Create() {
    // The size must be settled first, because the close button is placed from it. Without a parent
    // the page keeps the size it has.
    CWidget* parent = GetParent();
    if (parent != nullptr) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    SetClickable(true);
    // The button is a square in the lower right corner: on a 480 by 800 page at scale 1 it starts
    // at (410, 730).
    const int b = 70 * GetScale();
    CButton* close = MakeAskButton(ZENTO_CString(), CAskDlg::kNoImageId);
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

// --- option screens ------------------------------------------------------------

namespace {

// Replaces the menu with a titled page, as the real entries do.
class CActionShowOptionStandIn : public IAction {
public:
    CActionShowOptionStandIn(const char16_t* title, CWidget* menu, CWidget* container)
        : m_title(title), m_menu(menu), m_container(container) {}
    int Execute(CWidget*) override {
        return m_menu->ReplaceWith(new CScreenStandIn(m_title, 0, {}), m_container, true, false);
    }
    int IsDeferred() override { return 1; }

private:
    // Not copied, so the text must outlive the action; the literals in MakeOptionStandInAction do.
    const char16_t* m_title;
    CWidget* m_menu;
    CWidget* m_container;
};

}  // namespace

IAction* MakeOptionStandInAction(int index, CWidget* menu, CWidget* container) {
    static constexpr const char16_t* kTitles[] = {u"Общие", u"Интерфейс", u"Список контактов",
                                                  u"Уведомления"};
    // With four titles, both -1 and 4 fall back to index 0.
    const int known = index >= 0 && index < static_cast<int>(std::size(kTitles)) ? index : 0;
    return new CActionShowOptionStandIn(kTitles[known], menu, container);
}

// --- the page's factory --------------------------------------------------------

namespace {

OpenDialogsFactory& InstalledFactory() {
    static OpenDialogsFactory factory = nullptr;
    return factory;
}

}  // namespace

void SetOpenDialogsFactory(OpenDialogsFactory factory) {
    InstalledFactory() = factory;
}

COpenDialogsPage* MakeOpenDialogsPage(CMainWin* mainWin) {
    OpenDialogsFactory factory = InstalledFactory();
    return factory != nullptr ? factory(mainWin) : new COpenDialogsStandIn;
}
