#pragma once
// The store of accounts, message history, contact details and quick-reply
// templates, on the shared database. Every operation is one short
// transaction; a change either commits at once or waits for the next commit.
// Given a writer of its own (UseWriter), the store makes the messages, their
// keys and the waiting records the screens hand over durable on the
// writer's thread, and its reads show them as made meanwhile; every other
// change is made on the screens' thread as before.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "imcore/IHistoryStorage.h"
#include "imcore/storage/CKnownNicknames.h"

class CAppDatabase;
class CDbStatement;
class CEvent;
class CStoreWriter;
class IObjectWaiter;

class CHistoryStorage : public IHistoryStorage {
public:
    static CHistoryStorage* GetInstance();
    // Closes the shared database when it is still open, then drops the store.
    static void ReleaseInstance();
    // Makes GetHistoryStorage of the IM core hand out this store.
    static void InstallProvider();
    ~CHistoryStorage() override;

    // From now on the handed changes go to a writer of the store's own,
    // whose words come through the waiter (the GUI thread's). False when
    // there can be none: the file is not kept across runs (a copy in
    // memory), or no second connection or thread can be made; the store
    // then makes every change at once, as before.
    bool UseWriter(IObjectWaiter* waiter);
    bool HasWriter() const { return m_writer != nullptr; }

    std::vector<LoginRecord> GetLogins() override;
    int AddLogin(LoginRecord& record) override;
    void UpdateLogin(LoginRecord& record) override;
    std::unique_ptr<std::vector<HistoryMsgRecord>> GetMessages(int account,
                                                               std::u16string uid) override;
    // The key of a message is its row's id.
    std::vector<int64_t> GetMessageKeys(int account, std::u16string uid) override;
    std::vector<HistoryMsgRecord> GetMessagesBetween(int account, std::u16string uid, int64_t first,
                                                     int64_t last) override;
    std::vector<HistoryMsgRecord> GetNewestMessages(int account, std::u16string uid, size_t count,
                                                    size_t characters) override;
    void AddMessage(HistoryMsgRecord record) override;
    void AddMessages(std::vector<HistoryMsgRecord> records) override;
    std::vector<bool> HeldAlready(const std::vector<HistoryMsgRecord>& records) override;
    bool ReleaseKeys(const std::vector<HistoryMsgRecord>& records) override;
    bool KeepsAcrossRuns() override;
    void DeleteMessages(int account, std::u16string uid) override;
    void DeleteLogin(int id) override;
    std::unique_ptr<ContactInfoRecord> GetContactInfo(int account_id, std::u16string uid) override;
    void SaveContactInfo(ContactInfoRecord& record, int commitNow) override;
    void DeleteContactInfo(int account_id, std::u16string uid) override;
    // Puts the nickname into the contact's stored details, made when there
    // are none; nothing is written when they hold it, nor read when this
    // store last wrote or read that nickname there. Beside a writer both
    // the read and the write are handed to it, so that a list changing with
    // each stranger who writes costs the screens neither a read nor a sync;
    // else the write waits for the next commit.
    void RecordNickname(int account_id, const std::u16string& uid, const std::u16string& nickname);
    std::vector<std::u16string> GetTemplates() override;
    void AddTemplate(std::u16string text) override;
    void DeleteTemplate(std::u16string text) override;
    std::vector<ContactInfoRecord> GetAllContactInfo() override;
    int64_t AddWaiting(WaitingRecord& record) override;
    int64_t AddMessageWaiting(HistoryMsgRecord message, WaitingRecord& record) override;
    std::vector<WaitingRecord> GetWaiting(int account) override;
    bool DeleteWaiting(int64_t id) override;
    bool MarkWaiting(int64_t id, int32_t flags) override;
    bool SettleRefusal(int64_t waitingId, int account, std::u16string uid, uint64_t time) override;
    int64_t AddAuthRequest(const AuthRequestRecord& record) override;
    std::vector<AuthRequestRecord> GetAuthRequests(int64_t after, size_t limit) override;
    size_t CountAuthRequests(int64_t after) override;
    bool HasAuthRequest(int account, std::u16string uid) override;
    void DeleteAuthRequest(int64_t id) override;
    void Commit() override;
    bool LastChangeStored() override;
    void AddMessagesThen(std::vector<HistoryMsgRecord> records, StoredWord told) override;
    void ReleaseKeysThen(std::vector<HistoryMsgRecord> records, StoredWord told) override;
    void AddWaitingThen(std::optional<HistoryMsgRecord> message, WaitingRecord record,
                        std::function<void(int64_t id)> told) override;
    void DeleteWaitingThen(int64_t id, StoredWord told) override;
    void SettleRefusalThen(int64_t waitingId, int account, std::u16string uid, uint64_t time,
                           StoredWord told) override;
    size_t HandedBehind() override;
    void FinishHanded() override;

