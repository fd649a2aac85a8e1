// The history store beside bare SQLite doing the same work in the same run:
// AddMessage (one row, one durable commit) and GetMessages of one contact
// among 100,000 stored messages. Each store benchmark reports vs_bare, its
// time per call divided by the bare statement's; the bare select builds the
// same message records, into the same kind of vector, that GetMessages does.
// Then GetContactInfo among 1,000 stored contacts, as ratio_to_bare_rowid.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kStoredMessages = 100000;
constexpr int kContacts = 1000;  // 100 messages each

// Nanoseconds per call, left by the bare benchmarks for the store benchmarks that run after them.
// Zero means the baseline has not run, for instance because a filter left it out. The library may
// call a benchmark several times while it settles the iteration count, and the last call's figure
// stays.
double g_bareInsertNs = 0;
double g_bareSelectNs = 0;

// Makes a fresh directory for one benchmark and returns its path, or an empty string when mkdtemp
// fails. mkdtemp writes the final name over the X's, so it needs the string's own buffer. The data
// directory is made here because SQLite creates a missing file but not a missing directory.
std::string MakeHome(const char* tag) {
    std::string pattern = std::string("/tmp/velotak-bench-") + tag + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    std::filesystem::create_directories(pattern + "/data");
    return pattern;
}

std::u16string Uid(int contact) {
    std::string digits = "contact" + std::to_string(contact) + "@example.ru";
    return std::u16string(digits.begin(), digits.end());
}

// Message n goes to contact n % 1000, so contact 500 gets messages 500, 1500 and so on up to
// 99500, 100 in all. The sender is the same throughout, so a contact's messages are found through
// message_to. The time grows by one with each message.
HistoryMsgRecord Message(int n) {
    HistoryMsgRecord record;
    record.account = 1;
    record.message_from = u"me@example.ru";
    record.message_to = Uid(n % kContacts);
    record.sender = record.message_from;
    record.message = u"Привет, как дела? Это сообщение номер " + Uid(n);
    record.time = 0x01D9000000000000ULL + static_cast<uint64_t>(n);
    record.type = 2;
    return record;
}

// An empty text is stored as a blob of length zero, not as NULL.
void BindText(sqlite3_stmt* stmt, int index, const std::u16string& text) {
    if (text.empty()) {
        sqlite3_bind_zeroblob(stmt, index, 0);
    } else {
        // The size is in bytes, two per UTF-16 unit. SQLITE_STATIC makes SQLite keep the pointer
        // without copying, so the text must stay alive and unchanged until the statement has been
        // stepped.
        sqlite3_bind_blob(stmt, index, text.data(), static_cast<int>(text.size() * 2),
                          SQLITE_STATIC);
    }
}

// The numbers follow the order of ?1 to ?9 in kInsert. kSelect lists its columns in the same
// order, and RowRecord reads them counted from 0, so a new column has to be added in all of these
// places.
void BindMessage(sqlite3_stmt* stmt, const HistoryMsgRecord& m) {
    BindText(stmt, 1, m.message_from);
    BindText(stmt, 2, m.message_to);
    BindText(stmt, 3, m.sender);
    BindText(stmt, 4, m.message);
    BindText(stmt, 5, m.MessageRtf);
    sqlite3_bind_int64(stmt, 6, m.account);
    sqlite3_bind_int64(stmt, 7, m.flags);
    sqlite3_bind_int64(stmt, 8, static_cast<int64_t>(m.time));
    sqlite3_bind_int64(stmt, 9, m.type);
}

// With WAL and synchronous=FULL each commit is synced to disk, which makes the bare insert a
// durable one. IF NOT EXISTS lets OpenBare be used again on a file that Seed has already filled.
const char* const kCreate =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
    "CREATE TABLE IF NOT EXISTS TbHistoryMsg(message_from BLOB, message_to BLOB, sender BLOB, "
    "message BLOB,"
    " MessageRtf BLOB, account INTEGER, flags INTEGER, time INTEGER, type INTEGER);"
    "CREATE INDEX IF NOT EXISTS TbHistoryMsg_message_from ON TbHistoryMsg(message_from);"
    "CREATE INDEX IF NOT EXISTS TbHistoryMsg_message_to ON TbHistoryMsg(message_to);";
const char* const kInsert =
    "INSERT INTO TbHistoryMsg(message_from, message_to, sender, message, MessageRtf, account, "
    "flags, time, type)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
