#pragma once
// Text functions over ZENTO_CString and over raw zero-terminated buffers:
// tokens, header lines, addresses, numbers and dates. They keep no state
// (apart from the locale id, asked once).
#include <cstddef>
#include <cstdint>

#include "foundation/ZENTO_CString.h"
#include "platform/Time.h"

// The index-th piece of text cut at delimiter; -1 (or the last index) gives
// the rest after the last delimiter; beyond the pieces, the empty text.
ZENTO_CString GetToken(const ZENTO_CString& text, const ZENTO_CString& delimiter, int index);
// Pieces from index 0 up to the first empty one.
int GetTokenCount(const ZENTO_CString& text, const ZENTO_CString& delimiter);
// Index of the first piece equal to value; -1 when an empty piece comes first.
int FindTokenIndex(const ZENTO_CString& text, const ZENTO_CString& delimiter,
                   const ZENTO_CString& value);
// The text without the index-th piece and the delimiter after it (before it
// for the last piece or index -1). An index beyond the pieces leaves the text.
ZENTO_CString RemoveToken(const ZENTO_CString& text, const ZENTO_CString& delimiter, int index);

// Value of the header line "name: value" in a block of lines ended by an
// empty line (cut at "\n", or at "\r\n" for the Crlf form).
ZENTO_CString GetHeaderValue(const ZENTO_CString& text, const ZENTO_CString& name);
ZENTO_CString GetHeaderValueCrlf(const ZENTO_CString& text, const ZENTO_CString& name);

ZENTO_CString JoinAddress(const ZENTO_CString& user, const ZENTO_CString& domain);
ZENTO_CString ValueOrDefault(const char16_t* defaultText, const char16_t* value,
                             unsigned maxLength);
// Full path of the program file.
ZENTO_CString GetModuleFilePath();
// Folder of the program file with its trailing separator, leading separators removed.
ZENTO_CString GetModuleFolder();

// format takes one 32-bit value ("crc%u").
ZENTO_CString IntToString(int value, const ZENTO_CString& format);
ZENTO_CString Int64ToString(int64_t value, bool isSigned);
// "dd.mm.yyyy h:mm", either half alone, or the empty text.
ZENTO_CString FormatDateTime(const platform::SYSTEMTIME& time, bool date, bool clock);

// Raw buffers.
int WcsCompareNoCase(const char16_t* a, const char16_t* b);
int WcsCompareNoCaseN(const char16_t* a, const char16_t* b, int count);
int IsRussianLocale();
const char* GetFileNameA(const char* path);
const char16_t* GetFileNameW(const char16_t* path);
int WcsLengthBounded(const char16_t* text, int count);
char16_t* WcsXorChars(char16_t* text, int value);
// capacity: units the buffer holds, terminator included. Null (nothing
// changed) when index is not inside the text or the result would not fit.
char16_t* WcsInsertAt(char16_t* text, size_t capacity, const char16_t* insert, int index);
// side 1: from the start, -1: from the end, 0: both.
char* StrTrimChars(char* text, const char* characters, int side);
char16_t* WcsTrimChars(char16_t* text, const char16_t* characters, int side);
// New length after replacing every occurrence of find; with countOnly, the
// length it would give. -1 (nothing changed) when find is empty or the result
// would not fit in capacity units (terminator included).
int WcsReplaceInPlace(char16_t* text, size_t capacity, const char16_t* find,
                      const char16_t* replacement, bool countOnly);
const char16_t* WcsFindLast(const char16_t* text, const char16_t* pattern);
