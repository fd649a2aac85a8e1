#pragma once
// printf-style formatting on UTF-16 text for the formats the program uses.
#include <cstdarg>
#include <string>

// Appends the formatted text to out. Conversions: d i u x X o c s % with
// flags "-+ 0#", width and precision (digits or '*'), sizes h, hh, l, ll, I64.
// %s takes const char16_t* (null prints "(null)"), %hs takes const char*
// in the system ANSI code page. An unknown conversion is copied as it stands.
void FormatWideV(std::u16string& out, const char16_t* format, va_list args);
