// Incoming messages, offline letters and server notices, and the dispatcher
// rows that lead to them.
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "foundation/ZENTO_CString.h"
#include "imcore/CCntList.h"
#include "imcore/ChatMessage.h"
#include "imcore/PhoneList.h"
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/OvtpBodyRecords.h"
#include "ovtp/OvtpPacketHeader.h"
#include "ovtp/OvtpSessionConfig.h"
#include "platform/CodePage.h"
#include "platform/Time.h"

namespace {

namespace F = OvtpMessageFlag;

constexpr int kIncomingRecordKind = 9;
constexpr int kLetterIdSize = 8;
constexpr const char16_t* kNoGroupName = u"Без группы";

// Labels of the records through which bodies are handed on.
constexpr int32_t kStatusBodyKind = 6;
constexpr int32_t kUserInfoBodyKind = 11;
constexpr int32_t kNewMailBodyKind = 15;

std::u16string Text(const ZENTO_HeapPtr<char16_t>& text) {
    return text != nullptr ? std::u16string(text.get()) : std::u16string();
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The digits of a sender's number; a leading '+' is not part of it.
std::u16string NumberDigits(const std::u16string& from) {
    std::u16string digits;
    for (char16_t c : from) {
        if (IsDigit(c)) {
            digits.push_back(c);
        }
    }
    return digits;
}

bool IsIgnoredCode(uint32_t code) {
    for (uint32_t ignored : OvtpCode::Ignored) {
        if (ignored == code) {
            return true;
        }
    }
    return code == OvtpCode::MessageStatus;
}

}  // namespace

bool CVelotakSessionOps::DispatchPacket(const unsigned char* header, const unsigned char* body,
                                        uint32_t bodyLength) {
    const uint32_t code = OvtpPacketHeader::Parse(header).messageCode;
    auto handOn = [&](int32_t kind, bool withHeader, const BodyHandler& handler) {
        if (!handler) {
            return;
        }
        COvtpMessage record(COvtpMessage::Kind{kind});
        if (bodyLength > 0) {
            record.body.Write(body, static_cast<int>(bodyLength));
        }
        if (withHeader) {
            std::memcpy(record.header, header, kOvtpHeaderSize);
        }
        handler(record);
    };
    switch (code) {
        case OvtpCode::IncomingMessage:
            HandleIncomingPacket(header, body, bodyLength);
            return true;
        case OvtpCode::OfflineMessage:
            HandleOfflineLetter(header, body, bodyLength);
            return true;
        case OvtpCode::ServerNotice1:
        case OvtpCode::ServerNotice2:
            HandleServerNotice(header, body, bodyLength);
            return true;
        case OvtpCode::ContactList:
            HandleContactList(body, static_cast<int>(bodyLength));
            return true;
        case OvtpCode::AddContactAnswer:
        case OvtpCode::ModifyContactAnswer:
            HandleListEditAnswer(code);
            return true;
        case OvtpCode::UserStatus:
            if (bodyLength > 0) {
                handOn(kStatusBodyKind, false, onStatusChange);
            }
            return true;
        case OvtpCode::UserInfo:
            handOn(kUserInfoBodyKind, true, onUserInfo);
            return true;
        case OvtpCode::NewMail:
            handOn(kNewMailBodyKind, true, onNewMail);
            return true;
        default:
            return IsIgnoredCode(code);
    }
}

std::unique_ptr<ZENTO_CIMMessage> CVelotakSessionOps::ReadRawPacketRecord(
    const unsigned char* header, const unsigned char* body, uint32_t bodyLength) {
    auto record = std::make_unique<ZENTO_CIMMessage>(sessionId_ ? sessionId_() : 0,
                                                     kIncomingRecordKind, 0, 0, ZENTO_CString());
    for (int i = 0; i < 11; ++i) {
        std::memcpy(&record->packet.header[i], header + 4 * i, 4);
    }
    record->packet.messageCode = record->packet.header[3];
    record->packet.bodyLength = bodyLength;
    auto* copy = static_cast<unsigned char*>(std::malloc(bodyLength > 0 ? bodyLength : 1));
    if (copy == nullptr) {
        return nullptr;
    }
    if (bodyLength > 0) {
        std::memcpy(copy, body, bodyLength);
    }
    record->packet.body.reset(copy);
    platform::GetSystemTime(&record->packet.arrivalTime);
    return record;
}

void CVelotakSessionOps::HandleIncomingPacket(const unsigned char* header,
                                              const unsigned char* body, uint32_t bodyLength) {
    auto record = ReadRawPacketRecord(header, body, bodyLength);
    if (!record || !ReadMessageBody(*record)) {
        return;
    }
    const auto& packet = record->packet;
    if (!(packet.messageFlags & F::NoReceipt)) {
        auto receipt = NewRequest(OvtpCode::MessageReceipt);
        if (packet.messageFlags & F::Sms) {
            ZENTO_CString service = OvtpSmsServiceAddress();
            receipt->body.WriteLpsA(service.GetMultiByte(platform::CP_ACP));
        } else {
            ZENTO_CString from(packet.fromText.get());
            receipt->body.WriteLpsA(from.GetMultiByte(platform::CP_ACP));
        }
        receipt->body.WriteUInt32(packet.messageId);
        QueueRequest(std::move(receipt), 0);
    }
    CountIncoming();
    HandleIncomingMessage(Text(packet.fromText), Text(record->buffers.messageText),
                          packet.messageFlags, Text(record->buffers.richText),
                          record->multichatTitle().ToStdString(),
                          packet.multichatSender.ToStdString());
}

void CVelotakSessionOps::HandleOfflineLetter(const unsigned char* header, const unsigned char* body,
                                             uint32_t bodyLength) {
    // Without its id a letter can be neither read nor acknowledged.
    if (bodyLength < kLetterIdSize) {
        return;
    }
    auto record = ReadRawPacketRecord(header, body, bodyLength);
    if (!record) {
        return;
    }
    // The reader writes the letter's own moment here; none stays when the
    // letter has no real date, which then takes the moment it is handled.
    record->packet.arrivalTime = platform::SYSTEMTIME{};
    if (!readOfflineLetter || !readOfflineLetter(*record)) {
        // Refused: acknowledged at once, so that the server does not send
        // it again.
        QueueLetterAcknowledgement(body);
        return;
    }
    CountIncoming();
    const auto& packet = record->packet;
    platform::FILETIME written{};
    const uint64_t time = platform::SystemTimeToFileTime(&packet.arrivalTime, &written)
                              ? platform::FileTimeToUInt64(written)
                              : 0;
    // The server deletes a letter it has an acknowledgement for: that waits
    // until the screens have stored it, and a kill before then has the
    // server send it again.
    HandleIncomingMessage(
        Text(packet.fromText), Text(record->buffers.messageText), packet.messageFlags,
        Text(record->buffers.richText), record->multichatTitle().ToStdString(),
        packet.multichatSender.ToStdString(), time, NoteLetter(body), LetterIdValue(body));
}

uint64_t CVelotakSessionOps::LetterIdValue(const unsigned char* letterId) {
    uint64_t value = 0;
    for (int i = kLetterIdSize - 1; i >= 0; --i) {
        value = (value << 8) | letterId[i];
    }
    return value;
}

uint64_t CVelotakSessionOps::NoteLetter(const unsigned char* letterId) {
    std::array<unsigned char, kLetterIdSize> id{};
    std::memcpy(id.data(), letterId, id.size());
    std::lock_guard<std::mutex> guard(m_lettersLock);
    m_unstoredLetters[++m_lastLetter] = id;
    return m_lastLetter;
}

void CVelotakSessionOps::AcknowledgeLetter(uint64_t letter) {
    std::array<unsigned char, kLetterIdSize> id{};
    {
        std::lock_guard<std::mutex> guard(m_lettersLock);
        auto found = m_unstoredLetters.find(letter);
        if (found == m_unstoredLetters.end()) {
            return;
        }
        id = found->second;
        m_unstoredLetters.erase(found);
    }
    QueueLetterAcknowledgement(id.data());
}

void CVelotakSessionOps::QueueLetterAcknowledgement(const unsigned char* letterId) {
    auto ack = NewRequest(OvtpCode::OfflineMessageReceipt);
    ack->body.Write(letterId, kLetterIdSize);
    QueueRequest(std::move(ack), 0);
}

void CVelotakSessionOps::LettersStored(const std::vector<uint64_t>& letters) {
    for (uint64_t letter : letters) {
        AcknowledgeLetter(letter);
    }
}

void CVelotakSessionOps::BeginLetters() {
    // Letters held for a list that never came are not acknowledged: the
    // server sends them again on this connection, and they count there.
    std::erase_if(held_, [this](const HeldMessage& held) {
        if (held.letter == 0) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_lettersLock);
        m_unstoredLetters.erase(held.letter);
        return true;
    });
}

