// The authorisation requests that wait for the user's answer. A flood of
// them is written as it comes, so each change is left for the next commit
// rather than made durable at once: the main window commits within a
// second, and at its close.
#include <sqlite3.h>

#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CDbStatement.h"
#include "imcore/storage/CHistoryStorage.h"

namespace {

const char* const kInsertRequest =
    "INSERT INTO TbAuthRequests(account, uid, reason) VALUES(?1, ?2, ?3)";
// The id bound pages through the table: with rows 3, 5 and 9, after=3 and limit=1 give row 5, and
// passing 5 next gives row 9. An after of 0 starts at the lowest positive id.
const char* const kSelectRequests =
    "SELECT id, account, uid, reason FROM TbAuthRequests WHERE id>?1 ORDER BY id LIMIT ?2";
const char* const kCountRequests = "SELECT count(*) FROM TbAuthRequests WHERE id>?1";
const char* const kFindRequest = "SELECT 1 FROM TbAuthRequests WHERE account=?1 AND uid=?2 LIMIT 1";
const char* const kDeleteRequest = "DELETE FROM TbAuthRequests WHERE id=?1";

}  // namespace

int64_t CHistoryStorage::AddAuthRequest(const AuthRequestRecord& record) {
    CAppDatabase* db = Db();
    db->BeginChange();
    bool stored = false;
    {
        // The inner block ends the statement's life before Precommit is called.
        CDbStatement insert(db, kInsertRequest);
        insert.BindInt(1, record.account);
        insert.BindText(2, record.uid);
        insert.BindText(3, record.reason);
        stored = insert.Run();
    }
    // SQLite keeps the last row id per connection and leaves it alone when an insert fails, so it
    // is asked only after a successful one; otherwise an older row's id would be returned. 0 means
    // that nothing was stored.
    const int64_t id =
        stored && db->Handle() != nullptr ? sqlite3_last_insert_rowid(db->Handle()) : 0;
    db->Precommit();
    return id;
}

std::vector<AuthRequestRecord> CHistoryStorage::GetAuthRequests(int64_t after, size_t limit) {
    std::vector<AuthRequestRecord> records;
    CAppDatabase* db = Db();
    {
        CDbStatement rows(db, kSelectRequests);
        rows.BindInt(1, after);
        // SQLite takes a negative LIMIT as no limit, so on a 64-bit build the largest size_t,
        // which becomes -1 here, returns every later request.
        rows.BindInt(2, static_cast<int64_t>(limit));
        while (rows.Step()) {
            AuthRequestRecord record;
            record.id = rows.Int(0);
            record.account = static_cast<int32_t>(rows.Int(1));
            record.uid = rows.Text(2);
            record.reason = rows.Text(3);
            records.push_back(std::move(record));
        }
    }
    db->Precommit();
    return records;
}

size_t CHistoryStorage::CountAuthRequests(int64_t after) {
    CAppDatabase* db = Db();
    size_t count = 0;
    {
        CDbStatement rows(db, kCountRequests);
        rows.BindInt(1, after);
        // count(*) yields one row even for an empty table, so a step without a row is a failed
        // read, which is reported as 0.
        if (rows.Step()) {
            count = static_cast<size_t>(rows.Int(0));
        }
    }
    db->Precommit();
    return count;
}

bool CHistoryStorage::HasAuthRequest(int account, std::u16string uid) {
    CAppDatabase* db = Db();
    bool found = false;
    {
        CDbStatement rows(db, kFindRequest);
        rows.BindInt(1, account);
        rows.BindText(2, uid);
        // Only the existence of a row matters; a read that fails also answers false.
        found = rows.Step();
    }
    db->Precommit();
    return found;
}

void CHistoryStorage::DeleteAuthRequest(int64_t id) {
    // 0 is what AddAuthRequest returns for a request that was not stored, so there is no row to
    // remove.
    if (id == 0) {
        return;
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    {
        CDbStatement remove(db, kDeleteRequest);
        remove.BindInt(1, id);
        remove.Run();
    }
    db->Precommit();
}
