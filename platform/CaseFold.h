#pragma once
// The system's case mapping for the scripts this program shows: Latin,
// Latin-1 and Cyrillic (with Ё/ё and the Ukrainian and Belarusian letters).
// Other characters map to themselves.

namespace platform {

char16_t ToLowerChar(char16_t c);
char16_t ToUpperChar(char16_t c);

// In-place folding of a zero-terminated text (CharLowerBuff/CharUpperBuff).
void ToLowerBuffer(char16_t* text, int count);
void ToUpperBuffer(char16_t* text, int count);

// Compare after folding both sides to lower case, unit by unit: <0, 0, >0.
int CompareNoCase(const char16_t* a, const char16_t* b);
int CompareNoCaseN(const char16_t* a, const char16_t* b, int count);

// Default locale id of the device: 1049 (Russian) unless VELOTAK_LOCALE names
// another numeric id.
unsigned GetUserDefaultLCID();
// The language of that locale (its low 16 bits).
unsigned GetSystemDefaultLangID();

}  // namespace platform
