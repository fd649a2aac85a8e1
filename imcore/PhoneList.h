#pragma once
// Phone numbers of a contact, kept as one comma-separated text.
#include <string>
#include <vector>

class CContact;

// The runs of digits of a comma-separated phone list, one per item that has
// any, in item order (a leading "+", blanks and dashes are not digits).
std::vector<std::u16string> ParsePhoneList(std::u16string text);
// The same runs, each in the place of its item: an item without digits
// gives an empty entry, so ",123" is an empty first number and 123 second.
std::vector<std::u16string> ParsePhoneSlots(std::u16string text);

// A phone contact's numbers are its uid; any other contact's are its phones field.
std::vector<std::u16string> GetContactPhones(CContact& contact);