void CVelotakSessionOps::HandleServerNotice(const unsigned char* header, const unsigned char* body,
                                            uint32_t bodyLength) {
    auto record = ReadRawPacketRecord(header, body, bodyLength);
    if (!record || !ReadServerNoticeBody(*record)) {
        return;
    }
    QueueServerNotice(*record);
}

void CVelotakSessionOps::QueueServerNotice(const ZENTO_CIMMessage& record) {
    auto notice = std::make_unique<NewMailRecord>();
    std::memcpy(notice->letterId.data(), record.noticeValue, notice->letterId.size());
    notice->reservedFlag = false;
    notice->noSubject = true;
    im_.QueueServerNotice(std::move(notice));
}

CContact* CVelotakSessionOps::FindSmsPeer(const std::u16string& from) {
    // The whole number must match: a short number that is only a part of a
    // contact's number is somebody else.
    const std::u16string number = NumberDigits(from.starts_with(u'+') ? from.substr(1) : from);
    if (number.empty()) {
        return nullptr;
    }
    for (auto& [uid, contact] : im_.contactList->contacts) {
        for (const std::u16string& phone : GetContactPhones(*contact)) {
            if (phone == number) {
                return contact;
            }
        }
    }
    return nullptr;
}

void CVelotakSessionOps::HandleIncomingMessage(const std::u16string& from,
                                               const std::u16string& text, uint32_t flags,
                                               const std::u16string& rich,
                                               const std::u16string& title,
                                               const std::u16string& sender, uint64_t time,
                                               uint64_t letter, uint64_t serverId) {
    // At a stop nobody shows a typing notice, and a stream of them must not
    // fill the room the stop keeps for texts.
    if ((flags & F::Typing) != 0 && m_stopping) {
        return;
    }
    if (im_.contactList == nullptr) {
        // The list follows the login; until it is here the peer cannot be known.
        if (held_.size() >= kMaxHeldMessages) {
            // A letter that goes is not acknowledged: the server keeps it.
            std::lock_guard<std::mutex> guard(m_lettersLock);
            m_unstoredLetters.erase(held_.front().letter);
            held_.erase(held_.begin());
        }
        held_.push_back(
            HeldMessage{from, text, rich, title, sender, flags, time, letter, serverId});
        return;
    }
    auto message = std::make_unique<ChatMessage>();
    message->from = from;
    message->text = text;
    message->extra = sender;
    message->fAuthRequest = (flags & F::Authorization) != 0;
    message->fTyping = (flags & F::Typing) != 0;
    message->fSystem = (flags & F::System) != 0;
    message->fOffline = (flags & F::Offline) != 0;
    message->fWakeup = (flags & F::WakeUp) != 0;
    message->fRtf = (flags & F::RichText) != 0;
    message->fSms = (flags & F::Sms) != 0;
    message->fSmsMark = (flags & F::SmsMark) != 0;
    if (message->fRtf) {
        message->rtf = rich;
    }
    if (message->fSmsMark && sender.empty() && title.empty()) {
        message->fSms = true;
    }

    CCntList& list = *im_.contactList;
    ZENTO_CAutoCriticalSection listGuard(&list.lock);
    CContact* peer = list.FindContact(from);
    if (peer == nullptr) {
        if (flags & F::Multichat) {
            AddConferenceContact(from, title);
            peer = list.FindContact(from);
        } else if (message->fSms) {
            peer = FindSmsPeer(from);
        } else {
            CreateNotInListContact(from);
            peer = list.FindContact(from);
        }
    }
    message->time = time != 0 ? time : platform::GetCurrentFileTime();
    if (peer == nullptr) {
        // Nobody to show it to: nothing of a letter is left to store.
        AcknowledgeLetter(letter);
        return;
    }
    message->peer = peer;
    message->m_release = letter;
    // A letter is known again by its id when the server sends it again,
    // dated or not, and a new one never is: the server gives each its own
    // (a wake-up is stored under another text, so it has no key).
    const bool plainText = !message->fTyping && !message->fAuthRequest && !message->fWakeup;
    if (letter != 0 && serverId != 0 && plainText) {
        message->m_keyOrdinal = 1;
        message->m_serverId = serverId;
    }
    im_.QueueIncomingMessage(std::move(message));
}

CVelotakContact* CVelotakSessionOps::CreateNotInListContact(const std::u16string& uid) {
    EnsureGroup(kNoGroupId, kNoGroupName);
    return CreateContact(uid, kNoGroupId, true);
}

void CVelotakSessionOps::ReplayHeldMessages() {
    std::vector<HeldMessage> held;
    held.swap(held_);
    for (const HeldMessage& m : held) {
        HandleIncomingMessage(m.from, m.text, m.flags, m.rich, m.title, m.sender, m.time, m.letter,
                              m.serverId);
    }
}
