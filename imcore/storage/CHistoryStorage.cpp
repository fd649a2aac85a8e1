#include "imcore/storage/CHistoryStorage.h"

#include <algorithm>

#include "foundation/CEvent.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CDbStatement.h"
#include "imcore/storage/StatusListBlob.h"

namespace {

#define LOGIN_COLUMNS \
    "login, password, protocol, id, fAutoConnect, LastStatus, fShowPassword, fSavePassword"
#define CONTACT_COLUMNS                                                                          \
    "account_id, uid, country, region, city, street, birth_day, birth_month, zodiac, nickname, " \
    "firstname,"                                                                                 \
    " lastname, gender, phone, phoneE, online, status_uri, status_title, status_desc, email, "   \
    "dwInfoStatus,"                                                                              \
    " dwAvatarStatus"
#define MESSAGE_COLUMNS \
    "message_from, message_to, sender, message, MessageRtf, account, flags, time, type"

const char* const kSelectLogins = "SELECT " LOGIN_COLUMNS " FROM TbLogin ORDER BY rowid";
const char* const kInsertLogin =
    "INSERT INTO TbLogin(" LOGIN_COLUMNS ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
const char* const kSelectLoginRows =
    "SELECT rowid, protocol, password FROM TbLogin WHERE id=?1 ORDER BY rowid";
const char* const kUpdateLoginRow =
    "UPDATE TbLogin SET login=?1, password=?2, protocol=?3, id=?4, fAutoConnect=?5, LastStatus=?6,"
    " fShowPassword=?7, fSavePassword=?8 WHERE rowid=?9";
const char* const kDeleteLogin = "DELETE FROM TbLogin WHERE id=?1";
const char* const kHighestId =
    "SELECT max(coalesce((SELECT max(last_id) FROM TbAccountIds), 0),"
    " coalesce((SELECT max(id) FROM TbLogin), 0))";
const char* const kClearHighestId = "DELETE FROM TbAccountIds";
const char* const kSetHighestId = "INSERT INTO TbAccountIds(last_id) VALUES(?1)";

const char* const kSelectMessages =
    "SELECT " MESSAGE_COLUMNS
    " FROM TbHistoryMsg WHERE (message_from=?1 OR message_to=?1) AND account=?2"
    " ORDER BY rowid";
const char* const kInsertMessage =
    "INSERT INTO TbHistoryMsg(" MESSAGE_COLUMNS ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
const char* const kDeleteMessages =
    "DELETE FROM TbHistoryMsg WHERE account=?1 AND (message_to=?2 OR message_from=?2)";

const char* const kSelectContact =
    "SELECT " CONTACT_COLUMNS
    " FROM TbContactInfo WHERE account_id=?1 AND uid=?2 ORDER BY rowid LIMIT 1";
const char* const kSelectContactRow =
    "SELECT rowid FROM TbContactInfo WHERE account_id=?1 AND uid=?2 ORDER BY rowid LIMIT 1";
const char* const kSelectAllContacts =
    "SELECT " CONTACT_COLUMNS " FROM TbContactInfo ORDER BY rowid";
const char* const kInsertContact = "INSERT INTO TbContactInfo(" CONTACT_COLUMNS
                                   ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12,"
                                   " ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22)";
const char* const kUpdateContactRow =
    "UPDATE TbContactInfo SET account_id=?1, uid=?2, country=?3, region=?4, city=?5, street=?6,"
    " birth_day=?7, birth_month=?8, zodiac=?9, nickname=?10, firstname=?11, lastname=?12, "
    "gender=?13,"
    " phone=?14, phoneE=?15, online=?16, status_uri=?17, status_title=?18, status_desc=?19, "
    "email=?20,"
    " dwInfoStatus=?21, dwAvatarStatus=?22 WHERE rowid=?23";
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
    record.message_from = row.Text(0);
    record.message_to = row.Text(1);
    record.sender = row.Text(2);
    record.message = row.Text(3);
    record.MessageRtf = row.Text(4);
    record.account = static_cast<int32_t>(row.Int(5));
    record.flags = static_cast<int32_t>(row.Int(6));
    record.time = static_cast<uint64_t>(row.Int(7));
    record.type = static_cast<int32_t>(row.Int(8));
    return record;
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

CAppDatabase* CHistoryStorage::Db() {
    return CAppDatabase::EnsureShared();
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
        CDbStatement rows(db, kSelectLogins);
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
        CDbStatement insert(db, kInsertLogin);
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
        CDbStatement update(db, kUpdateLoginRow);
        LoginToRow(update, record, sealed, status);
        update.BindInt(9, rowid);
        update.Run();
    }
    db->Commit();
}

std::unique_ptr<std::vector<HistoryMsgRecord>> CHistoryStorage::GetMessages(int account,
                                                                            std::u16string uid) {
    auto messages = std::make_unique<std::vector<HistoryMsgRecord>>();
    CAppDatabase* db = Db();
    {
        CDbStatement rows(db, kSelectMessages);
        rows.BindText(1, uid);
        rows.BindInt(2, account);
        while (rows.Step()) {
            messages->push_back(MessageFromRow(rows));
        }
    }
    db->Precommit();
    return messages;
}

