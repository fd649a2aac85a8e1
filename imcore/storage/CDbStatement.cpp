/*
 * Runs one SQL statement from the database's cache: the constructor borrows it, the binders fill
 * its parameters, Step or Run executes it, the column readers take values from the current row,
 * and the destructor hands it back reset. The first failure is kept in the object and reported to
 * the database, so callers may ignore results and let the commit decide. Column readers are
 * meaningful only after Step has returned true.
 */
#include "imcore/storage/CDbStatement.h"

#include <sqlite3.h>

#include <bit>
#include <cstdio>
#include <cstring>

#include "imcore/storage/CAppDatabase.h"

CDbStatement::CDbStatement(CAppDatabase* db, const char* sql) : m_db(db) {
    if (db != nullptr) {
        stmt_ = db->Prepare(sql);
    }
}

CDbStatement::~CDbStatement() {
    // The statement stays cached, so it is reset rather than finalized: left mid-row it would keep
    // its read open, and old bindings would still point at the caller's memory.
    if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
}

void CDbStatement::BindInt(int index, int64_t value) {
    if (stmt_ != nullptr) {
        sqlite3_bind_int64(stmt_, index, value);
    }
}

void CDbStatement::BindText(int index, std::u16string_view text) {
    if (stmt_ == nullptr) {
        return;
    }
    if (text.empty()) {
        // A null pointer would bind NULL, and NULL never equals anything.
        sqlite3_bind_zeroblob(stmt_, index, 0);
        return;
    }
    const sqlite3_uint64 bytes = static_cast<sqlite3_uint64>(text.size()) * 2;
    if constexpr (std::endian::native == std::endian::little) {
        sqlite3_bind_blob64(stmt_, index, text.data(), bytes, SQLITE_STATIC);
    } else {
        std::vector<uint8_t> le(text.size() * 2);
        for (size_t i = 0; i < text.size(); ++i) {
            // Low byte first, matching the other branch: U+041F is stored as 1F 04.
            le[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
            le[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
        }
        // SQLite must copy here, since le is gone before the first step.
        sqlite3_bind_blob64(stmt_, index, le.data(), bytes, SQLITE_TRANSIENT);
    }
}

void CDbStatement::BindBlob(int index, const std::vector<uint8_t>& bytes) {
    if (stmt_ == nullptr) {
        return;
    }
    if (bytes.empty()) {
        sqlite3_bind_zeroblob(stmt_, index, 0);
        return;
    }
    sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC);
}

void CDbStatement::BindNull(int index) {
    if (stmt_ != nullptr) {
        sqlite3_bind_null(stmt_, index);
    }
}

bool CDbStatement::Step() {
    // Stepping again after an error could make SQLite run the statement afresh.
    if (failed_) {
        return false;
    }
    if (stmt_ == nullptr) {
        Fail();
        return false;
    }
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "storage: %s\n", sqlite3_errmsg(sqlite3_db_handle(stmt_)));
        Fail();
    }
    return false;
}

void CDbStatement::Fail() {
    failed_ = true;
    if (m_db != nullptr) {
        m_db->NoteFailure();
    }
}

bool CDbStatement::Run() {
    while (Step()) {
    }
    // Step returns false both at the end and on failure, so the flag tells them apart.
    return stmt_ != nullptr && !failed_;
}

int64_t CDbStatement::Int(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

std::u16string CDbStatement::Text(int column) const {
    const uint8_t* data = BlobData(column);
    // An odd last byte is dropped: 5 bytes give 2 units.
    const size_t units = BlobSize(column) / 2;
    if (data == nullptr || units == 0) {
        return {};
    }
    std::u16string text(units, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(text.data(), data, units * 2);
    } else {
        for (size_t i = 0; i < units; ++i) {
            text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        }
    }
    return text;
}

const uint8_t* CDbStatement::BlobData(int column) const {
    // Asked before the value is read, as SQLite would otherwise convert a number or text into
    // bytes.
    if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) {
        return nullptr;
    }
    return static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
}

size_t CDbStatement::BlobSize(int column) const {
    if (sqlite3_column_type(stmt_, column) != SQLITE_BLOB) {
        return 0;
    }
    return static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
}

bool CDbStatement::IsNull(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
