#pragma once
// A fresh program folder per test, the stores released after it, and a
// second, plain SQLite connection to look at the file as another program would.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CHistoryStorage.h"
#include "imcore/storage/CSettingStorage.h"
#include "platform/Config.h"

// Ways the key file beside the database can be of no use any more.
struct KeySpoiling {
    const char* name;
    void (*spoil)(const std::string& key);
};

class StorageFixture : public ::testing::Test {
public:
    void SetUp() override {
        char pattern[] = "/tmp/velotak-storage-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        platform::SetConfigOverride("HOME", home_);
    }

    void TearDown() override {
        Restart();
        platform::ClearConfigOverride("HOME");
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }

    // As at shutdown: both stores go and the file is closed.
    static void Restart() {
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
    }

    std::string DataFolder() const { return home_ + "/data"; }
    std::string DbFile() const { return DataFolder() + "/vqz.dbs"; }

    static std::vector<char> ReadBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in),
                                 std::istreambuf_iterator<char>());
    }

    static void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    // A file of a program without the table: a message stored, the stores
    // closed, the table dropped.
    void DropTableBehindAMessage(const std::string& table) {
        HistoryMsgRecord message;
        message.account = 1;
        message.message_from = u"me";
        message.message_to = u"bob";
        message.message = u"старое";
        CHistoryStorage::GetInstance()->AddMessage(message);
        Restart();
        Raw("DROP TABLE " + table);
    }

    // Runs SQL on its own connection to the file; returns the first column
    // of every row as text ("NULL" for null).
    std::vector<std::string> Raw(const std::string& sql, const std::string& file = {}) const {
        std::vector<std::string> out;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2((file.empty() ? DbFile() : file).c_str(), &db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << DbFile();
            sqlite3_close(db);
            return out;
        }
        sqlite3_busy_timeout(db, 2000);
        char* error = nullptr;
        auto collect = [](void* sink, int, char** values, char**) {
            static_cast<std::vector<std::string>*>(sink)->push_back(values[0] != nullptr ? values[0]
                                                                                         : "NULL");
            return 0;
        };
        if (sqlite3_exec(db, sql.c_str(), collect, &out, &error) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << (error != nullptr ? error : "?");
        }
        sqlite3_free(error);
        sqlite3_close(db);
        return out;
    }

    // Damaged, gone (a new key is made in its place) and not readable.
    static std::vector<KeySpoiling> KeySpoilings() {
        return {
            {"damaged",
             [](const std::string& key) {
                 WriteBytes(key, {'k', 'e', 'y'});
             }},
            {"missing", [](const std::string& key) { std::filesystem::remove(key); }},
            {"unreadable",
             [](const std::string& key) {
                 std::filesystem::remove(key);
                 std::filesystem::create_directory(key);
             }},
        };
    }

    std::string home_;
};