void CHistoryStorage::AddMessage(HistoryMsgRecord record) {
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        CDbStatement insert(db, kInsertMessage);
        insert.BindText(1, record.message_from);
        insert.BindText(2, record.message_to);
        insert.BindText(3, record.sender);
        insert.BindText(4, record.message);
        insert.BindText(5, record.MessageRtf);
        insert.BindInt(6, record.account);
        insert.BindInt(7, record.flags);
        insert.BindInt(8, static_cast<int64_t>(record.time));
        insert.BindInt(9, record.type);
        insert.Run();
    }
    db->Commit();
}

void CHistoryStorage::DeleteMessages(int account, std::u16string uid) {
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
    }
    db->Commit();
    SignalChange();
}

std::unique_ptr<ContactInfoRecord> CHistoryStorage::GetContactInfo(int account_id,
                                                                   std::u16string uid) {
    std::unique_ptr<ContactInfoRecord> record;
    CAppDatabase* db = Db();
    {
        CDbStatement row(db, kSelectContact);
        row.BindInt(1, account_id);
        row.BindText(2, uid);
        if (row.Step()) {
            record = std::make_unique<ContactInfoRecord>();
            ContactInfoFromRow(*record, row);
        }
    }
    db->Precommit();
    return record;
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
        CDbStatement write(db, found ? kUpdateContactRow : kInsertContact);
        ContactInfoToRow(write, record);
        if (found) {
            write.BindInt(23, rowid);
        }
        write.Run();
    }
    if (commitNow != 0) {
        db->Commit();
    } else {
        db->Precommit();
    }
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
        CDbStatement rows(db, kSelectAllContacts);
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

void CHistoryStorage::LoginFromRow(LoginRecord& record, CDbStatement& row) {
    record.login = row.Text(0);
    // Unreadable (other key, damaged) reads as no saved password: the user is asked.
    auto password = Db()->Secrets().Unseal(row.BlobData(1), row.BlobSize(1));
    record.password = password.value_or(std::u16string());
    record.fPasswordUnreadable = !password && !row.IsNull(1);
    record.protocol = static_cast<int32_t>(row.Int(2));
    record.id = static_cast<int32_t>(row.Int(3));
    record.fAutoConnect = row.Int(4) != 0;
    record.LastStatus = DecodeStatusList(row.BlobData(5), row.BlobSize(5));
    record.fShowPassword = row.Int(6) != 0;
    record.fSavePassword = row.Int(7) != 0;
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
    std::vector<uint8_t> fresh = Db()->Secrets().Seal(record.password);
    if (!fresh.empty()) {
        sealed = std::move(fresh);
    }
}

void CHistoryStorage::LoginToRow(CDbStatement& row, const LoginRecord& record,
                                 std::vector<uint8_t>& sealed, std::vector<uint8_t>& status) {
    row.BindText(1, record.login);
    NextSealedPassword(record, sealed);
    if (sealed.empty()) {
        row.BindNull(2);
    } else {
        row.BindBlob(2, sealed);
    }
    row.BindInt(3, record.protocol);
    row.BindInt(4, record.id);
    row.BindInt(5, record.fAutoConnect);
    status = EncodeStatusList(record.LastStatus);
    row.BindBlob(6, status);
    row.BindInt(7, record.fShowPassword);
    row.BindInt(8, record.fSavePassword);
}

void CHistoryStorage::ContactInfoFromRow(ContactInfoRecord& r, CDbStatement& row) {
    r.account_id = static_cast<int32_t>(row.Int(0));
    std::u16string* texts[] = {&r.uid,          &r.country,     &r.region,      &r.city,
                               &r.street,       &r.birth_day,   &r.birth_month, &r.zodiac,
                               &r.nickname,     &r.firstname,   &r.lastname,    &r.gender,
                               &r.phone,        &r.phoneE,      &r.online,      &r.status_uri,
                               &r.status_title, &r.status_desc, &r.email};
    int column = 1;
    for (std::u16string* text : texts) {
        *text = row.Text(column++);
    }
    r.dwInfoStatus = static_cast<uint64_t>(row.Int(column++));
    r.dwAvatarStatus = static_cast<uint64_t>(row.Int(column));
}

void CHistoryStorage::ContactInfoToRow(CDbStatement& row, const ContactInfoRecord& r) {
    row.BindInt(1, r.account_id);
    const std::u16string* texts[] = {&r.uid,          &r.country,     &r.region,      &r.city,
                                     &r.street,       &r.birth_day,   &r.birth_month, &r.zodiac,
                                     &r.nickname,     &r.firstname,   &r.lastname,    &r.gender,
                                     &r.phone,        &r.phoneE,      &r.online,      &r.status_uri,
                                     &r.status_title, &r.status_desc, &r.email};
    int param = 2;
    for (const std::u16string* text : texts) {
        row.BindText(param++, *text);
    }
    row.BindInt(param++, static_cast<int64_t>(r.dwInfoStatus));
    row.BindInt(param, static_cast<int64_t>(r.dwAvatarStatus));
}
