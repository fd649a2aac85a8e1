// The record table of user information and search answers (0x1028): every
// row read into a profile, and the profile's stream form read back.
#include <cstddef>
#include <cstdint>

#include "foundation/ZENTO_CReaderWriter.h"
#include "ovtp/LpsRecordTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZENTO_CReaderWriter body;
    body.Write(data, static_cast<int>(size));
    LpsRecordTable table;
    uint32_t extra = 0;
    if (table.Parse(body, extra) != 1) {
        return 0;
    }
    const int rows = table.GetRowCount();
    for (int row = 0; row < rows && row < 64; ++row) {
        ZENTO_CContactInfo info;
        ReadContactInfoRow(table, row, info);
        for (int column = 0; column < table.columnCount && column < 64; ++column) {
            table.GetColumnName(column);
            table.GetCellAt(row, column);
        }
    }
    ZENTO_CBufferInputStream in(data, static_cast<int>(size));
    ZENTO_CContactInfo profile;
    profile.Read(in);
    return 0;
}
