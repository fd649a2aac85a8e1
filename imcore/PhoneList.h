#pragma once
// Phone numbers of a contact, kept as one comma-separated text: the phone
// text. Each piece between commas is a slot of its own, so a number keeps
// its place (",123" is an empty first number and 123 as the second). Every
// reading and writing of those slots goes through here.
#include <string>
#include <string_view>
#include <vector>

class CContact;

// The pieces of a phone text in their places, as written: piece i lies
// after the i-th comma. A text without a comma is one piece. The whole text
// is examined.
std::vector<std::u16string> SplitPhoneSlots(std::u16string_view text);
// The phone text of numbers in their places: commas between them, an empty
// one keeping its comma while a number follows (",123"), trailing empty ones
// left out.
std::u16string JoinPhoneSlots(std::vector<std::u16string> numbers);
// Every digit of one number, as typed or as a server keeps it ("+7 916 SMS"
// gives 7916); digits are "0" to "9" only.
std::u16string PhoneDigits(std::u16string_view number);
// Slots past the last one that holds anything are left out.
template <typename Text>
void DropTrailingEmptySlots(std::vector<Text>& slots) {
    while (!slots.empty() && slots.back().empty()) {
        slots.pop_back();
    }
}

// The runs of digits of a comma-separated phone list, one per item that has
// any, in item order (a leading "+", blanks and dashes are not digits).
std::vector<std::u16string> ParsePhoneList(std::u16string text);
// The same runs, each in the place of its item: an item without digits
// gives an empty entry, so ",123" is an empty first number and 123 second.
std::vector<std::u16string> ParsePhoneSlots(std::u16string text);

// A phone contact's numbers are its uid; any other contact's are its phones field.
std::vector<std::u16string> GetContactPhones(CContact& contact);
