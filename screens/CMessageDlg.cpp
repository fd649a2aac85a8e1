#include "screens/CMessageDlg.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/CAskDlg.h"
#include "app/CContactWidget.h"
#include "app/CMainWin.h"
#include "app/CMessageTurn.h"
#include "foundation/CEvent.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/CWaitingRows.h"
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"
#include "imcore/PhoneList.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/ShellUi.h"
#include "screens/COpenDialogs.h"
#include "screens/CHistoryWidget.h"
#include "screens/ChatActions.h"
#include "screens/ChatMenus.h"
#include "screens/ChatNotices.h"
#include "screens/CSmileDlg.h"
#include "screens/CTemplateDlg.h"
#include "ui/CButtonBar.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CMenuBar.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRtfEdit.h"
#include "ui/CShowWidgetButton.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

constexpr int32_t kSystemKeyboard = 2;

void Place(CWidget* widget, int x, int y, int width, int height) {
    widget->SetX(x);
    widget->SetY(y);
    widget->SetWidth(width);
    widget->SetHeight(height);
}

// A channel c lightened half way towards white.
uint32_t Lighten(uint32_t colour) {
    uint32_t result = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        const uint32_t c = (colour >> shift) & 0xFF;
        result |= ((c * 128 + 255 * 127) / 256) << shift;
    }
    return result;
}

SettingsRecord Settings() {
    return CSettingStorage::GetInstance()->GetSettings();
}

// A framed widget covers one column more than its width, and its frame's
// outer column falls there: on a landscape screen that column of the
// history and the input is the tool bar's first, where it would stand as a
// dark line. This one-column child, painted after the chat's own parts,
// gives it the chat's own background back; whatever is opened over the chat
// later (menus, boxes, pickers) is a later child and covers it.
class CToolBarEdge : public CWidget {
public:
    explicit CToolBarEdge(const CMessageDlg& chat) : m_chat(chat) {}

    void Draw(CMemDC& dc) override {
        const CWidget* history = m_chat.GetHistory();
        const CWidget* input = m_chat.GetInput();
        // Where the two frames end now: the keyboard button and the input
        // panel move them.
        const int top = history->GetY() - GetY();
        const int bottom = input->GetY() + input->GetHeight() - GetY();
        dc.DrawSolidLine(0, top, 0, bottom, m_chat.GetBackgroundColor(), true);
    }

private:
    const CMessageDlg& m_chat;
};

}  // namespace

CMessageDlg::CMessageDlg(CContact* contact, COpenDialogs* owner)
    : m_contact(contact), m_owner(owner) {
    m_saveHistory = Settings().fSaveHistory;
    SetBackgroundMode(2);
    SetCornerRadius(2);
    SetWidth(210);
    SetHeight(200);
    SetHandlesKeysFirst(true);
}

CMessageDlg::~CMessageDlg() {
    if (m_input != nullptr) {
        m_input->ChangeActions().clear();
    }
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    DropUnread();
}

bool CMessageDlg::IsPortrait() const {
    return GetHeight() > GetWidth() + 10 * GetScale();
}

IIm* CMessageDlg::GetSession() const {
    if (m_contact == nullptr) {
        return nullptr;
    }
    ZENTO_CAutoCriticalSection guard(&m_contact->lock);
    return m_contact->owner;
}

CMessageDlg::Peer CMessageDlg::ReadPeer() const {
    return PeerOf(m_contact);
}

CMessageDlg::Peer CMessageDlg::PeerOf(CContact* contact) {
    Peer peer;
    if (contact == nullptr) {
        return peer;
    }
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    peer.session = contact->owner;
    peer.uid = contact->uid;
    peer.accountId = peer.session != nullptr ? peer.session->GetAccountId() : 0;
    return peer;
}

