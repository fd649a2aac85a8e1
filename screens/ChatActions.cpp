#include "screens/ChatActions.h"

#include <optional>

#include "app/CAskDlg.h"
#include "app/CUserInfoDlg.h"
#include "foundation/DateTime.h"
#include "imcore/CContact.h"
#include "imcore/ChatMessage.h"
#include "imcore/IIm.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"
#include "screens/CHistoryDlg.h"
#include "screens/CHistoryWidget.h"
#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"
#include "screens/ChatNotices.h"
#include "ui/CButtonBar.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CMenuBar.h"
#include "ui/CRtfEdit.h"
#include "ui/CScrollableWidget.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"

namespace {

constexpr char16_t kWakeUpSentShown[] = u"Вы попытались разбудить собеседника";
constexpr char kDefaultDownloadUrl[] = "http://download.velotak.example/";

// The contact's lock for the whole of an action's body.
ZENTO_CCriticalSection* LockOf(CMessageDlg* chat) {
    CContact* contact = chat != nullptr ? chat->GetContact() : nullptr;
    return contact != nullptr ? &contact->lock : nullptr;
}

bool IsConnected(IIm* session) {
    return session != nullptr && session->IsConnected();
}

SettingsRecord Settings() {
    return CSettingStorage::GetInstance()->GetSettings();
}

constexpr char16_t kDeletionTitle[] = u"Удаление контакта";
constexpr char16_t kNotDeleted[] = u"Контакт не удален";
// How an add of the chat's menu is told: the words of its outcomes, and the
// next step after a missing reply when the usual one does not fit.
struct AddWords {
    const char16_t* title;
    const char16_t* done;
    const char16_t* notDone;
    const char16_t* noReplyNote;
};

constexpr AddWords kReAddWords{u"Добавление контакта", u"Контакт добавлен в список контактов.",
                               u"Контакт не добавлен", u""};
// The contact is in the list already: what was done is the request.
constexpr AddWords kAuthRequestWords{u"Запрос авторизации", u"Запрос авторизации отправлен.",
                                     u"Авторизация не запрошена", u"Подключитесь и повторите."};

void TellAddNotDone(CMessageDlg* chat, const AddWords& words, EditAnswer answer) {
    const std::u16string note = answer == EditAnswer::NoReply ? words.noReplyNote : u"";
    TellEditNotDone(chat, words.title, words.notDone, answer, note);
}

// The session's answer to an add of the chat's menu, told in the chat: the
// list that shows the contact is out of sight behind it.
int TellAddAnswer(IObjectSignalHandler* object, std::uintptr_t source, std::uintptr_t parameter,
                  const AddWords& words) {
    auto* chat = dynamic_cast<CMessageDlg*>(object);
    if (chat == nullptr) {
        return 0;
    }
    const EditAnswer answer = ReadEditAnswer(source, parameter);
    if (answer == EditAnswer::Taken) {
        ShowNotice(chat, words.title, words.done);
        return 0;
    }
    // NotDone settles a missing reply the chat has told already.
    if (answer != EditAnswer::NotDone) {
        TellAddNotDone(chat, words, answer);
    }
    return 0;
}

int OnAddAnswer(IObjectSignalHandler* object, std::uintptr_t source, std::uintptr_t parameter) {
    return TellAddAnswer(object, source, parameter, kReAddWords);
}

int OnAuthRequestAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                        std::uintptr_t parameter) {
    return TellAddAnswer(object, source, parameter, kAuthRequestWords);
}

// The session's answer to a deletion: the chat goes only with the contact.
int OnDeleteAnswer(IObjectSignalHandler* object, std::uintptr_t source, std::uintptr_t parameter) {
    auto* chat = dynamic_cast<CMessageDlg*>(object);
    if (chat == nullptr) {
        return 0;
    }
    const EditAnswer answer = ReadEditAnswer(source, parameter);
    if (answer != EditAnswer::Taken) {
        if (answer != EditAnswer::NotDone) {
            TellEditNotDone(chat, kDeletionTitle, kNotDeleted, answer);
        }
        return 0;
    }
    // The last thing done: the close deletes the chat.
    if (COpenDialogs* owner = chat->GetOwner()) {
        owner->CloseDialog(chat);
    }
    return 0;
}

// Shows the message as the user's own and sends it once it is stored (on the
// store's word). A session that keeps it until the server acknowledges it
// has it stored as waiting, with its history row in the same step, and the
// chat marks it until the server has it.
void ShowAndSend(CMessageDlg* chat, IIm* session, ChatMessage& message) {
    message.m_keptWaiting = !message.fSms && session->KeepsMessagesWaiting();
    if (message.m_keptWaiting) {
        chat->SendKeptWaiting(message, session);
    } else {
        chat->SendOnceStored(message, session);
    }
    chat->GetHistory()->ScrollToEnd();
}

}  // namespace

