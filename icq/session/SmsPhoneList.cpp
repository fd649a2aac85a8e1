#include "icq/session/SmsPhoneList.h"

#include <algorithm>
#include <string>

#include "foundation/TextFunctions.h"
#include "icq/session/ICQCountryTable.h"

namespace {

// Shorter pieces are no phone number.
constexpr int kShortestNumber = 3;

}  // namespace

std::vector<ZENTO_CString> MakeSmsPhoneList(const ZENTO_CString& phones) {
    ICQCountryTable countries;
    std::vector<ZENTO_CString> numbers;
    const std::u16string text = phones.ToStdString();
    const auto pieces = static_cast<int>(std::count(text.begin(), text.end(), u',')) + 1;
    for (int i = 0; i < pieces; ++i) {
        // Every piece keeps its place, an empty one too: the phone screen
        // writes ",123" for a number typed only into the second field, and
        // it must come back there.
        numbers.emplace_back();
        ZENTO_CString piece = GetToken(phones, ZENTO_CString(u","), i);
        if (piece.GetLength() < kShortestNumber) {
            continue;
        }
        // A number written with its '+' keeps that one.
        if (piece.GetText()[0] != u'+') {
            piece.Insert(0, u"+");
        }
        countries.SeparateCountryCode(piece);
        if (i == 0) {
            piece += u" SMS";
        }
        numbers.back() = piece;
    }
    while (!numbers.empty() && numbers.back().GetLength() == 0) {
        numbers.pop_back();
    }
    return numbers;
}
