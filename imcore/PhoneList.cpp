/*
 * Turns phone text into slots and back. SplitPhoneSlots cuts at the commas, ParsePhoneSlots
 * reduces each piece to its first run of digits, and ParsePhoneList then drops the empty entries,
 * so its result no longer tells a number's place. JoinPhoneSlots leads from slots back to text.
 */
#include "imcore/PhoneList.h"

#include <algorithm>
#include <iterator>

#include "imcore/CContact.h"

namespace {

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The first run of digits of one item; empty when it has none.
std::u16string FirstDigitRun(std::u16string_view item) {
    // Stops at the first gap after a digit: "+7 916" gives "7", where PhoneDigits gives "7916".
    size_t begin = 0;
    while (begin < item.size() && !IsAsciiDigit(item[begin])) {
        ++begin;
    }
    size_t end = begin;
    while (end < item.size() && IsAsciiDigit(item[end])) {
        ++end;
    }
    return std::u16string(item.substr(begin, end - begin));
}

}  // namespace

// The whole text is examined: a long list of numbers is the user's own data
// and cutting it would silently lose numbers.
std::vector<std::u16string> SplitPhoneSlots(std::u16string_view text) {
    std::vector<std::u16string> pieces;
    while (true) {
        // Without a further comma, npos makes substr take all that is left. ",123" gives "" and
        // "123"; an empty text gives one empty piece.
        const size_t comma = text.find(u',');
        pieces.emplace_back(text.substr(0, comma));
        if (comma == std::u16string_view::npos) {
            return pieces;
        }
        text.remove_prefix(comma + 1);
    }
}

std::u16string JoinPhoneSlots(std::vector<std::u16string> numbers) {
    // Trims its own by-value copy, so the caller's slots stay as they were: {"", "123", ""}
    // becomes ",123".
    DropTrailingEmptySlots(numbers);
    std::u16string text;
    for (size_t i = 0; i < numbers.size(); ++i) {
        text += (i == 0 ? u"" : u",") + numbers[i];
    }
    return text;
}

std::u16string PhoneDigits(std::u16string_view number) {
    std::u16string digits;
    std::copy_if(number.begin(), number.end(), std::back_inserter(digits), IsAsciiDigit);
    return digits;
}

std::vector<std::u16string> ParsePhoneSlots(std::u16string text) {
    std::vector<std::u16string> numbers;
    for (const std::u16string& piece : SplitPhoneSlots(text)) {
        numbers.push_back(FirstDigitRun(piece));
    }
    return numbers;
}

std::vector<std::u16string> ParsePhoneList(std::u16string text) {
    std::vector<std::u16string> numbers = ParsePhoneSlots(std::move(text));
    numbers.erase(std::remove(numbers.begin(), numbers.end(), std::u16string()), numbers.end());
    return numbers;
}

std::vector<std::u16string> GetContactPhones(CContact& contact) {
    std::u16string source;
    {
        // The lock covers only the choice and copy of the text; parsing works on the copy after
        // its release.
        ZENTO_CAutoCriticalSection guard(&contact.lock);
        source = contact.IsPhoneContact() ? contact.uid : contact.phones;
    }
    return ParsePhoneList(std::move(source));
}