std::u16string WakeUpExplanation() {
    const std::string url = platform::GetConfig("DOWNLOAD_URL", kDefaultDownloadUrl);
    ZENTO_CString address;
    address.SetUtf8(url.c_str(), static_cast<int>(url.size()));
    return u"Собеседник попытался вас разбудить, однако у вас установлена устаревшая версия "
           u"Korvina Велотака без поддержки функции \"Будильник\". Скачать новую версию вы "
           u"можете здесь: " +
           address.ToStdString() + u"\r\n";
}

std::u16string QuoteInto(std::u16string text, const std::u16string& quote) {
    size_t start = 0;
    for (;;) {
        const size_t end = quote.find(u"\r\n", start);
        text += u"\r\n>>" + quote.substr(start, end == std::u16string::npos ? end : end - start);
        if (end == std::u16string::npos) {
            return text;
        }
        start = end + 2;
    }
}

int CActionSend::Execute(CWidget*) {
    const CMessageDlg::Peer peer = m_chat->ReadPeer();
    IIm* session = peer.session;
    CRtfEdit* input = m_chat->GetInput();
    const std::u16string text = input->GetText().ToStdString();
    if (!IsConnected(session) || text.empty()) {
        return 0;
    }
    ChatMessage message;
    message.to = peer.uid;
    message.from = session->GetLogin();
    message.text = text;
    input->Clear();
    message.time = GetSystemFileTime();
    ShowAndSend(m_chat, session, message);
    TellUser(SentMessageNotice(Settings()));
    input->SetFocus();
    return 0;
}

int CActionSendType::Execute(CWidget*) {
    if (m_contact == nullptr) {
        return 0;
    }
    // Read under the contact's lock, sent without it: the session takes
    // its own locks on the way out.
    IIm* session = nullptr;
    ChatMessage message;
    {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        session = m_contact->owner;
        message.to = m_contact->uid;
    }
    if (!IsConnected(session) || m_chat->GetInput()->GetText().IsEmpty()) {
        return 0;
    }
    message.from = session->GetLogin();
    message.fTyping = true;
    session->SendMessage(&message, nullptr);
    return 0;
}

int CActionMsgDlgQuote::Execute(CWidget*) {
    const std::u16string quote = m_chat->GetHistory()->GetSelectedText().ToStdString();
    if (quote.empty()) {
        return 0;
    }
    CRtfEdit* input = m_chat->GetInput();
    input->SetText(ZENTO_CString(QuoteInto(input->GetText().ToStdString(), quote)));
    input->ScrollToEnd();
    return 0;
}

int CActionSetHistorySelectionMode::Execute(CWidget* sender) {
    auto* box = dynamic_cast<CCheckBoxWidget*>(sender);
    if (box == nullptr) {
        box = m_chat->GetQuoteSwitch();
    }
    const bool selecting = box != nullptr && box->IsChecked();
    CHistoryWidget* history = m_chat->GetHistory();
    if (history->GetScrollView() != nullptr) {
        history->GetScrollView()->SetScrollingEnabled(!selecting);
    }
    history->SetSelectable(selecting);
    if (!selecting) {
        CActionMsgDlgQuote(m_chat).Execute(sender);
    }
    return 0;
}

int CActionSendSms::Execute(CWidget*) {
    IIm* session = m_chat->ReadPeer().session;
    CRtfEdit* input = m_chat->GetInput();
    const std::u16string text = input->GetText().ToStdString();
    // Without a number there is nobody to send to.
    if (IsConnected(session) && !text.empty() && !m_phone.empty()) {
        ChatMessage message;
        message.to = u"+" + m_phone;
        message.text = text;
        message.fSms = true;
        message.time = GetSystemFileTime();
        input->Clear();
        ShowAndSend(m_chat, session, message);
        TellUser(SentMessageNotice(Settings()));
    }
    m_chat->ShowPhis();
    if (CMenuBar* menu = m_menu.Get()) {
        menu->Close();
    }
    return 0;
}

int CActionSendWakeUp::Execute(CWidget*) {
    const CMessageDlg::Peer peer = m_chat->ReadPeer();
    if (!IsConnected(peer.session)) {
        return 0;
    }
    ChatMessage message;
    message.to = peer.uid;
    message.from = peer.session->GetLogin();
    message.fWakeup = true;
    message.text = WakeUpExplanation();
    // Stored first, as every message that leaves, under the words shown here.
    ChatMessage shown = message;
    shown.text = kWakeUpSentShown;
    shown.time = GetSystemFileTime();
    m_chat->AddMessage(&shown);
    m_chat->GetHistory()->ScrollToEnd();
    peer.session->SendMessage(&message, nullptr);
    m_chat->ShowPhis();
    if (CMenuBar* menu = m_menu.Get()) {
        menu->Close();
    }
    TellUser(SentWakeUpNotice(Settings()));
    return 0;
}

