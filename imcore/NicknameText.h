#pragma once
// The one cleaning of display names that come from the network, for contact
// lists, profiles and mail senders alike.
#include <string_view>

#include "foundation/ZENTO_CString.h"

// Keeps Cyrillic А..я, Ё, ё and №, every letter and decimal digit the
// platform knows, the blank and . * @ ! _ - ( ) + ?; drops everything else
// (the comma among them) and trims blanks at both ends.
ZENTO_CString SanitizeNicknameText(const ZENTO_CString& text);

// Whether the cleaning would leave the text as it is (every character kept,
// no blank at either end, not empty): a list merged again and again then
// costs no new strings.
bool IsCleanNicknameText(std::u16string_view text);
