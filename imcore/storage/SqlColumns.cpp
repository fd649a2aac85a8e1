/*
 * Builds statement texts from a column table, with names put in as they stand and values left as
 * numbered parameters.
 */
#include "imcore/storage/SqlColumns.h"

namespace sqlcolumns {

std::string List(std::span<const SqlColumn> columns) {
    std::string out;
    for (const SqlColumn& column : columns) {
        if (!out.empty()) {
            out += ", ";
        }
        out += column.name;
    }
    return out;
}

std::string Select(const char* table, std::span<const SqlColumn> columns) {
    return "SELECT " + List(columns) + " FROM " + table;
}

// The numbers are written out, so the parameter to bind follows from the column's index alone:
// index 0 is ?1.
std::string Insert(const char* table, std::span<const SqlColumn> columns) {
    std::string values;
    for (size_t i = 0; i < columns.size(); ++i) {
        values += (i == 0 ? "?" : ", ?") + std::to_string(Param(static_cast<int>(i)));
    }
    return std::string("INSERT INTO ") + table + "(" + List(columns) + ") VALUES(" + values + ")";
}

// Without a WHERE it reaches every row; UpdateByRowid appends one, whose parameter follows those
// used here.
std::string Update(const char* table, std::span<const SqlColumn> columns) {
    std::string set;
    for (size_t i = 0; i < columns.size(); ++i) {
        set += (i == 0 ? "" : ", ") + std::string(columns[i].name) + "=?" +
               std::to_string(Param(static_cast<int>(i)));
    }
    return std::string("UPDATE ") + table + " SET " + set;
}

std::string UpdateByRowid(const char* table, std::span<const SqlColumn> columns) {
    return Update(table, columns) + " WHERE rowid=?" + std::to_string(RowidParam(columns));
}

}  // namespace sqlcolumns
