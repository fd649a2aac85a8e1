#include "imcore/storage/CHistoryStorage.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "foundation/CEvent.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CDbStatement.h"
#include "imcore/storage/CStoreWriter.h"
#include "imcore/storage/SqlColumns.h"
#include "imcore/storage/StatusListBlob.h"
#include "imcore/storage/TextDigest.h"
#include "platform/Config.h"
#include "platform/Kernel.h"

namespace {

// The columns of each table, in the order of their enumerators: the index in
// a SELECT's result and, plus one, the parameter of an INSERT or UPDATE.
enum LoginColumn : int {
    kLoginName,
    kLoginPassword,
    kLoginProtocol,
    kLoginId,
    kLoginAutoConnect,
    kLoginLastStatus,
    kLoginShowPassword,
    kLoginSavePassword,
};
constexpr SqlColumn kLoginColumns[] = {
    {kLoginName, "login"},
    {kLoginPassword, "password"},
    {kLoginProtocol, "protocol"},
    {kLoginId, "id"},
    {kLoginAutoConnect, "fAutoConnect"},
    {kLoginLastStatus, "LastStatus"},
    {kLoginShowPassword, "fShowPassword"},
    {kLoginSavePassword, "fSavePassword"},
};
static_assert(sqlcolumns::InOrder(kLoginColumns));

enum ContactColumn : int {
    kContactAccountId,
    kContactUid,
    kContactCountry,
    kContactRegion,
    kContactCity,
    kContactStreet,
    kContactBirthDay,
    kContactBirthMonth,
    kContactZodiac,
    kContactNickname,
    kContactFirstname,
    kContactLastname,
    kContactGender,
    kContactPhone,
    kContactPhoneE,
    kContactOnline,
    kContactStatusUri,
    kContactStatusTitle,
    kContactStatusDesc,
    kContactEmail,
    kContactInfoStatus,
    kContactAvatarStatus,
};
constexpr SqlColumn kContactColumns[] = {
    {kContactAccountId, "account_id"},
    {kContactUid, "uid"},
    {kContactCountry, "country"},
    {kContactRegion, "region"},
    {kContactCity, "city"},
    {kContactStreet, "street"},
    {kContactBirthDay, "birth_day"},
    {kContactBirthMonth, "birth_month"},
    {kContactZodiac, "zodiac"},
    {kContactNickname, "nickname"},
    {kContactFirstname, "firstname"},
    {kContactLastname, "lastname"},
    {kContactGender, "gender"},
    {kContactPhone, "phone"},
    {kContactPhoneE, "phoneE"},
    {kContactOnline, "online"},
    {kContactStatusUri, "status_uri"},
    {kContactStatusTitle, "status_title"},
    {kContactStatusDesc, "status_desc"},
    {kContactEmail, "email"},
    {kContactInfoStatus, "dwInfoStatus"},
    {kContactAvatarStatus, "dwAvatarStatus"},
};
static_assert(sqlcolumns::InOrder(kContactColumns));

enum MessageColumn : int {
    kMessageFrom,
    kMessageTo,
    kMessageSender,
    kMessageText,
    kMessageRtf,
    kMessageAccount,
    kMessageFlags,
    kMessageTime,
    kMessageType,
    kMessagePeer,
};
constexpr SqlColumn kMessageColumns[] = {
    {kMessageFrom, "message_from"}, {kMessageTo, "message_to"},  {kMessageSender, "sender"},
    {kMessageText, "message"},      {kMessageRtf, "MessageRtf"}, {kMessageAccount, "account"},
    {kMessageFlags, "flags"},       {kMessageTime, "time"},      {kMessageType, "type"},
    {kMessagePeer, "peer"},
};
static_assert(sqlcolumns::InOrder(kMessageColumns));
// The row's id, read after the columns.
constexpr int kMessageKey = kMessagePeer + 1;

// Statement texts made once: their addresses key the database's statement cache.
struct Statements {
    std::string selectLogins = sqlcolumns::Select("TbLogin", kLoginColumns) + " ORDER BY rowid";
    std::string insertLogin = sqlcolumns::Insert("TbLogin", kLoginColumns);
    std::string updateLoginRow = sqlcolumns::UpdateByRowid("TbLogin", kLoginColumns);
    // A message is read with its row's id last (kMessageKey).
    std::string selectMessageRows =
        "SELECT " + sqlcolumns::List(kMessageColumns) + ", rowid FROM TbHistoryMsg";
    std::string selectMessages =
        selectMessageRows +
        " WHERE (message_from=?1 OR message_to=?1 OR peer=?1) AND account=?2 ORDER BY rowid";
    std::string selectMessagesBetween =
        selectMessageRows +
        " WHERE rowid BETWEEN ?3 AND ?4 AND (message_from=?1 OR message_to=?1 OR peer=?1)"
        " AND account=?2 ORDER BY rowid";
    // Each way a row belongs to the conversation has an index that ends in
    // the account, so that every branch walks its rows newest first and
    // reads none of another account's; their merge stops at the limit.
    std::string selectNewestMessages =
        selectMessageRows +
        " WHERE rowid IN (SELECT rowid FROM TbHistoryMsg WHERE message_from=?1 AND account=?2"
        " UNION SELECT rowid FROM TbHistoryMsg WHERE message_to=?1 AND account=?2"
        " UNION SELECT rowid FROM TbHistoryMsg WHERE peer=?1 AND account=?2"
        " ORDER BY 1 DESC LIMIT ?3) ORDER BY rowid DESC";
    std::string insertMessage = sqlcolumns::Insert("TbHistoryMsg", kMessageColumns);
    // The row's id given beforehand (kMessageKey + 1).
    std::string insertKeyedMessage =
        "INSERT INTO TbHistoryMsg(" + sqlcolumns::List(kMessageColumns) + ", rowid) VALUES(" +
        [] {
            std::string values;
            for (int i = 0; i <= kMessageKey; ++i) {
                values += (i == 0 ? "?" : ", ?") + std::to_string(sqlcolumns::Param(i));
            }
            return values;
        }() +
        ")";
    // The unary plus keeps the planner off the account index, which would
    // walk every contact of the account: a contact is found by its uid.
    std::string selectContact = sqlcolumns::Select("TbContactInfo", kContactColumns) +
                                " WHERE +account_id=?1 AND uid=?2 ORDER BY rowid LIMIT 1";
    std::string selectAllContacts =
        sqlcolumns::Select("TbContactInfo", kContactColumns) + " ORDER BY rowid";
    std::string insertContact = sqlcolumns::Insert("TbContactInfo", kContactColumns);
    std::string updateContactRow = sqlcolumns::UpdateByRowid("TbContactInfo", kContactColumns);
};

const Statements& Sql() {
    static const Statements statements;
    return statements;
}

using sqlcolumns::Param;

const char* const kSelectLoginRows =
    "SELECT rowid, protocol, password FROM TbLogin WHERE id=?1 ORDER BY rowid";
const char* const kDeleteLogin = "DELETE FROM TbLogin WHERE id=?1";
// What a deleted account left waiting goes with it: no session will send it.
const char* const kDeleteLoginWaiting = "DELETE FROM TbWaiting WHERE account=?1";
const char* const kDeleteLoginRequests = "DELETE FROM TbAuthRequests WHERE account=?1";
const char* const kHighestId =
    "SELECT max(coalesce((SELECT max(last_id) FROM TbAccountIds), 0),"
    " coalesce((SELECT max(id) FROM TbLogin), 0))";
const char* const kClearHighestId = "DELETE FROM TbAccountIds";
const char* const kSetHighestId = "INSERT INTO TbAccountIds(last_id) VALUES(?1)";

// A text handed over again is found by its time, which few keys share, and
// then by a digest of its text; a key written before digests holds the text
// itself and is known by it. (The server's id is kept out of the look-up's
// index: every text's is 0.)
const char* const kCountTextKeys =
    "SELECT count(*) FROM TbOfflineKeys WHERE time=?3 AND account=?1 AND message_from=?2"
    " AND +server_id=0 AND (digest=?6 OR (digest IS NULL AND message=?4))";
// A letter is known by the server's id alone: the same letter comes again
// with it whether or not its date could be read.
const char* const kCountLetterKeys =
    "SELECT count(*) FROM TbOfflineKeys WHERE server_id=?5 AND account=?1";
const char* const kInsertKey =
    "INSERT INTO TbOfflineKeys(account, message_from, time, server_id, digest, released)"
    " VALUES(?1, ?2, ?3, ?5, ?6, 0)";
const char* const kReleaseTextKey =
    "DELETE FROM TbOfflineKeys WHERE rowid=(SELECT rowid FROM TbOfflineKeys WHERE time=?3"
    " AND account=?1 AND message_from=?2 AND +server_id=0"
    " AND (digest=?6 OR (digest IS NULL AND message=?4)) LIMIT 1)";
// A letter's key stays after its release (it can hide only that letter, come
// again): the newest so many released of an account's are kept, the server
// sending a letter whose release it missed at the next sign-on. Those not
// released yet all stay: the server sends each of them again.
const char* const kReleaseLetterKey =
    "UPDATE TbOfflineKeys SET released=1 WHERE server_id=?5 AND account=?1";
constexpr int64_t kKeptLetterKeys = 1000;
const char* const kTrimLetterKeys =
    "DELETE FROM TbOfflineKeys WHERE account=?1 AND server_id<>0 AND released=1 AND rowid<="
    "(SELECT rowid FROM TbOfflineKeys WHERE account=?1 AND server_id<>0 AND released=1"
    " ORDER BY rowid DESC LIMIT 1 OFFSET ?2)";
const char* const kDeleteLoginKeys = "DELETE FROM TbOfflineKeys WHERE account=?1";

// Beside the writer, a change of the screens may have to wait for the
// writer's step under way to end: a sync of a slow disk, and what the step
// wrote.
constexpr int kScreensBusyMs = 10000;

// What a handed row weighs beside its texts, in characters: its record and
// the word that waits for it.
constexpr size_t kRowWeight = 64;

const char* const kHighestMessageKey = "SELECT coalesce(max(rowid), 0) FROM TbHistoryMsg";
// Waiting ids are never given twice, a deleted row's included.
const char* const kHighestWaitingId =
    "SELECT max(coalesce((SELECT seq FROM sqlite_sequence WHERE name='TbWaiting'), 0),"
    " coalesce((SELECT max(id) FROM TbWaiting), 0))";

const char* const kSelectMessageKeys =
    "SELECT rowid FROM TbHistoryMsg"
    " WHERE (message_from=?1 OR message_to=?1 OR peer=?1) AND account=?2 ORDER BY rowid";

// The user's messages to uid: a received one is addressed to the account.
const char* const kMarkRefused =
    "UPDATE TbHistoryMsg SET flags=flags|?4 WHERE account=?1 AND message_to=?2 AND time=?3";

const char* const kDeleteMessages =
    "DELETE FROM TbHistoryMsg WHERE account=?1 AND (message_to=?2 OR message_from=?2 OR peer=?2)";

// Found by its uid, as selectContact is.
const char* const kSelectContactRow =
    "SELECT rowid FROM TbContactInfo WHERE +account_id=?1 AND uid=?2 ORDER BY rowid LIMIT 1";
const char* const kDeleteContactRow = "DELETE FROM TbContactInfo WHERE rowid=?1";

const char* const kSelectTemplates = "SELECT text FROM TbTemplates ORDER BY rowid";
const char* const kAnyTemplate = "SELECT 1 FROM TbTemplates LIMIT 1";
const char* const kInsertTemplate = "INSERT INTO TbTemplates(text) VALUES(?1)";
const char* const kDeleteTemplate = "DELETE FROM TbTemplates WHERE text=?1";

const char16_t* const kSeedTemplates[] = {
    u"Занят, отвечу позже.", u"Опаздываю, буду через ",   u"Привет",
    u"Привет, как дела?",    u"Привет, чем занимаешься?", u"Давно не виделись.",
};

std::unique_ptr<CHistoryStorage>& InstanceSlot() {
    static std::unique_ptr<CHistoryStorage> instance;
    return instance;
}

HistoryMsgRecord MessageFromRow(CDbStatement& row) {
    HistoryMsgRecord record;
    record.message_from = row.Text(kMessageFrom);
    record.message_to = row.Text(kMessageTo);
    record.sender = row.Text(kMessageSender);
    record.message = row.Text(kMessageText);
    record.MessageRtf = row.Text(kMessageRtf);
    record.account = static_cast<int32_t>(row.Int(kMessageAccount));
    record.flags = static_cast<int32_t>(row.Int(kMessageFlags));
    record.time = static_cast<uint64_t>(row.Int(kMessageTime));
    record.type = static_cast<int32_t>(row.Int(kMessageType));
    record.m_peer = row.Text(kMessagePeer);
    return record;
}

// Rows in the order of their ids, the records alone.
std::vector<HistoryMsgRecord> RecordsOf(std::vector<std::pair<int64_t, HistoryMsgRecord>> rows) {
    std::vector<HistoryMsgRecord> records;
    records.reserve(rows.size());
    for (auto& row : rows) {
        records.push_back(std::move(row.second));
    }
    return records;
}

bool ByKey(const std::pair<int64_t, HistoryMsgRecord>& a,
           const std::pair<int64_t, HistoryMsgRecord>& b) {
    return a.first < b.first;
}

}  // namespace

