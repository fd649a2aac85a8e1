#include "imcore/storage/CAppDatabase.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/FileUtils.h"
#include "platform/Config.h"
#include "platform/Files.h"
#include "platform/Kernel.h"
#include "platform/PrivateFiles.h"

namespace {

std::function<void()>& ChangeLeftOpenHook() {
    static std::function<void()> hook;
    return hook;
}

thread_local CAppDatabase* t_ownDatabase = nullptr;

// The connection beside the screens' waits for the write lock while the
// screens hold it for a change left for the next commit (which comes within
// a second), or make one of their own.
constexpr int kBesideBusyMs = 30000;

struct TableShape {
    const char* name;
    const char* create;
    // Selecting every column proves that an existing table is one of ours.
    const char* probe;
};

// Texts are UTF-16LE blobs (see CDbStatement). TbAccountIds keeps the highest
// account id ever given, so that a deleted account's id is never reused.
const TableShape kTables[] = {
    {"TbLogin",
     "CREATE TABLE TbLogin(login BLOB, password BLOB, protocol INTEGER, id INTEGER,"
     " fAutoConnect INTEGER, LastStatus BLOB, fShowPassword INTEGER, fSavePassword INTEGER)",
     "SELECT login, password, protocol, id, fAutoConnect, LastStatus, fShowPassword, fSavePassword"
     " FROM TbLogin LIMIT 0"},
    {"TbTemplates", "CREATE TABLE TbTemplates(text BLOB)", "SELECT text FROM TbTemplates LIMIT 0"},
    {"TbContactInfo",
     "CREATE TABLE TbContactInfo(account_id INTEGER, uid BLOB, country BLOB, region BLOB, city "
     "BLOB,"
     " street BLOB, birth_day BLOB, birth_month BLOB, zodiac BLOB, nickname BLOB, firstname BLOB,"
     " lastname BLOB, gender BLOB, phone BLOB, phoneE BLOB, online BLOB, status_uri BLOB,"
     " status_title BLOB, status_desc BLOB, email BLOB, dwInfoStatus INTEGER, dwAvatarStatus "
     "INTEGER)",
     "SELECT account_id, uid, country, region, city, street, birth_day, birth_month, zodiac, "
     "nickname,"
     " firstname, lastname, gender, phone, phoneE, online, status_uri, status_title, status_desc, "
     "email,"
     " dwInfoStatus, dwAvatarStatus FROM TbContactInfo LIMIT 0"},
    {"TbHistoryMsg",
     "CREATE TABLE TbHistoryMsg(message_from BLOB, message_to BLOB, sender BLOB, message BLOB,"
     " MessageRtf BLOB, account INTEGER, flags INTEGER, time INTEGER, type INTEGER, peer BLOB)",
     "SELECT message_from, message_to, sender, message, MessageRtf, account, flags, time, type"
     " FROM TbHistoryMsg LIMIT 0"},
    {"TbSettings",
     "CREATE TABLE TbSettings(Version INTEGER, fSaveHistory INTEGER, fLoadAvatar INTEGER,"
     " fUseAlpha INTEGER, ScreenKeyboard INTEGER, ColorScheme INTEGER, AnimationK INTEGER,"
     " fShowGroups INTEGER, fShowEmptyGroup INTEGER, fCollapseGroup INTEGER, fCombineGroup INTEGER,"
     " fShowAvatar INTEGER, AvatarSize INTEGER, fShowBlogStatus INTEGER, fUseVibro INTEGER,"
     " fSoundOn INTEGER, SoundVolumeGeneral INTEGER, SoundVolumeNewMessage INTEGER,"
     " SoundVolumeOutgoingMessage INTEGER, SoundVolumeOnlineStatus INTEGER,"
     " SoundVolumeOfflineStatus INTEGER, fPopupMicroblog INTEGER, fPopupCntList INTEGER,"
     " fPopupChat INTEGER, fPopupOutOvtp INTEGER, ProxyType INTEGER, ProxyAddress BLOB,"
     " ProxyPort INTEGER, fProxyRequestAuthorize INTEGER, ProxyUser BLOB, ProxyPassword BLOB,"
     " fShowOnlineOnly INTEGER)",
     "SELECT Version, fSaveHistory, fLoadAvatar, fUseAlpha, ScreenKeyboard, ColorScheme, "
     "AnimationK,"
     " fShowGroups, fShowEmptyGroup, fCollapseGroup, fCombineGroup, fShowAvatar, AvatarSize,"
     " fShowBlogStatus, fUseVibro, fSoundOn, SoundVolumeGeneral, SoundVolumeNewMessage,"
     " SoundVolumeOutgoingMessage, SoundVolumeOnlineStatus, SoundVolumeOfflineStatus,"
     " fPopupMicroblog, fPopupCntList, fPopupChat, fPopupOutOvtp, ProxyType, ProxyAddress, "
     "ProxyPort,"
     " fProxyRequestAuthorize, ProxyUser, ProxyPassword, fShowOnlineOnly FROM TbSettings LIMIT 0"},
    {"TbAccountIds", "CREATE TABLE TbAccountIds(last_id INTEGER)",
     "SELECT last_id FROM TbAccountIds LIMIT 0"},
    // What the server does not have yet (WaitingRecord); its own table, so
    // that a file written with it stays readable by a program without it.
    // Its ids are never given twice: a row's id may still be on its way to
    // a deletion after the row went.
    {"TbWaiting",
     "CREATE TABLE TbWaiting(id INTEGER PRIMARY KEY AUTOINCREMENT, account INTEGER, kind INTEGER,"
     " uid BLOB, text BLOB, phones BLOB, group_id INTEGER, flags INTEGER, time INTEGER)",
     "SELECT id, account, kind, uid, text, phones, group_id, flags, time FROM TbWaiting LIMIT 0"},
    // Authorisation requests that wait for the user's answer
    // (AuthRequestRecord); its own table for the same reason. Rows come back
    // in the order they came by their ids, which are never given twice.
    {"TbAuthRequests",
     "CREATE TABLE TbAuthRequests(id INTEGER PRIMARY KEY AUTOINCREMENT, account INTEGER,"
     " uid BLOB, reason BLOB)",
     "SELECT id, account, uid, reason FROM TbAuthRequests LIMIT 0"},
    // The keys of stored messages that a server keeps until it hears they
    // are stored, and may hand over again (IHistoryStorage::AddMessages):
    // sender, send date and, for a letter, the server's id (0 for a text
    // known by its text alone). Its own table, for the same reason. A text
    // is known by a digest of it; keys written before that hold the text
    // itself (message). A letter's key is marked released once the letter
    // is released to its server.
    {"TbOfflineKeys",
     "CREATE TABLE TbOfflineKeys(account INTEGER, message_from BLOB, time INTEGER,"
     " server_id INTEGER, message BLOB, digest BLOB, released INTEGER)",
     "SELECT account, message_from, time, server_id, message FROM TbOfflineKeys LIMIT 0"},
};

// Columns that files written before them lack: such a file gets them added,
// empty in its rows, which keep what they meant.
struct AddedColumn {
    const char* probe;
    const char* add;
};
const AddedColumn kAddedColumns[] = {
    {"SELECT peer FROM TbHistoryMsg LIMIT 0", "ALTER TABLE TbHistoryMsg ADD COLUMN peer BLOB"},
    // A proxy password sealed with a key that was lost and replaced.
    {"SELECT ProxyPasswordAside FROM TbSettings LIMIT 0",
     "ALTER TABLE TbSettings ADD COLUMN ProxyPasswordAside BLOB"},
    {"SELECT digest FROM TbOfflineKeys LIMIT 0",
     "ALTER TABLE TbOfflineKeys ADD COLUMN digest BLOB"},
    {"SELECT released FROM TbOfflineKeys LIMIT 0",
     "ALTER TABLE TbOfflineKeys ADD COLUMN released INTEGER"},
};

// A TbWaiting written before its ids were kept unique is rebuilt with the
// same rows; the file stays readable by a program that does not know.
const char* const kWaitingIdsKept =
    "SELECT 1 FROM sqlite_master WHERE type='table' AND name='TbWaiting'"
    " AND sql LIKE '%AUTOINCREMENT%'";
const char* const kKeepWaitingIds[] = {
    ("CREATE TABLE TbWaitingRebuilt(id INTEGER PRIMARY KEY AUTOINCREMENT, account INTEGER,"
     " kind INTEGER, uid BLOB, text BLOB, phones BLOB, group_id INTEGER, flags INTEGER,"
     " time INTEGER)"),
    ("INSERT INTO TbWaitingRebuilt(id, account, kind, uid, text, phones, group_id, flags, time)"
     " SELECT id, account, kind, uid, text, phones, group_id, flags, time FROM TbWaiting"),
    "DROP TABLE TbWaiting",
    "ALTER TABLE TbWaitingRebuilt RENAME TO TbWaiting",
};

const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS TbLogin_id ON TbLogin(id)",
    "CREATE INDEX IF NOT EXISTS TbContactInfo_account_id ON TbContactInfo(account_id)",
    "CREATE INDEX IF NOT EXISTS TbContactInfo_uid ON TbContactInfo(uid)",
    // A conversation's rows are found through these without reading a row
    // of another account; they serve every look-up by the address alone too.
    "CREATE INDEX IF NOT EXISTS TbHistoryMsg_from_account ON TbHistoryMsg(message_from, account)",
    "CREATE INDEX IF NOT EXISTS TbHistoryMsg_to_account ON TbHistoryMsg(message_to, account)",
    "CREATE INDEX IF NOT EXISTS TbHistoryMsg_peer_account ON TbHistoryMsg(peer, account)",
    // Their forerunners by the address alone: every insert kept them up too.
    "DROP INDEX IF EXISTS TbHistoryMsg_message_from",
    "DROP INDEX IF EXISTS TbHistoryMsg_message_to",
    "DROP INDEX IF EXISTS TbHistoryMsg_peer",
    "CREATE INDEX IF NOT EXISTS TbAuthRequests_uid ON TbAuthRequests(account, uid)",
    // A refused message is found by its time, which few rows share; so is
    // the key of a message a server hands over again.
    "CREATE INDEX IF NOT EXISTS TbHistoryMsg_time ON TbHistoryMsg(time)",
    "CREATE INDEX IF NOT EXISTS TbOfflineKeys_time ON TbOfflineKeys(time)",
    // A letter's key is found by the server's id alone.
    "CREATE INDEX IF NOT EXISTS TbOfflineKeys_server_id ON TbOfflineKeys(server_id)",
};

