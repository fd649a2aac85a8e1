// The records that wait for the server: each change is its own durable
// commit, because what the screen shows as sent or saved rests on it.
#include <sqlite3.h>

#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CDbStatement.h"
#include "imcore/storage/CHistoryStorage.h"

namespace {

const char* const kInsertWaiting =
    "INSERT INTO TbWaiting(account, kind, uid, text, phones, group_id, flags, time)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
const char* const kSelectWaiting =
    "SELECT id, account, kind, uid, text, phones, group_id, flags, time FROM TbWaiting"
    " WHERE account=?1 ORDER BY id";
const char* const kDeleteWaiting = "DELETE FROM TbWaiting WHERE id=?1";
const char* const kMarkWaiting = "UPDATE TbWaiting SET flags=flags|?2 WHERE id=?1";

}  // namespace

bool CHistoryStorage::InsertWaiting(CAppDatabase* db, const WaitingRecord& record) {
    CDbStatement insert(db, kInsertWaiting);
    insert.BindInt(1, record.account);
    insert.BindInt(2, record.kind);
    insert.BindText(3, record.uid);
    insert.BindText(4, record.text);
    insert.BindText(5, record.phones);
    insert.BindInt(6, record.groupId);
    insert.BindInt(7, record.flags);
    insert.BindInt(8, static_cast<int64_t>(record.time));
    return insert.Run();
}

int64_t CHistoryStorage::AddWaiting(WaitingRecord& record) {
    CAppDatabase* db = Db();
    db->BeginChange();
    const int64_t id = InsertWaiting(db, record) && db->Handle() != nullptr
                           ? sqlite3_last_insert_rowid(db->Handle())
                           : 0;
    // A row that did not reach the file is rolled back: no id to delete later.
    record.id = db->Commit() ? id : 0;
    return record.id;
}

int64_t CHistoryStorage::AddMessageWaiting(HistoryMsgRecord message, WaitingRecord& record) {
    CAppDatabase* db = Db();
    db->BeginChange();
    InsertMessage(db, message);
    const int64_t id = InsertWaiting(db, record) && db->Handle() != nullptr
                           ? sqlite3_last_insert_rowid(db->Handle())
                           : 0;
    record.id = db->Commit() ? id : 0;
    return record.id;
}

std::vector<WaitingRecord> CHistoryStorage::GetWaiting(int account) {
    std::vector<WaitingRecord> records;
    CAppDatabase* db = Db();
    {
        CDbStatement rows(db, kSelectWaiting);
        rows.BindInt(1, account);
        while (rows.Step()) {
            WaitingRecord record;
            record.id = rows.Int(0);
            record.account = static_cast<int32_t>(rows.Int(1));
            record.kind = static_cast<int32_t>(rows.Int(2));
            record.uid = rows.Text(3);
            record.text = rows.Text(4);
            record.phones = rows.Text(5);
            record.groupId = static_cast<int32_t>(rows.Int(6));
            record.flags = static_cast<int32_t>(rows.Int(7));
            record.time = static_cast<uint64_t>(rows.Int(8));
            records.push_back(std::move(record));
        }
    }
    db->Precommit();
    return records;
}

bool CHistoryStorage::DeleteWaiting(int64_t id) {
    if (id == 0) {
        return true;
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    DeleteWaitingRow(db, id);
    return db->Commit();
}

bool CHistoryStorage::MarkWaiting(int64_t id, int32_t flags) {
    if (id == 0) {
        return true;
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        CDbStatement mark(db, kMarkWaiting);
        mark.BindInt(1, id);
        mark.BindInt(2, flags);
        mark.Run();
    }
    return db->Commit();
}

void CHistoryStorage::DeleteWaitingRow(CAppDatabase* db, int64_t id) {
    CDbStatement remove(db, kDeleteWaiting);
    remove.BindInt(1, id);
    remove.Run();
}
