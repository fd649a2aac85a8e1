// Requests the screens and the session send: chat messages, SMS, contacts
// added, changed and authorised.
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/OvtpBodyRecords.h"
#include "ovtp/OvtpPacketHeader.h"
#include "ovtp/RtfBuilder.h"

namespace {

namespace F = OvtpMessageFlag;

// Request text that QueueAdditionPackets sends when its plea argument is true.
constexpr const char16_t* kAuthorizationPlea =
    u"Здравствуйте. \nПожалуйста, добавьте меня \nв список ваших контактов.";

ZENTO_CString Str(const std::u16string& text) {
    return ZENTO_CString(text);
}

// Gives null for an id the list does not hold, so a contact assigned the result then has no group.
// The caller holds the list's lock while the map is read.
CContactGroup* GroupWithId(CCntList& list, int32_t id) {
    auto found = list.groups.find(id);
    return found != list.groups.end() ? found->second : nullptr;
}

}  // namespace

// Builds one body from the message's flags, then numbers and queues it. A null message sends
// nothing, and the result is 0 either way, so it tells the caller nothing about delivery; that
// comes through target's callback.
int CVelotakSessionOps::SendMessage(ChatMessage* message, const AnswerTarget* target) {
    if (message == nullptr) {
        return 0;
    }
    auto request = NewRequest(OvtpCode::ChatMessage);
    // An SMS goes as an SMS whatever its other flags.
    if (message->fAuthRequest && !message->fSms) {
        // The form the receiving side reads as a request: the asker's name
        // and the text packed together; the caller's message stays as it is.
        WriteAuthorizationRequestBody(request->body, Str(message->to), Str(im_.GetLogin()),
                                      Str(message->text));
    } else {
        // A wake-up travels as rich text, so one without RTF gets it built from its plain text.
        // This writes into the caller's message, which keeps fRtf and rtf afterwards.
        if (message->fWakeup && !message->fRtf) {
            message->fRtf = true;
            message->rtf =
                BuildRtfMessage(Str(message->text), ZENTO_CString(kRtfMessagePrefix)).ToStdString();
        }
        uint32_t flags = 0;
        if (message->fTyping) {
            flags |= F::Typing;
        }
        if (message->fWakeup) {
            flags |= F::WakeUp;
        }
        if (message->fRtf) {
            flags |= F::RichText;
        }
        // An SMS replaces the code NewRequest was given and has its own body, which carries
        // neither the flag word nor the RTF.
        if (message->fSms) {
            request->messageCode = OvtpCode::Sms;
            WriteSmsBody(request->body, Str(message->to), Str(message->text));
        } else {
            WriteChatMessageBody(request->body, flags, Str(message->to), Str(message->text),
                                 message->fRtf ? Str(message->rtf) : ZENTO_CString());
        }
    }
    // The number is taken before queueing because the awaited answer is filed under it.
    // Registering first means that even a very fast answer finds its entry.
    const uint32_t sequence = TakeRequestSequence();
    if (target != nullptr && target->callback != nullptr) {
        im_.RegisterAnswer(std::make_unique<CVelotakAwaitingResult>(sequence, *target));
    }
    QueueRequest(std::move(request), sequence);
    return 0;
}

