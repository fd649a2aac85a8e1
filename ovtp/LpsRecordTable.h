#pragma once
// The record table in which the server answers a contact-details request or a
// directory search: a 16-byte header, the column names, then rows of cells,
// every cell a length-prefixed string (LPS). A view into the answer body,
// which must outlive it. Every cell walk stops at the end of the body: a cell
// whose length reaches past it is never followed.
#include <cstdint>
#include <vector>

#include "foundation/ZENTO_CLPS.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "foundation/ZENTO_CString.h"
#include "imcore/NicknameText.h"

constexpr int kMaxRecordColumns = 9999;

// Consecutive cells of one row (or of the column names).
struct LpsRow {
    int32_t cellCount = 0;
    const unsigned char* start = nullptr;
    const unsigned char* end = nullptr;  // end of the body: no cell reaches past it

    // Sets the view; returns the start of what follows its cells, null when
    // the view takes no bytes or its cells do not all lie before end.
    const unsigned char* Set(const unsigned char* cells, int32_t count,
                             const unsigned char* bodyEnd);
    // The index-th cell, null when it does not lie whole before end.
    const unsigned char* GetCell(int index) const;
};

// Bytes taken by count consecutive cells from start, -1 when one of them
// does not lie whole before end.
int64_t GetLpsCellsSize(const unsigned char* start, int count, const unsigned char* end);

class LpsRecordTable {
public:
    // Reads the body header. A status other than 1 is returned unchanged and
    // the table stays as it was; else extra gets the word at offset 12, the
    // table is set up when the column count is 1..9999 and the column names
    // lie whole in the body, and the result is 1.
    uint32_t Parse(ZENTO_CReaderWriter& body, uint32_t& extra);
    // Sets the table over cells of size bytes; returns firstRow (null when
    // the column names do not fit).
    const unsigned char* Init(const unsigned char* cells, int32_t columns, int32_t size);

    // Whole rows, counted once.
    int32_t GetRowCount();
    // Column name in the ANSI code page; empty for an index outside the table.
    ZENTO_CString GetColumnName(int index) const;
    // A copy of the cell of the given row under the first column with this
    // exact name; empty when there is none.
    ZENTO_CLPS GetCellByName(const ZENTO_CString& name, int row);
    // The cell, null when row or column is outside the table.
    const unsigned char* GetCellAt(int row, int column);

    int32_t columnCount = 0;
    int32_t rowCount = 0;
    int32_t rowsSize = 0;
    const unsigned char* firstRow = nullptr;
    LpsRow header;

private:
    const unsigned char* RowsEnd() const { return firstRow + rowsSize; }
    // Index of the first column with exactly this name, -1 when none.
    int FindColumn(const ZENTO_CString& name) const;
    std::vector<const unsigned char*> columnNames_;  // filled by Init
    std::vector<const unsigned char*> rowStarts_;    // filled by GetRowCount
};

// The OVTP contact profile, filled from one table row or from its stream form.
class ZENTO_CContactInfo {
public:
    static constexpr int kFieldCount = 22;

    virtual ~ZENTO_CContactInfo() = default;
    // uint32 22, then each field as an LPS of its UTF-16LE text.
    virtual int Write(ZENTO_COutputStream& out);
    // False for a count below 21 or a field that cannot be read; reads
    // field 22 only when the count is above 21.
    virtual bool Read(ZENTO_CInputStream& in);

    ZENTO_CString status, cityId, location, city, street, reservedText, birthMonth, zodiac,
        username, domain, nickname, firstName, lastName, sex, phone, birthday, now, online,
        statusUri, statusTitle, statusDesc, email;

    // The fields in their stream order.
    ZENTO_CString* Field(int index);
};

// Fills info from the given row (0 = the first); a missing column gives an
// empty field. Returns 1.
int ReadContactInfoRow(LpsRecordTable& table, int row, ZENTO_CContactInfo& info);

bool IsGeoPointType(const ZENTO_CString& text);