CHistoryStorage* CHistoryStorage::GetInstance() {
    auto& slot = InstanceSlot();
    if (!slot) {
        slot.reset(new CHistoryStorage());
    }
    return slot.get();
}

void CHistoryStorage::ReleaseInstance() {
    // What was handed to the writer is made before the file closes.
    if (InstanceSlot()) {
        InstanceSlot()->StopWriter();
    }
    CAppDatabase::ReleaseShared();
    InstanceSlot().reset();
}

void CHistoryStorage::InstallProvider() {
    SetHistoryStorageProvider([]() -> IHistoryStorage* { return CHistoryStorage::GetInstance(); });
}

CHistoryStorage::CHistoryStorage() {
    CAppDatabase* db = Db();
    bool empty = true;
    {
        CDbStatement any(db, kAnyTemplate);
        empty = !any.Step();
    }
    if (empty) {
        // Seeded templates wait for the next commit, like any pending change.
        db->BeginChange();
        for (const char16_t* text : kSeedTemplates) {
            CDbStatement insert(db, kInsertTemplate);
            insert.BindText(1, text);
            insert.Run();
        }
    }
    db->Precommit();
}

CHistoryStorage::~CHistoryStorage() {
    StopWriter();
}

void CHistoryStorage::StopWriter() {
    if (m_writer == nullptr) {
        return;
    }
    // What was handed is made before the file closes, behind what the
    // screens left for the next commit, which holds the file's write lock.
    Db()->Commit();
    m_writer.reset();
}

