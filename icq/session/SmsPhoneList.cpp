#include "icq/session/SmsPhoneList.h"

#include "foundation/TextFunctions.h"
#include "icq/session/ICQCountryTable.h"

namespace {

// Shorter pieces are no phone number.
constexpr int kShortestNumber = 3;

}  // namespace

std::vector<ZENTO_CString> MakeSmsPhoneList(const ZENTO_CString& phones) {
    ICQCountryTable countries;
    std::vector<ZENTO_CString> numbers;
    for (int i = 0; i < phones.GetLength(); ++i) {
        ZENTO_CString piece = GetToken(phones, ZENTO_CString(u","), i);
        if (piece.GetLength() == 0) {
            break;
        }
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
        numbers.push_back(piece);
    }
    return numbers;
}
