/*
 * Asks the server about users, turns its answers into records for the screens, and applies
 * presence updates to contacts. A search registers the caller's target under a sequence number and
 * remembers the address it asks about before the request is queued. The answer is matched by its
 * sequence: the table becomes one record per row, and the records go to the registered target or,
 * cut down to the remembered addresses, to the queue for the screens. Presence updates take
 * another path, straight into the contact under the list's and the contact's locks.
 */
#include "ovtp/CVelotakUserInfo.h"

#include "imcore/CCntList.h"
#include "ovtp/CVelotakContact.h"
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/OvtpBodyRecords.h"
#include "ovtp/OvtpPacketHeader.h"
#include "platform/CaseFold.h"
#include "platform/Time.h"

namespace {

// Takes its text by value because the buffer is lowered in place. NoteAsked and WasAsked both go
// through here, so an address matches whatever its letter case.
std::u16string Folded(std::u16string text) {
    platform::ToLowerBuffer(text.data(), static_cast<int>(text.size()));
    return text;
}

std::u16string Std(const ZENTO_CString& text) {
    return text.ToStdString();
}

// The parameter must be the vector pointer that DeliverOrQueue released, since nothing checks the
// cast back to that type.
void DeleteRecords(std::uintptr_t parameter) {
    delete reinterpret_cast<std::vector<ContactInfoRecord>*>(parameter);
}

}  // namespace

int32_t PresenceFromUserStatus(uint32_t status, const ZENTO_CString& statusUri) {
    // Only the low four bits choose the state: 0x14 gives 4, and the higher bits change nothing.
    switch (status & 0xF) {
        case 0:
            return ImStatusOffline;
        case 1:
            return ImStatusOnline;
        case 2:
            return ImStatusAway;
        case 3:
            return ImStatusNotAuthorized;
        case 4:
            // State 4 alone depends on the uri; an empty or unknown uri falls back to online.
            if (statusUri == u"status_dnd") {
                return ImStatusDoNotDisturb;
            }
            return statusUri == u"status_chat" ? ImStatusFreeForChat : ImStatusOnline;
        default:
            return ImStatusOnline;
    }
}

ContactInfoRecord ContactInfoFromProfile(const ZENTO_CContactInfo& info, int32_t accountId,
                                         int32_t groupId, uint64_t now) {
    // city, street, birth_month, phoneE, online and email have no column.
    ContactInfoRecord record;
    record.account_id = accountId;
    // ReadRecords looks up the contact by this uid and DeliverOrQueue compares it with the asked
    // addresses, so its name@domain form matters to both.
    record.uid = Std(info.username) + u"@" + Std(info.domain);
    record.group_id = groupId;
    // The cityId field fills country and location fills region, so the two sides cannot be paired
    // by name.
    record.country = Std(info.cityId);
    record.region = Std(info.location);
    record.birth_day = Std(info.birthday);
    record.zodiac = Std(info.zodiac);
    record.nickname = Std(info.nickname);
    record.firstname = Std(info.firstName);
    record.lastname = Std(info.lastName);
    record.gender = Std(info.sex);
    record.phone = Std(info.phone);
    record.status_uri = Std(info.statusUri);
    record.status_title = Std(info.statusTitle);
    record.status_desc = Std(info.statusDesc);
    record.dwInfoStatus = now;
    return record;
}

// Keeps a reference to im, which must therefore outlive this object. Each of the three functions
// may be empty, as it is tested before its call.
CVelotakUserInfo::CVelotakUserInfo(CImProtocol& im, SequenceFunction takeSequence,
                                   QueueFunction queue, CreateContactFunction createTemporary)
    : im_(im),
      takeSequence_(std::move(takeSequence)),
      queue_(std::move(queue)),
      createTemporary_(std::move(createTemporary)) {}

void CVelotakUserInfo::NoteAsked(const std::u16string& uid) {
    if (uid.empty()) {
        return;
    }
    ZENTO_CAutoCriticalSection guard(&askedLock_);
    asked_.insert(Folded(uid));
}

bool CVelotakUserInfo::WasAsked(const std::u16string& uid) {
    ZENTO_CAutoCriticalSection guard(&askedLock_);
    return asked_.count(Folded(uid)) != 0;
}

void CVelotakUserInfo::ForgetAskedAddresses() {
    ZENTO_CAutoCriticalSection guard(&askedLock_);
    asked_.clear();
}

void CVelotakUserInfo::SearchContacts(const SearchQuery& query, const AnswerTarget* target) {
    CCntList* list = im_.contactList;
    if (list == nullptr) {
        return;
    }
    {
        // The session thread changes the list while we look.
        ZENTO_CAutoCriticalSection guard(&list->lock);
        // The contact is used only inside this block; the list's lock is free again before the
        // target is registered and the request queued.
        CContact* contact = list->FindContact(query.fields[0]);
        if (contact != nullptr && contact->IsPhoneContact()) {
            return;
        }
    }
    const uint32_t sequence = takeSequence_ ? takeSequence_() : 0;
    if (target != nullptr && target->callback != nullptr) {
        // Registering the target and noting the address both come before queueing, because the
        // session thread could otherwise handle the answer before either is in place.
        im_.RegisterAnswer(std::make_unique<CVelotakAwaitingResult>(sequence, *target));
    }
    NoteAsked(query.fields[0]);
    auto request = std::make_unique<COvtpMessage>(static_cast<int32_t>(im_.GetAccountId()));
    request->messageCode = OvtpCode::Search;
    // The number the target was registered under, by which OnUserInfo's answer finds it again.
    request->presetSequence = sequence;
    WriteSearchBody(request->body, query);
    if (queue_) {
        queue_(std::move(request));
    }
}