CAppDatabase* CHistoryStorage::Db() {
    // The writer's thread changes the file through its own connection.
    if (CAppDatabase* own = CAppDatabase::OfThisThread()) {
        return own;
    }
    return CAppDatabase::EnsureShared();
}

bool CHistoryStorage::UseWriter(IObjectWaiter* waiter) {
    CAppDatabase* db = Db();
    if (m_writer != nullptr || waiter == nullptr || !db->IsPersistent()) {
        return m_writer != nullptr;
    }
    // What was left for the next commit first: the writer could not write
    // past the lock it holds.
    db->Commit();
    // Ids are given from beyond every one stored (and, for the waiting
    // records, every one ever given).
    {
        CDbStatement highest(db, kHighestMessageKey);
        m_nextMessageKey = highest.Step() ? highest.Int(0) : 0;
    }
    {
        CDbStatement highest(db, kHighestWaitingId);
        m_nextWaitingId = highest.Step() ? highest.Int(0) : 0;
    }
    db->Precommit();
    m_writer = CStoreWriter::Start(db->GetPath(), waiter);
    // A change of the screens' own waits for the writer's step under way
    // rather than fail.
    if (m_writer != nullptr) {
        db->WaitForLockUpTo(kScreensBusyMs);
    }
    return m_writer != nullptr;
}

bool CHistoryStorage::BesideWriter() const {
    // The writer's thread has a connection of its own, and reads nothing of
    // the screens' (the writer goes while it runs).
    return CAppDatabase::OfThisThread() == nullptr && m_writer != nullptr;
}

uint64_t CHistoryStorage::Hand(HandedPtr handed, std::function<bool()> change, StoredWord told) {
    m_handed.push_back(handed);
    const size_t characters = handed->characters;
    return m_writer->Hand(
        std::move(change),
        [this, handed = std::move(handed), told = std::move(told)](bool stored) {
            ForgetHanded(handed.get());
            if (told) {
                told(stored);
            }
        },
        characters);
}

bool CHistoryStorage::MakeThroughWriter(HandedPtr handed, std::function<bool()> change) {
    auto made = std::make_shared<bool>(false);
    const uint64_t number = Hand(
        std::move(handed), [made, change = std::move(change)] { return *made = change(); },
        nullptr);
    // What the screens left for the next commit holds the file's write
    // lock, which the writer needs.
    Db()->Commit();
    m_writer->WaitFor(number);
    return *made;
}

void CHistoryStorage::ForgetHanded(const Handed* handed) {
    for (auto it = m_handed.begin(); it != m_handed.end(); ++it) {
        if (it->get() == handed) {
            m_handed.erase(it);
            return;
        }
    }
}

std::shared_ptr<CHistoryStorage::Handed> CHistoryStorage::HandRows(
    std::vector<HistoryMsgRecord> records) {
    auto handed = std::make_shared<Handed>();
    handed->keys.reserve(records.size());
    for (const HistoryMsgRecord& record : records) {
        handed->keys.push_back(++m_nextMessageKey);
        // A row without text still holds its record until told.
        handed->characters += record.message.size() + record.MessageRtf.size() + kRowWeight;
    }
    handed->rows = std::move(records);
    return handed;
}

size_t CHistoryStorage::HandedBehind() {
    return m_writer != nullptr ? m_writer->Behind() : 0;
}

void CHistoryStorage::FinishHanded() {
    if (m_writer != nullptr) {
        // The changes the screens left for the next commit hold the file's
        // write lock: they go first, or the writer would wait for them.
        m_writer->Finish([this] { Db()->Commit(); });
    }
}

void CHistoryStorage::AddMessagesThen(std::vector<HistoryMsgRecord> records, StoredWord told) {
    if (!BesideWriter()) {
        IHistoryStorage::AddMessagesThen(std::move(records), std::move(told));
        return;
    }
    std::shared_ptr<Handed> handed = HandRows(std::move(records));
    const Handed* rows = handed.get();
    Hand(
        std::move(handed), [this, rows] { return StoreMessages(rows->rows, rows->keys); },
        std::move(told));
}

