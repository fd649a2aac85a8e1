#pragma once
// The store of accounts, message history, contact details and quick-reply
// templates. The IM core reaches it only through this interface; the store
// itself lives above the core (imcore/storage) and installs a provider, so
// that the core can create it on first use without depending on it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imcore/ImRecords.h"

class IHistoryStorage {
public:
    virtual ~IHistoryStorage() = default;

    // Every account row, in the order read.
    virtual std::vector<LoginRecord> GetLogins() = 0;
    // Inserts the account under a new id, writes the id into the record and returns it.
    virtual int AddLogin(LoginRecord& record) = 0;
    // Rewrites the row of the record's id; the stored protocol is kept and
    // copied back into the record.
    virtual void UpdateLogin(LoginRecord& record) = 0;
    // Messages of the account whose sender or recipient is uid.
    virtual std::unique_ptr<std::vector<HistoryMsgRecord>> GetMessages(int account,
                                                                       std::u16string uid) = 0;
    // The keys of the same messages, in the same order, and those of them
    // whose keys lie from first to last: a long conversation is read a
    // stretch at a time. Every store reads only what is asked for, so that
    // a stretch costs the same however long the conversation.
    virtual std::vector<int64_t> GetMessageKeys(int account, std::u16string uid) = 0;
    virtual std::vector<HistoryMsgRecord> GetMessagesBetween(int account, std::u16string uid,
                                                             int64_t first, int64_t last) = 0;
    // The newest of the same messages, oldest first: at most count of them,
    // read from the newest back and no further once their texts together
    // pass characters (0: no such limit). What a chat shows as it opens
    // then costs the same however long the conversation.
    virtual std::vector<HistoryMsgRecord> GetNewestMessages(int account, std::u16string uid,
                                                            size_t count, size_t characters) = 0;
    virtual void AddMessage(HistoryMsgRecord record) = 0;
    // Several rows in one durable step. A record with a key ordinal
    // (HistoryMsgRecord::m_keyOrdinal) is a message its server keeps until
    // told that it is stored, and may hand over again: it is written only
    // while the store, counted within the same step, keeps fewer keys of it
    // than its ordinal, and its key is kept with its row until released
    // (ReleaseKeys). Only those keys count, never the rows themselves: a new
    // message alike to one stored and released is a new message.
    virtual void AddMessages(std::vector<HistoryMsgRecord> records) = 0;
    // For each record, in order, whether AddMessages would pass it over as
    // held already (only records with a key ordinal can be).
    virtual std::vector<bool> HeldAlready(const std::vector<HistoryMsgRecord>& records) = 0;
    // Before the server is told to release the messages of these records:
    // forgets one kept key of each that has only its text to be known by (a
    // letter's key, known by the server's own id, stays, marked released: it
    // can hide only that letter; an account keeps its newest 1,000 released
    // ones). Durably, in one step with every change left pending. A
    // kill after it and before the server reads the release has the server
    // hand the messages over again, and they are stored a second time; a
    // kill before it finds their keys. False when it could not be written:
    // nothing may be released then.
    virtual bool ReleaseKeys(const std::vector<HistoryMsgRecord>& records) = 0;
    // False while the store keeps nothing beyond this run: the file was
    // read into memory (read-only, or the disk full at the start) or could
    // not be used. What a server keeps for us must not be released then.
    virtual bool KeepsAcrossRuns() = 0;
    // Removes the account's messages sent to uid.
    virtual void DeleteMessages(int account, std::u16string uid) = 0;
    virtual void DeleteLogin(int id) = 0;
    // The stored details of that account and uid; null when none.
    virtual std::unique_ptr<ContactInfoRecord> GetContactInfo(int account_id,
                                                              std::u16string uid) = 0;
    // Updates or inserts the details; commitNow 0 leaves the change to the next Commit.
    virtual void SaveContactInfo(ContactInfoRecord& record, int commitNow) = 0;
    virtual void DeleteContactInfo(int account_id, std::u16string uid) = 0;
    virtual std::vector<std::u16string> GetTemplates() = 0;
    virtual void AddTemplate(std::u16string text) = 0;
    virtual void DeleteTemplate(std::u16string text) = 0;
    virtual std::vector<ContactInfoRecord> GetAllContactInfo() = 0;
    virtual void Commit() = 0;
    // What waits for the server (WaitingRecord), on the GUI thread only.
    // AddWaiting stores the record durably, writes its new id into it and
    // returns the id; 0 when it could not be stored.
    virtual int64_t AddWaiting(WaitingRecord& record) = 0;
    // The history row and the waiting record in one durable step: neither
    // is kept without the other. The record's id, 0 when nothing was stored.
    virtual int64_t AddMessageWaiting(HistoryMsgRecord message, WaitingRecord& record) = 0;
    // The account's waiting records, oldest first.
    virtual std::vector<WaitingRecord> GetWaiting(int account) = 0;
    // Durably; an id that is not stored changes nothing. False when the
    // row could not be deleted (the disk full): it is still stored.
    virtual bool DeleteWaiting(int64_t id) = 0;
    // Durably adds the bits to the row's flags: part of what it waits for
    // has been done. An id that is not stored changes nothing. False when
    // it could not be written (the disk full): the row is as it was.
    virtual bool MarkWaiting(int64_t id, int32_t flags) = 0;
    // Durably and in one step: marks the account's stored message to uid of
    // that time as refused by the server (kHistoryRefused) and deletes its
    // waiting row (0: none). A message or row not stored changes nothing.
    // False when it could not be written (the disk full): nothing changed.
    virtual bool SettleRefusal(int64_t waitingId, int account, std::u16string uid,
                               uint64_t time) = 0;
    // Authorisation requests that wait for the user's answer, on the GUI
    // thread only. A change is left for the next commit (within a second,
    // and at the close). AddAuthRequest gives the new row's id, 0 when it
    // could not be stored.
    virtual int64_t AddAuthRequest(const AuthRequestRecord& record) = 0;
    // At most limit rows whose ids lie above after, oldest first.
    virtual std::vector<AuthRequestRecord> GetAuthRequests(int64_t after, size_t limit) = 0;
    // How many rows have ids above after.
    virtual size_t CountAuthRequests(int64_t after) = 0;
    virtual bool HasAuthRequest(int account, std::u16string uid) = 0;
    // An id that is not stored changes nothing.
    virtual void DeleteAuthRequest(int64_t id) = 0;
    // False after a change failed to reach the file (the disk full, the file
    // no longer writable), true again once a later change did.
    virtual bool LastChangeStored() = 0;