    // Whether the contact has stored details and, when it has, the time of
    // its last avatar attempt. Remembered once read and kept up to date by
    // every change of the details through this store, so that the periodic
    // avatar pass reads the database only for contacts it has not seen yet.
    bool GetAvatarStamp(int account_id, const std::u16string& uid, uint64_t& stamp);
    // Lets go of what is remembered for the contact (a stranger whose
    // contact is gone): its next look-up reads the database again.
    void ForgetAvatarStamp(int account_id, const std::u16string& uid);
    // Contacts whose stamp is remembered, over all accounts.
    size_t RememberedAvatarStamps();

    // One event made by the main window's waiter; null until it installs it.
    CEvent** changeEvents = nullptr;

protected:
    CHistoryStorage();

    virtual void LoginFromRow(LoginRecord& record, CDbStatement& row);
    // Binds the eight account columns from parameter 1 on; the sealed
    // password and the status list are kept in the buffers until the
    // statement has run. sealed holds on entry the password stored now
    // (empty: none), which is kept when no new one can be sealed.
    virtual void LoginToRow(CDbStatement& row, const LoginRecord& record,
                            std::vector<uint8_t>& sealed, std::vector<uint8_t>& status);
    virtual void ContactInfoFromRow(ContactInfoRecord& record, CDbStatement& row);
    // Binds the 22 detail columns from parameter 1 on.
    virtual void ContactInfoToRow(CDbStatement& row, const ContactInfoRecord& record);

private:
    // What was handed to the writer and is not yet told: the store's reads
    // show it as made meanwhile. Rows and waiting records get their ids
    // before they are written, so that a read knows one that is written
    // already from one that is not.
    struct Handed {
        std::vector<HistoryMsgRecord> rows;
        std::vector<int64_t> keys;  // each row's id
        std::optional<WaitingRecord> waiting;
        int64_t waitingGone = 0;  // a waiting record deleted
        size_t characters = 0;
    };
    using HandedPtr = std::shared_ptr<const Handed>;
    // A row read with its id.
    using KeyedRow = std::pair<int64_t, HistoryMsgRecord>;