void CHistoryStorage::ReleaseKeysThen(std::vector<HistoryMsgRecord> records, StoredWord told) {
    if (!BesideWriter()) {
        IHistoryStorage::ReleaseKeysThen(std::move(records), std::move(told));
        return;
    }
    // Every change the screens left for the next commit is durable before
    // the release: a request that came in a letter is kept before the letter
    // is released. None is left in a turn of plain texts.
    if (!Db()->Commit()) {
        if (told) {
            told(false);
        }
        return;
    }
    auto keys = std::make_shared<const std::vector<HistoryMsgRecord>>(std::move(records));
    Hand(
        std::make_shared<Handed>(), [this, keys] { return ReleaseKeys(*keys); }, std::move(told));
}

void CHistoryStorage::AddWaitingThen(std::optional<HistoryMsgRecord> message, WaitingRecord record,
                                     std::function<void(int64_t id)> told) {
    if (!BesideWriter()) {
        IHistoryStorage::AddWaitingThen(std::move(message), std::move(record), std::move(told));
        return;
    }
    std::vector<HistoryMsgRecord> rows;
    if (message) {
        rows.push_back(std::move(*message));
    }
    std::shared_ptr<Handed> handed = HandRows(std::move(rows));
    record.id = ++m_nextWaitingId;
    handed->waiting = std::move(record);
    const Handed* made = handed.get();
    Hand(
        std::move(handed),
        [this, made] {
            int64_t id = made->waiting->id;
            return StoreWaiting(made->rows.empty() ? nullptr : &made->rows.front(),
                                made->keys.empty() ? 0 : made->keys.front(), *made->waiting, id);
        },
        [id = made->waiting->id, told = std::move(told)](bool stored) {
            if (told) {
                told(stored ? id : 0);
            }
        });
}

void CHistoryStorage::DeleteWaitingThen(int64_t id, StoredWord told) {
    if (!BesideWriter()) {
        IHistoryStorage::DeleteWaitingThen(id, std::move(told));
        return;
    }
    auto handed = std::make_shared<Handed>();
    handed->waitingGone = id;
    Hand(
        std::move(handed), [this, id] { return DeleteWaiting(id); }, std::move(told));
}

void CHistoryStorage::SettleRefusalThen(int64_t waitingId, int account, std::u16string uid,
                                        uint64_t time, StoredWord told) {
    if (!BesideWriter()) {
        IHistoryStorage::SettleRefusalThen(waitingId, account, std::move(uid), time,
                                           std::move(told));
        return;
    }
    auto handed = std::make_shared<Handed>();
    handed->waitingGone = waitingId;
    Hand(
        std::move(handed),
        [this, waitingId, account, uid = std::move(uid), time] {
            return SettleRefusal(waitingId, account, uid, time);
        },
        std::move(told));
}

void CHistoryStorage::SignalChange() {
    if (changeEvents != nullptr && changeEvents[0] != nullptr) {
        changeEvents[0]->Set();
    }
}

std::vector<LoginRecord> CHistoryStorage::GetLogins() {
    std::vector<LoginRecord> logins;
    CAppDatabase* db = Db();
    {
        CDbStatement rows(db, Sql().selectLogins.c_str());
        while (rows.Step()) {
            LoginRecord record;
            LoginFromRow(record, rows);
            idCounter_ = std::max(idCounter_, record.id);
            logins.push_back(std::move(record));
        }
    }
    db->Precommit();
    return logins;
}

int32_t CHistoryStorage::StoredHighestId() {
    CDbStatement highest(Db(), kHighestId);
    return highest.Step() ? static_cast<int32_t>(highest.Int(0)) : 0;
}

int CHistoryStorage::AddLogin(LoginRecord& record) {
    CAppDatabase* db = Db();
    db->BeginChange();
    // Beyond every id ever given, deleted accounts' included: a new account
    // must not inherit the history stored under an old one's id.
    idCounter_ = std::max(idCounter_, StoredHighestId()) + 1;
    record.id = idCounter_;
    {
        std::vector<uint8_t> sealed;
        std::vector<uint8_t> status;
        CDbStatement insert(db, Sql().insertLogin.c_str());
        LoginToRow(insert, record, sealed, status);
        insert.Run();
    }
    {
        CDbStatement clear(db, kClearHighestId);
        clear.Run();
        CDbStatement set(db, kSetHighestId);
        set.BindInt(1, idCounter_);
        set.Run();
    }
    db->Commit();
    SignalChange();
    return record.id;
}

void CHistoryStorage::UpdateLogin(LoginRecord& record) {
    CAppDatabase* db = Db();
    db->BeginChange();
    struct StoredRow {
        int64_t rowid;
        int32_t protocol;
        std::vector<uint8_t> sealed;
    };
    std::vector<StoredRow> rows;
    {
        CDbStatement select(db, kSelectLoginRows);
        select.BindInt(1, record.id);
        while (select.Step()) {
            const uint8_t* sealed = select.BlobData(2);
            rows.push_back({select.Int(0), static_cast<int32_t>(select.Int(1)),
                            std::vector<uint8_t>(sealed, sealed + select.BlobSize(2))});
        }
    }
    for (StoredRow& stored : rows) {
        const int64_t rowid = stored.rowid;
        record.protocol = stored.protocol;
        std::vector<uint8_t> sealed = std::move(stored.sealed);
        std::vector<uint8_t> status;
        CDbStatement update(db, Sql().updateLoginRow.c_str());
        LoginToRow(update, record, sealed, status);
        update.BindInt(sqlcolumns::RowidParam(kLoginColumns), rowid);
        update.Run();
    }
    db->Commit();
}

std::unique_ptr<std::vector<HistoryMsgRecord>> CHistoryStorage::GetMessages(int account,
                                                                            std::u16string uid) {
    std::vector<KeyedRow> rows;
    CAppDatabase* db = Db();
    {
        CDbStatement read(db, Sql().selectMessages.c_str());
        read.BindText(1, uid);
        read.BindInt(2, account);
        while (read.Step()) {
            rows.emplace_back(read.Int(kMessageKey), MessageFromRow(read));
        }
    }
    db->Precommit();
    AddHandedRows(rows, account, uid, INT64_MIN, INT64_MAX);
    return std::make_unique<std::vector<HistoryMsgRecord>>(RecordsOf(std::move(rows)));
}