std::unique_ptr<std::vector<ContactInfoRecord>> CVelotakUserInfo::ReadRecords(
    LpsRecordTable& table) {
    auto records = std::make_unique<std::vector<ContactInfoRecord>>();
    const int32_t accountId = im_.GetAccountId();
    // Read once, so that all records of one answer carry the same time.
    const uint64_t now = platform::GetCurrentFileTime();
    CCntList* list = im_.contactList;
    const int32_t rows = table.GetRowCount();
    for (int row = 0; row < rows; ++row) {
        ZENTO_CContactInfo info;
        ReadContactInfoRow(table, row, info);
        // Group 0 stands unless the list has a contact of this uid that is in a group.
        ContactInfoRecord record = ContactInfoFromProfile(info, accountId, 0, now);
        {
            // Taken anew for each row, so that other threads can reach the list between rows.
            ZENTO_CAutoCriticalSection listGuard(&list->lock);
            CContact* contact = list->FindContact(record.uid);
            if (contact != nullptr) {
                ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
                record.group_id = contact->group != nullptr ? contact->group->id : 0;
            }
        }
        records->push_back(std::move(record));
    }
    return records;
}

void CVelotakUserInfo::DeliverOrQueue(uint32_t sequence,
                                      std::unique_ptr<std::vector<ContactInfoRecord>> records) {
    ZENTO_CAutoCriticalSection guard(&im_.answerLock);
    if (auto entry = im_.TakeAnswer(sequence)) {
        // The waiting caller gets every record, unfiltered. Ownership leaves the unique_ptr here,
        // and DeleteRecords goes along to free the vector as its own type. A vector without
        // records is still a non-null pointer, unlike the 0 of a failed answer.
        im_.DeliverAnswer(entry->target, reinterpret_cast<std::uintptr_t>(records.release()),
                          DeleteRecords);
        return;
    }
    std::vector<ContactInfoRecord> asked;
    for (ContactInfoRecord& record : *records) {
        // With three records of which one address was asked about, only that one is queued; the
        // other two are dropped with the vector.
        if (WasAsked(record.uid)) {
            asked.push_back(std::move(record));
        }
    }
    if (asked.empty()) {
        // Nothing is left to queue, but the event still tells that an answer came.
        im_.SignalEvent(ImEventContactInfoReceived);
        return;
    }
    im_.QueueContactInfo(std::move(asked));
}

void CVelotakUserInfo::CompleteFailed(uint32_t sequence) {
    ZENTO_CAutoCriticalSection guard(&im_.answerLock);
    if (auto entry = im_.TakeAnswer(sequence)) {
        im_.DeliverAnswer(entry->target, 0);
        return;
    }
    im_.SignalEvent(ImEventContactInfoReceived);
}

void CVelotakUserInfo::OnUserInfo(COvtpMessage& packet) {
    const uint32_t sequence = OvtpPacketHeader::Parse(packet.header).sequence;
    LpsRecordTable table;
    uint32_t extra = 0;
    const uint32_t status = table.Parse(packet.body, extra);
    // Parse returns 1 even when it set up no table, so the status alone does not show that there
    // are rows.
    const bool hasCells = table.firstRow != nullptr && table.rowsSize > 0;
    // ReadRecords uses the contact list without a null test and relies on this check.
    if (status != 1 || !hasCells || im_.contactList == nullptr) {
        CompleteFailed(sequence);
        return;
    }
    DeliverOrQueue(sequence, ReadRecords(table));
}

int CVelotakUserInfo::OnUserStatus(ZENTO_CBufferInputStream& body) {
    const OvtpUserStatus update = ReadUserStatusBody(body);
    CCntList* list = im_.contactList;
    if (list == nullptr) {
        return 0;
    }
    const std::u16string address = Std(update.address);
    // No address names no one: a blank contact would only be a blank row.
    if (address.empty()) {
        return 0;
    }
    ZENTO_CAutoCriticalSection listGuard(&list->lock);
    // Looked at under the list's lock, which the contacts' going offline takes.
    if (im_.m_offlineChosen) {
        return 0;
    }
    CContact* contact = list->FindContact(address);
    // Called with the list's lock still held, as createTemporary_ requires.
    if (contact == nullptr && createTemporary_) {
        contact = createTemporary_(address);
    }
    if (contact == nullptr) {
        return 0;
    }
    ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
    // Entry 0 keeps the microblog text the list gave it; the presence change
    // adds its own empty entry after it, once, so that a contact who changes
    // presence all day does not grow its list without end.
    const StatusEntry presence(0, std::u16string());
    StatusList& entries = contact->statusList;
    // A list holding only its text grows to two entries at the first change; at the next one its
    // last entry already equals presence and nothing is added.
    if (entries.size() < 2 || entries.back() != presence) {
        entries.push_back(presence);
    }
    contact->statusText = Std(update.statusDescription);
    contact->statusId = PresenceFromUserStatus(update.status, update.statusUri);
    // Signalled after both text and state are set, with the contact still locked.
    contact->Signal();
    return 0;
}
