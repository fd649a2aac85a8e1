#include "icq/session/SmsPhoneList.h"

#include "icq/session/ICQCountryTable.h"
#include "imcore/PhoneList.h"

namespace {

// Shorter pieces are no phone number.
constexpr int kShortestNumber = 3;

// Item texts are bytes; their digits are the same in every code page.
std::u16string Widened(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

}  // namespace

std::vector<ZENTO_CString> MakeSmsPhoneList(const ZENTO_CString& phones) {
    ICQCountryTable countries;
    std::vector<ZENTO_CString> numbers;
    const std::vector<std::u16string> pieces = SplitPhoneSlots(phones.ToStdString());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Every piece keeps its place, an empty one too: the phone screen
        // writes ",123" for a number typed only into the second field, and
        // it must come back there.
        numbers.emplace_back();
        ZENTO_CString piece(pieces[i]);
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
    while (!numbers.empty() && numbers.back().IsEmpty()) {
        numbers.pop_back();
    }
    return numbers;
}

std::u16string PhoneTextOfItem(const SSIUINEntry& entry) {
    std::vector<std::u16string> numbers;
    for (std::size_t text : kPhoneItemTexts) {
        numbers.push_back(PhoneDigits(Widened(entry.itemTexts[text])));
    }
    return JoinPhoneSlots(std::move(numbers));
}

std::u16string PhoneTextStoredFor(const ZENTO_CString& phones) {
    const std::vector<ZENTO_CString> stored = MakeSmsPhoneList(phones);
    std::vector<std::u16string> numbers;
    for (std::size_t i = 0; i < stored.size() && i < std::size(kPhoneItemTexts); ++i) {
        numbers.push_back(PhoneDigits(stored[i].ToStdString()));
    }
    return JoinPhoneSlots(std::move(numbers));
}
