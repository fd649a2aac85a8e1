#pragma once
// The twelve signs of the zodiac, "1" to "12", each with the day it begins,
// and the sign of a birthday.
#include <cstdint>

#include "foundation/ZENTO_CString.h"
#include "foundation/ZENTO_CVector.h"

class ZodiacTable {
public:
    struct Entry {
        std::uint8_t month;
        std::uint8_t day;
        ZENTO_CString sign;
    };

    ZodiacTable();

    // The sign whose span holds month/day; empty for a date no span holds
    // (month 0 or 13, say).
    ZENTO_CString SignForDate(std::uint8_t month, std::uint8_t day) const;
    const ZENTO_CVector<Entry>& Entries() const { return m_entries; }

private:
    ZENTO_CVector<Entry> m_entries;
};
