#pragma once
// The ICQ country table (country code to name, blanks written as '_') and
// the one use the session makes of it: a blank after a phone number's
// country code.
#include <cstdint>
#include <map>

#include "foundation/ZENTO_CString.h"

class ICQCountryTable {
public:
    ICQCountryTable();

    // The stored name, or "Other" for a code the table lacks.
    ZENTO_CString GetCountryName(std::int32_t code) const;
    // One blank after the code that opens the number (after a leading '+');
    // texts under 3 characters and numbers no code opens stay as they are.
    void SeparateCountryCode(ZENTO_CString& phone) const;
    std::size_t Size() const { return m_names.size(); }

private:
    std::map<std::int32_t, ZENTO_CString> m_names;
};
