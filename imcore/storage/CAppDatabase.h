#pragma once
// The one database file of the program (data/vqz.dbs under the program folder)
// shared by the settings store and the history store. Changes collect in one
// open transaction until Commit; reads on this connection see them.
#include <map>
#include <memory>
#include <string>

#include "imcore/storage/CSecretBox.h"

struct sqlite3;
struct sqlite3_stmt;

class CAppDatabase {
public:
    explicit CAppDatabase(std::u16string path);
    ~CAppDatabase();
    CAppDatabase(const CAppDatabase&) = delete;
    CAppDatabase& operator=(const CAppDatabase&) = delete;

    // Opens (or creates) the file and its tables. A file that cannot be
    // opened, or is damaged, is left untouched and the program goes on with a
    // database in memory that keeps nothing after exit.
    CAppDatabase* Open();
    // Writes what is pending, then closes.
    void Close();

    // False when running without the file.
    bool IsPersistent() const { return persistent_; }
    const std::u16string& GetPath() const { return path_; }

    // Starts the transaction that collects changes, when none is open.
    void BeginChange();
    // Makes every pending change durable.
    void Commit();
    // Ends a read; pending changes stay pending until the next Commit.
    void Precommit() {}
    bool HasPendingChanges() const;
    // Rows changed by the last statement that changed rows.
    int Changes() const;

    // The full check of the file's structure; true when it reports no fault.
    bool CheckIntegrity();

    const CSecretBox& Secrets() const { return secrets_; }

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

private:
    bool OpenFile();
    void OpenInMemory();
    bool Exec(const char* sql);
    bool QuickCheckPasses();
    // True when the probe (a SELECT of the column) can be prepared.
    bool HasColumn(const char* probe);
    bool TablesFit();
    bool CreateTables();
    void FinalizeStatements();

    sqlite3* db_ = nullptr;
    std::u16string path_;
    bool persistent_ = false;
    CSecretBox secrets_;
    std::map<const char*, sqlite3_stmt*> statements_;
};