std::vector<int64_t> CHistoryStorage::GetMessageKeys(int account, std::u16string uid) {
    std::vector<int64_t> keys;
    CAppDatabase* db = Db();
    {
        CDbStatement rows(db, kSelectMessageKeys);
        rows.BindText(1, uid);
        rows.BindInt(2, account);
        while (rows.Step()) {
            keys.push_back(rows.Int(0));
        }
    }
    db->Precommit();
    if (!BesideWriter()) {
        return keys;
    }
    // The handed rows not written yet come last: theirs are the newest ids.
    const std::set<int64_t> stored(keys.begin(), keys.end());
    for (const HandedPtr& handed : m_handed) {
        for (size_t i = 0; i < handed->rows.size(); ++i) {
            if (InConversation(handed->rows[i], account, uid) &&
                stored.count(handed->keys[i]) == 0) {
                keys.push_back(handed->keys[i]);
            }
        }
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

std::vector<HistoryMsgRecord> CHistoryStorage::GetMessagesBetween(int account, std::u16string uid,
                                                                  int64_t first, int64_t last) {
    std::vector<KeyedRow> rows;
    CAppDatabase* db = Db();
    {
        CDbStatement read(db, Sql().selectMessagesBetween.c_str());
        read.BindText(1, uid);
        read.BindInt(2, account);
        read.BindInt(3, first);
        read.BindInt(4, last);
        while (read.Step()) {
            rows.emplace_back(read.Int(kMessageKey), MessageFromRow(read));
        }
    }
    db->Precommit();
    AddHandedRows(rows, account, uid, first, last);
    return RecordsOf(std::move(rows));
}

std::vector<HistoryMsgRecord> CHistoryStorage::GetNewestMessages(int account, std::u16string uid,
                                                                 size_t count, size_t characters) {
    if (count == 0) {
        return {};
    }
    std::vector<KeyedRow> rows;
    CAppDatabase* db = Db();
    {
        CDbStatement read(db, Sql().selectNewestMessages.c_str());
        read.BindText(1, uid);
        read.BindInt(2, account);
        read.BindInt(3, static_cast<int64_t>(std::min<size_t>(count, INT64_MAX)));
        size_t taken = 0;
        while ((characters == 0 || taken <= characters) && read.Step()) {
            rows.emplace_back(read.Int(kMessageKey), MessageFromRow(read));
            taken += rows.back().second.message.size();
        }
    }
    db->Precommit();
    std::reverse(rows.begin(), rows.end());
    if (!BesideWriter()) {
        return RecordsOf(std::move(rows));
    }
    AddHandedRows(rows, account, uid, INT64_MIN, INT64_MAX);
    // The same bounds over the rows handed and stored together, from the
    // newest back.
    size_t kept = 0;
    size_t taken = 0;
    while (kept < rows.size() && kept < count && (characters == 0 || taken <= characters)) {
        taken += rows[rows.size() - 1 - kept].second.message.size();
        ++kept;
    }
    rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(kept));
    return RecordsOf(std::move(rows));
}

bool CHistoryStorage::InConversation(const HistoryMsgRecord& record, int account,
                                     const std::u16string& uid) {
    // As the reads' queries: an empty peer is stored as none, and matches
    // nothing.
    return record.account == account && (record.message_from == uid || record.message_to == uid ||
                                         (!record.m_peer.empty() && record.m_peer == uid));
}

void CHistoryStorage::AddHandedRows(std::vector<KeyedRow>& rows, int account,
                                    const std::u16string& uid, int64_t first, int64_t last) const {
    if (!BesideWriter() || m_handed.empty()) {
        return;
    }
    // A handed row the writer has written already was read with the rest.
    std::set<int64_t> read;
    for (const KeyedRow& row : rows) {
        read.insert(row.first);
    }
    bool added = false;
    for (const HandedPtr& handed : m_handed) {
        for (size_t i = 0; i < handed->rows.size(); ++i) {
            const int64_t key = handed->keys[i];
            if (key >= first && key <= last && read.count(key) == 0 &&
                InConversation(handed->rows[i], account, uid)) {
                rows.emplace_back(key, handed->rows[i]);
                added = true;
            }
        }
    }
    if (added) {
        std::sort(rows.begin(), rows.end(), ByKey);
    }
}

namespace {
// A commit of messages: on the writer's thread the group's one commit is
// held back instead.
bool CommitMessages(CAppDatabase* db) {
    if (!db->InGroup()) {
        CAppDatabase::HoldCommitBackForTests();
    }
    return db->Commit();
}
}  // namespace

void CHistoryStorage::AddMessage(HistoryMsgRecord record) {
    // One the server may hand over again is counted as a batch of one.
    if (record.m_keyOrdinal != 0 || BesideWriter()) {
        std::vector<HistoryMsgRecord> one;
        one.push_back(std::move(record));
        AddMessages(std::move(one));
        return;
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    InsertMessage(db, record);
    CommitMessages(db);
}

void CHistoryStorage::AddMessages(std::vector<HistoryMsgRecord> records) {
    // Beside the writer every row goes through it, with its id given here.
    if (BesideWriter()) {
        std::shared_ptr<Handed> handed = HandRows(std::move(records));
        const Handed* rows = handed.get();
        MakeThroughWriter(std::move(handed),
                          [this, rows] { return StoreMessages(rows->rows, rows->keys); });
        return;
    }
    StoreMessages(records, {});
}

bool CHistoryStorage::StoreMessages(const std::vector<HistoryMsgRecord>& records,
                                    const std::vector<int64_t>& keys) {
    CAppDatabase* db = Db();
    db->BeginChange();
    // Counted inside the step that writes: nothing stored in between can
    // make a message count twice or not at all.
    const std::vector<bool> held = Recognise(db, records);
    bool written = false;
    for (size_t i = 0; i < records.size(); ++i) {
        if (held[i]) {
            continue;
        }
        InsertMessage(db, records[i], i < keys.size() ? keys[i] : 0);
        written = true;
        // The key goes in the same step as its row: a kill finds both or
        // neither.
        if (records[i].m_keyOrdinal != 0) {
            InsertKey(db, records[i]);
        }
    }
    return written ? CommitMessages(db) : db->Commit();
}

std::vector<bool> CHistoryStorage::HeldAlready(const std::vector<HistoryMsgRecord>& records) {
    // Only what the file holds: a batch handed over again while its first
    // copy is still on its way to the file is shown again, and the writer,
    // counting within its step, stores it once. Counting the first copy here
    // would hide the second for good should the first not reach the file.
    CAppDatabase* db = Db();
    std::vector<bool> held = Recognise(db, records);
    db->Precommit();
    return held;
}

bool CHistoryStorage::ReleaseKeys(const std::vector<HistoryMsgRecord>& records) {
    // After the rows the writer still has to write, whose keys these are.
    if (BesideWriter()) {
        return MakeThroughWriter(std::make_shared<Handed>(),
                                 [this, &records] { return ReleaseKeys(records); });
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    bool released = false;
    std::set<int32_t> lettersOf;
    for (const HistoryMsgRecord& record : records) {
        if (record.m_keyOrdinal == 0) {
            continue;
        }
        const bool letter = record.m_serverId != 0;
        const std::vector<uint8_t> digest = KeyDigest(record);
        CDbStatement release(db, letter ? kReleaseLetterKey : kReleaseTextKey);
        BindKey(release, record, digest);
        release.Run();
        released = true;
        if (letter) {
            lettersOf.insert(record.account);
        }
    }
    for (int32_t account : lettersOf) {
        CDbStatement trim(db, kTrimLetterKeys);
        trim.BindInt(1, account);
        trim.BindInt(2, kKeptLetterKeys);
        trim.Run();
    }
    // Also what was left for the next commit: a request that came in a
    // letter is kept before the letter is released.
    return released ? CommitMessages(db) : db->Commit();
}

bool CHistoryStorage::KeepsAcrossRuns() {
    return Db()->IsPersistent();
}

namespace {

// A message's key, pointing into its record: the texts are not copied.
struct KeyOf {
    const HistoryMsgRecord* record;
    bool operator<(const KeyOf& other) const {
        const HistoryMsgRecord& a = *record;
        const HistoryMsgRecord& b = *other.record;
        if (std::tie(a.account, a.m_serverId) != std::tie(b.account, b.m_serverId)) {
            return std::tie(a.account, a.m_serverId) < std::tie(b.account, b.m_serverId);
        }
        // A letter is known by the server's id alone.
        if (a.m_serverId != 0) {
            return false;
        }
        return std::tie(a.time, a.message_from, a.message) <
               std::tie(b.time, b.message_from, b.message);
    }
};

}  // namespace

std::vector<bool> CHistoryStorage::Recognise(CAppDatabase* db,
                                             const std::vector<HistoryMsgRecord>& records) {
    std::vector<bool> held(records.size(), false);
    // The keys kept of each, and one more for each record of this call not held.
    std::map<KeyOf, uint32_t> keys;
    for (size_t i = 0; i < records.size(); ++i) {
        const HistoryMsgRecord& record = records[i];
        if (record.m_keyOrdinal == 0) {
            continue;
        }
        auto [counted, fresh] = keys.try_emplace(KeyOf{&record}, 0);
        if (fresh) {
            counted->second = KeptKeys(db, record);
        }
        // Two alike are two: the n-th is held only once n keys are kept.
        if (counted->second >= record.m_keyOrdinal) {
            held[i] = true;
        } else {
            ++counted->second;
        }
    }
    return held;
}

std::vector<uint8_t> CHistoryStorage::KeyDigest(const HistoryMsgRecord& record) {
    return record.m_serverId != 0 ? std::vector<uint8_t>() : TextDigest(record.message);
}

void CHistoryStorage::BindKey(CDbStatement& statement, const HistoryMsgRecord& record,
                              const std::vector<uint8_t>& digest) {
    statement.BindInt(1, record.account);
    statement.BindInt(5, static_cast<int64_t>(record.m_serverId));
    if (record.m_serverId != 0) {
        return;
    }
    statement.BindText(2, record.message_from);
    statement.BindInt(3, static_cast<int64_t>(record.time));
    statement.BindText(4, record.message);
    statement.BindBlob(6, digest);
}

uint32_t CHistoryStorage::KeptKeys(CAppDatabase* db, const HistoryMsgRecord& record) {
    const std::vector<uint8_t> digest = KeyDigest(record);
    CDbStatement count(db, record.m_serverId != 0 ? kCountLetterKeys : kCountTextKeys);
    BindKey(count, record, digest);
    return count.Step() ? static_cast<uint32_t>(count.Int(0)) : 0;
}

void CHistoryStorage::InsertKey(CAppDatabase* db, const HistoryMsgRecord& record) {
    const std::vector<uint8_t> digest = KeyDigest(record);
    CDbStatement insert(db, kInsertKey);
    insert.BindInt(1, record.account);
    insert.BindText(2, record.message_from);
    insert.BindInt(3, static_cast<int64_t>(record.time));
    insert.BindInt(5, static_cast<int64_t>(record.m_serverId));
    if (record.m_serverId != 0) {
        insert.BindNull(6);
    } else {
        insert.BindBlob(6, digest);
    }
    insert.Run();
}

void CHistoryStorage::InsertMessage(CAppDatabase* db, const HistoryMsgRecord& record, int64_t key) {
    {
        CDbStatement insert(
            db, key != 0 ? Sql().insertKeyedMessage.c_str() : Sql().insertMessage.c_str());
        if (key != 0) {
            insert.BindInt(Param(kMessageKey), key);
        }
        insert.BindText(Param(kMessageFrom), record.message_from);
        insert.BindText(Param(kMessageTo), record.message_to);
        insert.BindText(Param(kMessageSender), record.sender);
        insert.BindText(Param(kMessageText), record.message);
        insert.BindText(Param(kMessageRtf), record.MessageRtf);
        insert.BindInt(Param(kMessageAccount), record.account);
        insert.BindInt(Param(kMessageFlags), record.flags);
        insert.BindInt(Param(kMessageTime), static_cast<int64_t>(record.time));
        insert.BindInt(Param(kMessageType), record.type);
        // No peer stays NULL, as in older rows: it matches no look-up.
        if (record.m_peer.empty()) {
            insert.BindNull(Param(kMessagePeer));
        } else {
            insert.BindText(Param(kMessagePeer), record.m_peer);
        }
        insert.Run();
    }
}

bool CHistoryStorage::SettleRefusal(int64_t waitingId, int account, std::u16string uid,
                                    uint64_t time) {
    // After the writer has written the row it marks.
    if (BesideWriter()) {
        auto handed = std::make_shared<Handed>();
        handed->waitingGone = waitingId;
        return MakeThroughWriter(std::move(handed), [this, waitingId, account, &uid, time] {
            return SettleRefusal(waitingId, account, uid, time);
        });
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        CDbStatement mark(db, kMarkRefused);
        mark.BindInt(1, account);
        mark.BindText(2, uid);
        mark.BindInt(3, static_cast<int64_t>(time));
        mark.BindInt(4, kHistoryRefused);
        mark.Run();
    }
    if (waitingId != 0) {
        DeleteWaitingRow(db, waitingId);
    }
    return db->Commit();
}

void CHistoryStorage::DeleteMessages(int account, std::u16string uid) {
    // After the writer has written the rows handed before: none comes back.
    if (BesideWriter()) {
        MakeThroughWriter(std::make_shared<Handed>(), [this, account, &uid] {
            DeleteMessages(account, uid);
            return Db()->LastChangeStored();
        });
        return;
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        // Both directions: deleting a conversation must not leave the
        // contact's own words behind.
        CDbStatement remove(db, kDeleteMessages);
        remove.BindInt(1, account);
        remove.BindText(2, uid);
        remove.Run();
    }
    db->Commit();
}

void CHistoryStorage::DeleteLogin(int id) {
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        CDbStatement remove(db, kDeleteLogin);
        remove.BindInt(1, id);
        remove.Run();
        CDbStatement waiting(db, kDeleteLoginWaiting);
        waiting.BindInt(1, id);
        waiting.Run();
        CDbStatement requests(db, kDeleteLoginRequests);
        requests.BindInt(1, id);
        requests.Run();
        CDbStatement keys(db, kDeleteLoginKeys);
        keys.BindInt(1, id);
        keys.Run();
    }
    db->Commit();
    SignalChange();
}

std::unique_ptr<ContactInfoRecord> CHistoryStorage::GetContactInfo(int account_id,
                                                                   std::u16string uid) {
    std::unique_ptr<ContactInfoRecord> record;
    CAppDatabase* db = Db();
    {
        CDbStatement row(db, Sql().selectContact.c_str());
        row.BindInt(1, account_id);
        row.BindText(2, uid);
        if (row.Step()) {
            record = std::make_unique<ContactInfoRecord>();
            ContactInfoFromRow(*record, row);
        }
    }
    db->Precommit();
    RememberDetails(account_id, uid, record.get());
    return record;
}

bool CHistoryStorage::GetAvatarStamp(int account_id, const std::u16string& uid, uint64_t& stamp) {
    {
        std::lock_guard<std::mutex> guard(m_stampsLock);
        if (const std::optional<uint64_t>* known = KnownAvatarStamp(account_id, uid)) {
            stamp = known->value_or(0);
            return known->has_value();
        }
    }
    std::unique_ptr<ContactInfoRecord> record = GetContactInfo(account_id, uid);
    stamp = record != nullptr ? record->dwAvatarStatus : 0;
    return record != nullptr;
}

const std::optional<uint64_t>* CHistoryStorage::KnownAvatarStamp(int account_id,
                                                                 const std::u16string& uid) const {
    auto account = m_avatarStamps.find(account_id);
    if (account == m_avatarStamps.end()) {
        return nullptr;
    }
    auto known = account->second.find(uid);
    return known != account->second.end() ? &known->second : nullptr;
}

void CHistoryStorage::RememberDetails(int account_id, const std::u16string& uid,
                                      const ContactInfoRecord* stored) {
    if (stored == nullptr) {
        RememberAvatarStamp(account_id, uid, std::nullopt);
        m_knownNicknames.Forget(account_id, uid);
        return;
    }
    RememberAvatarStamp(account_id, uid, stored->dwAvatarStatus);
    m_knownNicknames.Note(account_id, uid, stored->nickname);
}

void CHistoryStorage::RememberAvatarStamp(int account_id, const std::u16string& uid,
                                          std::optional<uint64_t> stamp) {
    std::lock_guard<std::mutex> guard(m_stampsLock);
    m_avatarStamps[account_id][uid] = stamp;
}

void CHistoryStorage::SaveContactInfo(ContactInfoRecord& record, int commitNow) {
    CAppDatabase* db = Db();
    db->BeginChange();
    int64_t rowid = 0;
    bool found = false;
    {
        CDbStatement select(db, kSelectContactRow);
        select.BindInt(1, record.account_id);
        select.BindText(2, record.uid);
        if (select.Step()) {
            rowid = select.Int(0);
            found = true;
        }
    }
    {
        CDbStatement write(db,
                           found ? Sql().updateContactRow.c_str() : Sql().insertContact.c_str());
        ContactInfoToRow(write, record);
        if (found) {
            write.BindInt(sqlcolumns::RowidParam(kContactColumns), rowid);
        }
        write.Run();
    }
    if (commitNow != 0) {
        db->Commit();
    } else {
        db->Precommit();
    }
    RememberDetails(record.account_id, record.uid, &record);
}

void CHistoryStorage::RecordNickname(int account_id, const std::u16string& uid,
                                     const std::u16string& nickname) {
    // The details are read just before the write, on the writer's thread
    // when there is one: a change of their other fields made meanwhile is
    // kept.
    const auto write = [this, account_id, uid, nickname] {
        std::unique_ptr<ContactInfoRecord> record = GetContactInfo(account_id, uid);
        if (record != nullptr && record->nickname == nickname) {
            return true;
        }
        if (record == nullptr) {
            record = std::make_unique<ContactInfoRecord>();
            record->account_id = account_id;
            record->uid = uid;
        }
        record->nickname = nickname;
        SaveContactInfo(*record, 0);
        return true;
    };
    // A stranger the list forgot who writes again is not read again: the
    // nickname this store last wrote or read for him stands, and another
    // program's change to it is kept, as for a contact still listed.
    if (m_knownNicknames.Holds(account_id, uid, nickname)) {
        return;
    }
    if (!BesideWriter()) {
        write();
        return;
    }
    // The writer looks whether the details hold it: a read here would be
    // one on the screens' connection for each stranger the list brings back,
    // after each of the writer's commits a read of the file itself.
    Hand(std::make_shared<Handed>(), write, nullptr);
}

void CHistoryStorage::DeleteContactInfo(int account_id, std::u16string uid) {
    CAppDatabase* db = Db();
    db->BeginChange();
    int64_t rowid = 0;
    bool found = false;
    {
        CDbStatement select(db, kSelectContactRow);
        select.BindInt(1, account_id);
        select.BindText(2, uid);
        if (select.Step()) {
            rowid = select.Int(0);
            found = true;
        }
    }
    if (found) {
        CDbStatement remove(db, kDeleteContactRow);
        remove.BindInt(1, rowid);
        remove.Run();
    }
    db->Commit();
    // A second row of the same contact, should there be one, is read afresh.
    ForgetAvatarStamp(account_id, uid);
    m_knownNicknames.Forget(account_id, uid);
}

void CHistoryStorage::ForgetAvatarStamp(int account_id, const std::u16string& uid) {
    std::lock_guard<std::mutex> guard(m_stampsLock);
    auto account = m_avatarStamps.find(account_id);
    if (account == m_avatarStamps.end()) {
        return;
    }
    account->second.erase(uid);
    if (account->second.empty()) {
        m_avatarStamps.erase(account);
    }
}

size_t CHistoryStorage::RememberedAvatarStamps() {
    std::lock_guard<std::mutex> guard(m_stampsLock);
    size_t count = 0;
    for (const auto& [account, stamps] : m_avatarStamps) {
        count += stamps.size();
    }
    return count;
}

std::vector<std::u16string> CHistoryStorage::GetTemplates() {
    std::vector<std::u16string> texts;
    CAppDatabase* db = Db();
    {
        CDbStatement rows(db, kSelectTemplates);
        while (rows.Step()) {
            texts.push_back(rows.Text(0));
        }
    }
    db->Precommit();
    return texts;
}

void CHistoryStorage::AddTemplate(std::u16string text) {
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        CDbStatement insert(db, kInsertTemplate);
        insert.BindText(1, text);
        insert.Run();
    }
    db->Commit();
}

void CHistoryStorage::DeleteTemplate(std::u16string text) {
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        CDbStatement remove(db, kDeleteTemplate);
        remove.BindText(1, text);
        remove.Run();
    }
    // Written by the next commit of any operation.
    db->Precommit();
}