// Without a bulk page cache each connection takes its pages one by one as it
// reads them: the program's file is small, and a fresh bulk block is dozens
// of untouched pages to fault in before the first frame. Only possible
// before SQLite's first use; later it is refused and changes nothing.
void UseSmallPageCache() {
    static const bool once = [] {
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        return true;
    }();
    (void)once;
}

// A path on disk as the path of a SQLite URI: every byte outside the
// unreserved characters and '/' percent-encoded.
std::string UriPath(const std::string& file) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : file) {
        if (std::isalnum(c) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

bool QuickCheckPasses(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    bool ok = sqlite3_step(stmt) == SQLITE_ROW &&
              std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "ok") == 0;
    sqlite3_finalize(stmt);
    return ok;
}

// Every table of ours that the file has can be read as ours.
bool TablesFit(sqlite3* db) {
    for (const TableShape& table : kTables) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?", -1,
                               &stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return false;
        }
        sqlite3_bind_text(stmt, 1, table.name, -1, SQLITE_STATIC);
        bool exists = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
        if (!exists) {
            continue;
        }
        stmt = nullptr;
        int rc = sqlite3_prepare_v2(db, table.probe, -1, &stmt, nullptr);
        sqlite3_finalize(stmt);
        if (rc != SQLITE_OK) {
            std::fprintf(stderr, "storage: table %s is not of this program\n", table.name);
            return false;
        }
    }
    return true;
}

