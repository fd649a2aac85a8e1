#pragma once
// A contact's phone text as the numbers its server-side item keeps, and
// back. The server keeps three numbers, in the texts of TLVs 0x13A (the one
// SMS go to), 0x138 and 0x158, in the order of the phone text's pieces.
#include <cstddef>
#include <string>
#include <vector>

#include "foundation/ZENTO_CString.h"
#include "icq/oscar/SSIEntries.h"

// The item's numbers, in the order of the pieces: where each lies among the
// entry's item texts (TLV 0x13A, 0x138, 0x158).
inline constexpr std::size_t kPhoneItemTexts[] = {2, 4, 5};

// Each piece of the phone text as the server keeps its number: with one '+'
// in front and a blank after its country code, the first one marked as the
// number SMS go to. Item i is piece i of the text; a piece that holds no
// number gives an empty item, and trailing empty ones are left out.
std::vector<ZENTO_CString> MakeSmsPhoneList(const ZENTO_CString& phones);

// The phone text of the numbers the entry's item keeps, digits only, each in
// its place (",123" for one kept only in the second).
std::u16string PhoneTextOfItem(const SSIUINEntry& entry);
// The same for the item once phones are stored in it.
std::u16string PhoneTextStoredFor(const ZENTO_CString& phones);