// ?1 appears twice but is bound once. The OR can be served by the two indexes, one for each side.
// Rows come back in the order they were inserted, as rowids grow with each insert here.
const char* const kSelect =
    "SELECT message_from, message_to, sender, message, MessageRtf, account, flags, time, type FROM "
    "TbHistoryMsg"
    " WHERE (message_from=?1 OR message_to=?1) AND account=?2 ORDER BY rowid";

sqlite3* OpenBare(const std::string& file) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, kCreate, nullptr, nullptr, nullptr);
    return db;
}

// Copies a blob out as UTF-16; NULL and empty both give an empty string. The copy is needed
// because SQLite's pointer lasts only until the next step or reset, and memcpy is used because a
// blob need not be aligned for char16_t. Ten bytes make five units.
std::u16string ColumnText(sqlite3_stmt* stmt, int column) {
    const void* data = sqlite3_column_blob(stmt, column);
    const auto units = static_cast<size_t>(sqlite3_column_bytes(stmt, column)) / 2;
    if (data == nullptr || units == 0) {
        return {};
    }
    std::u16string text(units, u'\0');
    std::memcpy(text.data(), data, units * 2);
    return text;
}

// The record the store hands out for one row, built the plain way.
HistoryMsgRecord RowRecord(sqlite3_stmt* stmt) {
    HistoryMsgRecord record;
    record.message_from = ColumnText(stmt, 0);
    record.message_to = ColumnText(stmt, 1);
    record.sender = ColumnText(stmt, 2);
    record.message = ColumnText(stmt, 3);
    record.MessageRtf = ColumnText(stmt, 4);
    record.account = sqlite3_column_int(stmt, 5);
    record.flags = sqlite3_column_int(stmt, 6);
    record.time = static_cast<uint64_t>(sqlite3_column_int64(stmt, 7));
    record.type = sqlite3_column_int(stmt, 8);
    return record;
}

// 100,000 messages in one transaction, in the store's own file and format.
void Seed(const std::string& file) {
    sqlite3* db = OpenBare(file);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    // Without one transaction around the loop, each of the 100,000 inserts would be a synced
    // commit of its own.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int n = 0; n < kStoredMessages; ++n) {
        HistoryMsgRecord m = Message(n);
        BindMessage(insert, m);
        sqlite3_step(insert);
        // A statement that has been stepped must be reset before it takes new bindings.
        sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    // The statement goes first, since sqlite3_close refuses to close a connection that still has
    // one.
    sqlite3_finalize(insert);
    sqlite3_close(db);
}

void BM_BareInsertCommit(benchmark::State& state) {
    std::string home = MakeHome("bare-insert");
    sqlite3* db = OpenBare(home + "/data/bare.db");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &insert, nullptr);
    int n = 0;
    // The clock starts after the file and statement are ready. Building the message is inside the
    // timed loop here and in BM_AddMessage alike, so it weighs on both sides of the ratio.
    auto start = Clock::now();
    for (auto _ : state) {
        HistoryMsgRecord m = Message(n++);
        // IMMEDIATE takes the write lock at once instead of at the first insert.
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        BindMessage(insert, m);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    g_bareInsertNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(insert);
    sqlite3_close(db);
    std::filesystem::remove_all(home);
}

void BM_AddMessage(benchmark::State& state) {
    std::string home = MakeHome("add");
    // The override is set before the instance is fetched, so that the store works in the temporary
    // home. At the end the order is reversed: the instance is released, then the override is
    // cleared and the directory removed.
    platform::SetConfigOverride("HOME", home);
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    // Called before the clock starts, so its cost stays out of the figure.
    history->Commit();
    int n = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        history->AddMessage(Message(n++));
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / n;
    state.SetItemsProcessed(state.iterations());
    // Without a baseline the counter is left out, which avoids dividing by zero. 30,000 ns per
    // call against a bare 20,000 gives 1.5.
    if (g_bareInsertNs > 0) {
        state.counters["vs_bare"] = ns / g_bareInsertNs;
    }
    CHistoryStorage::ReleaseInstance();
    platform::ClearConfigOverride("HOME");
    std::filesystem::remove_all(home);
}

