/*
 * Finds the sign of a date by testing it against each start and the one after it. This relies on
 * kStarts running through consecutive months, so that each span touches just two.
 */
#include "icq/session/ZodiacTable.h"

namespace {

struct Start {
    std::uint8_t month;
    std::uint8_t day;
    const char16_t* sign;
};

constexpr Start kStarts[] = {{3, 20, u"1"},  {4, 20, u"2"},   {5, 21, u"3"},  {6, 21, u"4"},
                             {7, 23, u"5"},  {8, 23, u"6"},   {9, 23, u"7"},  {10, 23, u"8"},
                             {11, 22, u"9"}, {12, 22, u"10"}, {1, 21, u"11"}, {2, 19, u"12"}};

}  // namespace

ZodiacTable::ZodiacTable() {
    for (const Start& start : kStarts) {
        m_entries.push_back({start.month, start.day, ZENTO_CString(start.sign)});
    }
}

ZENTO_CString ZodiacTable::SignForDate(std::uint8_t month, std::uint8_t day) const {
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const Entry& entry = m_entries[i];
        // The remainder pairs the last entry, which starts on 2/19, with the first, which starts
        // on 3/20.
        const Entry& next = m_entries[(i + 1) % m_entries.size()];
        // January 5 matches no start in its own month, but lies before 1/21, so the entry starting
        // on 12/22 gives "10".
        if ((month == entry.month && day >= entry.day) || (month == next.month && day < next.day)) {
            return entry.sign;
        }
    }
    return ZENTO_CString();
}
