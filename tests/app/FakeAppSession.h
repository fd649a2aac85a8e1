#pragma once
// A protocol session without a network for the main window's tests, made
// through the factory table like a real one. The test plays the server: it
// logs the session in or refuses it, delivers a contact list, messages,
// contact details and a forced disconnection, each through the base's queues
// and events as a connection thread would. What the screens ask of the
// session is recorded.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "imcore/ProtocolFactory.h"
#include "ovtp/CVelotakContact.h"

class FakeAppSession : public CImProtocol {
public:
    struct AddedContact {
        std::u16string uid;
        std::u16string nickname;
        int groupId;
        std::u16string text;
        bool operator==(const AddedContact&) const = default;
    };

    // Every session the factory made, oldest first (they belong to the
    // account list).
    static std::vector<FakeAppSession*>& Made() {
        static std::vector<FakeAppSession*> made;
        return made;
    }
    static void InstallFactory() {
        Made().clear();
        SetProtocolFactory(kProtocolOvtp, std::make_unique<Factory>());
    }

    ~FakeAppSession() override {
        std::erase(Made(), this);
        delete contactList;
    }

    // --- what the screens ask ---
    int Connect(const char16_t*) override {
        ++connects;
        connectedWith.push_back(GetPassword());
        clientAtConnect.push_back(GetClientInfo());
        connected = true;
        if (stageOnConnect >= 0) {
            connectionStage = stageOnConnect;
        }
        return 0;
    }
    int Disconnect() override {
        CImProtocol::Disconnect();
        connected = false;
        return 0;
    }
    void SetStatus(StatusList list) override {
        CImProtocol::SetStatus(list);
        if (!list.empty() && list.front().id != ImStatusOffline && !connected) {
            Connect(nullptr);
        }
    }
    int SendMessage(ChatMessage* message, const AnswerTarget*) override {
        if (message != nullptr) {
            sent.push_back(*message);
            if (onSend) {
                onSend(*message);
            }
        }
        if (refuseMessages) {
            return -1;
        }
        const bool waits =
            keepsWaiting && message != nullptr && !message->fTyping && !message->fSms;
        return waits ? kMessageWaiting : kMessageSent;
    }
    bool KeepsMessagesWaiting() override { return keepsWaiting; }
    // What the screens say they stored, in the order they said it.
    void MessagesStored(std::vector<uint64_t> releases) override {
        if (onStored) {
            onStored();
        }
        stored.insert(stored.end(), releases.begin(), releases.end());
    }
    bool CanRelease(const std::vector<uint64_t>&) override { return canRelease; }
    // An offline batch from the contact, as a session hands one over: whole,
    // each text with its time and its place among those alike, the last with
    // the mark the screens give back once it is stored.
    void DeliverBatch(CContact* from, const std::vector<std::u16string>& texts, uint64_t time,
                      uint64_t mark) {
        std::vector<std::unique_ptr<ChatMessage>> batch;
        std::map<std::u16string, uint32_t> alike;
        for (size_t i = 0; i < texts.size(); ++i) {
            auto message = std::make_unique<ChatMessage>();
            message->peer = from;
            message->from = from->uid;
            message->to = GetLogin();
            message->text = texts[i];
            message->time = time;
            message->fOffline = true;
            message->m_keyOrdinal = ++alike[texts[i]];
            message->m_batchGoesOn = i + 1 < texts.size();
            message->m_release = message->m_batchGoesOn ? 0 : mark;
            batch.push_back(std::move(message));
        }
        QueueIncomingMessages(std::move(batch));
    }
    // An offline letter from the contact, as the OVTP session hands one
    // over: its own moment, known by the server's id unless it carries an
    // authorisation request, with the mark the screens give back once it is
    // stored.
    void DeliverLetter(CContact* from, const std::u16string& text, uint64_t time, uint64_t serverId,
                       uint64_t mark, bool auth = false) {
        auto message = std::make_unique<ChatMessage>();
        message->peer = from;
        message->from = from->uid;
        message->to = GetLogin();
        message->text = text;
        message->time = time;
        message->fOffline = true;
        message->fAuthRequest = auth;
        if (!auth) {
            message->m_keyOrdinal = 1;
            message->m_serverId = serverId;
        }
        message->m_release = mark;
        QueueIncomingMessage(std::move(message));
    }
    // The session's word on a message it kept waiting, as the chat hears it.
    void TellDelivery(CContact* peer, uint64_t time, ChatMessage::Delivery delivery) {
        auto notice = std::make_unique<ChatMessage>();
        {
            ZENTO_CAutoCriticalSection guard(&peer->lock);
            notice->from = peer->uid;
        }
        notice->peer = peer;
        notice->time = time;
        notice->m_delivery = delivery;
        QueueIncomingMessage(std::move(notice));
    }
    // Edits are taken at once, as a session that keeps them until it can
    // send them answers, or refused as a server may refuse them.
    void AddContact(std::u16string uid, std::u16string nickname, int groupId, std::u16string text,
                    const AnswerTarget* target = nullptr) override {
        added.push_back({uid, nickname, groupId, text});
        if (!holdAdds) {
            AnswerEdit(target, !refuseEdits);
            return;
        }
        ++m_lastAdd;
        if (target != nullptr && target->callback != nullptr) {
            auto entry = std::make_unique<CAwaitingAnswer>();
            entry->sequence = m_lastAdd;
            entry->target = *target;
            RegisterAnswer(std::move(entry));
        }
    }
    void ModifyContact(std::u16string, std::u16string, int, std::u16string,
                       const AnswerTarget* target = nullptr) override {
        AnswerEdit(target, !refuseEdits);
    }
    // Remembered, and owed an answer through the base's pending answers as
    // a real session would, when the caller waits for one.
    void SearchContacts(SearchQuery query, const AnswerTarget* target) override {
        searches.push_back(query.fields[0]);
        ++m_lastSearch;
        if (target != nullptr && target->callback != nullptr) {
            auto entry = std::make_unique<CAwaitingAnswer>();
            entry->sequence = m_lastSearch;
            entry->target = *target;
            RegisterAnswer(std::move(entry));
        }
    }
    void DeleteContact(std::u16string uid, const AnswerTarget* target = nullptr) override {
        deleted.push_back(uid);
        AnswerEdit(target, !refuseEdits);
    }
    // What became of phones saved when no screen waited, as a session that
    // settles them after a sign-on gives it; the list event says to look.
    void TellPhonesOutcome(const std::u16string& uid, std::uintptr_t parameter) {
        phonesOutcomes.push_back({uid, parameter});
        SignalEvent(ImEventContactListChanged);
    }
    std::vector<PhonesOutcome> TakePhonesOutcomes() override {
        std::vector<PhonesOutcome> taken;
        taken.swap(phonesOutcomes);
        return taken;
    }
    bool DeletionOpen(const std::u16string& uid) override {
        return std::find(openDeletions.begin(), openDeletions.end(), uid) != openDeletions.end();
    }
    // The groups as an OVTP session keeps them.
    bool IsServerGroup(int32_t groupId) override { return IsOvtpServerGroup(groupId); }
    int32_t GetNoGroupId() override { return kNoGroupId; }
    std::u16string GetFirstGroupName() override { return firstGroupName; }

