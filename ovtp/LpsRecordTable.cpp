/*
 * Reads the server's record table in place and fills contact profiles from its rows. Parse checks
 * the header and hands the cells to Init, which indexes the column names; the row starts are found
 * later, on the first request for a row count or a cell. Lookups by name go from the column index
 * to the row start and then cell by cell, and each step forward goes through one bounds check. The
 * stored pointers lead into the answer body, so they are good only while it stays alive and
 * unchanged. The profile also has a stream form, whose order is set by one field list.
 */
#include "ovtp/LpsRecordTable.h"

#include <cstring>
#include <string>

#include "platform/CodePage.h"

namespace {

// Four 32-bit words: Parse uses the first as status, the second as column count and the fourth as
// extra.
constexpr int kTableHeaderSize = 16;

// Copied rather than read through a cast pointer, because a cell can start at any byte. The caller
// must know that four bytes are there.
uint32_t CellLength(const unsigned char* cell) {
    uint32_t n;
    std::memcpy(&n, cell, 4);
    return n;
}

// The cell after this one, null when this one does not lie whole before end.
const unsigned char* NextCell(const unsigned char* cell, const unsigned char* end) {
    if (cell == nullptr || end - cell < 4) {
        return nullptr;
    }
    const uint64_t length = CellLength(cell);
    // Compared in 64 bits, so that a huge length cannot wrap or turn negative. With 10 bytes left
    // after the prefix, a length of 10 fits and 11 does not.
    if (length > static_cast<uint64_t>(end - cell - 4)) {
        return nullptr;
    }
    // May equal end when the cell is the last one. An empty cell still moves on by its four prefix
    // bytes, so a walk cannot stand still.
    return cell + 4 + length;
}

}  // namespace

// Two cells of lengths 3 and 0 take 7 + 4 = 11 bytes; a count of 0 gives 0.
int64_t GetLpsCellsSize(const unsigned char* start, int count, const unsigned char* end) {
    const unsigned char* cell = start;
    for (int i = 0; i < count; ++i) {
        cell = NextCell(cell, end);
        if (cell == nullptr) {
            return -1;
        }
    }
    return cell - start;
}

const unsigned char* LpsRow::Set(const unsigned char* cells, int32_t count,
                                 const unsigned char* bodyEnd) {
    cellCount = count;
    start = cells;
    end = bodyEnd;
    int64_t size = GetLpsCellsSize(cells, count, bodyEnd);
    // The view's members are set even when this returns null, so GetCell can still reach the whole
    // cells that precede a broken one.
    return size > 0 ? cells + size : nullptr;
}

const unsigned char* LpsRow::GetCell(int index) const {
    if (index < 0 || index >= cellCount) {
        return nullptr;
    }
    const unsigned char* cell = start;
    // Cells differ in size, so the index-th is reached only by walking over those before it; a
    // broken one makes cell null and ends the walk.
    for (int i = 0; i < index && cell != nullptr; ++i) {
        cell = NextCell(cell, end);
    }
    // The walk has checked only the cells before this one, so it is checked here itself. NextCell
    // passes a null on as null.
    return NextCell(cell, end) != nullptr ? cell : nullptr;
}

uint32_t LpsRecordTable::Parse(ZENTO_CReaderWriter& body, uint32_t& extra) {
    const int size = body.GetBufferSize();
    if (size < kTableHeaderSize) {
        // Too short for its header: no status to report, nothing to show.
        return size >= 4 ? CellLength(body.PointerAt(0)) : 0;
    }
    const unsigned char* data = body.PointerAt(0);
    uint32_t words[4];
    std::memcpy(words, data, sizeof words);
    if (words[0] != 1) {
        return words[0];
    }
    extra = words[3];
    const uint32_t columns = words[1];
    // When this test or Init refuses the table, the result is still 1 and the table members stay
    // as they were; callers have to look at firstRow too.
    if (size > kTableHeaderSize && columns >= 1 && columns <= kMaxRecordColumns) {
        Init(data + kTableHeaderSize, static_cast<int32_t>(columns), size - kTableHeaderSize);
    }
    return 1;
}

