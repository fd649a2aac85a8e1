#pragma once
// One use of a prepared statement of the shared database. Values are always
// bound, never pasted into the SQL text. Texts are kept as UTF-16LE blobs so
// that every code unit (lone surrogates included) comes back as it went in
// and equality is exact; a null value reads as an empty text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;
class CAppDatabase;

class CDbStatement {
public:
    // sql must live as long as the program (a literal, or a text made once):
    // its address keys the database's statement cache.
    CDbStatement(CAppDatabase* db, const char* sql);
    ~CDbStatement();
    CDbStatement(const CDbStatement&) = delete;
    CDbStatement& operator=(const CDbStatement&) = delete;

    bool Valid() const { return stmt_ != nullptr; }

    // Parameters are numbered from 1. A bound text or blob must outlive the
    // statement's steps (it is not copied).
    void BindInt(int index, int64_t value);
    void BindText(int index, std::u16string_view text);
    void BindBlob(int index, const std::vector<uint8_t>& bytes);
    void BindNull(int index);

    // True while a row is there. A failure is told to the database, which
    // then does not commit the change it belongs to.
    bool Step();
    // Runs a statement that returns no rows; true when it completed.
    bool Run();

    int64_t Int(int column) const;
    std::u16string Text(int column) const;
    // Null when the value is null.
    const uint8_t* BlobData(int column) const;
    size_t BlobSize(int column) const;
    bool IsNull(int column) const;

private:
    void Fail();

    CAppDatabase* m_db = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};