// Less room than this on the file's disk is no room: a change's pages go
// to the log and then into the file, and a batch of texts takes far more.
constexpr uint64_t kRoomForAChange = 64 * 1024;

std::unique_ptr<CAppDatabase>& SharedSlot() {
    // Destroyed at exit, which closes a database still open then.
    static std::unique_ptr<CAppDatabase> shared;
    return shared;
}

}  // namespace

CAppDatabase::CAppDatabase(std::u16string path) : path_(std::move(path)) {}

CAppDatabase::~CAppDatabase() {
    Close();
}

CAppDatabase* CAppDatabase::Open() {
    if (db_ != nullptr) {
        return this;
    }
    if (OpenFile()) {
        return this;
    }
    if (OpenReadOnlyCopy()) {
        std::fprintf(stderr, m_diskFull
                                 ? "storage: the disk is full; changes will not be kept\n"
                                 : "storage: the database file is read-only; changes will not be "
                                   "kept\n");
        return this;
    }
    std::fprintf(stderr, "storage: the database file cannot be used; nothing will be kept\n");
    OpenInMemory();
    return this;
}

// Never SQLITE_OPEN_CREATE: the file exists by now, and a damaged one must
// stay exactly as it is.
bool CAppDatabase::OpenExisting(const std::string& file) {
    UseSmallPageCache();
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    return true;
}

