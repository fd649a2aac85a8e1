#pragma once
// What the OVTP server says about other users: directory searches and their
// answers (which also carry the details of one contact), and the status of
// one user. Searches run on the GUI thread, the two handlers on the session
// thread.
//
// An answer that no caller waits for is queued for the screens (event 4),
// but only its records about addresses that this session has asked about
// since it connected: a server must not be able to overwrite the stored
// details of an arbitrary address.
//
// Lock order: contact list, then contact; pending answers, then contact
// details, then the asked addresses.
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/ZENTO_CCriticalSection.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CString.h"
#include "imcore/CImProtocol.h"
#include "ovtp/COvtpMessage.h"
#include "ovtp/LpsRecordTable.h"

// The presence state of a user from the status word of 0x100F and its uri.
int32_t PresenceFromUserStatus(uint32_t status, const ZENTO_CString& statusUri);

// One record of a user-information answer as the screens get it.
ContactInfoRecord ContactInfoFromProfile(const ZENTO_CContactInfo& info, int32_t accountId,
                                         int32_t groupId, uint64_t now);

class CVelotakUserInfo {
public:
    using COvtpMessage = CVelotakConnectionThread::COvtpMessage;
    using QueueFunction = std::function<void(std::unique_ptr<COvtpMessage>)>;
    // The preset sequence of the next counted request.
    using SequenceFunction = std::function<uint32_t()>;
    // Makes a temporary contact of that uid in group 1000001 and returns it;
    // the caller holds the list's lock.
    using CreateContactFunction = std::function<CContact*(const std::u16string& uid)>;

    CVelotakUserInfo(CImProtocol& im, SequenceFunction takeSequence, QueueFunction queue,
                     CreateContactFunction createTemporary);
    CVelotakUserInfo(const CVelotakUserInfo&) = delete;
    CVelotakUserInfo& operator=(const CVelotakUserInfo&) = delete;

    // 0x1029. Dropped before the first contact list and for a phone contact.
    // A target with a callback gets the answer's records (a heap vector that
    // the callback then owns; null for a failed answer).
    void SearchContacts(const SearchQuery& query, const AnswerTarget* target);
    // 0x1028, with the header of the packet it came in.
    void OnUserInfo(COvtpMessage& packet);
    // 0x100F body. Always 0.
    int OnUserStatus(ZENTO_CBufferInputStream& body);

    // A new connection: answers about addresses asked before are not queued.
    void ForgetAskedAddresses();
    bool WasAsked(const std::u16string& uid);

private:
    void NoteAsked(const std::u16string& uid);
    std::unique_ptr<std::vector<ContactInfoRecord>> ReadRecords(LpsRecordTable& table);
    void DeliverOrQueue(uint32_t sequence, std::unique_ptr<std::vector<ContactInfoRecord>> records);
    void CompleteFailed(uint32_t sequence);

    CImProtocol& im_;
    SequenceFunction takeSequence_;
    QueueFunction queue_;
    CreateContactFunction createTemporary_;
    ZENTO_CCriticalSection askedLock_;
    std::set<std::u16string> asked_;  // folded to lower case
};