int CActionMessageDlgResizeControl::Execute(CWidget*) {
    CKeyboardWidget* keyboard = m_chat->GetKeyboard();
    const int k = keyboard->IsVisible() ? -keyboard->GetHeight() : keyboard->GetHeight();
    CRtfEdit* input = m_chat->GetInput();
    CHistoryWidget* history = m_chat->GetHistory();
    input->SetY(input->GetY() + k);
    history->SetHeight(history->GetHeight() + k);
    history->ScrollToEnd();
    if (m_chat->IsPortrait()) {
        m_chat->GetToolBar()->SetY(m_chat->GetToolBar()->GetY() + k);
    }
    m_chat->Invalidate(nullptr);
    return 0;
}

int CActionOnCloseMsgDlg::Execute(CWidget*) {
    m_chat->Park();
    if (m_chat->GetParent() != nullptr) {
        m_chat->GetParent()->Invalidate(nullptr);
    }
    if (CWidget* widget = m_widget.Get()) {
        widget->Close();
    }
    return 0;
}

void CChatMenuAction::CloseMenu() {
    if (CMenuBar* menu = m_menu.Get()) {
        menu->Close();
    }
}

int CActionCloseDialogMenu::Execute(CWidget*) {
    m_chat->ShowPhis();
    CloseMenu();
    return 0;
}

int CActionShowHistory::Execute(CWidget*) {
    m_chat->HidePhis();
    CWidget* archive = new CHistoryDlg(m_chat->GetContact());
    if (CMenuBar* menu = m_menu.Get()) {
        menu->ReplaceWith(archive, m_chat, true, false);
        return 0;
    }
    m_chat->AddChild(archive);
    return 0;
}

int CActionShowUserInfoMsgdlg::Execute(CWidget*) {
    CWidget* profile = new CUserInfoDlg(m_chat->GetContact());
    if (CMenuBar* menu = m_menu.Get()) {
        menu->ReplaceWith(profile, m_chat, true, false);
        return 0;
    }
    m_chat->AddChild(profile);
    return 0;
}

int CActionReAddContact::Execute(CWidget*) {
    CContact* contact = m_chat->GetContact();
    IIm* session = nullptr;
    std::u16string uid;
    std::u16string nickname;
    std::optional<int> groupId;
    {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        session = contact->owner;
        uid = contact->uid;
        nickname = contact->nickname;
        if (contact->group != nullptr) {
            groupId = contact->group->id;
        }
    }
    const bool authorisation = AsksForAuthorisation();
    if (EditNeedsConnection(session)) {
        TellAddNotDone(m_chat, authorisation ? kAuthRequestWords : kReAddWords,
                       EditAnswer::NotSent);
    } else if (session != nullptr) {
        const AnswerTarget target = m_chat->GetAwaitedAnswers().From(
            session, authorisation ? &OnAuthRequestAnswer : &OnAddAnswer);
        session->AddContact(uid, nickname, groupId.value_or(session->GetNoGroupId()),
                            std::u16string(), &target);
    }
    // Last: the menu's close deletes this action.
    CloseMenu();
    return 0;
}

int CActionDeleteContact::Execute(CWidget*) {
    if (EditNeedsConnection(m_chat->ReadPeer().session)) {
        TellEditNotDone(m_chat, kDeletionTitle, kNotDeleted, EditAnswer::NotSent);
        CloseMenu();
        return 0;
    }
    std::u16string nickname;
    {
        ZENTO_CAutoCriticalSection guard(LockOf(m_chat));
        nickname = m_chat->GetContact()->nickname;
    }
    const YesNoBox ask = AskYesNo(
        m_chat, kDeletionTitle,
        ZENTO_CString(u"Вы действительно хотите\r\n удалить контакт \"" + nickname + u"\"?"));
    ask.yes->m_actions.push_back(new CActionDeleteContactFinaly(m_chat, m_menu.Get(), ask.box));
    CloseMenu();
    return 0;
}

int CActionDeleteContactFinaly::Execute(CWidget*) {
    // The box's close deletes this action with it: only these locals are
    // read after it.
    const CMessageDlg::Peer peer = m_chat->ReadPeer();
    CMessageDlg* chat = m_chat;
    m_box->Close();
    if (EditNeedsConnection(peer.session)) {
        // The connection went while the question was up: the chat stays.
        TellEditNotDone(chat, kDeletionTitle, kNotDeleted, EditAnswer::NotSent);
        return 0;
    }
    if (peer.session == nullptr) {
        if (COpenDialogs* owner = chat->GetOwner()) {
            owner->CloseDialog(chat);
        }
        return 0;
    }
    // The chat stays until the session has answered: a refusal is told in
    // it, and the contact with its chat stays.
    const AnswerTarget target = chat->GetAwaitedAnswers().From(peer.session, &OnDeleteAnswer);
    peer.session->DeleteContact(peer.uid, &target);
    return 0;
}

int CActionCloseDialog::Execute(CWidget*) {
    if (COpenDialogs* owner = m_chat->GetOwner()) {
        owner->CloseDialog(m_chat);
    }
    return 0;
}
