#pragma once
// The one database file of the program (data/vqz.dbs under the program folder)
// shared by the settings store and the history store. Changes collect in one
// open transaction until Commit; reads on this connection see them.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imcore/storage/CSecretBox.h"

struct sqlite3;
struct sqlite3_stmt;

class CAppDatabase {
public:
    explicit CAppDatabase(std::u16string path);
    ~CAppDatabase();
    CAppDatabase(const CAppDatabase&) = delete;
    CAppDatabase& operator=(const CAppDatabase&) = delete;

    // Opens (or creates) the file and its tables. A sound file that may not
    // be written (it, or its folder, is read-only) is copied into memory and
    // used from there. A file that cannot be opened, or is damaged, is left
    // untouched and the program goes on with an empty database in memory.
    // Either way nothing is kept after exit.
    CAppDatabase* Open();
    // A second connection to a file that Open has prepared (its tables made,
    // its log the write-ahead log): the one the store's writer changes the
    // file through, beside the screens' reads of the first. False when the
    // file cannot be opened so.
    bool OpenBeside();
    // Writes what is pending, then closes.
    void Close();

    // False when running without the file: changes go nowhere at exit.
    bool IsPersistent() const { return persistent_; }
    // True when what the file held was read into memory, the file being
    // read-only, or the disk too full for it to be opened for writing.
    bool IsReadOnlyCopy() const { return m_readOnlyCopy; }
    // True when the file could not be opened for writing for want of room.
    bool IsDiskFull() const { return m_diskFull; }
    const std::u16string& GetPath() const { return path_; }

    // Starts a change, and the transaction that collects changes when none
    // is open.
    void BeginChange();
    // Ends the change: makes every pending change durable. A change that a
    // statement failed in (the disk full, the file no longer writable) is
    // rolled back with whatever was pending, and so is all that a failed
    // commit held; false then.
    bool Commit();
    // Ends a read, or a change left pending for the next Commit (which
    // happens within a second, see CMainWin). A failed change is rolled
    // back here with whatever was pending.
    void Precommit();
    bool HasPendingChanges() const;
    // How long a statement waits for the file's write lock that another
    // connection holds before it fails.
    void WaitForLockUpTo(int ms);
    // False after a change failed to reach the file, true again once a later
    // one did. What failed is not tried again.
    bool LastChangeStored() const { return m_lastChangeStored; }
    // A statement of this connection failed.
    void NoteFailure();
    // Rows changed by the last statement that changed rows.
    int Changes() const;
    // Lets go of the cached pages no statement holds; they are read again
    // from the file when next needed. For a quiet moment.
    void ReleaseCache();

    // Several changes made durable in one step: each change (BeginChange to
    // Commit or Precommit) between BeginGroup and EndGroup is kept or rolled
    // back on its own, and EndGroup's commit makes every change kept
    // durable at once. Within the group a change's Commit says only whether
    // the change was kept; EndGroup says whether the step was durable.
    void BeginGroup();
    bool EndGroup();
    bool InGroup() const { return m_group; }

    // The full check of the file's structure; true when it reports no fault.
    bool CheckIntegrity();

    const CSecretBox& Secrets() const { return secrets_; }
    // Seals a password to be stored. A key file that cannot be read would
    // keep every new password from being stored at every start: it is set
    // aside and a new key made first. Empty when nothing can be sealed.
    std::vector<uint8_t> Seal(std::u16string_view text);

    // A cached prepared statement for a literal SQL text; null without a database.
    sqlite3_stmt* Prepare(const char* sql);
    sqlite3* Handle() const { return db_; }

    // The shared object, null when none is made.
    static CAppDatabase* Shared();
    // Makes and opens the shared object at the usual place when there is none.
    static CAppDatabase* EnsureShared();
    // Closes and destroys the shared object, when there is one.
    static void ReleaseShared();
    // The usual place: program folder + "data\vqz.dbs".
    static std::u16string DefaultPath();
    // Called, on the writing thread, whenever a change ends by Precommit
    // and is left pending for a later Commit, whichever object it is made
    // on: whoever commits pending changes on a timer needs the timer only
    // while some are pending. Empty to stop.
    static void SetOnChangeLeftOpen(std::function<void()> hook);
    // The connection of the calling thread when it has one of its own (the
    // store's writer), else null: the shared object serves every other.
    static CAppDatabase* OfThisThread();
    static void SetOfThisThread(CAppDatabase* db);
    // Tests stand in for slow flash: VELOTAK_SLOW_MESSAGE_COMMIT_MS, read
    // once, holds a commit of messages back that long (at most 10 s) while
    // it holds the file's write lock, as a slow sync would. Unset in the
    // program's own use.
    static void HoldCommitBackForTests();

private:
    bool OpenFile();
    bool OpenExisting(const std::string& file);
    // Closes a connection that failed while the file was being opened,
    // noting whether it failed for want of room.
    void CloseFailedOpen();
    // The file read without writing to it, its contents copied into memory.
    bool OpenReadOnlyCopy();
    // A read-only connection to the file that passed the checks; null when
    // there is none.
    sqlite3* OpenForReading(const std::string& file, bool immutable);
    void OpenInMemory();
    bool Exec(const char* sql);
    void RollBack();
    // True when the probe (a SELECT of the column) can be prepared.
    bool HasColumn(const char* probe);
    // The query gives at least one row.
    bool HasRow(const char* query);
    bool InWriteAheadLog();
    bool CreateTables();
    void FinalizeStatements();
    // A change within a group: a savepoint of its own, released into the
    // group or rolled back alone.
    void BeginChangeInGroup();
    bool EndChangeInGroup();

    sqlite3* db_ = nullptr;
    std::u16string path_;
    bool persistent_ = false;
    bool m_readOnlyCopy = false;
    bool m_diskFull = false;
    CSecretBox secrets_;
    std::map<const char*, sqlite3_stmt*> statements_;
    bool m_changing = false;      // between BeginChange and the end of the change
    bool m_changeFailed = false;  // a statement of the change failed
    bool m_lastChangeStored = true;
    bool m_group = false;        // between BeginGroup and EndGroup
    bool m_groupFailed = false;  // the group's transaction could not begin
};