    // Changes the screens hand over and go on: a store with a writer of its
    // own makes them durable on its thread, in the order handed, those that
    // wait together in one step, and told comes on the GUI thread once the
    // step is done (stored: durable; else nothing of the change is kept).
    // Until then what the store reads shows them as made. A store without a
    // writer makes each at once, as the operation of the same name does, and
    // tells before the call returns.
    using StoredWord = std::function<void(bool stored)>;
    virtual void AddMessagesThen(std::vector<HistoryMsgRecord> records, StoredWord told);
    virtual void ReleaseKeysThen(std::vector<HistoryMsgRecord> records, StoredWord told);
    // The waiting record, and the message's history row in the same step
    // when there is one; told its id, 0 when it was not stored.
    virtual void AddWaitingThen(std::optional<HistoryMsgRecord> message, WaitingRecord record,
                                std::function<void(int64_t id)> told);
    virtual void DeleteWaitingThen(int64_t id, StoredWord told);
    virtual void SettleRefusalThen(int64_t waitingId, int account, std::u16string uid,
                                   uint64_t time, StoredWord told);
    // What the messages handed over and not yet told hold: the characters
    // of their texts, and some for each message besides.
    virtual size_t HandedBehind() { return 0; }
    // GUI thread: returns once every change handed over is made and told.
    virtual void FinishHanded() {}
};

// Returns the history store, creating it on first use; null when none can be made.
using HistoryStorageProvider = std::function<IHistoryStorage*()>;

// The store's own library installs its provider at start-up; tests install a fake.
// An empty provider uninstalls it.
void SetHistoryStorageProvider(HistoryStorageProvider provider);

// The store through the installed provider; null when no provider is installed.
IHistoryStorage* GetHistoryStorage();