int CMessageDlg::Create() {
    // Built, the chat is in front of the user: a stranger's contact shown
    // here stays in the list however many follow. A conversation not opened
    // yet holds no place there (CUnbuiltChat).
    m_inSight.Reset(m_contact);
    const SettingsRecord settings = Settings();
    m_screenKeyboard = settings.ScreenKeyboard;
    SetClickable(true);
    const bool portrait = IsPortrait();

    BuildHeader(portrait);
    BuildToolBar(portrait);
    BuildInput(portrait, m_screenKeyboard != kSystemKeyboard);
    BuildMenuStrip(portrait);
    BuildKeyboardButton(portrait);
    if (!portrait) {
        // After every part of the chat, before anything opened over it.
        m_toolBarEdge = new CToolBarEdge(*this);
        Place(m_toolBarEdge, m_history->GetX() + m_history->GetWidth(), 0, 0, GetHeight());
        AddChild(m_toolBarEdge);
    }
    Subscribe();
    LoadStoredMessages();
    m_history->ScrollToEnd();
    // A chat made parked (by a message) leaves the focus where the user is.
    if (IsOnScreen()) {
        SetFocus();
    }
    if (m_screenKeyboard == kSystemKeyboard) {
        platform::SIPINFO info;
        if (platform::SHSipInfo(platform::SPI_GETSIPINFO, sizeof(info), &info, 0)) {
            const platform::RECT& area = info.rcVisibleDesktop;
            OnVisibleAreaChanged(0, 0, area.right - area.left, area.bottom - area.top);
        }
    }
    CWidget::Create();
    return 0;
}

// The background follows the scheme: a chat open or parked when the user
// picks another one takes its colour at once.
void CMessageDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    CWidget::ApplyColorScheme(scheme);
    if (scheme != nullptr) {
        SetBackgroundColor(Lighten(scheme->colors[0]));
    }
}

void CMessageDlg::BuildHeader(bool portrait) {
    const int s = GetScale();
    const int width = portrait ? GetWidth() : GetWidth() - 80 * s;
    auto* header = new CContactWidget;
    header->SetContact(m_contact);
    header->SetShowAvatar(true);
    // The status line stops short of the menu button.
    header->SetTextEnd(width - 40 * s);
    header->m_actions.push_back(new CShowDialogMenu(this));
    m_header = header;
    Place(m_header, 0, 0, width, 50 * s);
    AddChild(m_header);

    auto* menuButton = new CButton;
    Place(menuButton, width - 40 * s, 3 * s, 25 * s, 25 * s);
    menuButton->SetBackgroundMode(0);
    SetSkinImages(menuButton, kMenuShieldImageId, kMenuShieldImageId);
    menuButton->m_actions.push_back(new CShowDialogMenu(this));
    m_header->AddChild(menuButton);

    m_history = new CHistoryWidget;
    m_history->SetKeptChunks(kKeptChunks);
    Place(m_history, 0, m_header->GetHeight(), width, GetHeight() - (portrait ? 242 : 200) * s);
    AddChild(m_history);
    // Repainted through the screen, whose tool bar edge mends its frame's
    // outer column on a landscape screen.
    if (!portrait) {
        m_history->SetNeverPaintsAlone(true);
    }
}

void CMessageDlg::BuildToolBar(bool portrait) {
    const int s = GetScale();
    m_toolBar = new CButtonBar;
    if (portrait) {
        Place(m_toolBar, 0, m_history->GetY() + m_history->GetHeight(), GetWidth(), 32 * s);
    } else {
        Place(m_toolBar, GetWidth() - 80 * s, 50 * s, 80 * s, GetHeight() - 80 * s);
        m_toolBar->m_vertical = true;
    }
    AddChild(m_toolBar);

    auto* smile = new CButton;
    SetSkinImages(smile, kSmileImageId, kSmileActiveImageId);
    smile->m_actions.push_back(new CActionShowSmile(this));
    m_quote = new CCheckBoxWidget;
    SetSkinImages(m_quote, kQuoteImageId, kQuoteActiveImageId);
    m_quote->m_imageAlignment = kAlignHCenter;
    m_quote->m_actions.push_back(new CActionSetHistorySelectionMode(this));
    auto* templates = new CButton;
    SetSkinImages(templates, kTemplateImageId, kTemplateActiveImageId);
    templates->m_actions.push_back(new CActionShowTemplate(this));
    for (CButton* button : {smile, static_cast<CButton*>(m_quote), templates}) {
        button->SetPaintsAlone(true);
        button->SetBackgroundMode(0);
        m_toolBar->AddButton(button);
    }
}