    // --- what the test delivers ---
    CContactGroup* AddGroup(int id, const std::u16string& name) {
        auto* group = new CContactGroup;
        group->id = id;
        group->uid = name;
        group->nickname = name;
        group->owner = this;
        group->event = MakeEvent();
        CCntList* list = CreateContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        list->AddGroup(group);
        return group;
    }
    // A contact in the group (none when null); the list event is set.
    CContact* AddContactToList(const std::u16string& uid, const std::u16string& nickname,
                               CContactGroup* group) {
        auto* contact = new CContact;
        contact->uid = uid;
        contact->nickname = nickname;
        contact->owner = this;
        contact->group = group;
        contact->event = MakeEvent();
        CCntList* list = CreateContactList();
        {
            ZENTO_CAutoCriticalSection guard(&list->lock);
            list->AddContact(contact);
            if (group != nullptr) {
                group->AddContact(contact);
            }
        }
        SignalEvent(ImEventContactListChanged);
        return contact;
    }
    void RemoveFromList(CContact* contact) {
        CCntList* list = CreateContactList();
        {
            ZENTO_CAutoCriticalSection guard(&list->lock);
            if (contact->group != nullptr) {
                contact->group->RemoveContact(contact);
            }
            list->RemoveContact(contact);
        }
        SignalEvent(ImEventContactListChanged);
    }
    CContact* Find(const std::u16string& uid) {
        CCntList* list = CreateContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        return list->FindContact(uid);
    }
    void Deliver(CContact* from, const std::u16string& text, bool auth = false, bool typing = false,
                 bool wakeUp = false) {
        auto message = std::make_unique<ChatMessage>();
        message->peer = from;
        message->from = from != nullptr ? from->uid : std::u16string(u"stranger@example.ru");
        message->to = GetLogin();
        message->text = text;
        message->fAuthRequest = auth;
        message->fTyping = typing;
        message->fWakeup = wakeUp;
        QueueIncomingMessage(std::move(message));
    }
    // The directory answers the latest search as the session thread would:
    // the records (none for an empty list), or no list at all when missing.
    // False when nobody waited for that answer any more.
    bool AnswerSearch(const std::vector<ContactInfoRecord>* records) {
        auto* list = records != nullptr ? new std::vector<ContactInfoRecord>(*records) : nullptr;
        const auto drop = [](std::uintptr_t p) {
            delete reinterpret_cast<std::vector<ContactInfoRecord>*>(p);
        };
        const auto parameter = reinterpret_cast<std::uintptr_t>(list);
        if (!CompleteAnswer(m_lastSearch, parameter, drop)) {
            drop(parameter);
            return false;
        }
        return true;
    }
    // The latest held add is answered; with keep, a later answer may follow
    // (an add that got no reply, settled after the next sign-on). False
    // when nobody waited for it any more.
    bool AnswerAdd(std::uintptr_t source, std::uintptr_t parameter, bool keep = false) {
        return keep ? AnswerAndKeep(m_lastAdd, parameter, source)
                    : CompleteAnswer(m_lastAdd, parameter, {}, source);
    }
    void RefuseLogin(const std::u16string& serverText) { ReportLoginRejected(serverText); }
    void AcceptLogin() { ReportLoginAccepted(); }
    void DropConnection(int reason) { ReportConnection(false, reason, ImStageIdle); }

