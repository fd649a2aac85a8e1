#pragma once
// The system's classification of UTF-16 units (iswalpha/iswdigit). It covers
// every script, and gives the same answer whatever locale the process was
// started under. A surrogate half is neither a letter nor a digit.

namespace platform {

bool IsAlphaChar(char16_t c);
bool IsDigitChar(char16_t c);

}  // namespace platform