// Picks the request by what the list knows of uid. An unknown contact is created and added; a
// removed, unauthorised or temporary one is added again; any other is modified and authorised. The
// list's lock is held throughout, so the contact found cannot change state between the test and
// the request.
void CVelotakSessionOps::AddContact(const std::u16string& uid, const std::u16string& nickname,
                                    int32_t groupId, const std::u16string& authText) {
    CCntList& list = List();
    ZENTO_CAutoCriticalSection listGuard(&list.lock);
    const uint32_t group = static_cast<uint32_t>(groupId);
    CContact* contact = list.FindContact(uid);
    if (contact == nullptr) {
        CVelotakContact* made = CreateContact(uid, groupId, false);
        {
            ZENTO_CAutoCriticalSection contactGuard(&made->lock);
            made->nickname = nickname;
            made->group = GroupWithId(list, groupId);
        }
        QueueAddition(uid, nickname, groupId, authText, false);
        return;
    }
    // A contact added again or changed goes with the flag word 0, whatever
    // flags it had.
    if (contact->IsRemoved()) {
        // The removed mark is cleared locally at once, without waiting for the server's answer.
        CContactGroup* target = GroupWithId(list, groupId);
        if (auto* own = dynamic_cast<CVelotakContact*>(contact)) {
            ZENTO_CAutoCriticalSection contactGuard(&own->lock);
            own->contactFlags &= ~VelotakContactFlag::Removed;
        }
        // The contact leaves its old group's own list before its group pointer changes; the other
        // way round, the old group would still hold it.
        if (contact->group != target) {
            if (contact->group != nullptr) {
                contact->group->RemoveContact(contact);
            }
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            contact->group = target;
        }
        // A contact that has not authorised the user gets a request for authorisation with the
        // add; otherwise an Authorize packet goes.
        QueueAddition(uid, nickname, groupId, authText, contact->IsNotAuthorized());
    } else if (contact->IsNotAuthorized() || contact->IsTemporary()) {
        QueueAddition(uid, nickname, groupId, authText, false);
    } else {
        // SendModifyContact overwrites the contact's phones with what it is given, so the present
        // ones are copied out and passed back to keep them.
        std::u16string phones;
        {
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            phones = contact->phones;
        }
        // This takes the list's lock again on the same thread, so that lock has to allow re-entry.
        SendModifyContact(uid, nickname, phones, 0, group);
        SendAuthorize(uid);
    }
    im_.SignalEvent(ImEventContactListChanged);
}

// Queues the bare packet and enters no waiting change, so SendHeldChanges will not repeat it after
// a reconnect. Additions that must survive one go through QueueAddition.
int CVelotakSessionOps::SendAddContact(const std::u16string& uid, const std::u16string& nickname,
                                       const std::u16string& phones, const std::u16string& authText,
                                       uint32_t contactFlags, uint32_t groupId,
                                       uint32_t trailingValue) {
    QueueAddPacket(uid, nickname, phones, authText, contactFlags, groupId, trailingValue);
    return 1;
}

// Changes the local contact straight away and leaves a waiting change until the server answers.
// Locks are taken in the order list, changes, contact. An unknown uid queues nothing and still
// returns 1.
int CVelotakSessionOps::SendModifyContact(const std::u16string& uid, const std::u16string& nickname,
                                          const std::u16string& phones, uint32_t contactFlags,
                                          uint32_t groupId) {
    CCntList& list = List();
    ZENTO_CAutoCriticalSection listGuard(&list.lock);
    CContact* contact = list.FindContact(uid);
    if (contact == nullptr) {
        return 1;
    }
    // The change is entered and its packet queued under the changes' lock,
    // so that neither its sending nor a new connection finds one without
    // the other.
    std::lock_guard<std::mutex> guard(m_changesLock);
    // The Removed bit turns the change into a deletion. EnterChange blanks the older entry but
    // keeps its added mark unless this is a deletion: a contact added and then renamed before any
    // answer is still sent again as an add after a reconnect.
    WaitingChange& change = EnterChange(uid, (contactFlags & VelotakContactFlag::Removed) != 0);
    change.nickname = nickname;
    change.phones = phones;
    change.groupId = static_cast<int32_t>(groupId);
    int32_t id = 0;
    {
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        // The id is read under the same contact lock as the overlay, since the packet names the
        // contact by id as well as by uid.
        LayChangeOver(list, *contact, change);
        id = contact->id;
    }
    // NoteSent and HandleListEditAnswer find the change by this number, so an answer to an earlier
    // edit no longer matches and leaves this one waiting.
    change.sequence = QueueModifyPacket(uid, id, change, contactFlags);
    return 1;
}

int CVelotakSessionOps::SendAuthorize(const std::u16string& uid) {
    QueueAuthorizePacket(uid);
    return 1;
}

// Returns the packet's number so that the caller can tie a waiting change to it.
uint32_t CVelotakSessionOps::QueueAddPacket(const std::u16string& uid,
                                            const std::u16string& nickname,
                                            const std::u16string& phones,
                                            const std::u16string& authText, uint32_t contactFlags,
                                            uint32_t groupId, uint32_t trailingValue) {
    auto request = NewRequest(OvtpCode::AddContact);
    WriteAddContactBody(request->body, contactFlags, groupId, Str(uid), Str(nickname), Str(phones),
                        Str(im_.GetLogin()), Str(authText), trailingValue);
    const uint32_t sequence = TakeRequestSequence();
    QueueRequest(std::move(request), sequence);
    return sequence;
}

