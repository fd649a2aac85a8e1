/*
 * Stands in for the two things the protocol base leans on, the connection and the history store,
 * and leaves what happened in public members that a test can read or fill beforehand. Setting a
 * status runs the base first and connects afterwards, with no network involved. The store keeps
 * its rows in vectors in order of arrival, and messages pass a duplicate check against a separate
 * list of keys before they are kept. Row ids come from counters that only rise, so the id of a
 * deleted row is not handed out again. The store takes no lock, so calls from several threads must
 * be ordered by the caller.
 */
#pragma once
// A protocol session without a network: it records the requests the base
// makes of it and behaves as the sessions do around SetStatus.
#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "imcore/IHistoryStorage.h"

class FakeSession : public CImProtocol {
public:
    // The argument is ignored, which is why SetStatus can pass null. A direct call counts even
    // when already connected; the check for that is in SetStatus.
    int Connect(const char16_t*) override {
        ++connects;
        connected = true;
        return 0;
    }
    int Disconnect() override {
        ++disconnects;
        // The base runs before this class clears the flag. Once it is cleared, the next SetStatus
        // with a status other than offline connects again.
        CImProtocol::Disconnect();
        connected = false;
        return 0;
    }
    void SetStatus(StatusList list) override {
        CImProtocol::SetStatus(list);
        // Only the first entry decides. An empty list or one led by ImStatusOffline starts nothing
        // here, and a second online status while connected does not raise connects again.
        if (!list.empty() && list.front().id != ImStatusOffline && !connected) {
            Connect(nullptr);
        }
    }
    int SendMessage(ChatMessage*, const AnswerTarget*) override { return 0; }
    void AddContact(std::u16string, std::u16string, int, std::u16string,
                    const AnswerTarget*) override {}
    void SearchContacts(SearchQuery query, const AnswerTarget* target) override {
        searches.push_back(query);
        // Only the pointer is kept, so a test may read through it only while the caller's target
        // is alive.
        lastTarget = target;
    }
    void DeleteContact(std::u16string, const AnswerTarget*) override {}

    int connects = 0;
    int disconnects = 0;
    std::vector<SearchQuery> searches;
    const AnswerTarget* lastTarget = nullptr;
};