    CAppDatabase* Db();
    // Makes what was handed, then lets the writer go; its words go unsaid.
    void StopWriter();
    // On the GUI thread while a writer makes the changes.
    bool BesideWriter() const;
    // Hands the change to the writer; the handed rows show until told.
    uint64_t Hand(HandedPtr handed, std::function<bool()> change, StoredWord told);
    // The same, returning once it is made: whether it was.
    bool MakeThroughWriter(HandedPtr handed, std::function<bool()> change);
    std::shared_ptr<Handed> HandRows(std::vector<HistoryMsgRecord> records);
    // The messages in one change (the keys: their ids, or none).
    bool StoreMessages(const std::vector<HistoryMsgRecord>& records,
                       const std::vector<int64_t>& keys);
    bool StoreWaiting(const HistoryMsgRecord* message, int64_t key, const WaitingRecord& record,
                      int64_t& id);
    // Reads of the conversation: the rows stored, with those handed and not
    // yet stored among them, in the order of their ids.
    std::vector<KeyedRow> ReadMessages(const char* sql, int account, const std::u16string& uid,
                                       int64_t first, int64_t last, size_t count);
    void AddHandedRows(std::vector<KeyedRow>& rows, int account, const std::u16string& uid,
                       int64_t first, int64_t last) const;
    static bool InConversation(const HistoryMsgRecord& record, int account,
                               const std::u16string& uid);
    void ForgetHanded(const Handed* handed);
    void AddHandedWaiting(std::vector<WaitingRecord>& records, int account) const;
    // The row of one message or one waiting record, within a change the
    // caller begins and commits; key: the row's id, 0 to have one given.
    void InsertMessage(CAppDatabase* db, const HistoryMsgRecord& record, int64_t key = 0);
    // Which records with a key ordinal the store holds already, as they
    // would be written in order: the kept keys of each are counted once,
    // and each record not held counts as one more.
    std::vector<bool> Recognise(CAppDatabase* db, const std::vector<HistoryMsgRecord>& records);
    // The digest of the record's text in its key; none for a letter's.
    static std::vector<uint8_t> KeyDigest(const HistoryMsgRecord& record);
    // The record's key as parameters 1 to 6 of a statement on TbOfflineKeys:
    // a letter's as 1 (account) and 5 (the server's id), a text's as all
    // six, the digest (KeyDigest, kept by the caller while the statement
    // runs) as 6.
    static void BindKey(CDbStatement& statement, const HistoryMsgRecord& record,
                        const std::vector<uint8_t>& digest);
    // The kept keys of the record: account and the server's id, or else
    // account, sender, time and the text.
    uint32_t KeptKeys(CAppDatabase* db, const HistoryMsgRecord& record);
    void InsertKey(CAppDatabase* db, const HistoryMsgRecord& record);
    // id: the row's, 0 to have one given.
    bool InsertWaiting(CAppDatabase* db, const WaitingRecord& record, int64_t id = 0);
    // Within the caller's change.
    void DeleteWaitingRow(CAppDatabase* db, int64_t id);
    // The password column after writing the record: sealed on entry is what
    // is stored, on return what is to be stored (empty: null).
    void NextSealedPassword(const LoginRecord& record, std::vector<uint8_t>& sealed);
    int32_t StoredHighestId();
    void SignalChange();
    // What the store keeps of details just read or written (null: the
    // contact has none): their avatar stamp and nickname.
    void RememberDetails(int account_id, const std::u16string& uid,
                         const ContactInfoRecord* stored);
    // Null: the contact has no stored details.
    void RememberAvatarStamp(int account_id, const std::u16string& uid,
                             std::optional<uint64_t> stamp);
    // What is known of the contact's stamp (null: never read); under m_stampsLock.
    const std::optional<uint64_t>* KnownAvatarStamp(int account_id,
                                                    const std::u16string& uid) const;

    int32_t idCounter_ = 0;
    std::unique_ptr<CStoreWriter> m_writer;
    std::vector<HandedPtr> m_handed;  // GUI thread, oldest first
    int64_t m_nextMessageKey = 0;     // GUI thread: the last row id given
    int64_t m_nextWaitingId = 0;      // GUI thread: the last waiting id given
    std::mutex m_stampsLock;
    // By account, then uid: the avatar pass looks up every contact of a
    // list every 10 s, and a look-up copies nothing.
    std::unordered_map<int, std::unordered_map<std::u16string, std::optional<uint64_t>>>
        m_avatarStamps;
    // Kept up to date by every read and change of the details through this
    // store, as the stamps are, but outliving the contact: RecordNickname
    // hands on or reads only for a contact it does not know.
    CKnownNicknames m_knownNicknames;
};
