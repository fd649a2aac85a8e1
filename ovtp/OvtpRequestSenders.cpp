// Requests the screens and the session send: chat messages, SMS, contacts
// added, changed and authorised.
#include "imcore/CCntList.h"
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/OvtpBodyRecords.h"
#include "ovtp/OvtpPacketHeader.h"
#include "ovtp/RtfBuilder.h"

namespace {

namespace F = OvtpMessageFlag;

constexpr const char16_t* kAuthorizationPlea =
    u"Здравствуйте. \nПожалуйста, добавьте меня \nв список ваших контактов.";

ZENTO_CString Str(const std::u16string& text) {
    return ZENTO_CString(text);
}

CContactGroup* GroupWithId(CCntList& list, int32_t id) {
    auto found = list.groups.find(id);
    return found != list.groups.end() ? found->second : nullptr;
}

}  // namespace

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
        if (message->fSms) {
            request->messageCode = OvtpCode::Sms;
            WriteSmsBody(request->body, Str(message->to), Str(message->text));
        } else {
            WriteChatMessageBody(request->body, flags, Str(message->to), Str(message->text),
                                 message->fRtf ? Str(message->rtf) : ZENTO_CString());
        }
    }
    const uint32_t sequence = TakeRequestSequence();
    if (target != nullptr && target->callback != nullptr) {
        im_.RegisterAnswer(std::make_unique<CVelotakAwaitingResult>(sequence, *target));
    }
    QueueRequest(std::move(request), sequence);
    return 0;
}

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
        SendAddContact(uid, nickname, {}, authText, 0, group, 0);
        SendAuthorize(uid);
        return;
    }
    // A contact added again or changed goes with the flag word 0, whatever
    // flags it had.
    if (contact->IsRemoved()) {
        CContactGroup* target = GroupWithId(list, groupId);
        if (auto* own = dynamic_cast<CVelotakContact*>(contact)) {
            ZENTO_CAutoCriticalSection contactGuard(&own->lock);
            own->contactFlags &= ~VelotakContactFlag::Removed;
        }
        if (contact->group != target) {
            if (contact->group != nullptr) {
                contact->group->RemoveContact(contact);
            }
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            contact->group = target;
        }
        SendAddContact(uid, nickname, {}, authText, 0, group, 0);
        if (contact->IsNotAuthorized()) {
            SendAuthorizationRequest(uid, nickname, kAuthorizationPlea);
        } else {
            SendAuthorize(uid);
        }
    } else if (contact->IsNotAuthorized() || contact->IsTemporary()) {
        SendAddContact(uid, nickname, {}, authText, 0, group, 0);
        SendAuthorize(uid);
    } else {
        std::u16string phones;
        {
            ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
            phones = contact->phones;
        }
        SendModifyContact(uid, nickname, phones, 0, group);
        SendAuthorize(uid);
    }
    im_.SignalEvent(ImEventContactListChanged);
}

int CVelotakSessionOps::SendAddContact(const std::u16string& uid, const std::u16string& nickname,
                                       const std::u16string& phones, const std::u16string& authText,
                                       uint32_t contactFlags, uint32_t groupId,
                                       uint32_t trailingValue) {
    auto request = NewRequest(OvtpCode::AddContact);
    WriteAddContactBody(request->body, contactFlags, groupId, Str(uid), Str(nickname), Str(phones),
                        Str(im_.GetLogin()), Str(authText), trailingValue);
    QueueRequest(std::move(request), TakeRequestSequence());
    return 1;
}

int CVelotakSessionOps::SendModifyContact(const std::u16string& uid, const std::u16string& nickname,
                                          const std::u16string& phones, uint32_t contactFlags,
                                          uint32_t groupId) {
    CCntList& list = List();
    ZENTO_CAutoCriticalSection listGuard(&list.lock);
    CContact* contact = list.FindContact(uid);
    if (contact == nullptr) {
        return 1;
    }
    WaitingChange change;
    change.removed = (contactFlags & VelotakContactFlag::Removed) != 0;
    change.nickname = nickname;
    change.phones = phones;
    change.groupId = static_cast<int32_t>(groupId);
    auto request = NewRequest(OvtpCode::ModifyContact);
    {
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        LayChangeOver(list, *contact, change);
        WriteModifyContactBody(request->body, static_cast<uint32_t>(contact->id), contactFlags,
                               groupId, Str(uid), Str(nickname), Str(phones));
    }
    const uint32_t sequence = TakeRequestSequence();
    change.sequence = sequence;
    {
        // Known before the packet can go out, so that its sending finds it.
        // The contact's lock is left first: the merge takes contacts' locks
        // inside this one.
        std::lock_guard<std::mutex> guard(m_changesLock);
        m_changes[uid] = std::move(change);
    }
    QueueRequest(std::move(request), sequence);
    return 1;
}

int CVelotakSessionOps::SendAuthorize(const std::u16string& uid) {
    auto request = NewRequest(OvtpCode::Authorize);
    WriteAuthorizeBody(request->body, Str(uid));
    QueueRequest(std::move(request), TakeRequestSequence());
    return 1;
}

int CVelotakSessionOps::SendAuthorizationRequest(const std::u16string& uid,
                                                 const std::u16string& nickname,
                                                 const std::u16string& text) {
    auto request = NewRequest(OvtpCode::ChatMessage);
    WriteAuthorizationRequestBody(request->body, Str(uid), Str(nickname), Str(text));
    QueueRequest(std::move(request), 0);
    return 1;
}

int CVelotakSessionOps::SendAddConferenceRequest(const std::u16string& address,
                                                 const std::u16string& name) {
    auto request = NewRequest(OvtpCode::AddContact);
    WriteAddConferenceBody(request->body, Str(address), Str(name));
    QueueRequest(std::move(request), 0);
    return 1;
}

void CVelotakSessionOps::ModifyContact(const std::u16string& uid, const std::u16string& nickname,
                                       int32_t groupId, const std::u16string& phones) {
    SendModifyContact(uid, nickname, phones, 0, static_cast<uint32_t>(groupId));
}

void CVelotakSessionOps::AuthorizeContact(const std::u16string& uid) {
    SendAuthorize(uid);
}