// The history store in memory, for the protocol base: it keeps what it is
// given as the real store does, the keys of messages a server may hand over
// again and the requests among them, so that nothing a test stores through
// it is silently lost.
class FakeHistory : public IHistoryStorage {
public:
    std::vector<LoginRecord> GetLogins() override {
        ++reads;
        return logins;
    }
    int AddLogin(LoginRecord& record) override {
        record.id = ++m_lastLogin;
        logins.push_back(record);
        return record.id;
    }
    // As the store does: the stored protocol stays and is copied back.
    void UpdateLogin(LoginRecord& record) override {
        // The stored protocol goes into the caller's record before the row is overwritten, so both
        // end up equal: with 2 stored and 5 passed in, both hold 2. An unknown id changes no row,
        // yet the call still shows up in updates.
        for (LoginRecord& row : logins) {
            if (row.id == record.id) {
                record.protocol = row.protocol;
                row = record;
            }
        }
        updates.push_back(record);
    }
    std::unique_ptr<std::vector<HistoryMsgRecord>> GetMessages(int account,
                                                               std::u16string uid) override {
        // The copies come in order of arrival, and a contact without messages yields an empty
        // vector, not null. GetNewestMessages depends on that, as it dereferences the result
        // unchecked.
        auto found = std::make_unique<std::vector<HistoryMsgRecord>>();
        for (const HistoryMsgRecord& m : messages) {
            if (m.account == account &&
                (m.message_from == uid || m.message_to == uid || m.m_peer == uid)) {
                found->push_back(m);
            }
        }
        return found;
    }
    // A message's key is its place in messages.
    std::vector<int64_t> GetMessageKeys(int account, std::u16string uid) override {
        // This local hides the member of the same name, which holds duplicate keys and not places.
        // DeleteMessages shifts the places behind a removed message, so numbers fetched before it
        // no longer fit.
        std::vector<int64_t> keys;
        for (size_t i = 0; i < messages.size(); ++i) {
            if (Of(messages[i], account, uid)) {
                keys.push_back(static_cast<int64_t>(i));
            }
        }
        return keys;
    }
    std::vector<HistoryMsgRecord> GetMessagesBetween(int account, std::u16string uid, int64_t first,
                                                     int64_t last) override {
        std::vector<HistoryMsgRecord> found;
        // Both ends are included: first 1 and last 3 look at places 1, 2 and 3. A negative first
        // starts at 0, a last beyond the end stops at the size, and messages of other contacts in
        // the range are passed over.
        for (int64_t i = std::max<int64_t>(first, 0);
             i <= last && i < static_cast<int64_t>(messages.size()); ++i) {
            if (Of(messages[static_cast<size_t>(i)], account, uid)) {
                found.push_back(messages[static_cast<size_t>(i)]);
            }
        }
        return found;
    }
    std::vector<HistoryMsgRecord> GetNewestMessages(int account, std::u16string uid, size_t count,
                                                    size_t) override {
        std::vector<HistoryMsgRecord> all = *GetMessages(account, uid);
        // Newest means added last; the time field is not consulted. With five matches and a count
        // of 2 the first three are erased, and the two left stay oldest first.
        if (all.size() > count) {
            all.erase(all.begin(), all.end() - static_cast<std::ptrdiff_t>(count));
        }
        return all;
    }
    void AddMessage(HistoryMsgRecord record) override {
        AddMessages(std::vector<HistoryMsgRecord>{std::move(record)});
    }
    void AddMessages(std::vector<HistoryMsgRecord> records) override {
        // The whole batch is judged before the loop moves records away. HeldAlready itself counts
        // the earlier records of the batch, so repeats within it are caught too.
        const std::vector<bool> held = HeldAlready(records);
        for (size_t i = 0; i < records.size(); ++i) {
            if (held[i]) {
                continue;
            }
            // The key must be copied before the record is moved into messages, or it would be
            // taken from an emptied record. An ordinal of 0 means no key: such a record is stored
            // each time it is given.
            if (records[i].m_keyOrdinal != 0) {
                keys.push_back(records[i]);
            }
            messages.push_back(std::move(records[i]));
        }
    }
    std::vector<bool> HeldAlready(const std::vector<HistoryMsgRecord>& records) override {
        std::vector<bool> held(records.size(), false);
        // Working on a copy lets new records of the batch count towards later ones while the
        // question itself leaves the store unchanged.
        std::vector<HistoryMsgRecord> counted = keys;
        for (size_t i = 0; i < records.size(); ++i) {
            if (records[i].m_keyOrdinal == 0) {
                continue;
            }
            // The ordinal says which of several equal messages this one is. With one equal key
            // stored, ordinal 1 is held (1 >= 1), while ordinal 2 is new (1 >= 2 fails) and is
            // counted, so a repeat of ordinal 2 is then held.
            const auto kept = std::count_if(counted.begin(), counted.end(),
                                            [&](const auto& k) { return SameKey(k, records[i]); });
            held[i] = static_cast<uint32_t>(kept) >= records[i].m_keyOrdinal;
            if (!held[i]) {
                counted.push_back(records[i]);
            }
        }
        return held;
    }
    bool ReleaseKeys(const std::vector<HistoryMsgRecord>& records) override {
        for (const HistoryMsgRecord& record : records) {
            // Records with a server id keep their keys, and those with ordinal 0 never had one.
            if (record.m_keyOrdinal == 0 || record.m_serverId != 0) {
                continue;
            }
            // One key goes per record given, even if several are equal. The message itself stays
            // in messages, but the same record can be stored again afterwards.
            auto found = std::find_if(keys.begin(), keys.end(),
                                      [&](const auto& k) { return SameKey(k, record); });
            if (found != keys.end()) {
                keys.erase(found);
            }
        }
        return true;
    }
    bool KeepsAcrossRuns() override { return true; }
    // The keys stay behind on purpose of the duplicate check: a deleted message that is handed
    // over again still counts as held and does not come back.
    void DeleteMessages(int account, std::u16string uid) override {
        std::erase_if(messages, [&](const HistoryMsgRecord& m) { return Of(m, account, uid); });
    }
    // Clears the login with its waiting entries, requests and keys. Rows in messages and
    // contactInfo are left as they are.
    void DeleteLogin(int id) override {
        std::erase_if(logins, [id](const LoginRecord& l) { return l.id == id; });
        std::erase_if(waiting, [id](const WaitingRecord& w) { return w.account == id; });
        std::erase_if(requests, [id](const AuthRequestRecord& r) { return r.account == id; });
        std::erase_if(keys, [id](const HistoryMsgRecord& k) { return k.account == id; });
    }
    std::unique_ptr<ContactInfoRecord> GetContactInfo(int account_id, std::u16string uid) override {
        for (const ContactInfoRecord& info : contactInfo) {
            if (info.account_id == account_id && info.uid == uid) {
                return std::make_unique<ContactInfoRecord>(info);
            }
        }
        return nullptr;
    }
    void SaveContactInfo(ContactInfoRecord& record, int) override {
        // Account and uid together identify a row, so saving twice replaces the first record
        // instead of adding a second one.
        for (ContactInfoRecord& info : contactInfo) {
            if (info.account_id == record.account_id && info.uid == record.uid) {
                info = record;
                return;
            }
        }
        contactInfo.push_back(record);
    }
    void DeleteContactInfo(int account_id, std::u16string uid) override {
        std::erase_if(contactInfo, [&](const ContactInfoRecord& info) {
            return info.account_id == account_id && info.uid == uid;
        });
    }
    std::vector<std::u16string> GetTemplates() override { return templates; }
    void AddTemplate(std::u16string text) override { templates.push_back(std::move(text)); }
    void DeleteTemplate(std::u16string text) override { std::erase(templates, text); }
    std::vector<ContactInfoRecord> GetAllContactInfo() override { return contactInfo; }
    void Commit() override {}
    int64_t AddWaiting(WaitingRecord& record) override {
        // The id is set before the copy is stored, so the row and the caller's record carry the
        // same one. The first id is 1.
        record.id = ++m_lastWaiting;
        waiting.push_back(record);
        return record.id;
    }
    int64_t AddMessageWaiting(HistoryMsgRecord message, WaitingRecord& record) override {
        // The waiting entry is added even when AddMessage drops the message as already held.
        AddMessage(std::move(message));
        return AddWaiting(record);
    }
    std::vector<WaitingRecord> GetWaiting(int account) override {
        std::vector<WaitingRecord> found;
        for (const WaitingRecord& w : waiting) {
            if (w.account == account) {
                found.push_back(w);
            }
        }
        return found;
    }
    bool DeleteWaiting(int64_t id) override {
        std::erase_if(waiting, [id](const WaitingRecord& w) { return w.id == id; });
        return true;
    }
    bool MarkWaiting(int64_t id, int32_t flags) override {
        for (WaitingRecord& w : waiting) {
            if (w.id == id) {
                // Flags are only added, never cleared: 1 marked with 2 gives 3. An unknown id
                // changes nothing and still returns true.
                w.flags |= flags;
            }
        }
        return true;
    }
    // The message is found by account, receiver and time, as the waiting entry holds no place in
    // messages to go by here. Each match is flagged, and the waiting entry goes even if there was
    // none.
    bool SettleRefusal(int64_t waitingId, int account, std::u16string uid, uint64_t time) override {
        for (HistoryMsgRecord& m : messages) {
            if (m.account == account && m.message_to == uid && m.time == time) {
                m.flags |= kHistoryRefused;
            }
        }
        return DeleteWaiting(waitingId);
    }
    int64_t AddAuthRequest(const AuthRequestRecord& record) override {
        requests.push_back(record);
        // The parameter is const, so the id is set on the stored copy and the caller learns it
        // from the return value alone.
        requests.back().id = ++m_lastRequest;
        return m_lastRequest;
    }
    std::vector<AuthRequestRecord> GetAuthRequests(int64_t after, size_t limit) override {
        std::vector<AuthRequestRecord> found;
        for (const AuthRequestRecord& r : requests) {
            // Rows lie in rising id order, so the last id of one page serves as after for the
            // next. With ids 1 to 5, after 2 and limit 2 give 3 and 4; after 4 then gives 5.
            if (r.id > after && found.size() < limit) {
                found.push_back(r);
            }
        }
        return found;
    }
    size_t CountAuthRequests(int64_t after) override {
        return static_cast<size_t>(std::count_if(requests.begin(), requests.end(),
                                                 [after](const auto& r) { return r.id > after; }));
    }
    bool HasAuthRequest(int account, std::u16string uid) override {
        return std::any_of(requests.begin(), requests.end(),
                           [&](const auto& r) { return r.account == account && r.uid == uid; });
    }
    void DeleteAuthRequest(int64_t id) override {
        std::erase_if(requests, [id](const AuthRequestRecord& r) { return r.id == id; });
    }
    bool LastChangeStored() override { return true; }

    std::vector<LoginRecord> logins;
    std::vector<LoginRecord> updates;
    std::vector<HistoryMsgRecord> messages;
    // Copies of stored records with a nonzero ordinal, kept apart from messages so that either
    // list can shrink without the other.
    std::vector<HistoryMsgRecord> keys;
    std::vector<ContactInfoRecord> contactInfo;
    std::vector<std::u16string> templates;
    std::vector<WaitingRecord> waiting;
    std::vector<AuthRequestRecord> requests;
    int reads = 0;

private:
    static bool Of(const HistoryMsgRecord& m, int account, const std::u16string& uid) {
        return m.account == account &&
               (m.message_from == uid || m.message_to == uid || m.m_peer == uid);
    }
    // A nonzero server id settles equality without the text. With id 0 the text must match as
    // well, since account, sender and time alone could join two different messages.
    static bool SameKey(const HistoryMsgRecord& a, const HistoryMsgRecord& b) {
        return a.account == b.account && a.message_from == b.message_from && a.time == b.time &&
               a.m_serverId == b.m_serverId && (a.m_serverId != 0 || a.message == b.message);
    }

    int m_lastLogin = 0;
    int64_t m_lastWaiting = 0;
    int64_t m_lastRequest = 0;
};
