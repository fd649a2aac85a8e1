// What the whole-program tests hand the real program and read back from it:
// the test script it plays (places on its 240 x 320 screen, taps, typing,
// waits and dumps) and its database file, read as another program would.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProgramFolder.h"

namespace programrun {

struct Point {
    int x;
    int y;
};

// The colour of an account's status button once it is signed in, as the
// program's dumps show it.
constexpr uint32_t kSignedInGreen = 0x2FB344;
// The contact list's first row, drawn (240 x 320): its avatar's silhouette.
// The list may come a turn after the sign-on's green, and a tap acts only
// on what was drawn under it: a hand taps the row once it shows.
constexpr Point kFirstRowAvatar{30, 80};
constexpr uint32_t kAvatarSilhouette = 0x7D8EA0;

// The commands of one test script; Dump names a picture in the program
// folder and gives its path.
class Script {
public:
    explicit Script(const testsupport::ProgramFolder& folder) : m_folder(folder) {}
    Script& Tap(Point at) { return Line("tap", at); }
    Script& Press(Point at) { return Line("press", at); }
    Script& Move(Point at) { return Line("move", at); }
    Script& Release(Point at) { return Line("release", at); }
    Script& Wait(int ms) {
        m_text << "wait " << ms << "\n";
        return *this;
    }
    // A key by its SDL name ("Backspace").
    Script& Key(const std::string& name) {
        m_text << "key " << name << "\n";
        return *this;
    }
    Script& Type(const std::string& text) {
        m_text << "text " << text << "\n";
        return *this;
    }
    // Until the picture shows the colour (0xRRGGBB) at the point; the
    // program ends with 3 when it does not within the time.
    Script& WaitForColour(Point at, uint32_t colour, int ms) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%06X", colour & 0xFFFFFF);
        m_text << "wait-colour " << at.x << ' ' << at.y << ' ' << hex << ' ' << ms << "\n";
        return *this;
    }
    // From here on each command also runs while the program's loop has
    // work waiting (a flood), as a hand's taps come.
    Script& Live() {
        m_text << "live\n";
        return *this;
    }
    std::filesystem::path Dump(const std::string& name) {
        const std::filesystem::path path = m_folder.Path() / (name + ".ppm");
        m_text << "dump " << path.string() << "\n";
        return path;
    }
    std::string Finish(const std::string& name) {
        m_text << "close\n";
        return m_folder.Script(name, m_text.str());
    }

private:
    Script& Line(const char* command, Point at) {
        m_text << command << ' ' << at.x << ' ' << at.y << "\n";
        return *this;
    }

    const testsupport::ProgramFolder& m_folder;
    std::ostringstream m_text;
};

// A database file of the program, opened read-only.
class StoredDatabase {
public:
    struct Login {
        std::u16string login;
        std::vector<uint8_t> password;
        int64_t protocol = -1;
        int64_t id = -1;
        int64_t autoConnect = -1;
        int64_t savePassword = -1;
    };
    struct Message {
        std::u16string from;
        std::u16string to;
        std::u16string text;
        int64_t account = -1;
        uint64_t time = 0;  // a FILETIME count, UTC
    };

    explicit StoredDatabase(const std::filesystem::path& file) {
        if (sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~StoredDatabase() { sqlite3_close(m_db); }
    StoredDatabase(const StoredDatabase&) = delete;
    StoredDatabase& operator=(const StoredDatabase&) = delete;

    bool IsOpen() const { return m_db != nullptr; }

    std::vector<Login> Logins() {
        std::vector<Login> rows;
        Each(
            "SELECT login, password, protocol, id, fAutoConnect, fSavePassword FROM TbLogin"
            " ORDER BY rowid",
            [&](sqlite3_stmt* s) {
                const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s, 1));
                std::vector<uint8_t> password(bytes, bytes + sqlite3_column_bytes(s, 1));
                rows.push_back({Text(s, 0), std::move(password), sqlite3_column_int64(s, 2),
                                sqlite3_column_int64(s, 3), sqlite3_column_int64(s, 4),
                                sqlite3_column_int64(s, 5)});
            });
        return rows;
    }

    std::vector<Message> Messages() {
        std::vector<Message> rows;
        Each(
            "SELECT message_from, message_to, message, account, time FROM TbHistoryMsg"
            " ORDER BY rowid",
            [&](sqlite3_stmt* s) {
                rows.push_back({Text(s, 0), Text(s, 1), Text(s, 2), sqlite3_column_int64(s, 3),
                                static_cast<uint64_t>(sqlite3_column_int64(s, 4))});
            });
        return rows;
    }

    // The texts of the chat messages stored as waiting for the server.
    std::vector<std::u16string> WaitingTexts() {
        std::vector<std::u16string> rows;
        Each("SELECT text FROM TbWaiting WHERE kind = 1 ORDER BY id",
             [&](sqlite3_stmt* s) { rows.push_back(Text(s, 0)); });
        return rows;
    }

    // The first column of every row, a text kept as UTF-16LE.
    std::vector<std::u16string> Texts(const char* sql) {
        std::vector<std::u16string> rows;
        Each(sql, [&](sqlite3_stmt* s) { rows.push_back(Text(s, 0)); });
        return rows;
    }

    // The first column of the first row, as text; empty when there is none.
    std::string Value(const char* sql) {
        std::string value;
        Each(sql, [&](sqlite3_stmt* s) {
            if (value.empty() && sqlite3_column_text(s, 0) != nullptr) {
                value = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            }
        });
        return value;
    }

private:
    template <typename Row>
    void Each(const char* sql, Row row) {
        if (m_db == nullptr) {
            ADD_FAILURE() << "cannot read the database: " << sql << ": not open";
            return;
        }
        sqlite3_stmt* statement = Prepare(sql);
        if (statement == nullptr) {
            return;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            row(statement);
        }
        sqlite3_finalize(statement);
    }

    // The statement, or null with the failure told. A file read while the
    // program makes it (its tables come in one transaction) holds no rows
    // yet, and waits poll it from the start; the tables can come between a
    // read that missed them and the look at whether they are there, so such
    // a read is tried once more.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            return statement;
        }
        const std::string first = sqlite3_errmsg(m_db);
        if (!TablesMade()) {
            return nullptr;
        }
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK) {
            return statement;
        }
        ADD_FAILURE() << "cannot read the database: " << sql << ": " << first
                      << "; again: " << sqlite3_errmsg(m_db);
        return nullptr;
    }

    bool TablesMade() {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, "SELECT count(*) FROM sqlite_master", -1, &statement,
                               nullptr) != SQLITE_OK) {
            return false;
        }
        const bool made =
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) > 0;
        sqlite3_finalize(statement);
        return made;
    }

    // Texts are kept as UTF-16LE blobs.
    static std::u16string Text(sqlite3_stmt* s, int column) {
        const auto* bytes = static_cast<const uint8_t*>(sqlite3_column_blob(s, column));
        const int size = sqlite3_column_bytes(s, column);
        std::u16string text;
        for (int i = 0; bytes != nullptr && i + 1 < size; i += 2) {
            text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
        }
        return text;
    }

    sqlite3* m_db = nullptr;
};

}  // namespace programrun