std::vector<ContactInfoRecord> CHistoryStorage::GetAllContactInfo() {
    std::vector<ContactInfoRecord> records;
    CAppDatabase* db = Db();
    {
        CDbStatement rows(db, Sql().selectAllContacts.c_str());
        while (rows.Step()) {
            ContactInfoRecord record;
            ContactInfoFromRow(record, rows);
            records.push_back(std::move(record));
        }
    }
    db->Precommit();
    return records;
}

void CHistoryStorage::Commit() {
    Db()->Commit();
}

bool CHistoryStorage::LastChangeStored() {
    return Db()->LastChangeStored();
}

void CHistoryStorage::LoginFromRow(LoginRecord& record, CDbStatement& row) {
    record.login = row.Text(kLoginName);
    // Unreadable (other key, damaged) reads as no saved password: the user is asked.
    auto password =
        Db()->Secrets().Unseal(row.BlobData(kLoginPassword), row.BlobSize(kLoginPassword));
    record.password = password.value_or(std::u16string());
    record.fPasswordUnreadable = !password && !row.IsNull(kLoginPassword);
    record.protocol = static_cast<int32_t>(row.Int(kLoginProtocol));
    record.id = static_cast<int32_t>(row.Int(kLoginId));
    record.fAutoConnect = row.Int(kLoginAutoConnect) != 0;
    record.LastStatus =
        DecodeStatusList(row.BlobData(kLoginLastStatus), row.BlobSize(kLoginLastStatus));
    record.fShowPassword = row.Int(kLoginShowPassword) != 0;
    record.fSavePassword = row.Int(kLoginSavePassword) != 0;
}

