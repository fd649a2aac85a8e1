// The screens' requests: each becomes a command in the send queue, and the
// connection thread runs one per loop turn, so the engine is only ever used
// from that one thread.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "icq/session/CICQConnectionThread.h"
#include "icq/session/SmsPhoneList.h"

namespace {

// UTF-16 big-endian, two bytes per character, no terminator.
std::string Utf16BigEndian(const std::u16string& text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c >> 8));
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

std::string Utf8(const std::u16string& text) {
    ZENTO_CString wide(text);
    return wide.ToMultiByte(65001);
}

std::u16string FromUtf8(const std::string& text) {
    return StringToWString(text, 65001);
}

ContactInfoRecord ContactInfoFromShortInfo(const ICQShortUserInfo& info, std::int32_t accountId) {
    ContactInfoRecord record;
    record.account_id = accountId;
    record.uid = FromUtf8(info.uin);
    record.nickname = FromUtf8(info.nickname);
    record.firstname = FromUtf8(info.firstName);
    record.lastname = FromUtf8(info.lastName);
    record.email = FromUtf8(info.email);
    return record;
}

}  // namespace

int CICQConnectionThread::SendMessage(ChatMessage* message, const AnswerTarget*) {
    if (message == nullptr || message->text.empty()) {
        return 0;
    }
    auto* command = new CICQCommand(0, kCommandSendMessage, 0, 0, ZENTO_CString());
    command->message.recipient = ZENTO_CString(message->to);
    command->message.text = ZENTO_CString(message->text);
    QueueMessage(command);
    return 0;
}

void CICQConnectionThread::AddContact(std::u16string uid, std::u16string nickname, int groupId,
                                      std::u16string authText) {
    auto* command = new CICQCommand(0, kCommandAddContact, 0, 0, ZENTO_CString());
    command->user.string1 = ZENTO_CString(uid);
    command->user.string2 = ZENTO_CString(nickname);
    command->user.integer5 = groupId;
    command->user.integer11 = 0;
    command->user.string5 = ZENTO_CString(authText);
    command->reply = std::make_unique<CICQCommand>(0, kCommandAddContact, 0, 0, ZENTO_CString());
    QueueMessage(command);
}

void CICQConnectionThread::SearchContacts(SearchQuery query, const AnswerTarget* target) {
    if (target == nullptr || target->callback == nullptr) {
        return;
    }
    auto* command = new CICQCommand(0, kCommandSearch, 0, 0, ZENTO_CString());
    command->user.string1 = ZENTO_CString(query.fields[0]);
    command->target = *target;
    QueueMessage(command);
}

void CICQConnectionThread::DeleteContact(std::u16string) {}

void CICQConnectionThread::QueueMessage(ZENTO_CIMMessage* record) {
    if (record == nullptr) {
        return;
    }
    record->queued = 1;
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    sendQueue.items.push_back(record);
    // list::sort is stable: kind 28 goes behind the rest, order kept otherwise.
    sendQueue.items.sort([](const ZENTO_CIMMessage* a, const ZENTO_CIMMessage* b) {
        return a->kind != kCommandLast && b->kind == kCommandLast;
    });
}

std::size_t CICQConnectionThread::QueuedCommandCount() {
    ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
    return sendQueue.items.size();
}

bool CICQConnectionThread::RunCommandTurn() {
    ZENTO_CIMMessage* command = nullptr;
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        if (sendQueue.items.empty()) {
            return false;
        }
        command = sendQueue.items.front();
        sendQueue.items.pop_front();
    }
    std::unique_ptr<ZENTO_CIMMessage> owned(command->queued ? command : nullptr);
    RunCommand(*command);
    auto* withReply = dynamic_cast<CICQCommand*>(command);
    if (withReply != nullptr && withReply->reply) {
        PostEvent(withReply->reply.get());
    }
    return true;
}

void CICQConnectionThread::DeleteQueuedCommands() {
    std::list<ZENTO_CIMMessage*> left;
    {
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        left.swap(sendQueue.items);
    }
    for (ZENTO_CIMMessage* record : left) {
        delete record;
    }
}

void CICQConnectionThread::RunCommand(ZENTO_CIMMessage& command) {
    switch (command.kind) {
        case kCommandAddContact:
            HandleAddContact(command);
            return;
        case kCommandSendMessage:
            HandleSendMessage(command);
            return;
        case kCommandStorePhones:
            HandleStorePhones(command);
            return;
        case kCommandSetStatus:
            HandleSetStatus(command);
            return;
        case kCommandSearch:
            if (auto* search = dynamic_cast<CICQCommand*>(&command)) {
                HandleSearch(*search);
            }
            return;
        default:
            return;
    }
}

