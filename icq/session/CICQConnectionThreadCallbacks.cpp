// What the engine reports, turned into the IM core's model: the contact list
// from the roster, received messages and contacts' statuses; icon changes
// open the icon connection.
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "icq/session/CICQConnectionThread.h"
#include "icq/session/CICQContact.h"
#include "icq/session/IcqStatusMap.h"
#include "icq/session/SmsPhoneList.h"
#include "imcore/ChatMessage.h"
#include "platform/Time.h"

namespace {

constexpr const char16_t* kNotInListGroupName = u"Без группы";
constexpr std::uint16_t kTypingBegun = 2;
// Shown after a text that came longer than the client takes.
constexpr const char16_t* kCutNote = u"\r\n(сообщение слишком длинное, показано начало)";

std::u16string FromUtf8(const std::string& text) {
    return StringToWString(text, 65001);
}

// The message text by its kind; a kind without a known encoding has none.
std::u16string DecodeMessageText(const ICQLib::ICQLibMsg& message) {
    ZENTO_CString text;
    switch (message.kind) {
        case 0:
        case 1:
            text = message.text.c_str();
            break;
        case 2:
            text.SetUtf16BE(message.text.data(), static_cast<int>(message.text.size() / 2));
            break;
        case 3:
            text.SetUtf8(message.text.data(), static_cast<int>(message.text.size()));
            break;
        default:
            break;
    }
    std::u16string decoded = text.ToStdString();
    return decoded.substr(0, decoded.find(u'\0'));
}

}  // namespace

CEvent* CICQConnectionThread::NewEvent() {
    return waiter != nullptr ? waiter->CreateEvent() : nullptr;
}

CContactGroup* CICQConnectionThread::EnsureGroup(CCntList& list, std::int32_t id,
                                                 const std::u16string& name) {
    auto found = list.groups.find(id);
    if (found != list.groups.end()) {
        ZENTO_CAutoCriticalSection guard(&found->second->lock);
        found->second->nickname = name;
        return found->second;
    }
    auto* group = new CContactGroup();
    group->event = NewEvent();
    group->id = id;
    group->owner = this;
    group->nickname = name;
    list.AddGroup(group);
    return group;
}

void CICQConnectionThread::MergeRoster() {
    CCntList& list = *CreateContactList();
    {
        ZENTO_CAutoCriticalSection listGuard(&list.lock);
        // Every group the server holds, empty ones too: each can take a contact.
        for (const SSIGroupEntry& held : groups) {
            EnsureGroup(list, held.id, FromUtf8(held.name));
        }
        for (const SSIUINEntry& entry : roster) {
            std::u16string uid = FromUtf8(entry.uin);
            CContactGroup* group = EnsureGroup(list, entry.groupId, FromUtf8(entry.groupName));
            CContact* contact = list.FindContact(uid);
            if (contact == nullptr) {
                contact = new CICQContact();
                contact->event = NewEvent();
                contact->uid = uid;
                contact->owner = this;
                list.AddContact(contact);
            }
            CContactGroup* previous = nullptr;
            {
                ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
                if (auto* icq = dynamic_cast<CICQContact*>(contact)) {
                    icq->MakePermanent();
                }
                contact->nickname = entry.nickname.empty() ? uid : FromUtf8(entry.nickname);
                contact->statusId = ImStatusFromIcq(entry.status);
                contact->phones = PhoneTextOfItem(entry);
                previous = contact->group;
                contact->group = group;
            }
            // Group before contact: the lock order of a group's members.
            if (previous != group) {
                if (previous != nullptr) {
                    previous->RemoveContact(contact);
                }
                group->AddContact(contact);
            }
        }
        DropContactsNotInRoster(list);
    }
    SignalEvent(ImEventContactListChanged);
}

void CICQConnectionThread::DropContactsNotInRoster(CCntList& list) {
    std::set<std::u16string> listed;
    for (const SSIUINEntry& entry : roster) {
        listed.insert(FromUtf8(entry.uin));
    }
    std::vector<CContact*> gone;
    for (const auto& [uid, contact] : list.contacts) {
        if (!contact->IsTemporary() && listed.count(uid) == 0) {
            gone.push_back(contact);
        }
    }
    // Taken out of the maps only: the screens may still hold them.
    for (CContact* contact : gone) {
        if (contact->group != nullptr) {
            contact->group->RemoveContact(contact);
        }
        list.RemoveContact(contact);
    }
    std::set<std::int32_t> held;
    for (const SSIGroupEntry& group : groups) {
        held.insert(group.id);
    }
    std::vector<CContactGroup*> empty;
    for (const auto& [id, group] : list.groups) {
        ZENTO_CAutoCriticalSection guard(&group->lock);
        if (group->members.empty() && held.count(id) == 0) {
            empty.push_back(group);
        }
    }
    for (CContactGroup* group : empty) {
        list.RemoveGroup(group);
    }
}