// Members change only once all column names have proved to fit, so a refused table leaves the
// earlier state whole.
const unsigned char* LpsRecordTable::Init(const unsigned char* cells, int32_t columns,
                                          int32_t size) {
    const unsigned char* end = cells + size;
    // Every name takes at least its count: refuse a column count the bytes cannot hold.
    if (columns < 1 || static_cast<int64_t>(columns) * 4 > size) {
        return nullptr;
    }
    LpsRow names;
    const unsigned char* rows = names.Set(cells, columns, end);
    if (rows == nullptr) {
        return nullptr;
    }
    header = names;
    columnNames_.clear();
    columnNames_.reserve(static_cast<size_t>(columns));
    // Set has already walked these same cells, so the loop lands exactly on rows and never meets a
    // null.
    for (const unsigned char* cell = cells; cell != rows; cell = NextCell(cell, end)) {
        columnNames_.push_back(cell);
    }
    columnCount = columns;
    firstRow = rows;
    rowsSize = static_cast<int32_t>(end - rows);
    // Zero also means not counted yet, so this makes GetRowCount find the rows of the new table.
    rowCount = 0;
    rowStarts_.clear();
    return firstRow;
}

int32_t LpsRecordTable::GetRowCount() {
    // A table without a whole row is walked again at each call, which stops at its first row.
    if (rowCount != 0 || firstRow == nullptr) {
        return rowCount;
    }
    rowStarts_.clear();
    const unsigned char* row = firstRow;
    // A row whose cells run past the body is not counted.
    while (row < RowsEnd()) {
        // With two columns and five cells left, two rows are counted and the fifth cell is
        // ignored.
        int64_t size = GetLpsCellsSize(row, columnCount, RowsEnd());
        if (size <= 0) {
            break;
        }
        rowStarts_.push_back(row);
        row += size;
    }
    rowCount = static_cast<int32_t>(rowStarts_.size());
    return rowCount;
}

ZENTO_CString LpsRecordTable::GetColumnName(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= columnNames_.size()) {
        return ZENTO_CString();
    }
    const unsigned char* cell = columnNames_[static_cast<size_t>(index)];
    return ZENTO_CLPS(cell + 4, static_cast<int>(CellLength(cell))).GetString(platform::CP_ACP);
}

const unsigned char* LpsRecordTable::GetCellAt(int row, int column) {
    // GetRowCount has to run before rowStarts_ is read, since it fills it; this is why a mere
    // lookup is not const.
    if (row < 0 || row >= GetRowCount() || column < 0 || column >= columnCount) {
        return nullptr;
    }
    LpsRow cells;
    cells.Set(rowStarts_[static_cast<size_t>(row)], columnCount, RowsEnd());
    return cells.GetCell(column);
}