void CMessageDlg::BuildInput(bool portrait, bool screenKeyboard) {
    const int s = GetScale();
    m_input = new CRtfEdit;
    const int y = portrait ? m_toolBar->GetY() + m_toolBar->GetHeight()
                           : m_history->GetY() + m_history->GetHeight();
    Place(m_input, 0, y, portrait ? GetWidth() : GetWidth() - 80 * s, 35 * s);
    m_input->SetBackgroundMode(2);
    m_input->SetBackgroundColor(0xFFFFFFFF);
    AddChild(m_input);
    m_typingAction = std::make_unique<CActionSendType>(m_contact, this);
    m_input->ChangeActions().push_back(m_typingAction.get());
    SetFocusedChild(m_input);

    m_keyboard = new CKeyboardWidget;
    m_keyboard->SetFocusable(false);
    m_keyboard->SetNeverPaintsAlone(true);
    Place(m_keyboard, 5 * s, y + m_input->GetHeight(), 230 * s, 100 * s);
    AddChild(m_keyboard);
    if (IsOnScreen()) {
        m_keyboard->SetLayout(new CKeyLayoutRussian);
    } else {
        // A parked chat may never be shown: its keys are built when it is.
        m_keyboard->SetLayoutUnbuilt(new CKeyLayoutRussian);
    }
    m_keyboard->SetVisible(screenKeyboard);
}

void CMessageDlg::BuildMenuStrip(bool portrait) {
    const int s = GetScale();
    m_menuStrip = new CMenuBar;
    m_menuStrip->SetFocusable(false);
    if (portrait) {
        Place(m_menuStrip, 0, GetHeight() - 25 * s, GetWidth(), 25 * s);
    } else {
        Place(m_menuStrip, GetWidth() - 80 * s, 0, 80 * s, 50 * s);
        m_menuStrip->m_vertical = true;
    }
    AddChild(m_menuStrip);
    CButton* send = nullptr;
    bool phoneContact = false;
    if (m_contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        phoneContact = m_contact->IsPhoneContact();
    }
    if (phoneContact) {
        std::vector<std::u16string> phones;
        GetPhones(phones);
        // A phone contact without a number gets an item that sends nothing.
        std::u16string first = phones.empty() ? std::u16string() : phones.front();
        send =
            m_menuStrip->AddItem(u"Отправить Смс", nullptr,
                                 new CActionSendSms(this, nullptr, std::move(first)), false, false);
    } else {
        send = m_menuStrip->AddItem(u"Отправить", nullptr, new CActionSend(this), false, false);
    }
    m_protocolControls.push_back(send);
    m_menuStrip->AddItem(u"Назад", nullptr, new CActionOnCloseMsgDlg(this, nullptr), false, false);
}

void CMessageDlg::BuildKeyboardButton(bool portrait) {
    const int s = GetScale();
    m_keyboardButton = new CShowWidgetButton;
    m_keyboardButton->SetFocusable(false);
    if (portrait) {
        Place(m_keyboardButton, (GetWidth() - 40 * s) / 2, GetHeight() - 25 * s, 40 * s, 25 * s);
    } else {
        Place(m_keyboardButton, GetWidth() - 60 * s, GetHeight() - 10 * s - 25 * s, 40 * s, 25 * s);
    }
    m_keyboardButton->SetBackgroundMode(0);
    m_keyboardButton->SetBorderStyle(0);
    SetSkinImages(m_keyboardButton, kKeyboardImageId, kKeyboardImageId);
    m_keyboardButton->m_imageAlignment = kAlignCenter;
    m_keyboardButton->m_target = m_keyboard;
    AddChild(m_keyboardButton);
    m_keyboardButton->m_actions.push_back(new CActionMessageDlgResizeControl(this));
}

void CMessageDlg::Subscribe() {
    auto* session = dynamic_cast<CImProtocol*>(GetSession());
    m_waiter = GetObjectWaiter();
    if (session == nullptr || session->events == nullptr || m_waiter == nullptr) {
        return;
    }
    m_waiter->Subscribe(IObjectWaiter::SourceOf(session->events[ImEventLoginSucceeded]), this,
                        &CMessageDlg::OnLoginSucceeded, 0);
    m_waiter->Subscribe(IObjectWaiter::SourceOf(session->events[ImEventConnectionStateChanged]),
                        this, &CMessageDlg::OnConnectionStateChanged, 0);
}

void CMessageDlg::LoadStoredMessages() {
    IHistoryStorage* store = GetHistoryStorage();
    const Peer peer = ReadPeer();
    if (peer.session == nullptr || store == nullptr) {
        return;
    }
    // The newest only, read from the end back: at least as many as came
    // unread, as the chat would have shown them had it been open, and no
    // more than the view keeps.
    const size_t wanted = std::min(std::max(kShownOnOpen, m_unreadCount), kMostReadOnOpen);
    std::vector<HistoryMsgRecord> stored =
        store->GetNewestMessages(peer.accountId, peer.uid, wanted, kKeptChunks);
    // The user's messages that still wait for the server show so again.
    std::set<uint64_t> waiting;
    for (const WaitingRecord& record : store->GetWaiting(peer.accountId)) {
        if (record.kind == kWaitingMessage && record.uid == peer.uid) {
            waiting.insert(record.time);
        }
    }
    for (HistoryMsgRecord& record : stored) {
        // A refused one shows so by its stored flags.
        ShowMessage(&record);
        if (record.type == kTypeUser && (record.flags & kHistoryRefused) == 0 &&
            waiting.count(record.time) != 0) {
            MarkWaiting(record.time);
        }
    }
}

