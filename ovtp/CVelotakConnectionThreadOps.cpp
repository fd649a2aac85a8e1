// The session's contact-list, incoming-message and request side, handed to
// CVelotakSessionOps with the session's own id, counter and send queue.
#include "imcore/ChatMessage.h"
#include "ovtp/COvtpMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakSessionOps.h"
#include "ovtp/OvtpOfflineLetter.h"
#include "ovtp/OvtpPacketHeader.h"

// The delete sits in this file, where CVelotakSessionOps is a complete type and its destructor is
// known.
void CVelotakConnectionThread::OpsDeleter::operator()(CVelotakSessionOps* ops) const {
    delete ops;
}

// Built on first use, from whichever thread gets here first. call_once holds back a second caller
// until the hooks below are set as well, so nobody receives an object with only half of them.
CVelotakSessionOps& CVelotakConnectionThread::Ops() {
    std::call_once(opsMade_, [this] {
        // The id is read through a function each time a record is made, so a later change of
        // sourceId is seen. release() hands the packet over to QueueMessage as a bare pointer.
        ops_.reset(new CVelotakSessionOps(
            *this, [this] { return static_cast<int32_t>(sourceId); }, requestCounter,
            [this](std::unique_ptr<COvtpMessage> packet) { QueueMessage(packet.release()); }));
        // This must follow the reset, as it reads ops_ directly. Going through Ops() from there
        // would enter call_once again on the same flag and deadlock.
        InstallUserInfo();
        ops_->onChangeDone = [this](const std::u16string& uid, uint64_t edit) {
            m_waitingRows.NoteAcknowledged(uid, edit);
        };
        ops_->takeOutQueued = [this](const std::vector<uint32_t>& sequences) {
            TakeOutQueued(sequences);
        };
        ops_->readOfflineLetter = ReadOfflineMessage;
        ops_->onNewMail = [this](COvtpMessage& packet) { OnNewMail(packet); };
    });
    return *ops_;
}

int CVelotakConnectionThread::SendMessage(ChatMessage* message, const AnswerTarget* target) {
    return Ops().SendMessage(message, target);
}

void CVelotakConnectionThread::MessagesStored(std::vector<uint64_t> releases) {
    Ops().LettersStored(releases);
}

void CVelotakConnectionThread::OpenWaitingChanges() {
    CVelotakSessionOps& ops = Ops();
    m_waitingRows.Open(GetAccountId(), waiter,
                       [&ops](const WaitingRecord& record) { return ops.RestoreChange(record); });
}

// The edit is taken once it is stored: the row is written before the
// screen hears of it.
void CVelotakConnectionThread::KeepWaitingChange(const std::u16string& uid) {
    // With no change waiting for uid there is no value here, and no row is written.
    if (std::optional<CVelotakSessionOps::StoredChange> change = Ops().StoredChangeOf(uid)) {
        m_waitingRows.Keep(std::move(change->record), change->edit);
    }
}

// The order matters: Ops() enters the edit first, KeepWaitingChange then reads that same edit back
// to store it, and the caller is answered last. Storing first would find the previous edit, or
// none.
void CVelotakConnectionThread::AddContact(std::u16string uid, std::u16string nickname, int groupId,
                                          std::u16string authText, const AnswerTarget* target) {
    Ops().AddContact(uid, nickname, groupId, authText);
    KeepWaitingChange(uid);
    AnswerEdit(target, true);
}

void CVelotakConnectionThread::DeleteContact(std::u16string uid, const AnswerTarget* target) {
    Ops().DeleteContact(uid);
    KeepWaitingChange(uid);
    AnswerEdit(target, true);
}

void CVelotakConnectionThread::ModifyContact(std::u16string uid, std::u16string nickname,
                                             int groupId, std::u16string phones,
                                             const AnswerTarget* target) {
    Ops().ModifyContact(uid, nickname, groupId, phones);
    KeepWaitingChange(uid);
    AnswerEdit(target, true);
}

// Unlike the three edits above, this one stores no row before it answers.
void CVelotakConnectionThread::AuthorizeContact(std::u16string uid, const AnswerTarget* target) {
    Ops().AuthorizeContact(uid);
    AnswerEdit(target, true);
}

// Only passes the request on and returns its result: no row is kept and no AnswerEdit follows, as
// they do in AddContact.
int CVelotakConnectionThread::SendAddContact(std::u16string uid, std::u16string nickname,
                                             std::u16string phones, std::u16string authText,
                                             uint32_t contactFlags, uint32_t groupId,
                                             uint32_t trailingValue) {
    return Ops().SendAddContact(uid, nickname, phones, authText, contactFlags, groupId,
                                trailingValue);
}

int CVelotakConnectionThread::SendModifyContact(std::u16string uid, std::u16string nickname,
                                                std::u16string phones, uint32_t contactFlags,
                                                uint32_t groupId) {
    return Ops().SendModifyContact(uid, nickname, phones, contactFlags, groupId);
}

int CVelotakConnectionThread::SendAuthorize(std::u16string uid) {
    return Ops().SendAuthorize(uid);
}

// The caller holds the contact list's lock, and the new contact that Ops() returns is dropped
// here.
void CVelotakConnectionThread::CreateContact(std::u16string uid, int groupId, bool temporary) {
    Ops().CreateContact(uid, groupId, temporary);
}

void CVelotakConnectionThread::AddConferenceContact(std::u16string uid, std::u16string name) {
    Ops().AddConferenceContact(uid, name);
}

// The packet must be in memory whole, header and body together, because the body is found by
// stepping over kOvtpHeaderSize and its length is taken from the header. The result is ignored, so
// a code that is not handled there passes without an error.
void CVelotakConnectionThread::DispatchOtherPacket(uint32_t, const unsigned char* packet) {
    const OvtpPacketHeader header = OvtpPacketHeader::Parse(packet);
    Ops().DispatchPacket(packet, packet + kOvtpHeaderSize, header.bodyLength);
}