int LpsRecordTable::FindColumn(const ZENTO_CString& name) const {
    // Names are compared as the 8-bit bytes they travel as (the ANSI code
    // page is 1251 here); a name that the code page cannot hold matches none.
    std::string bytes;
    bytes.reserve(static_cast<size_t>(name.GetLength()));
    for (int i = 0; i < name.GetLength(); ++i) {
        bool mapped = false;
        bytes.push_back(platform::UnicodeToCp1251(name.GetAt(i), &mapped));
        // Giving up here keeps a substitute byte from matching some other column's name.
        if (!mapped) {
            return -1;
        }
    }
    for (size_t i = 0; i < columnNames_.size(); ++i) {
        const unsigned char* cell = columnNames_[i];
        // Lengths are compared first, so memcmp stays inside the cell and a name that is only a
        // prefix does not match. Of two equal names, the first column wins.
        if (CellLength(cell) == bytes.size() &&
            std::memcmp(cell + 4, bytes.data(), bytes.size()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

ZENTO_CLPS LpsRecordTable::GetCellByName(const ZENTO_CString& name, int row) {
    const int column = FindColumn(name);
    const unsigned char* cell = column < 0 ? nullptr : GetCellAt(row, column);
    // A missing column, a row out of range and an empty cell all look alike to the caller: empty.
    if (cell == nullptr) {
        return ZENTO_CLPS();
    }
    return ZENTO_CLPS(cell + 4, static_cast<int>(CellLength(cell)));
}

// ---- the profile ----

ZENTO_CString* ZENTO_CContactInfo::Field(int index) {
    // Write and Read both go by this order, so moving an entry changes the stream form. The last
    // one, email, is the field that a stream may lack.
    ZENTO_CString* fields[kFieldCount] = {
        &status,     &cityId,      &location,   &city,     &street,   &reservedText,
        &birthMonth, &zodiac,      &username,   &domain,   &nickname, &firstName,
        &lastName,   &sex,         &phone,      &birthday, &now,      &online,
        &statusUri,  &statusTitle, &statusDesc, &email};
    return index >= 0 && index < kFieldCount ? fields[index] : nullptr;
}

int ZENTO_CContactInfo::Write(ZENTO_COutputStream& out) {
    // The count goes first so that Read can tell whether the last field follows. Lengths are in
    // bytes: a text of two UTF-16 units is written with length 4.
    out.WriteUInt32(kFieldCount);
    for (int i = 0; i < kFieldCount; ++i) {
        const ZENTO_CString& f = *Field(i);
        out.WriteLps(f.GetText(), f.GetByteLength());
    }
    return 1;
}

bool ZENTO_CContactInfo::Read(ZENTO_CInputStream& in) {
    int ok = 0;
    uint32_t count = in.ReadUInt32(&ok);
    if (!ok || count < kFieldCount - 1) {
        return false;
    }
    // A count of 21 reads 21 fields and leaves email as it was; a count of 30 reads 22, and the
    // other eight stay unread in the stream.
    const int fields = count > kFieldCount - 1 ? kFieldCount : kFieldCount - 1;
    for (int i = 0; i < fields; ++i) {
        ZENTO_CLPS lps;
        lps.Read(in);
        if (lps.ReadFailed()) {
            // The fields before this one have already been replaced, so a false result can leave
            // the profile partly changed.
            return false;
        }
        *Field(i) = lps.GetStringW();
    }
    return true;
}

int ReadContactInfoRow(LpsRecordTable& table, int row, ZENTO_CContactInfo& info) {
    struct Column {
        const char16_t* name;
        ZENTO_CString ZENTO_CContactInfo::*field;
        bool utf16;
    };
    using I = ZENTO_CContactInfo;
    // The flag tells how a cell's bytes are decoded: true for UTF-16 text, false for code page
    // 1251. A wrong flag would garble the field without any error.
    static const Column kColumns[] = {
        {u"ovtp_status", &I::status, false},
        {u"City_id", &I::cityId, false},
        {u"Location", &I::location, true},
        {u"Zodiac", &I::zodiac, false},
        {u"Username", &I::username, false},
        {u"Domain", &I::domain, false},
        {u"Nickname", &I::nickname, true},
        {u"FirstName", &I::firstName, true},
        {u"LastName", &I::lastName, true},
        {u"Sex", &I::sex, false},
        {u"Phone", &I::phone, false},
        {u"Birthday", &I::birthday, false},
        {u"Now", &I::now, false},
        {u"status_uri", &I::statusUri, false},
        {u"status_title", &I::statusTitle, true},
        {u"status_desc", &I::statusDesc, true},
    };
    // Each field named in the table is overwritten, with empty text when its column is missing.
    // The six without an entry, such as city and email, keep what info held before.
    for (const Column& c : kColumns) {
        ZENTO_CLPS cell = table.GetCellByName(ZENTO_CString(c.name), row);
        info.*c.field = c.utf16 ? cell.GetStringW() : cell.GetString(platform::CP_1251);
    }
    // Done here once, so that whoever takes the nickname from info gets the sanitized text.
    info.nickname = SanitizeNicknameText(info.nickname);
    return 1;
}

bool IsGeoPointType(const ZENTO_CString& text) {
    return text == u"geo-point";
}