void CICQConnectionThread::OnContactListChanged() {
    MergeRoster();
}

CContact* CICQConnectionThread::MakeNotInListContact(CCntList& list, const std::u16string& uid) {
    CContactGroup* group = EnsureGroup(list, kNotInListGroupId, kNotInListGroupName);
    auto* contact = new CICQContact(true);
    contact->event = NewEvent();
    contact->uid = uid;
    contact->nickname = uid;
    contact->owner = this;
    contact->statusId = ImStatusNotAuthorized;
    // Set before the group holds it: from then on the screens read it.
    contact->group = group;
    group->AddContact(contact);
    list.AddContact(contact);
    list.NoteTemporaryContact(contact);
    return contact;
}

bool CICQConnectionThread::RemoveTemporaryContact(const std::u16string& uid) {
    CCntList* list = contactList;
    if (list == nullptr) {
        return false;
    }
    {
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        CContact* contact = list->FindContact(uid);
        if (contact == nullptr || !contact->IsTemporary()) {
            return false;
        }
        if (contact->group != nullptr) {
            contact->group->RemoveContact(contact);
        }
        list->RemoveContact(contact);
    }
    SignalEvent(ImEventContactListChanged);
    return true;
}

bool CICQConnectionThread::KeepTemporaryPhones(const std::u16string& uid,
                                               const std::u16string& phones) {
    CCntList* list = contactList;
    if (list == nullptr) {
        return false;
    }
    {
        ZENTO_CAutoCriticalSection listGuard(&list->lock);
        CContact* contact = list->FindContact(uid);
        if (contact == nullptr) {
            return false;
        }
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        if (!contact->IsTemporary()) {
            return false;
        }
        contact->phones = phones;
        contact->Signal();
    }
    SignalEvent(ImEventContactListChanged);
    return true;
}

std::u16string CICQConnectionThread::TemporaryPhones(const std::u16string& uid) {
    CCntList* list = contactList;
    if (list == nullptr) {
        return {};
    }
    ZENTO_CAutoCriticalSection listGuard(&list->lock);
    CContact* contact = list->FindContact(uid);
    if (contact == nullptr) {
        return {};
    }
    ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
    return contact->IsTemporary() ? contact->phones : std::u16string();
}

void CICQConnectionThread::AddressToScreens(ChatMessage& chat) {
    chat.to = ICQLib::uin.empty() ? std::u16string() : FromUtf8(ICQLib::uin);
    if (chat.time == 0) {
        chat.time = platform::GetCurrentFileTime();
    }
    // Every message reaches the screens with a contact: a stranger gets a
    // temporary one, as on the other network.
    CCntList& list = *CreateContactList();
    bool listChanged = false;
    {
        ZENTO_CAutoCriticalSection guard(&list.lock);
        CContact* peer = list.FindContact(chat.from);
        if (peer == nullptr) {
            peer = MakeNotInListContact(list, chat.from);
            listChanged = true;
        }
        chat.peer = peer;
    }
    if (listChanged) {
        SignalEvent(ImEventContactListChanged);
    }
}

void CICQConnectionThread::DeliverToScreens(std::unique_ptr<ChatMessage> chat) {
    AddressToScreens(*chat);
    QueueIncomingMessage(std::move(chat));
}

std::unique_ptr<ChatMessage> CICQConnectionThread::ChatOf(const ICQLibMsg& message) {
    auto chat = std::make_unique<ChatMessage>();
    chat->from = FromUtf8(message.uin);
    chat->text = DecodeMessageText(message);
    if (message.m_cut) {
        chat->text += kCutNote;
    }
    chat->fOffline = message.offline != 0;
    return chat;
}

void CICQConnectionThread::OnMessage(ICQLibMsg message) {
    DeliverToScreens(ChatOf(message));
}