void CMessageDlg::MarkWaiting(uint64_t time) {
    m_history->SetMark(time, CHistoryWidget::Mark::Waiting);
}

bool CMessageDlg::ShowsWaiting(uint64_t time) const {
    return m_history->GetMark(time) == CHistoryWidget::Mark::Waiting;
}

void CMessageDlg::NoteDelivery(uint64_t time, ChatMessage::Delivery delivery) {
    // A refusal stays: nothing will send the message again. It may come
    // after the message was told sent, once the server read it.
    if (delivery == ChatMessage::Delivery::Refused) {
        m_history->SetMark(time, CHistoryWidget::Mark::Refused);
        return;
    }
    if (ShowsWaiting(time)) {
        m_history->SetMark(time, CHistoryWidget::Mark::None);
    }
}

int CMessageDlg::OnLoginSucceeded(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CMessageDlg*>(object)->EnableProtocolControls();
    return 0;
}

int CMessageDlg::OnConnectionStateChanged(IObjectSignalHandler* object, std::uintptr_t,
                                          std::uintptr_t) {
    static_cast<CMessageDlg*>(object)->DisableProtocolControls();
    return 0;
}

void CMessageDlg::EnableProtocolControls() {
    for (CWidget* control : m_protocolControls) {
        control->SetDisabled(false);
    }
    Invalidate(nullptr);
}

void CMessageDlg::DisableProtocolControls() {
    for (CWidget* control : m_protocolControls) {
        control->SetDisabled(true);
    }
    Invalidate(nullptr);
}

bool CMessageDlg::IsOwnPart(const CWidget* child) const {
    const CWidget* own[] = {m_header,      m_history,  m_toolBar,   m_input,
                            m_toolBarEdge, m_keyboard, m_menuStrip, m_keyboardButton};
    return std::find(std::begin(own), std::end(own), child) != std::end(own);
}

void CMessageDlg::FocusInput() {
    CWidget* focused = GetFocusedChild();
    if (m_input != nullptr && (focused == nullptr || IsOwnPart(focused))) {
        SetFocusedChild(m_input);
    }
}

int CMessageDlg::RemoveChild(CWidget* child) {
    const int result = CWidget::RemoveChild(child);
    // A screen or menu over the chat has gone: typing goes on in the input.
    if (result == 0 && !IsOwnPart(child)) {
        FocusInput();
    }
    return result;
}

int CMessageDlg::OnKey(int, int) {
    FocusInput();
    return 0;
}

bool CMessageDlg::IsInUse() {
    return IsOnScreen() || (m_input != nullptr && m_input->GetText().GetLength() != 0);
}

void CMessageDlg::Park() {
    if (IsOnScreen()) {
        SetX(GetX() + kParkedX);
    }
    GiveUpFocus();
}

void CMessageDlg::SetX(int32_t x) {
    CWidget::SetX(x);
    if (m_keyboard != nullptr && IsOnScreen()) {
        m_keyboard->BuildLayout();
    }
}

void CMessageDlg::BringForward() {
    if (GetX() < 0) {
        SetX(GetX() - kParkedX);
    }
    FocusInput();
    SetFocus();
}

void CMessageDlg::OnVisibleAreaChanged(int, int, int, int height) {
    if (m_screenKeyboard != kSystemKeyboard || m_input == nullptr) {
        return;
    }
    const int s = GetScale();
    const bool portrait = IsPortrait();
    if (portrait) {
        height = std::min(height, GetHeight() - 25 * s);
    }
    m_input->SetY(height - m_input->GetHeight());
    if (portrait) {
        m_toolBar->SetY(m_input->GetY() - m_toolBar->GetHeight());
        m_history->SetHeight(m_toolBar->GetY() - m_history->GetY());
    } else {
        m_history->SetHeight(m_input->GetY() - m_history->GetY());
    }
    m_history->ScrollToEnd();
    Invalidate(nullptr);
}