void CICQConnectionThread::HandleAddContact(ZENTO_CIMMessage& command) {
    auto* withReply = dynamic_cast<CICQCommand*>(&command);
    std::string contactUin = command.user.string1.ToMultiByte(0);
    std::string nickname = Utf8(command.user.string2.ToStdString());
    if (command.user.integer11 != 0) {
        int ignored = AddToIgnoreList(contactUin, nickname);
        if (withReply != nullptr && withReply->reply) {
            withReply->reply->result = ignored;
            withReply->reply->user.integer6 |= 0x30;
        }
        return;
    }
    // The group the user picked when the list has it, else the first one.
    int index = -1;
    if (command.user.integer5 >= 0 && command.user.integer5 <= 0xFFFF) {
        index = FindGroupIndexById(static_cast<std::uint16_t>(command.user.integer5));
    }
    if (index < 0 && !groups.empty()) {
        index = 0;
    }
    int result = 0;
    if (index >= 0) {
        std::uint16_t code = 0;
        result = AddSSIContact(contactUin, nickname, groups[static_cast<std::size_t>(index)].name,
                               &code);
    }
    int found = result != 0 ? FindContactIndexByUIN(contactUin) : -1;
    if (withReply != nullptr && withReply->reply) {
        withReply->reply->result = result;
        if (found >= 0) {
            withReply->reply->user.integer10 =
                roster[static_cast<std::size_t>(found)].awaitingAuthorization;
        }
    }
    if (found >= 0) {
        MergeRoster();
    }
}

void CICQConnectionThread::HandleSendMessage(ZENTO_CIMMessage& command) {
    if (command.message.text.GetLength() == 0) {
        return;
    }
    ICQLibMsg message;
    message.uin = command.message.recipient.ToMultiByte(0);
    message.foregroundColour = static_cast<std::uint32_t>(command.message.integer2);
    message.backgroundColour = static_cast<std::uint32_t>(command.message.integer3);
    message.subset = 0;
    message.offline = 0;
    if (command.message.flags & ZENTO_CIMMessage::MessageBlock::kSendUtf8) {
        message.kind = 3;
        message.text = Utf8(command.message.utf8Text.ToStdString());
    } else {
        message.kind = 2;
        message.text = Utf16BigEndian(command.message.text.ToStdString());
    }
    int result = SendChatMessage(std::move(message));
    auto* withReply = dynamic_cast<CICQCommand*>(&command);
    if (withReply != nullptr && withReply->reply) {
        withReply->reply->result = result;
    }
}

void CICQConnectionThread::HandleStorePhones(ZENTO_CIMMessage& command) {
    std::vector<ZENTO_CString> numbers = MakeSmsPhoneList(command.user.string4);
    auto item = [&](std::size_t i) {
        return i < numbers.size() ? std::string(numbers[i].ToMultiByte(0)) : std::string();
    };
    int result = UpdateContactPhones(command.user.string1.ToMultiByte(0), item(0), item(2), item(1),
                                     std::string());
    auto* withReply = dynamic_cast<CICQCommand*>(&command);
    if (withReply != nullptr && withReply->reply) {
        withReply->reply->result = result;
    }
}

int CICQConnectionThread::SendChatMessage(ICQLibMsg message) {
    return SendICBMMessage(std::move(message));
}

void CICQConnectionThread::HandleSetStatus(ZENTO_CIMMessage& command) {
    if (!ChangeStatus(static_cast<std::uint32_t>(command.firstValue))) {
        return;
    }
    SendStatusMessage(std::string(), std::string(), Utf8(command.message.text.ToStdString()));
}

void CICQConnectionThread::HandleSearch(CICQCommand& command) {
    std::string contactUin = command.user.string1.ToMultiByte(0);
    ZENTO_CVector<ICQShortUserInfo> found;
    std::unique_ptr<std::vector<ContactInfoRecord>> records;
    if (IsValidUIN(contactUin) && SearchByUIN(contactUin, &found) == 1 && !found.empty()) {
        records = std::make_unique<std::vector<ContactInfoRecord>>();
        for (const ICQShortUserInfo& info : found) {
            records->push_back(ContactInfoFromShortInfo(info, GetAccountId()));
        }
    }
    // The screens own what they are given; what never reaches them is freed here.
    DeliverAnswer(command.target, reinterpret_cast<std::uintptr_t>(records.release()),
                  [](std::uintptr_t parameter) {
                      delete reinterpret_cast<std::vector<ContactInfoRecord>*>(parameter);
                  });
}