void CICQConnectionThread::OnOfflineMessages(ZENTO_CVector<ICQLibMsg> messages) {
    if (messages.empty()) {
        DeleteOfflineMessages();  // nothing to keep
        return;
    }
    const std::uint64_t batch = ++m_offlineBatches;
    m_fetchedBatch = batch;
    // Before the screens can have it: they ask before they let go of its keys.
    m_releasableBatch = batch;
    // The same batch comes again after a kill before its deletion: each
    // message is known by its sender, send date and text, and two alike by
    // their places among those of that key.
    std::map<std::tuple<std::u16string, std::uint64_t, std::u16string>, std::uint32_t> alike;
    std::vector<std::unique_ptr<ChatMessage>> chats;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        std::unique_ptr<ChatMessage> chat = ChatOf(messages[i]);
        // Without a date it gets the moment it came, and no key.
        if (messages[i].m_sent != 0) {
            chat->time = messages[i].m_sent;
            chat->m_keyOrdinal = ++alike[{chat->from, chat->time, chat->text}];
        }
        chat->m_batchGoesOn = i + 1 < messages.size();
        chat->m_release = chat->m_batchGoesOn ? 0 : batch;
        AddressToScreens(*chat);
        chats.push_back(std::move(chat));
    }
    QueueIncomingMessages(std::move(chats));
}

void CICQConnectionThread::OnTypingNotification(std::string contactUin, std::uint16_t state) {
    // Only "begun" starts the screens' indicator; any message stops it. At
    // a stop nobody shows it, and a stream of them must not fill the room
    // the stop keeps for texts.
    if (state != kTypingBegun || ICQLib::StopRequested()) {
        return;
    }
    auto chat = std::make_unique<ChatMessage>();
    chat->from = FromUtf8(contactUin);
    chat->fTyping = true;
    DeliverToScreens(std::move(chat));
}

void CICQConnectionThread::OnAuthorizationRequest(std::string contactUin, std::string reason) {
    auto chat = std::make_unique<ChatMessage>();
    chat->from = FromUtf8(contactUin);
    chat->text = FromUtf8(reason);
    {
        // Kept with a "Да" that the server may not read, to ask again. A
        // stranger's flood of requests must not grow it without end: past
        // the bound all are forgotten (a question asked again comes back
        // without its text).
        std::lock_guard<std::mutex> guard(m_carryLock);
        if (m_requestReasons.size() >= kKeptRequestReasons) {
            m_requestReasons.clear();
        }
        m_requestReasons[chat->from] = chat->text;
    }
    chat->fAuthRequest = true;
    DeliverToScreens(std::move(chat));
}

void CICQConnectionThread::OnContactStatus(std::string contactUin, std::uint32_t,
                                           std::uint16_t status, std::uint8_t) {
    CCntList* list = contactList;
    if (list == nullptr) {
        return;
    }
    ZENTO_CAutoCriticalSection listGuard(&list->lock);
    CContact* contact = list->FindContact(FromUtf8(contactUin));
    // Looked at under the list's lock, which the contacts' going offline takes.
    if (contact == nullptr || m_offlineChosen) {
        return;
    }
    {
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        contact->statusId = ImStatusFromIcq(status);
        contact->owner = this;
        contact->Signal();
    }
    SignalEvent(ImEventContactListChanged);
}

void CICQConnectionThread::OnContactStatusTexts(std::string contactUin, std::string,
                                                std::string note, std::string) {
    CCntList* list = contactList;
    if (list == nullptr) {
        return;
    }
    ZENTO_CString text;
    text.SetUtf8(note.data(), static_cast<int>(note.size()));
    ZENTO_CAutoCriticalSection listGuard(&list->lock);
    CContact* contact = list->FindContact(FromUtf8(contactUin));
    if (contact == nullptr) {
        return;
    }
    {
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        // The note is "title text": without a title it starts with the
        // blank that joins them.
        std::u16string shown = text.ToStdString();
        const std::size_t first = shown.find_first_not_of(u' ');
        const std::size_t last = shown.find_last_not_of(u' ');
        contact->statusText = first == std::u16string::npos ? std::u16string()
                                                            : shown.substr(first, last - first + 1);
        contact->Signal();
    }
    SignalEvent(ImEventContactListChanged);
}

void CICQConnectionThread::OnContactIconChanged(std::string contactUin) {
    // A stranger's icon is nobody's on the list.
    if (FindContactIndexByUIN(contactUin) >= 0) {
        ConnectIconService();  // a failure leaves the icons as they are
    }
}

void CICQConnectionThread::OnOwnIconChanged() {
    ConnectIconService();
}

void CICQConnectionThread::OnServerSignOff(std::uint16_t, std::string) {
    connected = false;
    m_serverSignedOff = true;
}
