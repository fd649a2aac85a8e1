#pragma once
// Conversions between 8-bit code pages and UTF-16, with the calling
// conventions the string code was written against: a source length of -1
// means "up to and including the terminating zero", a destination size of 0
// asks for the count only, and a destination that is too small fails with 0.
#include <cstdint>

namespace platform {

constexpr int CP_ACP = 0;  // the system ANSI code page, 1251 here
constexpr int CP_1251 = 1251;
constexpr int CP_UTF8 = 65001;

// Units written (or needed when dstUnits is 0); 0 on failure or an unknown
// code page. Invalid UTF-8 becomes U+FFFD.
int MultiByteToWideChar(int codePage, const char* src, int srcBytes, char16_t* dst, int dstUnits);

// Bytes written (or needed when dstBytes is 0); 0 on failure or an unknown
// code page. Characters the code page lacks become '?', lone surrogates in
// UTF-8 become U+FFFD.
int WideCharToMultiByte(int codePage, const char16_t* src, int srcUnits, char* dst, int dstBytes);

// UTF-16 units that srcBytes bytes of valid UTF-8 make (for other text the
// figure means nothing).
int Utf8UnitCount(const char* src, int srcBytes);

// Valid UTF-8 into dst, which has room for Utf8UnitCount units: the units
// written, or -1 when src is not valid UTF-8 (dst then holds a part). Given
// that count as dstUnits, the first dstUnits units may be used as scratch
// (quicker: a valid text fills them all anyway).
int Utf8ToWideValid(const char* src, int srcBytes, char16_t* dst, int dstUnits = 0);

// Valid UTF-8 into dst, which has room for room units, used as scratch: the
// units written, -1 when src is not valid UTF-8, or -2 when its units do not
// fit (dst then holds a part either way).
int Utf8ToWideValidInto(const char* src, int srcBytes, char16_t* dst, int room);

// Index of the first zero unit of text, looking no further than length;
// text[length] must be readable (a terminated text's zero).
int FirstZeroUnit(const char16_t* text, int length);

// The UTF-8 of text up to and including its first zero unit, looking no
// further than length (text[length] must be a readable zero unit), into dst
// of room bytes: the bytes written, 0 when they do not fit (as
// WideCharToMultiByte of the units through that zero).
int WideToUtf8ThroughZero(const char16_t* text, int length, char* dst, int room);

// UTF-8 bytes of text up to and including its first zero unit, looking no
// further than length (text[length] must be a readable zero unit); units is
// set to the units through that zero.
int Utf8BytesThroughZero(const char16_t* text, int length, int& units);

// The code page 0 stands for.
int GetACP();

// One character of code page 1251 in UTF-16 and back ('?' when unmappable).
char16_t Cp1251ToUnicode(unsigned char byte);
char UnicodeToCp1251(char16_t unit, bool* mapped = nullptr);

}  // namespace platform