void BM_BareSelectContact(benchmark::State& state) {
    std::string home = MakeHome("bare-select");
    const std::string file = home + "/data/vqz.dbs";
    Seed(file);
    sqlite3* db = OpenBare(file);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, kSelect, -1, &select, nullptr);
    // Contact 500, who has 100 of the seeded messages. BM_GetMessages asks for the same one, so
    // both read the same rows.
    const std::u16string uid = Uid(kContacts / 2);
    size_t rows = 0;
    int calls = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        // The same result the store gives: a fresh vector of whole records.
        auto messages = std::make_unique<std::vector<HistoryMsgRecord>>();
        BindText(select, 1, uid);
        // Account 1, the one Message gives to each record.
        sqlite3_bind_int64(select, 2, 1);
        while (sqlite3_step(select) == SQLITE_ROW) {
            messages->push_back(RowRecord(select));
        }
        // Ends the finished query so that the next round can bind and step again.
        sqlite3_reset(select);
        rows += messages->size();
        ++calls;
    }
    g_bareSelectNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    benchmark::DoNotOptimize(rows);
    state.SetItemsProcessed(state.iterations());
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::filesystem::remove_all(home);
}

void BM_GetMessages(benchmark::State& state) {
    std::string home = MakeHome("get");
    // The file is filled and closed before the store is fetched, under the name the store uses in
    // its home.
    Seed(home + "/data/vqz.dbs");
    platform::SetConfigOverride("HOME", home);
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    history->Commit();
    const std::u16string uid = Uid(kContacts / 2);
    size_t found = 0;
    int calls = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        // The vector is dropped within the timed loop, as the bare select's is. The size of the
        // last result becomes the "messages" counter, which should read 100 for this contact.
        found = history->GetMessages(1, uid)->size();
        ++calls;
    }
    double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
    state.SetItemsProcessed(state.iterations());
    state.counters["messages"] = static_cast<double>(found);
    if (g_bareSelectNs > 0) {
        state.counters["vs_bare"] = ns / g_bareSelectNs;
    }
    CHistoryStorage::ReleaseInstance();
    platform::ClearConfigOverride("HOME");
    std::filesystem::remove_all(home);
}

// GetContactInfo of one contact among 1,000 stored (900 in its account),
// beside bare SQLite reading the same row by its rowid, in pairs. Found by
// its uid the lookup costs about the bare read whatever the size of the
// account; walking the account's contacts made it seven times that here.
void BM_GetContactInfo(benchmark::State& state) {
    std::string home = MakeHome("contact");
    platform::SetConfigOverride("HOME", home);
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    for (int i = 0; i < kContacts; ++i) {
        ContactInfoRecord record;
        // Contacts 0 to 899 go to account 1 and 900 to 999 to account 2, so the contact looked up,
        // 500, is in account 1.
        record.account_id = i < kContacts * 9 / 10 ? 1 : 2;
        record.uid = Uid(i);
        history->SaveContactInfo(record, 0);
    }
    // The second connection opened below sees only committed rows.
    history->Commit();
    const std::u16string uid = Uid(kContacts / 2);
    sqlite3* db = nullptr;
    sqlite3_open((home + "/data/vqz.dbs").c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM TbContactInfo WHERE rowid=?1", -1, &select, nullptr);
    // Rowids start at 1 in a new table and the contacts were saved in order from 0, so contact 500
    // has rowid 501.
    const sqlite3_int64 rowid = kContacts / 2 + 1;
    size_t found = 0;
    bench::RunPairs(
        state, "bare_rowid", 200, [&] { found += history->GetContactInfo(1, uid) != nullptr; },
        [&] {
            sqlite3_bind_int64(select, 1, rowid);
            // The uid is compared as well, so a row at that rowid belonging to another contact
            // would not count. Both sides add to the same counter, and a "found" lower than the
            // number of lookups means that some of them missed.
            found += sqlite3_step(select) == SQLITE_ROW && ColumnText(select, 1) == uid;
            sqlite3_reset(select);
        });
    state.counters["found"] = static_cast<double>(found);
    sqlite3_finalize(select);
    sqlite3_close(db);
    CHistoryStorage::ReleaseInstance();
    platform::ClearConfigOverride("HOME");
    std::filesystem::remove_all(home);
}

}  // namespace

// Each baseline runs right before the store's benchmark that divides by it.
BENCHMARK(BM_BareInsertCommit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddMessage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSelectContact)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetMessages)->Unit(benchmark::kMicrosecond);
// The iteration count is fixed, so the library does not choose one, and the time reported is the
// one set by hand, not the length of the whole iteration, which holds both sides of a pair.
BENCHMARK(BM_GetContactInfo)->UseManualTime()->Iterations(21)->Unit(benchmark::kMicrosecond);