    int connects = 0;
    std::vector<std::u16string> connectedWith;
    // The stage Connect leaves, as a real session does when its thread
    // starts; unchanged when negative.
    int stageOnConnect = -1;
    std::vector<ClientInfoRecord> clientAtConnect;
    std::vector<AddedContact> added;
    std::vector<std::u16string> searches;
    std::vector<ChatMessage> sent;
    std::vector<uint64_t> stored;
    // Runs as the screens say what they stored, before it is noted.
    std::function<void()> onStored;
    // Whether the server can still hear of a release (the connection that
    // fetched the batch stands).
    bool canRelease = true;
    // Runs as each message is handed over, to see what was done before.
    std::function<void(const ChatMessage&)> onSend;
    std::vector<std::u16string> deleted;
    std::vector<PhonesOutcome> phonesOutcomes;
    // Contacts whose deletion the server has not answered yet: still listed.
    std::vector<std::u16string> openDeletions;
    bool refuseEdits = false;
    // Adds wait for AnswerAdd instead of being answered at once.
    bool holdAdds = false;
    // Chat messages wait until the server acknowledges them, as on ICQ.
    bool keepsWaiting = false;
    // Chat messages are refused when handed over (none goes, none waits).
    bool refuseMessages = false;
    // The group the session would make for a contact added to a list
    // without groups (none: an OVTP session's).
    std::u16string firstGroupName;

private:
    class Factory : public IProtocolFactory {
    public:
        IIm* Create(IObjectWaiter* waiter) override {
            auto* session = new FakeAppSession;
            if (waiter != nullptr) {
                session->InstallEvents(waiter);
            }
            Made().push_back(session);
            return session;
        }
    };
    uint32_t m_lastSearch = 0;
    uint32_t m_lastAdd = 0;
    CEvent* MakeEvent() { return waiter != nullptr ? waiter->CreateEvent() : nullptr; }
};
