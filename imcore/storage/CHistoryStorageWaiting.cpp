// The records that wait for the server: each change is its own durable
// commit, because what the screen shows as sent or saved rests on it.
#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CDbStatement.h"
#include "imcore/storage/CHistoryStorage.h"

namespace {

const char* const kInsertWaiting =
    "INSERT INTO TbWaiting(account, kind, uid, text, phones, group_id, flags, time)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)";
// The id given beforehand.
const char* const kInsertWaitingWithId =
    "INSERT INTO TbWaiting(account, kind, uid, text, phones, group_id, flags, time, id)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
const char* const kSelectWaiting =
    "SELECT id, account, kind, uid, text, phones, group_id, flags, time FROM TbWaiting"
    " WHERE account=?1 ORDER BY id";
const char* const kDeleteWaiting = "DELETE FROM TbWaiting WHERE id=?1";
// Flags are only ever added: a record with flags 1 marked with 4 holds 5, and marking it with 4
// again changes nothing.
const char* const kMarkWaiting = "UPDATE TbWaiting SET flags=flags|?2 WHERE id=?1";

}  // namespace

// Both statements number the first eight parameters alike, so the bindings below serve either one
// and only a given id needs the ninth.
bool CHistoryStorage::InsertWaiting(CAppDatabase* db, const WaitingRecord& record, int64_t id) {
    CDbStatement insert(db, id != 0 ? kInsertWaitingWithId : kInsertWaiting);
    if (id != 0) {
        insert.BindInt(9, id);
    }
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
    // Beside the writer, which gives its records their ids beforehand, every
    // id is given so.
    const int64_t given = BesideWriter() ? ++m_nextWaitingId : 0;
    CAppDatabase* db = Db();
    db->BeginChange();
    // The last row id is the given id when there was one, else the one SQLite chose; a failed
    // insert gives 0 rather than the id of an earlier row.
    int64_t id = InsertWaiting(db, record, given) && db->Handle() != nullptr
                     ? sqlite3_last_insert_rowid(db->Handle())
                     : 0;
    // A row that did not reach the file is rolled back: no id to delete later.
    record.id = db->Commit() ? id : 0;
    return record.id;
}

// The message and its waiting record go into one transaction. Beside a writer the call still
// blocks until the change is made, so the caller gets a final id either way.
int64_t CHistoryStorage::AddMessageWaiting(HistoryMsgRecord message, WaitingRecord& record) {
    if (BesideWriter()) {
        std::vector<HistoryMsgRecord> rows;
        rows.push_back(std::move(message));
        std::shared_ptr<Handed> handed = HandRows(std::move(rows));
        // The id is set before the record is copied into the handed change, so that GetWaiting can
        // match the copy with the row once it is written.
        record.id = ++m_nextWaitingId;
        handed->waiting = record;
        // The shared pointer is moved into the call below, so the change reaches the rows through
        // this plain pointer. Capturing it and the local id by reference relies on
        // MakeThroughWriter returning only after the change has run.
        const Handed* made = handed.get();
        int64_t id = record.id;
        const bool stored = MakeThroughWriter(std::move(handed), [this, made, &id] {
            return StoreWaiting(&made->rows.front(), made->keys.front(), *made->waiting, id);
        });
        record.id = stored ? id : 0;
        return record.id;
    }
    int64_t id = 0;
    // Key 0 and id 0 leave both row ids to the database.
    StoreWaiting(&message, 0, record, id);
    record.id = id;
    return id;
}

// On entry id is the id to use, or 0 to have one chosen; on return it is the stored row's id, or 0
// on failure. It runs on the writer's thread when called through AddMessageWaiting's handed
// change, else on the caller's.
bool CHistoryStorage::StoreWaiting(const HistoryMsgRecord* message, int64_t key,
                                   const WaitingRecord& record, int64_t& id) {
    CAppDatabase* db = Db();
    db->BeginChange();
    if (message != nullptr) {
        InsertMessage(db, *message, key);
    }
    const int64_t given = id;
    id = InsertWaiting(db, record, given) && db->Handle() != nullptr
             ? sqlite3_last_insert_rowid(db->Handle())
             : 0;
    // A failed commit takes the row back, so its id must not reach the caller.
    if (!db->Commit()) {
        id = 0;
    }
    return id != 0;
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
    // The handed changes are laid over the rows after the read. A record the writer commits in
    // between may then be in both places, which the overlay sorts out by id.
    AddHandedWaiting(records, account);
    return records;
}

void CHistoryStorage::AddHandedWaiting(std::vector<WaitingRecord>& records, int account) const {
    if (!BesideWriter() || m_handed.empty()) {
        return;
    }
    std::set<int64_t> read;
    for (const WaitingRecord& record : records) {
        read.insert(record.id);
    }
    // Deletions are gathered first and applied after the loop, so that they also remove records
    // handed in the same pass. With rows 7 and 8 read, 9 handed and 7 deleted, the result is 8 and
    // 9.
    std::set<int64_t> gone;
    for (const HandedPtr& handed : m_handed) {
        if (handed->waitingGone != 0) {
            gone.insert(handed->waitingGone);
        }
        // A change stays in the handed list until its outcome is told, so its record may already
        // have been read from the table; adding it again would show it twice.
        if (handed->waiting && handed->waiting->account == account &&
            read.count(handed->waiting->id) == 0) {
            records.push_back(*handed->waiting);
        }
    }
    // What the screens deleted is gone for them, written or not.
    std::erase_if(records, [&](const WaitingRecord& record) { return gone.count(record.id) != 0; });
    // Handed records were appended at the end, though their ids can be lower than those of rows
    // AddWaiting wrote directly in the meantime; sorting restores the order the query gives.
    std::sort(records.begin(), records.end(),
              [](const WaitingRecord& a, const WaitingRecord& b) { return a.id < b.id; });
}

// True means that the change was committed, even when no row had the id. An id of 0, which a
// failed add returns, counts as done.
bool CHistoryStorage::DeleteWaiting(int64_t id) {
    if (id == 0) {
        return true;
    }
    // After the writer has written it, should it be among what it writes.
    if (BesideWriter()) {
        auto handed = std::make_shared<Handed>();
        handed->waitingGone = id;
        // The handed change calls this same method again; on the writer's thread BesideWriter is
        // false, so that call takes the direct path below instead of handing itself on.
        return MakeThroughWriter(std::move(handed), [this, id] { return DeleteWaiting(id); });
    }
    CAppDatabase* db = Db();
    db->BeginChange();
    DeleteWaitingRow(db, id);
    return db->Commit();
}

// The result is that of the commit: an id without a row changes nothing and can still give true.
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
