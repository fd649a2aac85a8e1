#pragma once
// The store of accounts, message history, contact details and quick-reply
// templates. The IM core reaches it only through this interface; the store
// itself lives above the core (imcore/storage) and installs a provider, so
// that the core can create it on first use without depending on it.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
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
    // stretch at a time. The keys of a store that has none are the
    // messages' places in GetMessages.
    virtual std::vector<int64_t> GetMessageKeys(int account, std::u16string uid) {
        const auto all = GetMessages(account, std::move(uid));
        std::vector<int64_t> keys(all != nullptr ? all->size() : 0);
        for (size_t i = 0; i < keys.size(); ++i) {
            keys[i] = static_cast<int64_t>(i);
        }
        return keys;
    }
    virtual std::vector<HistoryMsgRecord> GetMessagesBetween(int account, std::u16string uid,
                                                             int64_t first, int64_t last) {
        const auto all = GetMessages(account, std::move(uid));
        std::vector<HistoryMsgRecord> between;
        for (int64_t i = std::max<int64_t>(first, 0);
             all != nullptr && i <= last && i < static_cast<int64_t>(all->size()); ++i) {
            between.push_back((*all)[static_cast<size_t>(i)]);
        }
        return between;
    }
    virtual void AddMessage(HistoryMsgRecord record) = 0;
    // Several rows in one durable step. A record with a key ordinal
    // (HistoryMsgRecord::m_keyOrdinal) is written only while the store,
    // counted within the same step, holds fewer rows of its key than its
    // ordinal. A store that cannot count writes every record.
    virtual void AddMessages(std::vector<HistoryMsgRecord> records) {
        for (HistoryMsgRecord& record : records) {
            AddMessage(std::move(record));
        }
    }
    // For each record, in order, whether AddMessages would pass it over as
    // held already (only records with a key ordinal can be). A store that
    // cannot count holds none.
    virtual std::vector<bool> HeldAlready(const std::vector<HistoryMsgRecord>& records) {
        return std::vector<bool>(records.size(), false);
    }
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
    virtual int64_t AddWaiting(WaitingRecord& record) {
        (void)record;
        return 0;
    }
    // The history row and the waiting record in one durable step: neither
    // is kept without the other. The record's id, 0 when nothing was stored.
    virtual int64_t AddMessageWaiting(HistoryMsgRecord message, WaitingRecord& record) {
        AddMessage(std::move(message));
        return AddWaiting(record);
    }
    // The account's waiting records, oldest first.
    virtual std::vector<WaitingRecord> GetWaiting(int account) {
        (void)account;
        return {};
    }
    // Durably; an id that is not stored changes nothing. False when the
    // row could not be deleted (the disk full): it is still stored.
    virtual bool DeleteWaiting(int64_t id) {
        (void)id;
        return true;
    }
    // Durably and in one step: marks the account's stored message to uid of
    // that time as refused by the server (kHistoryRefused) and deletes its
    // waiting row (0: none). A message or row not stored changes nothing.
    // False when it could not be written (the disk full): nothing changed.
    virtual bool SettleRefusal(int64_t waitingId, int account, std::u16string uid, uint64_t time) {
        (void)account;
        (void)uid;
        (void)time;
        return DeleteWaiting(waitingId);
    }
    // False after a change failed to reach the file (the disk full, the file
    // no longer writable), true again once a later change did.
    virtual bool LastChangeStored() { return true; }
};

// Returns the history store, creating it on first use; null when none can be made.
using HistoryStorageProvider = std::function<IHistoryStorage*()>;

// The store's own library installs its provider at start-up; tests install a fake.
// An empty provider uninstalls it.
void SetHistoryStorageProvider(HistoryStorageProvider provider);

// The store through the installed provider; null when no provider is installed.
IHistoryStorage* GetHistoryStorage();