void CHistoryStorage::NextSealedPassword(const LoginRecord& record, std::vector<uint8_t>& sealed) {
    // Only a password the user asked to keep is written, and only sealed.
    if (!record.fSavePassword) {
        sealed.clear();
        return;
    }
    // A stored password that could not be read comes back empty: that is no
    // new password, and the stored one waits for its key.
    if (record.password.empty()) {
        if (!record.fPasswordUnreadable) {
            sealed.clear();
        }
        return;
    }
    // Without a usable key nothing new can be sealed; what is stored stays.
    std::vector<uint8_t> fresh = Db()->Seal(record.password);
    if (!fresh.empty()) {
        sealed = std::move(fresh);
    }
}

void CHistoryStorage::LoginToRow(CDbStatement& row, const LoginRecord& record,
                                 std::vector<uint8_t>& sealed, std::vector<uint8_t>& status) {
    row.BindText(Param(kLoginName), record.login);
    NextSealedPassword(record, sealed);
    if (sealed.empty()) {
        row.BindNull(Param(kLoginPassword));
    } else {
        row.BindBlob(Param(kLoginPassword), sealed);
    }
    row.BindInt(Param(kLoginProtocol), record.protocol);
    row.BindInt(Param(kLoginId), record.id);
    row.BindInt(Param(kLoginAutoConnect), record.fAutoConnect);
    status = EncodeStatusList(record.LastStatus);
    row.BindBlob(Param(kLoginLastStatus), status);
    row.BindInt(Param(kLoginShowPassword), record.fShowPassword);
    row.BindInt(Param(kLoginSavePassword), record.fSavePassword);
}