// The number returned lets BeginConnection take the packet back out of the queue if it has not
// gone yet.
uint32_t CVelotakSessionOps::QueueAuthorizePacket(const std::u16string& uid) {
    auto request = NewRequest(OvtpCode::Authorize);
    WriteAuthorizeBody(request->body, Str(uid));
    const uint32_t sequence = TakeRequestSequence();
    QueueRequest(std::move(request), sequence);
    return sequence;
}

// The id comes separately because a waiting change does not store one: ids belong to a particular
// list, and a change sent again after a new login needs that list's id.
uint32_t CVelotakSessionOps::QueueModifyPacket(const std::u16string& uid, int32_t id,
                                               const WaitingChange& change, uint32_t contactFlags) {
    auto request = NewRequest(OvtpCode::ModifyContact);
    WriteModifyContactBody(request->body, static_cast<uint32_t>(id), contactFlags,
                           static_cast<uint32_t>(change.groupId), Str(uid), Str(change.nickname),
                           Str(change.phones));
    const uint32_t sequence = TakeRequestSequence();
    QueueRequest(std::move(request), sequence);
    return sequence;
}

// An add goes out with the change that waits for its answer, under the
// changes' lock; its numbers go empty, as the server is to hold them.
void CVelotakSessionOps::QueueAddition(const std::u16string& uid, const std::u16string& nickname,
                                       int32_t groupId, const std::u16string& authText, bool plea) {
    std::lock_guard<std::mutex> guard(m_changesLock);
    // EnterChange hands back a blank record, which is why phones stay empty without being set
    // here.
    WaitingChange& change = EnterChange(uid, false);
    // Marks the entry so that SendHeldChange repeats it as an add, creating the contact again if
    // the new list lacks it.
    change.added = true;
    change.nickname = nickname;
    change.groupId = groupId;
    change.authText = authText;
    QueueAdditionPackets(uid, change, plea);
}

// The caller holds the changes' lock, as the numbers stored here are read under it. The add is
// queued first, then one companion packet. SendHeldChange passes plea as false, so a repeated add
// goes with an Authorize packet.
void CVelotakSessionOps::QueueAdditionPackets(const std::u16string& uid, WaitingChange& change,
                                              bool plea) {
    change.sequence = QueueAddPacket(uid, change.nickname, change.phones, change.authText, 0,
                                     static_cast<uint32_t>(change.groupId), 0);
    if (plea) {
        SendAuthorizationRequest(uid, change.nickname, kAuthorizationPlea);
    } else {
        change.authorizeSequence = QueueAuthorizePacket(uid);
    }
}

// Sent as a chat message with an authorisation body, the same form SendMessage uses for
// fAuthRequest.
int CVelotakSessionOps::SendAuthorizationRequest(const std::u16string& uid,
                                                 const std::u16string& nickname,
                                                 const std::u16string& text) {
    auto request = NewRequest(OvtpCode::ChatMessage);
    WriteAuthorizationRequestBody(request->body, Str(uid), Str(nickname), Str(text));
    // With preset 0 the send queue picks the number, so no answer can be awaited and no waiting
    // change refers to this packet.
    QueueRequest(std::move(request), 0);
    return 1;
}

int CVelotakSessionOps::SendAddConferenceRequest(const std::u16string& address,
                                                 const std::u16string& name) {
    auto request = NewRequest(OvtpCode::AddContact);
    WriteAddConferenceBody(request->body, Str(address), Str(name));
    // A conference shares the AddContact code, so NoteSent counts it among the unanswered adds and
    // keeps the answers in step. HandleListEditAnswer ties no contact's change to a number of 0.
    QueueRequest(std::move(request), 0);
    return 1;
}

// The flag word 0 makes this an edit, not a deletion. Nickname, group and phones are all replaced,
// so the caller passes the values it wants kept too.
void CVelotakSessionOps::ModifyContact(const std::u16string& uid, const std::u16string& nickname,
                                       int32_t groupId, const std::u16string& phones) {
    SendModifyContact(uid, nickname, phones, 0, static_cast<uint32_t>(groupId));
}

void CVelotakSessionOps::AuthorizeContact(const std::u16string& uid) {
    SendAuthorize(uid);
}
