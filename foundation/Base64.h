#pragma once
// Standard base64 (RFC 4648 alphabet, '=' padding, no line breaks).
#include <cstddef>

// Characters that Base64Encode writes for count bytes: 4 × ⌈count / 3⌉.
size_t Base64EncodedSize(size_t count);

// Writes the base64 form of count bytes into out (no terminator) and returns
// the number of characters; 0, writing nothing, when outSize is too small.
int Base64Encode(const unsigned char* bytes, int count, char* out, size_t outSize);

// Decodes the length / 4 whole groups of four characters (characters behind
// the last whole group are ignored) and returns the number of bytes decoded.
// '=' is accepted only as padding at the end of the last group (one or two);
// any other character outside the alphabet, padding elsewhere or an out
// buffer smaller than the result gives 0 with nothing counted.
int Base64Decode(const char* text, int length, unsigned char* out, size_t outSize);

// Index of the character in the alphabet, -1 when it is not in it.
int Base64Index(int character);