int CMessageDlg::OnMessage(ChatMessage* message) {
    if (message == nullptr) {
        return 0;
    }
    const SettingsRecord settings = Settings();
    TellUser(IncomingMessageNotice(settings, message->fWakeup, GetX()));
    if (!message->fTyping) {
        if (message->fWakeup) {
            message->text = kWakeUpShown;
        }
        AddMessage(message);
        m_history->ScrollToEnd();
    }
    // Read at once on screen; only now, after it has been shown.
    if (IsOnScreen()) {
        MarkRead();
    }
    return 0;
}

HistoryMsgRecord CMessageDlg::RecordOf(const ChatMessage& message, const Peer& peer,
                                       bool contactChat) {
    HistoryMsgRecord record = RecordWithoutTexts(message, peer, contactChat);
    record.message = message.text;
    record.MessageRtf = message.rtf;
    return record;
}

HistoryMsgRecord CMessageDlg::RecordOf(ChatMessage&& message, const Peer& peer, bool contactChat) {
    HistoryMsgRecord record = RecordWithoutTexts(message, peer, contactChat);
    record.message = std::move(message.text);
    record.MessageRtf = std::move(message.rtf);
    return record;
}

HistoryMsgRecord CMessageDlg::RecordWithoutTexts(const ChatMessage& message, const Peer& peer,
                                                 bool contactChat) {
    HistoryMsgRecord record;
    record.message_from = message.from;
    record.message_to = message.to;
    record.sender = message.extra.empty() ? message.from : message.extra;
    record.account = peer.accountId;
    // Kept with the chat's contact, so that an SMS to one of its numbers is
    // read back into this chat and its archive and deleted with them.
    record.m_peer = peer.uid;
    record.time = message.time;
    record.flags = 0;
    record.type = contactChat && message.from == peer.uid ? kTypeContact : kTypeUser;
    if (message.fSmsMark) {
        record.type = kTypeMarked;
    }
    if (message.fSms) {
        record.type = kTypeSms;
    }
    record.m_keyOrdinal = message.m_keyOrdinal;
    record.m_serverId = message.m_serverId;
    return record;
}

std::optional<HistoryMsgRecord> CMessageDlg::UnshownRecord(ChatMessage&& message) {
    const bool shown = !message.fTyping && !message.fAuthRequest &&
                       message.m_delivery == ChatMessage::Delivery::None;
    if (!shown || message.peer == nullptr || !Settings().fSaveHistory) {
        return std::nullopt;
    }
    Peer peer;
    {
        ZENTO_CAutoCriticalSection guard(&message.peer->lock);
        peer.session = message.peer->owner;
        peer.uid = message.peer->uid;
    }
    peer.accountId = peer.session != nullptr ? peer.session->GetAccountId() : 0;
    const bool wakeUp = message.fWakeup;
    HistoryMsgRecord record = RecordOf(std::move(message), peer, true);
    if (wakeUp) {
        record.message = kWakeUpShown;
    }
    return record;
}

int CMessageDlg::AddMessage(ChatMessage* message) {
    if (message == nullptr) {
        return 0;
    }
    HistoryMsgRecord record = RecordOf(*message, ReadPeer(), m_contact != nullptr);
    if (m_saveHistory) {
        StoreReceived(*this, m_owner != nullptr ? m_owner->GetTurn() : nullptr, record,
                      [chat = CWidgetRef<CMessageDlg>(this)](bool stored) {
                          if (CMessageDlg* shown = chat.Get()) {
                              shown->NoteStored(stored);
                          }
                      });
    }
    return ShowMessage(&record);
}

void CMessageDlg::StoreReceived(CWidget& holder, CMessageTurn* turn, const HistoryMsgRecord& record,
                                std::function<void(bool stored)> told) {
    // A received message: stored with the rest of its turn, in one step.
    if (turn != nullptr) {
        turn->Add(record, std::move(told));
        return;
    }
    // Within a received message's event the durable commit (a sync of the
    // file) waits until the row is on screen; it still ends the same turn.
    // Elsewhere it comes first, as the row follows at once anyway.
    holder.AfterHeldPaint([record, told = std::move(told)]() mutable {
        IHistoryStorage* store = GetHistoryStorage();
        if (store == nullptr) {
            return;
        }
        std::vector<HistoryMsgRecord> one;
        one.push_back(std::move(record));
        store->AddMessagesThen(std::move(one), std::move(told));
    });
}