bool CAppDatabase::OpenBeside() {
    if (db_ != nullptr) {
        return true;
    }
    const std::string file = platform::ToNativePath(path_);
    if (file.empty()) {
        return false;
    }
    if (!OpenExisting(file)) {
        return false;
    }
    sqlite3_busy_timeout(db_, kBesideBusyMs);
    // Only the write-ahead log lets the screens read while this one writes;
    // the sync is the connection's own setting.
    if (!InWriteAheadLog() || !Exec("PRAGMA synchronous=FULL")) {
        Close();
        return false;
    }
    persistent_ = true;
    return true;
}

bool CAppDatabase::OpenFile() {
    const std::string file = platform::ToNativePath(path_);
    if (file.empty()) {
        return false;
    }
    // The data folder and the file are the owner's only: they hold the
    // history and the key that opens the stored passwords.
    const std::string folder = platform::NativeFolderOf(file);
    if (!platform::PreparePrivateFolder(folder) || !platform::PreparePrivateFile(file)) {
        return false;
    }
    if (!OpenExisting(file)) {
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    if (!QuickCheckPasses(db_) || !TablesFit(db_)) {
        CloseFailedOpen();
        return false;
    }
    // WAL with a sync on every commit: a commit that returned survives a
    // killed process and a power loss alike.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=FULL") || !CreateTables()) {
        CloseFailedOpen();
        return false;
    }
    // A file used before opens with no room left at all, and then every
    // change fails: taken, and told, as the full disk it is.
    uint64_t room = 0;
    if (platform::FreeBytesAt(folder, &room) && room < kRoomForAChange) {
        Close();
        m_diskFull = true;
        return false;
    }
    if (!secrets_.LoadOrCreate(folder + "/vqz.key")) {
        std::fprintf(stderr, "storage: no key for passwords; passwords are not stored\n");
    }
    persistent_ = true;
    return true;
}

void CAppDatabase::CloseFailedOpen() {
    // A new file cannot take its first write (SQLITE_FULL); a file in WAL
    // mode fails before that, its shared memory file unable to grow (an I/O
    // error whose system error says so).
    const int code = sqlite3_extended_errcode(db_);
    m_diskFull =
        (code & 0xFF) == SQLITE_FULL ||
        ((code & 0xFF) == SQLITE_IOERR && platform::IsNoRoomError(sqlite3_system_errno(db_)));
    Close();
}

bool CAppDatabase::OpenReadOnlyCopy() {
    const std::string file = platform::ToNativePath(path_);
    if (file.empty()) {
        return false;
    }
    UseSmallPageCache();
    // A log left beside the file holds its latest changes, which only a
    // connection sharing the log reads. Without one the file is read as it
    // stands, taking no lock and leaving nothing beside it.
    const bool hasLog = platform::ProbePath(path_ + u"-wal") == platform::ERROR_SUCCESS;
    sqlite3* source = hasLog ? OpenForReading(file, false) : nullptr;
    if (source == nullptr) {
        source = OpenForReading(file, true);
    }
    if (source == nullptr) {
        return false;
    }
    bool copied = sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                  nullptr) == SQLITE_OK;
    if (copied) {
        sqlite3_backup* backup = sqlite3_backup_init(db_, "main", source, "main");
        copied = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        copied = sqlite3_backup_finish(backup) == SQLITE_OK && copied;
    }
    sqlite3_close_v2(source);
    if (!copied || !CreateTables()) {
        Close();
        return false;
    }
    // The stored passwords open with the key beside the file; without it the
    // passwords of this run are sealed with one of its own.
    if (!secrets_.LoadExisting(platform::NativeFolderOf(file) + "/vqz.key")) {
        secrets_.MakeEphemeral();
    }
    persistent_ = false;
    m_readOnlyCopy = true;
    return true;
}

