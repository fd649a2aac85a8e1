#pragma once
// Wide-vector loops for the text converters, used only when the processor
// has the instructions (Vector512()); each converts the stretch at the start
// of its input that it handles and returns how far it got, leaving the rest
// to the portable code.
#include <cstdint>

namespace platform::vec {

// Whether the 512-bit loops below run: when the processor has them, unless
// turned off.
bool Vector512();

// Turns the loops off (only the portable code runs) or back on where the
// processor has them: for tests that hold every path to the portable one.
void UseVector512(bool on);

// Code page 1251 into UTF-16, all n bytes; high is the table of 0x80-0xFF.
void Cp1251ToWide(const unsigned char* s, int n, char16_t* d, const char16_t* high);

// UTF-16 into code page 1251 up to the first surrogate; reverse maps every
// unit to its byte (0 for none). Returns the units (and bytes) done.
int WideToCp1251(const char16_t* s, int n, char* d, const unsigned char* reverse);

// UTF-16 into UTF-8 while the units are below U+0800 and each block's
// bytes fit in the room left (nothing is written past it). Returns the units
// done and moves d past the bytes written.
int WideToUtf8(const char16_t* s, int n, char*& d, int room);

// UTF-8 into UTF-16 while it is valid one- and two-byte sequences; dst has
// room for one unit per byte done. Units before scratchEnd may be written
// past the result (the caller overwrites them); none at all when it is null.
// When bounded, dst has room only up to scratchEnd, and the blocks whose
// units do not fit are left undone. Returns the bytes done and moves d past
// the units written.
int Utf8ToWide(const unsigned char* s, int n, char16_t*& d, const char16_t* scratchEnd,
               bool bounded = false);

// Index of the first zero among the n units at s, or n when there is none.
int FirstZero(const char16_t* s, int n);

// UTF-8 bytes of the first n units counting every unit alone (one, two or
// three by value); surrogates is set when there are any, whose pairs then
// take less, and zeros when there are zero units.
int64_t Utf8Bytes(const char16_t* s, int n, bool& surrogates, bool& zeros);

// UTF-16 units of n bytes of valid UTF-8: every byte but continuations, and
// one more for a four-byte lead.
int64_t Utf16Units(const unsigned char* s, int n);

}  // namespace platform::vec