void CMessageDlg::SendKeptWaiting(ChatMessage message, IIm* session) {
    HistoryMsgRecord record = RecordOf(message, ReadPeer(), m_contact != nullptr);
    ShowMessage(&record);
    IHistoryStorage* store = GetHistoryStorage();
    if (store == nullptr) {
        SendStored(CWidgetRef<CMessageDlg>(this), session, std::move(message));
        return;
    }
    WaitingRecord waiting =
        WaitingRecord::ForMessage(record.account, message.to, message.text, message.time);
    std::optional<HistoryMsgRecord> row;
    if (m_saveHistory) {
        row = std::move(record);
    }
    store->AddWaitingThen(std::move(row), std::move(waiting),
                          [chat = CWidgetRef<CMessageDlg>(this), session,
                           message = std::move(message)](int64_t id) mutable {
                              message.m_waitingId = id;
                              if (CMessageDlg* shown = chat.Get()) {
                                  shown->NoteStored(id != 0);
                              }
                              SendStored(chat, session, std::move(message));
                          });
}

void CMessageDlg::SendOnceStored(ChatMessage message, IIm* session) {
    HistoryMsgRecord record = RecordOf(message, ReadPeer(), m_contact != nullptr);
    IHistoryStorage* store = GetHistoryStorage();
    CWidgetRef<CMessageDlg> chat(this);
    if (store != nullptr && m_saveHistory) {
        // Handed to the store before it is shown, as a received one is:
        // where the store writes at once, no picture shows a row the file
        // lacks.
        store->AddMessagesThen({record}, [chat, session, message](bool stored) mutable {
            if (CMessageDlg* shown = chat.Get()) {
                shown->NoteStored(stored);
            }
            SendStored(chat, session, std::move(message));
        });
        ShowMessage(&record);
        return;
    }
    ShowMessage(&record);
    SendStored(chat, session, std::move(message));
}

void CMessageDlg::SendStored(CWidgetRef<CMessageDlg> chat, IIm* session, ChatMessage message) {
    const bool waiting = session->SendMessage(&message, nullptr) == kMessageWaiting;
    CMessageDlg* shown = chat.Get();
    if (shown != nullptr && waiting) {
        shown->MarkWaiting(message.time);
    } else if (shown != nullptr) {
        shown->ForgetWaiting(message);
    } else if (!waiting && message.m_waitingId != 0) {
        // A chat closed meanwhile: one try, as the rows go.
        CWaitingRows rows;
        rows.Forget(message.m_waitingId);
    }
}

void CMessageDlg::ForgetWaiting(ChatMessage& message) {
    const std::int64_t id = std::exchange(message.m_waitingId, 0);
    if (m_owner != nullptr) {
        m_owner->ForgetWaiting(id);
        return;
    }
    // A chat of no page: one try, as the rows go.
    CWaitingRows rows;
    rows.Forget(id);
}

void CMessageDlg::NoteStored(bool stored) {
    if (stored || m_toldNotStored) {
        m_toldNotStored = !stored;
        return;
    }
    m_toldNotStored = true;
    ShowNotice(this, u"Архив сообщений", u"Сообщения не сохраняются:\nне удалось записать их",
               u"Проверьте место на диске.");
}

int CMessageDlg::ShowMessage(HistoryMsgRecord* record) {
    m_history->AppendMessage(record);
    return 0;
}

void CMessageDlg::RequestAvatar() {
    if (m_contact == nullptr || m_owner == nullptr || m_owner->GetMainWin() == nullptr) {
        return;
    }
    // No contact lock across the call: the main window reads the contact
    // under its own and then takes the waiter's and the pool's locks.
    m_owner->GetMainWin()->RequestAvatar(m_contact);
}

std::vector<std::u16string>& CMessageDlg::GetPhones(std::vector<std::u16string>& phones) {
    if (m_contact == nullptr) {
        return phones;
    }
    ZENTO_CAutoCriticalSection guard(&m_contact->lock);
    phones = GetContactPhones(*m_contact);
    return phones;
}

void CMessageDlg::Receive(std::unique_ptr<ChatMessage> message) {
    if (message == nullptr) {
        return;
    }
    if (m_contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        ++m_contact->unread;
    }
    ++m_unreadCount;
    OnMessage(message.get());
}

void CMessageDlg::MarkRead() {
    if (m_contact != nullptr) {
        m_contact->ClearPending();
    }
    m_unreadCount = 0;
}

void CMessageDlg::DropUnread() {
    if (m_contact != nullptr && m_unreadCount != 0) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        m_contact->unread -=
            static_cast<uint32_t>(std::min<size_t>(m_contact->unread, m_unreadCount));
    }
    m_unreadCount = 0;
}