sqlite3* CAppDatabase::OpenForReading(const std::string& file, bool immutable) {
    const std::string uri = "file:" + UriPath(file) + (immutable ? "?immutable=1" : "?mode=ro");
    sqlite3* source = nullptr;
    if (sqlite3_open_v2(uri.c_str(), &source,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                        nullptr) != SQLITE_OK) {
        sqlite3_close_v2(source);
        return nullptr;
    }
    sqlite3_busy_timeout(source, 2000);
    if (!QuickCheckPasses(source) || !TablesFit(source)) {
        sqlite3_close_v2(source);
        return nullptr;
    }
    return source;
}

void CAppDatabase::OpenInMemory() {
    persistent_ = false;
    UseSmallPageCache();
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        Close();
        return;
    }
    CreateTables();
    secrets_.MakeEphemeral();
}

void CAppDatabase::Close() {
    if (db_ == nullptr) {
        return;
    }
    Commit();
    FinalizeStatements();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool CAppDatabase::Exec(const char* sql) {
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        std::fprintf(stderr, "storage: %s\n", error != nullptr ? error : sqlite3_errstr(rc));
    }
    sqlite3_free(error);
    return rc == SQLITE_OK;
}

bool CAppDatabase::HasColumn(const char* probe) {
    sqlite3_stmt* stmt = nullptr;
    const bool found = sqlite3_prepare_v2(db_, probe, -1, &stmt, nullptr) == SQLITE_OK;
    sqlite3_finalize(stmt);
    return found;
}

bool CAppDatabase::HasRow(const char* query) {
    sqlite3_stmt* stmt = nullptr;
    const bool found = sqlite3_prepare_v2(db_, query, -1, &stmt, nullptr) == SQLITE_OK &&
                       sqlite3_step(stmt) == SQLITE_ROW;
    sqlite3_finalize(stmt);
    return found;
}