namespace {

// The text fields of a contact's details, in column order from the uid on.
template <typename Record>
auto ContactTexts(Record& r) {
    std::array texts = {&r.uid,        &r.country,      &r.region,      &r.city,     &r.street,
                        &r.birth_day,  &r.birth_month,  &r.zodiac,      &r.nickname, &r.firstname,
                        &r.lastname,   &r.gender,       &r.phone,       &r.phoneE,   &r.online,
                        &r.status_uri, &r.status_title, &r.status_desc, &r.email};
    static_assert(texts.size() == kContactEmail - kContactUid + 1);
    return texts;
}

}  // namespace

void CHistoryStorage::ContactInfoFromRow(ContactInfoRecord& r, CDbStatement& row) {
    r.account_id = static_cast<int32_t>(row.Int(kContactAccountId));
    int column = kContactUid;
    for (std::u16string* text : ContactTexts(r)) {
        *text = row.Text(column++);
    }
    r.dwInfoStatus = static_cast<uint64_t>(row.Int(kContactInfoStatus));
    r.dwAvatarStatus = static_cast<uint64_t>(row.Int(kContactAvatarStatus));
}

void CHistoryStorage::ContactInfoToRow(CDbStatement& row, const ContactInfoRecord& r) {
    row.BindInt(Param(kContactAccountId), r.account_id);
    int column = kContactUid;
    for (const std::u16string* text : ContactTexts(r)) {
        row.BindText(Param(column++), *text);
    }
    row.BindInt(Param(kContactInfoStatus), static_cast<int64_t>(r.dwInfoStatus));
    row.BindInt(Param(kContactAvatarStatus), static_cast<int64_t>(r.dwAvatarStatus));
}
