// The handler of each command kind: the record's texts converted for the
// engine (uins in the ANSI code page, names, reasons and status texts in
// UTF-8), one or a few engine operations, and the outcome in the reply.
#include <memory>
#include <string>
#include <vector>

#include "icq/session/CICQConnectionThread.h"
#include "icq/session/SmsPhoneList.h"
#include "imcore/ChatMessage.h"
#include "platform/Files.h"
#include "platform/Kernel.h"

namespace {

constexpr std::uint16_t kTypingBegun = 2;
constexpr std::uint16_t kTypingStopped = 0;
// The request for the account's own information, which every server answers.
constexpr std::uint16_t kServiceFamily = 0x0001;
constexpr std::uint16_t kOwnInfoRequest = 0x000E;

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

std::string Utf8(const ZENTO_CString& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(65001);
}

std::string Ansi(const ZENTO_CString& text) {
    ZENTO_CString copy(text);
    return copy.ToMultiByte(0);
}

std::u16string FromUtf8(const std::string& text) {
    return StringToWString(text, 65001);
}

CICQCommand* ReplyOf(ZENTO_CIMMessage& command) {
    auto* withReply = dynamic_cast<CICQCommand*>(&command);
    return withReply != nullptr ? withReply->reply.get() : nullptr;
}

void Answer(ZENTO_CIMMessage& command, int result) {
    if (CICQCommand* reply = ReplyOf(command)) {
        reply->result = result;
    }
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

// The icon as the program keeps it beside the server's copy: all bytes, or
// the file counts as not written.
bool WriteIconFile(const ZENTO_CString& path, const OscarBytes& icon) {
    return platform::WriteFileBytes(path.ToStdString(), icon.data(), icon.size(),
                                    platform::WriteMode::CreateAlways);
}

}  // namespace

void CICQConnectionThread::RunCommand(ZENTO_CIMMessage& command) {
    switch (command.kind) {
        case kCommandAddContact:
            return HandleAddContact(command);
        case kCommandRemoveContact:
            return HandleRemoveContact(command);
        case kCommandRenameContact:
            return HandleRenameContact(command);
        case kCommandAddGroup:
            return HandleAddGroup(command);
        case kCommandNoOperation:
        case kCommandNoOperationToo:
            return Answer(command, 0);
        case kCommandRenameGroup:
            return HandleRenameGroup(command);
        case kCommandRequestAuthorization:
            return HandleRequestAuthorization(command);
        case kCommandAnswerAuthorization:
            return HandleAnswerAuthorization(command);
        case kCommandSendMessage:
            return HandleSendMessage(command);
        case kCommandInvisibleList:
        case kCommandIgnoreList:
        case kCommandVisibleList:
            return HandlePrivacyList(command);
        case kCommandStatusMessage:
            return HandleStatusMessage(command);
        case kCommandFetchDetails:
            return HandleFetchDetails(command);
        case kCommandTyping:
            return HandleTyping(command);
        case kCommandStorePhones:
            return HandleStorePhones(command);
        case kCommandSaveOwnDetails:
            return HandleSaveOwnDetails(command);
        case kCommandFetchOwnDetails:
            return HandleFetchOwnDetails(command);
        case kCommandMoveContact:
            return HandleMoveContact(command);
        case kCommandSearch:
            if (auto* search = dynamic_cast<CICQCommand*>(&command)) {
                HandleSearch(*search);
            }
            return;
        case kCommandDeleteOfflineMessages:
            return HandleDeleteOfflineMessages(command);
        default:
            return;
    }
}

void CICQConnectionThread::HandleDeleteOfflineMessages(ZENTO_CIMMessage& command) {
    auto* stored = dynamic_cast<CICQCommand*>(&command);
    // The deletion takes whatever the server stores: only the batch this
    // connection fetched, and the screens have stored, may go. An earlier
    // connection's batch is in this one's again, not yet stored.
    if (stored == nullptr || m_fetchedBatch == 0 || stored->m_offlineBatch != m_fetchedBatch) {
        return;
    }
    // A deletion the stop cut in its pace is still owed: the stop writes it.
    if (DeleteOfflineMessages() != 0) {
        m_fetchedBatch = 0;
        m_releasableBatch = 0;
    }
}

void CICQConnectionThread::WriteDeletionOwedAtStop() {
    m_releasableBatch = 0;
    if (m_fetchedBatch == 0) {
        return;
    }
    // The screens may have been let go of the keys just before the stop
    // came, and hear from the store that they went a step later.
    if (m_releasePromised == m_fetchedBatch) {
        const platform::DWORD start = platform::GetTickCount();
        while (m_storedBatch != m_fetchedBatch &&
               platform::GetTickCount() - start < CImProtocol::kStopReadMs) {
            platform::Sleep(kWordPollMs);
        }
    }
    if (m_storedBatch != m_fetchedBatch) {
        return;
    }
    // The screens let go of the batch's keys: unless the server deletes it,
    // it hands the batch over again and nothing knows it any more.
    if (DeleteOfflineMessagesAtStop() != 0) {
        m_fetchedBatch = 0;
    }
}

void CICQConnectionThread::AfterListEdit(int result) {
    if (result != 0) {
        MergeRoster();
    }
}

void CICQConnectionThread::HandleAddContact(ZENTO_CIMMessage& command) {
    CICQCommand* reply = ReplyOf(command);
    std::string contactUin = Ansi(command.user.string1);
    std::string nickname = Utf8(command.user.string2);
    if (command.user.integer11 != 0) {
        int ignored = AddToIgnoreList(contactUin, nickname);
        if (reply != nullptr) {
            reply->result = ignored;
            reply->user.integer6 |= 0x30;
        }
        return;
    }
    // Numbers kept with a stranger's contact go along into the list, where
    // the server keeps them from then on; read before the list changes.
    const std::u16string keptPhones = TemporaryPhones(command.user.string1.ToStdString());
    // Asking a listed contact for authorisation again is an add too; a list
    // shows that contact whatever becomes of it.
    if (auto* made = dynamic_cast<CICQCommand*>(&command)) {
        made->m_addsListedContact = FindContactIndexByUIN(contactUin) >= 0;
    }
    // A new account's list has no group: its first contact gets one made.
    // Without it the add is answered as the group's failure was.
    if (groups.empty()) {
        std::uint16_t made = 0;
        std::uint16_t code = 0;
        AddSSIGroup(Utf8(ZENTO_CString(kFirstGroupName)), &made, &code);
    }
    // The group the user picked when the list has it, else the first one.
    int index = -1;
    if (command.user.integer5 >= 0 && command.user.integer5 <= 0xFFFF) {
        index = FindGroupIndexById(static_cast<std::uint16_t>(command.user.integer5));
    }
    if (index < 0 && !groups.empty()) {
        index = 0;
    }
    int outcome = 0;
    if (index >= 0) {
        std::uint16_t code = 0;
        outcome = AddSSIContact(contactUin, nickname, groups[static_cast<std::size_t>(index)].name,
                                &code);
    }
    int found = outcome != 0 ? FindContactIndexByUIN(contactUin) : -1;
    if (found >= 0) {
        const std::int32_t awaiting = roster[static_cast<std::size_t>(found)].awaitingAuthorization;
        if (awaiting == 1) {
            HandleRequestAuthorization(command);
            outcome = reply != nullptr ? reply->result.load() : outcome;
        }
        if (reply != nullptr) {
            reply->user.integer10 = awaiting;
        }
        if (!keptPhones.empty()) {
            StorePhonesOnServer(contactUin, ZENTO_CString(keptPhones));
        }
        MergeRoster();
    }
    Answer(command, outcome);
}

void CICQConnectionThread::HandleRemoveContact(ZENTO_CIMMessage& command) {
    std::string contactUin = Ansi(command.user.string1);
    // A stranger is on no server list: only the IM core's list holds it.
    if (FindContactIndexByUIN(contactUin) < 0 &&
        RemoveTemporaryContact(command.user.string1.ToStdString())) {
        Answer(command, 1);
        return;
    }
    std::uint16_t code = 0;
    int result = RemoveSSIContact(contactUin, &code);
    Answer(command, result);
    AfterListEdit(result);
}

void CICQConnectionThread::HandleRenameContact(ZENTO_CIMMessage& command) {
    std::uint16_t code = 0;
    int result = RenameSSIContact(Ansi(command.user.string1), Utf8(command.user.string3), &code);
    Answer(command, result);
    AfterListEdit(result);
}

void CICQConnectionThread::HandleMoveContact(ZENTO_CIMMessage& command) {
    int index = -1;
    if (command.user.integer7 >= 0 && command.user.integer7 <= 0xFFFF) {
        index = FindGroupIndexById(static_cast<std::uint16_t>(command.user.integer7));
    }
    const std::string contactUin = Ansi(command.user.string1);
    auto groupOf = [&] {
        const int found = FindContactIndexByUIN(contactUin);
        return found < 0 ? -1 : static_cast<int>(roster[static_cast<std::size_t>(found)].groupId);
    };
    const int before = groupOf();
    int result = 0;
    if (index >= 0) {
        std::uint16_t code = 0;
        result =
            MoveSSIContactToGroup(contactUin, groups[static_cast<std::size_t>(index)].name, &code);
    }
    Answer(command, result);
    // A move refused after its deletion puts the contact back where the
    // server holds it, or takes it off the list when it holds it nowhere.
    AfterListEdit(result != 0 || groupOf() != before ? 1 : 0);
}

void CICQConnectionThread::HandleAddGroup(ZENTO_CIMMessage& command) {
    std::uint16_t newGroupId = 0;
    std::uint16_t code = 0;
    int result = AddSSIGroup(Utf8(command.user.string2), &newGroupId, &code);
    CICQCommand* reply = ReplyOf(command);
    if (reply != nullptr) {
        reply->result = result;
        if (result != 0) {
            reply->user.integer7 = newGroupId;
        }
    }
}

void CICQConnectionThread::HandleRenameGroup(ZENTO_CIMMessage& command) {
    int index = FindGroupIndexById(static_cast<std::uint16_t>(command.user.integer7 & 0xFFFF));
    if (index < 0) {
        Answer(command, 0);
        return;
    }
    std::uint16_t code = 0;
    int result = RenameSSIGroup(groups[static_cast<std::size_t>(index)].name,
                                Utf8(command.user.string3), &code);
    Answer(command, result);
    AfterListEdit(result);
}

void CICQConnectionThread::HandleRequestAuthorization(ZENTO_CIMMessage& command) {
    std::string contactUin = Ansi(command.user.string1);
    std::string reason = Utf8(command.user.string5);
    int granted = GrantFutureAuthorization(contactUin, reason);
    if (granted != 0) {
        RequestAuthorization(contactUin, reason);
    }
    Answer(command, granted);
}

void CICQConnectionThread::HandleAnswerAuthorization(ZENTO_CIMMessage& command) {
    const bool grant = command.user.integer9 != 0;
    const int sent =
        ReplyAuthorization(Ansi(command.user.string1), Utf8(command.user.string5), grant ? 1 : 0);
    Answer(command, sent);
    const auto* made = dynamic_cast<const CICQCommand*>(&command);
    const std::int64_t waitingId = made != nullptr ? made->m_waitingId : 0;
    // A "Да" the stop or a lost link cut in its pace never left: as one
    // still queued, it is asked again on the next connection.
    if (sent == 0 && made != nullptr && (m_linkLost || ICQLib::StopRequested()) &&
        KeepGrantForNextConnection(*made)) {
        return;
    }
    if (sent == 0 || !grant) {
        ForgetWaiting(waitingId);
        return;
    }
    // The answer has no acknowledgement; the server's answer to a request
    // sent behind it shows that it read it.
    SentGrant sentGrant{command.user.string1.ToStdString(),
                        made != nullptr ? made->m_requestReason : std::u16string(),
                        waitingId,
                        0,
                        ReadingClock(),
                        made != nullptr && made->m_grantAdds};
    std::uint32_t checkId = 0;
    if (SendSnac(kServiceFamily, kOwnInfoRequest, &checkId) == OscarResult::Ok) {
        sentGrant.checkWritten = m_requestOrder.LatestOf(checkId);
        m_awaitedChecks[sentGrant.checkWritten] = sentGrant.sentTick;
    }
    m_unconfirmedGrants.push_back(std::move(sentGrant));
}

void CICQConnectionThread::HandleSendMessage(ZENTO_CIMMessage& command) {
    if (command.message.text.GetLength() == 0) {
        return;
    }
    WaitingMessage waiting = FromCommand(command);
    ICQLibMsg message;
    message.uin = Ansi(command.message.recipient);
    message.foregroundColour = static_cast<std::uint32_t>(command.message.integer2);
    message.backgroundColour = static_cast<std::uint32_t>(command.message.integer3);
    message.subset = 0;
    message.offline = 0;
    if (command.message.flags & ZENTO_CIMMessage::MessageBlock::kSendUtf8) {
        message.kind = 3;
        message.text = Utf8(command.message.utf8Text);
    } else {
        message.kind = 2;
        message.text = Utf16BigEndian(command.message.text.ToStdString());
    }
    waiting.storedWhileOffline = GoesOnChannelOne(message);
    const int sent = SendChatMessage(std::move(message), &waiting.requestId);
    Answer(command, sent);
    if (sent != 0) {
        waiting.written = m_requestOrder.LatestOf(waiting.requestId);
        waiting.sentTick = ReadingClock();
        std::lock_guard<std::mutex> guard(m_carryLock);
        m_unacknowledged.push_back(std::move(waiting));
        return;
    }
    // A write that failed takes the message back: it goes on the next link.
    if (m_linkLost || ICQLib::StopRequested()) {
        ZENTO_CIMMessage* again = MessageCommand(waiting).release();
        again->queued = 1;
        ZENTO_CAutoCriticalSection guard(&sendQueue.lock);
        sendQueue.items.push_front(again);
        m_commandsQueued.store(true, std::memory_order_release);
        return;
    }
    // Refused before anything left (no such UIN): no server will have it.
    SettleMessage(waiting, ChatMessage::Delivery::Refused);
}

void CICQConnectionThread::HandlePrivacyList(ZENTO_CIMMessage& command) {
    std::string contactUin = Ansi(command.user.string1);
    const std::string none;
    using Operation = int (ICQLib::*)(std::string, std::string);
    // Each list keeps the uin alone: switched on, it leaves the other two first.
    struct Lists {
        Operation removeFirst, removeSecond, add, removeOwn;
    };
    Lists lists{};
    switch (command.kind) {
        case kCommandInvisibleList:
            lists = {&ICQLib::RemoveFromVisibleList, &ICQLib::RemoveFromIgnoreList,
                     &ICQLib::AddToInvisibleList, &ICQLib::RemoveFromInvisibleList};
            break;
        case kCommandIgnoreList:
            lists = {&ICQLib::RemoveFromVisibleList, &ICQLib::RemoveFromInvisibleList,
                     &ICQLib::AddToIgnoreList, &ICQLib::RemoveFromIgnoreList};
            break;
        default:
            lists = {&ICQLib::RemoveFromInvisibleList, &ICQLib::RemoveFromIgnoreList,
                     &ICQLib::AddToVisibleList, &ICQLib::RemoveFromVisibleList};
            break;
    }
    if (command.user.integer9 == 0) {
        Answer(command, (this->*lists.removeOwn)(contactUin, none));
        return;
    }
    (this->*lists.removeFirst)(contactUin, none);
    (this->*lists.removeSecond)(contactUin, none);
    Answer(command, (this->*lists.add)(contactUin, none));
}

void CICQConnectionThread::HandleStatusMessage(ZENTO_CIMMessage& command) {
    if (!ChangeStatus(static_cast<std::uint32_t>(command.sixStrings.integer1))) {
        return;
    }
    if (Clock().WaitForStop(GetStopEvent(), kStatusTextPauseMs)) {
        return;
    }
    SendStatusMessage(Ansi(command.sixStrings.string6), Utf8(command.sixStrings.string3),
                      Utf8(command.sixStrings.string4));
}

void CICQConnectionThread::HandleFetchDetails(ZENTO_CIMMessage& command) {
    auto details = std::make_unique<ICQUserDetails>();
    int result = 0;
    if (signOnTick != 0 && Clock().Now() - signOnTick > kDetailsQuietMs) {
        result = GetUserDetails(Ansi(command.user.string1), details.get(), 1);
    }
    if (CICQCommand* reply = ReplyOf(command)) {
        reply->HandOverFetchedDetails(std::move(details));
        reply->result = result;
    }
}

void CICQConnectionThread::HandleTyping(ZENTO_CIMMessage& command) {
    // A courtesy, never worth the room that the message or the status
    // change queued next needs in the rate class.
    if (!LeavesRateReserve(0x0004, 0x0014, kUserSendReserve)) {
        return;
    }
    SendTypingNotification(Ansi(command.sixStrings.string1),
                           command.sixStrings.integer3 != 0 ? kTypingBegun : kTypingStopped);
}

void CICQConnectionThread::HandleStorePhones(ZENTO_CIMMessage& command) {
    const std::string contactUin = Ansi(command.user.string1);
    // A stranger is on no server list: its numbers stay with its contact here.
    if (FindContactIndexByUIN(contactUin) < 0 &&
        KeepTemporaryPhones(command.user.string1.ToStdString(),
                            command.user.string4.ToStdString())) {
        Answer(command, 1);
        return;
    }
    int result = StorePhonesOnServer(contactUin, command.user.string4);
    Answer(command, result);
    AfterListEdit(result);
}

int CICQConnectionThread::StorePhonesOnServer(const std::string& contactUin,
                                              const ZENTO_CString& phones) {
    std::vector<ZENTO_CString> numbers = MakeSmsPhoneList(phones);
    auto item = [&](std::size_t i) {
        return i < numbers.size() ? Ansi(numbers[i]) : std::string();
    };
    return UpdateContactPhones(contactUin, item(0), item(2), item(1), std::string());
}

void CICQConnectionThread::HandleSaveOwnDetails(ZENTO_CIMMessage& command) {
    auto* details = reinterpret_cast<ICQUserDetails*>(command.secondValue);
    if (details == nullptr) {
        Answer(command, 0);
        return;
    }
    int saved = SaveOwnDetails(details);
    if (saved == 0 || details->ownIconChanged == 0) {
        Answer(command, saved);
        return;
    }
    if (ConnectIconService() == 0 || SetOwnIcon(&details->ownIcon) == 0) {
        Answer(command, 0);
        return;
    }
    // Only an icon the server took is kept beside it.
    const ZENTO_CString& first = command.byteBuffers.string2;
    const ZENTO_CString& second = command.byteBuffers.string3;
    if (details->ownIcon.empty()) {
        platform::DeleteFilePath(first.ToStdString());
        platform::DeleteFilePath(second.ToStdString());
    } else if (!WriteIconFile(first, details->ownIcon) ||
               !WriteIconFile(second, details->ownIcon)) {
        Answer(command, 0);
        return;
    }
    Answer(command, 1);
}

void CICQConnectionThread::HandleFetchOwnDetails(ZENTO_CIMMessage& command) {
    ICQUserDetails details;
    int result = GetUserDetails(ZENTO_CIMConnectionThread::GetLogin().ToMultiByte(0), &details, 1);
    CICQCommand* reply = ReplyOf(command);
    if (reply == nullptr) {
        return;
    }
    reply->result = result;
    if (result != 0) {
        reply->user.string2 = ZENTO_CString(FromUtf8(details.nickname));
    }
}

void CICQConnectionThread::HandleSearch(CICQCommand& command) {
    std::string contactUin = Ansi(command.user.string1);
    ZENTO_CVector<ICQShortUserInfo> found;
    std::unique_ptr<std::vector<ContactInfoRecord>> records;
    const int searched = IsValidUIN(contactUin) ? SearchByUIN(contactUin, &found) : 0;
    if (searched == 1 && !found.empty()) {
        records = std::make_unique<std::vector<ContactInfoRecord>>();
        for (const ICQShortUserInfo& info : found) {
            records->push_back(ContactInfoFromShortInfo(info, GetAccountId()));
        }
    }
    // Told by its own request: one that never left, or that the directory
    // never answered, found nobody only as far as we know, and the screens
    // tell that apart from an answer without a match.
    if (searched != 1 && m_outcome.Unsettled()) {
        CompleteAnswer(command.answerSequence, 0, {}, m_outcome.UnsettledSource());
        return;
    }
    // The screens own what they are given; what never reaches them is freed here.
    CompleteAnswer(command.answerSequence, reinterpret_cast<std::uintptr_t>(records.release()),
                   [](std::uintptr_t parameter) {
                       delete reinterpret_cast<std::vector<ContactInfoRecord>*>(parameter);
                   });
}

int CICQConnectionThread::SendChatMessage(ICQLibMsg message, std::uint32_t* requestId) {
    return SendAcknowledgedMessage(std::move(message), requestId);
}