bool CAppDatabase::InWriteAheadLog() {
    sqlite3_stmt* stmt = nullptr;
    const unsigned char* mode = nullptr;
    const bool wal =
        sqlite3_prepare_v2(db_, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && (mode = sqlite3_column_text(stmt, 0)) != nullptr &&
        std::strcmp(reinterpret_cast<const char*>(mode), "wal") == 0;
    sqlite3_finalize(stmt);
    return wal;
}

bool CAppDatabase::CheckIntegrity() {
    if (db_ == nullptr) {
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check(1)", -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    const unsigned char* text = nullptr;
    bool ok = sqlite3_step(stmt) == SQLITE_ROW &&
              (text = sqlite3_column_text(stmt, 0)) != nullptr &&
              std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
    sqlite3_finalize(stmt);
    return ok;
}

bool CAppDatabase::CreateTables() {
    if (!Exec("BEGIN IMMEDIATE")) {
        return false;
    }
    bool ok = true;
    for (const TableShape& table : kTables) {
        std::string sql = table.create;
        sql.insert(std::strlen("CREATE TABLE "), "IF NOT EXISTS ");
        ok = ok && Exec(sql.c_str());
    }
    for (const AddedColumn& column : kAddedColumns) {
        ok = ok && (HasColumn(column.probe) || Exec(column.add));
    }
    if (ok && !HasRow(kWaitingIdsKept)) {
        for (const char* step : kKeepWaitingIds) {
            ok = ok && Exec(step);
        }
    }
    for (const char* index : kIndexes) {
        ok = ok && Exec(index);
    }
    return Exec(ok ? "COMMIT" : "ROLLBACK") && ok;
}

void CAppDatabase::BeginChange() {
    if (m_group) {
        BeginChangeInGroup();
        return;
    }
    m_changing = true;
    if (db_ != nullptr && sqlite3_get_autocommit(db_) != 0) {
        Exec("BEGIN IMMEDIATE");
    }
}

void CAppDatabase::BeginGroup() {
    m_group = true;
    m_groupFailed = db_ == nullptr || !Exec("BEGIN IMMEDIATE");
}

void CAppDatabase::BeginChangeInGroup() {
    if (m_changing) {
        return;
    }
    m_changing = true;
    // A failed statement may have ended the group's transaction (the disk
    // full): what the group kept so far is gone, and so is all that follows.
    m_groupFailed = m_groupFailed || !HasPendingChanges() || !Exec("SAVEPOINT change");
}

bool CAppDatabase::EndChangeInGroup() {
    if (!m_changing) {
        return !m_groupFailed;
    }
    m_changing = false;
    const bool failed = std::exchange(m_changeFailed, false);
    m_groupFailed = m_groupFailed || !HasPendingChanges();
    if (m_groupFailed) {
        return false;
    }
    if (failed) {
        Exec("ROLLBACK TO change");
    }
    m_groupFailed = !Exec("RELEASE change");
    return !failed && !m_groupFailed;
}

bool CAppDatabase::EndGroup() {
    EndChangeInGroup();
    m_group = false;
    const bool stored =
        !std::exchange(m_groupFailed, false) && HasPendingChanges() && Exec("COMMIT");
    if (!stored) {
        RollBack();
    }
    m_lastChangeStored = stored;
    return stored;
}

void CAppDatabase::SetOnChangeLeftOpen(std::function<void()> hook) {
    ChangeLeftOpenHook() = std::move(hook);
}

void CAppDatabase::NoteFailure() {
    if (m_changing) {
        m_changeFailed = true;
    }
}

void CAppDatabase::RollBack() {
    // A failed statement or commit may have ended the transaction already.
    if (HasPendingChanges()) {
        Exec("ROLLBACK");
    }
}

void CAppDatabase::WaitForLockUpTo(int ms) {
    if (db_ != nullptr) {
        sqlite3_busy_timeout(db_, ms);
    }
}

bool CAppDatabase::HasPendingChanges() const {
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

int CAppDatabase::Changes() const {
    return db_ != nullptr ? sqlite3_changes(db_) : 0;
}

void CAppDatabase::ReleaseCache() {
    if (db_ != nullptr) {
        sqlite3_db_release_memory(db_);
    }
}

bool CAppDatabase::Commit() {
    if (m_group) {
        return EndChangeInGroup();
    }
    const bool changed = m_changing || HasPendingChanges();
    bool stored = !m_changeFailed;
    m_changing = false;
    m_changeFailed = false;
    if (HasPendingChanges()) {
        stored = stored && Exec("COMMIT");
        // Half a change must not be written by a later commit, nor can a
        // commit that failed be left open for the next change to join.
        if (!stored) {
            RollBack();
        }
    }
    if (changed) {
        m_lastChangeStored = stored;
    }
    return stored;
}

void CAppDatabase::Precommit() {
    // In a group every change waits for the group's commit.
    if (m_group) {
        EndChangeInGroup();
        return;
    }
    if (!m_changing) {
        return;
    }
    m_changing = false;
    if (m_changeFailed) {
        m_changeFailed = false;
        RollBack();
        m_lastChangeStored = false;
        return;
    }
    if (HasPendingChanges() && ChangeLeftOpenHook()) {
        ChangeLeftOpenHook()();
    }
}

std::vector<uint8_t> CAppDatabase::Seal(std::u16string_view text) {
    if (!secrets_.Ready() && persistent_) {
        secrets_.Renew();
    }
    return secrets_.Seal(text);
}

sqlite3_stmt* CAppDatabase::Prepare(const char* sql) {
    if (db_ == nullptr) {
        return nullptr;
    }
    auto found = statements_.find(sql);
    if (found != statements_.end()) {
        return found->second;
    }
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "storage: %s\n", sqlite3_errmsg(db_));
        sqlite3_finalize(stmt);
        return nullptr;
    }
    statements_.emplace(sql, stmt);
    return stmt;
}

void CAppDatabase::FinalizeStatements() {
    for (auto& entry : statements_) {
        sqlite3_finalize(entry.second);
    }
    statements_.clear();
}

CAppDatabase* CAppDatabase::OfThisThread() {
    return t_ownDatabase;
}

void CAppDatabase::SetOfThisThread(CAppDatabase* db) {
    t_ownDatabase = db;
}

void CAppDatabase::HoldCommitBackForTests() {
    static const unsigned long slowMs =
        std::strtoul(platform::GetConfig("SLOW_MESSAGE_COMMIT_MS", "0").c_str(), nullptr, 10);
    if (slowMs > 0) {
        platform::Sleep(static_cast<platform::DWORD>(std::min(slowMs, 10000ul)));
    }
}

CAppDatabase* CAppDatabase::Shared() {
    return SharedSlot().get();
}

std::u16string CAppDatabase::DefaultPath() {
    return GetModuleDirectory() + u"data\\vqz.dbs";
}

CAppDatabase* CAppDatabase::EnsureShared() {
    auto& slot = SharedSlot();
    if (!slot) {
        slot = std::make_unique<CAppDatabase>(DefaultPath());
        slot->Open();
    }
    return slot.get();
}

void CAppDatabase::ReleaseShared() {
    SharedSlot().reset();
}
