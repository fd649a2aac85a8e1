#pragma once
// The program's string: UTF-16 text whose characters are shared between
// copies until one of them changes, plus one 8-bit (or scratch) buffer that
// the conversion members fill and own. Buffers handed out or taken back come
// from the C heap.
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <type_traits>

#include "platform/CodePage.h"

// Id of a string resource of the program; a string made from one loads its text.
struct ZENTO_ResourceId {
    unsigned value;
};

class ZENTO_CString {
public:
    // Making and dropping an empty string calls nothing: records carry
    // dozens of strings that mostly stay empty.
    ZENTO_CString() = default;
    ZENTO_CString(const ZENTO_CString& other);
    ZENTO_CString(ZENTO_CString&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    ZENTO_CString(const char16_t* text);  // NOLINT: strings are made from literals everywhere
    ZENTO_CString(const char16_t* text, int length);
    ZENTO_CString(const char* ansiText);  // NOLINT: 8-bit text in the system ANSI code page
    ZENTO_CString(char16_t ch, int repeat);
    explicit ZENTO_CString(ZENTO_ResourceId id);
    explicit ZENTO_CString(const std::u16string& text);
    ~ZENTO_CString() {
        if (cache_ != nullptr) {
            FreeCache();
        }
        if (data_ != nullptr) {
            Release();
        }
    }

    ZENTO_CString& operator=(const ZENTO_CString& other);
    ZENTO_CString& operator=(ZENTO_CString&& other) noexcept;
    ZENTO_CString& operator=(const char16_t* text);
    ZENTO_CString& operator=(const char* ansiText);
    ZENTO_CString& operator+=(const ZENTO_CString& other);
    ZENTO_CString& operator+=(const char16_t* text);
    ZENTO_CString& operator+=(const char* ansiText);
    ZENTO_CString& operator+=(char16_t ch);

    void Append(const char16_t* text);
    void Append(const char16_t* text, int length);
    void Append(const ZENTO_CString& other);
    void AppendChar(char16_t ch);
    // Inserts before index (clamped to 0..length); returns the new length.
    int Insert(int index, const char16_t* text);
    int Insert(int index, char16_t ch);

    // Accessors.
    int GetLength() const;
    int GetByteLength() const { return GetLength() * 2; }
    bool IsEmpty() const { return GetLength() == 0; }
    const char16_t* GetText() const;
    const char16_t* GetString() const { return GetText(); }
    operator const char16_t*() const { return GetText(); }  // NOLINT
    char16_t GetAt(int index) const;
    void SetAt(int index, char16_t ch);
    std::u16string ToStdString() const;

    // Pieces and searches (indexes in code units; -1 for absent).
    ZENTO_CString Mid(int first) const;
    ZENTO_CString Mid(int first, int count) const;
    ZENTO_CString Left(int count) const;
    ZENTO_CString Right(int count) const;
    int Find(char16_t ch, int start = 0) const;
    int Find(const char16_t* pattern, int start = 0) const;
    int ReverseFind(char16_t ch) const;
    int FindNoCase(const ZENTO_CString& pattern, int start) const;

    // A copy without the given characters: side -1 start only, 0 both ends,
    // 1 end only; any other side gives an unchanged copy.
    ZENTO_CString Trim(const ZENTO_CString& characters, int side) const;
    ZENTO_CString& TrimLeft();
    ZENTO_CString& TrimLeft(const char16_t* characters);
    ZENTO_CString& TrimRight();
    ZENTO_CString& TrimRight(const char16_t* characters);
    void Truncate(int length);
    void Empty();
    void MakeLower();
    void MakeUpper();
    // Replaces every occurrence of find; returns how many were replaced.
    int Replace(const char16_t* find, const char16_t* replacement);

    // printf on UTF-16: %d %i %u %x %X %o %c %s %% with flags "-0+ #", width,
    // precision (also "*"), and the sizes h, l, ll, I64. %s takes a
    // const char16_t*, %hs a const char*.
    // A ZENTO_CString given for %s is passed as its characters.
    template <typename... Args>
    void Format(const char16_t* format, const Args&... args);
    template <typename... Args>
    void AppendFormat(const char16_t* format, const Args&... args);
    void FormatV(const char16_t* format, va_list args);
    void FormatRaw(const char16_t* format, ...);
    void AppendFormatRaw(const char16_t* format, ...);

    // Direct access to the characters: room for at least minLength units, then
    // ReleaseBuffer with the new length (-1: up to the first zero).
    char16_t* GetBuffer(int minLength = 0);
    char16_t* GetBufferSetLength(int length);
    void ReleaseBuffer(int newLength = -1);

    // Conversions out: each replaces the cached buffer and returns it.
    int GetMultiByteLength(int codePage) const;
    const char* GetMultiByte(int codePage);
    const char* ToMultiByte(int codePage) { return GetMultiByte(codePage); }
    const char* GetUtf16BE();
    const char* ToUtf16BE(int unused = 0) {
        (void)unused;
        return GetUtf16BE();
    }

    // Conversions in.
    void SetUtf8(const char* bytes, int length);
    void SetUtf16BE(const char* bytes, int count);
    // Reads little-endian units until a zero unit or a failed read; returns the
    // bytes of the units read. Stream: GetSize() and ReadUInt16(int* ok).
    template <typename InputStream>
    int ReadUnicodeZ(InputStream& stream);
    // The UTF-16LE bytes of the text through stream.Write(data, count).
    template <typename OutputStream>
    int WriteToStream(OutputStream& stream) const;

    // Scratch buffer pairs in place of the cached buffer.
    char* GetMultiByteBuffer(int bytes);
    void ReleaseMultiByteBuffer(int codePage);
    char16_t* GetUnicodeBuffer(int bytes);
    void ReleaseUnicodeBuffer();
    void TerminateMultiByteBuffer(int index);
    void TerminateUnicodeBuffer(int index);

    // Clipboard (window may be null: no clipboard then).
    static int CopyToClipboard(ZENTO_CString text, void* window);
    int GetFromClipboard(void* window);

    // Cuts at the first '@': user before, domain after (empty without '@').
    int SplitAddress(ZENTO_CString& user, ZENTO_CString& domain) const;

    friend bool operator==(const ZENTO_CString& a, const ZENTO_CString& b);
    friend bool operator==(const ZENTO_CString& a, const char16_t* b);
    friend bool operator<(const ZENTO_CString& a, const ZENTO_CString& b);

private:
    struct Data;

    void SetText(const char16_t* text, int length);
    // GetMultiByte's UTF-8; null for a text too long to size that way.
    const char* GetUtf8();
    // SetUtf8 into the characters this string alone holds, when they have
    // room; false (the characters then overwritten) when they have not.
    bool ConvertUtf8InPlace(const char* bytes, int length);
    // The zero-terminated 8-bit text converted from the code page.
    static ZENTO_CString FromCodePage(int codePage, const char* bytes);
    // Gives back room far beyond the length (after converting into a
    // buffer sized for the longest result).
    void FitCapacity();
    void Release();
    char16_t* MakeUnique(int capacity);
    void FreeCache();
    void AppendUnits(const char16_t* text, int length);

    // Whether text points into this string's own block.
    bool IsOwnCharacter(const char16_t* text) const;
    Data* data_ = nullptr;
    char* cache_ = nullptr;
    size_t cacheBytes_ = 0;  // size of cache_, so that no read or write leaves it
};

bool operator==(const ZENTO_CString& a, const ZENTO_CString& b);
bool operator==(const ZENTO_CString& a, const char16_t* b);
inline bool operator!=(const ZENTO_CString& a, const ZENTO_CString& b) {
    return !(a == b);
}
inline bool operator!=(const ZENTO_CString& a, const char16_t* b) {
    return !(a == b);
}
bool operator<(const ZENTO_CString& a, const ZENTO_CString& b);
ZENTO_CString operator+(const ZENTO_CString& a, const ZENTO_CString& b);
ZENTO_CString operator+(const ZENTO_CString& a, const char16_t* b);
ZENTO_CString operator+(const char16_t* a, const ZENTO_CString& b);
ZENTO_CString operator+(const ZENTO_CString& a, char16_t b);

// Hash for unordered containers keyed by text.
struct ZENTO_CStringHash {
    size_t operator()(const ZENTO_CString& s) const;
};

// 1 when the text survives a round trip through code page 1251 unchanged.
int IsCp1251Text(const char16_t* text);
// Sized in codePage, but always converted to code page 1251 (callers rely on it).
std::string WStringToString(std::u16string text, int codePage);
std::u16string StringToWString(std::string text, int codePage);

namespace zento_format {
// What a value becomes on its way through "...": strings as their characters.
inline const char16_t* Arg(const ZENTO_CString& s) {
    return s.GetText();
}
template <typename T>
std::decay_t<T> Arg(const T& v) {
    return v;
}
}  // namespace zento_format

template <typename... Args>
void ZENTO_CString::Format(const char16_t* format, const Args&... args) {
    FormatRaw(format, zento_format::Arg(args)...);
}

template <typename... Args>
void ZENTO_CString::AppendFormat(const char16_t* format, const Args&... args) {
    AppendFormatRaw(format, zento_format::Arg(args)...);
}

template <typename InputStream>
int ZENTO_CString::ReadUnicodeZ(InputStream& stream) {
    int units = 0;
    int room = static_cast<int>(stream.GetSize()) + 2;  // bytes
    char16_t* buf = static_cast<char16_t*>(std::malloc(room));
    if (buf == nullptr)
        return 0;
    for (;;) {
        int ok = 0;
        auto unit = static_cast<char16_t>(stream.ReadUInt16(&ok));
        if (!ok || unit == 0)
            break;
        if ((units + 2) * 2 > room) {
            room = units * 2 + 260;
            auto* grown = static_cast<char16_t*>(std::realloc(buf, room));
            if (grown == nullptr)
                break;
            buf = grown;
        }
        buf[units++] = unit;
    }
    SetText(buf, units);
    std::free(buf);
    return units * 2;
}

template <typename OutputStream>
int ZENTO_CString::WriteToStream(OutputStream& stream) const {
    std::string bytes;
    bytes.reserve(GetByteLength());
    const char16_t* t = GetText();
    for (int i = 0; i < GetLength(); ++i) {
        bytes.push_back(static_cast<char>(t[i] & 0xFF));
        bytes.push_back(static_cast<char>(t[i] >> 8));
    }
    return stream.Write(bytes.data(), static_cast<int>(bytes.size()));
}
