#pragma once
// SQL texts made from one table of a store's columns, so that a column's
// place in the table is its place everywhere: its index in a SELECT's result
// and, plus one, its parameter in an INSERT or UPDATE. Adding a column to the
// table moves every text and position with it.
#include <cstddef>
#include <span>
#include <string>

struct SqlColumn {
    int index;  // the column's enumerator; must equal its place in the table
    const char* name;
};

namespace sqlcolumns {

// True when every entry's index is its place in the table.
template <size_t N>
constexpr bool InOrder(const SqlColumn (&columns)[N]) {
    for (size_t i = 0; i < N; ++i) {
        if (columns[i].index != static_cast<int>(i)) {
            return false;
        }
    }
    return true;
}

// The parameter of the column with this index.
constexpr int Param(int index) {
    return index + 1;
}

// "a, b, c"
std::string List(std::span<const SqlColumn> columns);
// "SELECT a, b, c FROM table"
std::string Select(const char* table, std::span<const SqlColumn> columns);
// "INSERT INTO table(a, b, c) VALUES(?1, ?2, ?3)"
std::string Insert(const char* table, std::span<const SqlColumn> columns);
// "UPDATE table SET a=?1, b=?2, c=?3": every row.
std::string Update(const char* table, std::span<const SqlColumn> columns);
// "UPDATE table SET a=?1, b=?2, c=?3 WHERE rowid=?4": the row id is the
// parameter after the last column's.
std::string UpdateByRowid(const char* table, std::span<const SqlColumn> columns);
constexpr int RowidParam(std::span<const SqlColumn> columns) {
    return static_cast<int>(columns.size()) + 1;
}

}  // namespace sqlcolumns
