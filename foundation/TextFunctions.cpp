/*
 * Cuts, searches, formats and edits text, both as ZENTO_CString values and as raw zero-terminated
 * buffers. The token functions scan from the left and step over each delimiter by its length;
 * FindTokenIndex is built on GetTokenCount and GetToken. Both header readers check where the
 * block's empty line stands, then share FindHeader. The raw editing functions change the caller's
 * buffer, and those that can lengthen the text check its capacity before writing.
 */
#include "foundation/TextFunctions.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CaseFold.h"
#include "platform/ModuleFile.h"

namespace {

// Bounds the header scan: a name that first appears after the thousandth line is not found.
constexpr int kMaxHeaderLines = 1000;

size_t WcsLen(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Walks the header lines (cut at separator) up to the first empty one.
ZENTO_CString FindHeader(const ZENTO_CString& text, const ZENTO_CString& separator,
                         const ZENTO_CString& name) {
    ZENTO_CString blanks(u" ");
    int pos = 0;
    for (int n = 0; n < kMaxHeaderLines; ++n) {
        int at = text.Find(separator.GetText(), pos);
        ZENTO_CString line = at < 0 ? text.Mid(pos) : text.Mid(pos, at - pos);
        // Stopping here keeps body text that looks like "name: value" from being taken for a
        // header.
        if (line.IsEmpty())
            return ZENTO_CString();
        // The first colon splits the line, so a value may hold colons itself: "Time: 10:30" gives
        // "10:30".
        int colon = line.Find(u':');
        if (colon >= 0 && line.Left(colon).Trim(blanks, 0) == name)
            return line.Mid(colon + 1).Trim(blanks, 0);
        if (at < 0)
            return ZENTO_CString();
        pos = at + separator.GetLength();
    }
    return ZENTO_CString();
}

// Reduces a comparison result to -1, 0 or 1, so callers cannot come to depend on its size.
int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

}  // namespace

ZENTO_CString GetToken(const ZENTO_CString& text, const ZENTO_CString& delimiter, int index) {
    if (delimiter.IsEmpty())
        return ZENTO_CString();
    int pos = 0;
    for (int n = 0;; ++n) {
        int at = text.Find(delimiter.GetText(), pos);
        // With no delimiter left, n is the index of the last piece. For "a,b,c", index 2 and index
        // -1 both give "c", while index 3 gives the empty text.
        if (at < 0)
            return (index == -1 || index == n) ? text.Mid(pos) : ZENTO_CString();
        if (n == index)
            return text.Mid(pos, at - pos);
        pos = at + delimiter.GetLength();
    }
}

int GetTokenCount(const ZENTO_CString& text, const ZENTO_CString& delimiter) {
    if (delimiter.IsEmpty())
        return 0;
    int pos = 0;
    for (int n = 0;; ++n) {
        int at = text.Find(delimiter.GetText(), pos);
        int end = at < 0 ? text.GetLength() : at;
        // An empty piece ends the count: "a,,b" gives 1, "a,b," gives 2 and an empty text gives 0.
        if (end == pos)
            return n;
        if (at < 0)
            return n + 1;
        pos = at + delimiter.GetLength();
    }
}

int FindTokenIndex(const ZENTO_CString& text, const ZENTO_CString& delimiter,
                   const ZENTO_CString& value) {
    int count = GetTokenCount(text, delimiter);
    for (int i = 0; i < count; ++i) {
        // GetToken scans from the start on each pass, so the cost grows quickly with the number of
        // pieces.
        if (GetToken(text, delimiter, i) == value)
            return i;
    }
    return -1;
}

ZENTO_CString RemoveToken(const ZENTO_CString& text, const ZENTO_CString& delimiter, int index) {
    if (delimiter.IsEmpty())
        return text;
    int pos = 0;
    // Start of the delimiter before the current piece, -1 while on the first. Removing the last
    // piece cuts there, so "a,b,c" with index 2 becomes "a,b" and no delimiter is left hanging.
    int delimiterBefore = -1;
    for (int n = 0;; ++n) {
        int at = text.Find(delimiter.GetText(), pos);
        if (at < 0) {
            if (index != -1 && index != n)
                return text;
            return delimiterBefore < 0 ? ZENTO_CString() : text.Left(delimiterBefore);
        }
        // A piece that has a delimiter after it goes together with that one: index 1 of "a,b,c"
        // joins "a," and "c".
        if (n == index)
            return text.Left(pos) + text.Mid(at + delimiter.GetLength());
        delimiterBefore = at;
        pos = at + delimiter.GetLength();
    }
}

ZENTO_CString GetHeaderValue(const ZENTO_CString& text, const ZENTO_CString& name) {
    // The empty line may stand anywhere in the text, so a body can follow the headers.
    if (text.Find(u"\n\n") < 0)
        return ZENTO_CString();
    return FindHeader(text, ZENTO_CString(u"\n"), name);
}

ZENTO_CString GetHeaderValueCrlf(const ZENTO_CString& text, const ZENTO_CString& name) {
    int end = text.Find(u"\r\n\r\n");
    // Stricter than the "\n" form: the first empty line must also be the end of the text (4 is the
    // length of the two line ends), so a block followed by a body gives the empty text.
    if (end < 0 || end != text.GetLength() - 4)
        return ZENTO_CString();
    return FindHeader(text, ZENTO_CString(u"\r\n"), name);
}

ZENTO_CString JoinAddress(const ZENTO_CString& user, const ZENTO_CString& domain) {
    if (domain.IsEmpty())
        return user;
    return user + u"@" + domain;
}

// maxLength limits the default alone; value is returned whole at whatever length. A value that is
// null, empty or made up of spaces falls through to the default, and a default that is too long
// gives the empty text rather than a cut one.
ZENTO_CString ValueOrDefault(const char16_t* defaultText, const char16_t* value,
                             unsigned maxLength) {
    if (value) {
        for (const char16_t* p = value; *p; ++p) {
            if (*p != u' ')
                return ZENTO_CString(value);
        }
    }
    if (defaultText && WcsLen(defaultText) <= maxLength)
        return ZENTO_CString(defaultText);
    return ZENTO_CString();
}

ZENTO_CString GetModuleFilePath() {
    constexpr int kLimit = 1048576;
    std::vector<char16_t> buffer(1024);
    int n = platform::GetModuleFileName(buffer.data(), static_cast<int>(buffer.size()));
    // A length equal to the buffer size is taken as a path that was cut off, so the buffer doubles
    // and the call is repeated, up to kLimit units.
    while (n == static_cast<int>(buffer.size()) && static_cast<int>(buffer.size()) < kLimit) {
        buffer.resize(buffer.size() * 2);
        n = platform::GetModuleFileName(buffer.data(), static_cast<int>(buffer.size()));
    }
    // If the buffer is still full at the limit, its last unit is left out of the result.
    return ZENTO_CString(buffer.data(), std::min<int>(n, static_cast<int>(buffer.size()) - 1));
}

ZENTO_CString GetModuleFolder() {
    ZENTO_CString path = GetModuleFilePath();
    // Both separators count: the handheld's '\' and this host's '/'.
    int cut = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
    if (cut < 0)
        return ZENTO_CString();
    return path.Left(cut + 1).Trim(ZENTO_CString(u"\\/"), -1);
}

ZENTO_CString IntToString(int value, const ZENTO_CString& format) {
    ZENTO_CString out;
    out.Format(format.GetText(), value);
    return out;
}

ZENTO_CString Int64ToString(int64_t value, bool isSigned) {
    ZENTO_CString out;
    // The flag decides how the same 64 bits are read: -1 prints as "-1" when signed and as
    // 18446744073709551615 when not.
    if (isSigned) {
        out.Format(u"%I64d", static_cast<long long>(value));
    } else {
        out.Format(u"%I64u", static_cast<unsigned long long>(value));
    }
    return out;
}

ZENTO_CString FormatDateTime(const platform::SYSTEMTIME& t, bool date, bool clock) {
    ZENTO_CString out;
    if (date && clock) {
        // The precision is a minimum number of digits: day, month and minute get a leading zero, a
        // four-digit year stays whole, and the hour is not padded, as in "9:05".
        out.Format(u"%.2d.%.2d.%.2d %d:%.2d", t.wDay, t.wMonth, t.wYear, t.wHour, t.wMinute);
    } else if (date) {
        out.Format(u"%.2d.%.2d.%.2d", t.wDay, t.wMonth, t.wYear);
    } else if (clock) {
        out.Format(u"%d:%.2d", t.wHour, t.wMinute);
    }
    return out;
}

int WcsCompareNoCase(const char16_t* a, const char16_t* b) {
    return Sign(platform::CompareNoCase(a, b));
}

int WcsCompareNoCaseN(const char16_t* a, const char16_t* b, int count) {
    return Sign(platform::CompareNoCaseN(a, b, count));
}

int IsRussianLocale() {
    // The static keeps the first answer, so a change of the user's locale while the program runs
    // is not seen.
    static const int russian = platform::GetUserDefaultLCID() == 1049 ? 1 : 0;
    return russian;
}

// Only '\' separates here, so a path written with '/' comes back whole. The result points into
// path and is valid no longer than it; a path ending in '\' gives an empty name, not null.
const char* GetFileNameA(const char* path) {
    if (path == nullptr)
        return nullptr;
    const char* slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

const char16_t* GetFileNameW(const char16_t* path) {
    if (path == nullptr)
        return nullptr;
    const char16_t* name = path;
    for (const char16_t* p = path; *p; ++p) {
        if (*p == u'\\')
            name = p + 1;
    }
    return name;
}

int WcsLengthBounded(const char16_t* text, int count) {
    if (text == nullptr || count < 0)
        return -1;
    // Looks at up to count + 1 units, so a text of exactly count units is still measured: "abc"
    // gives 3 for count 3 and -1 for count 2.
    for (int i = 0; i <= count; ++i) {
        if (text[i] == 0)
            return i;
    }
    return -1;
}

char16_t* WcsXorChars(char16_t* text, int value) {
    if (text == nullptr)
        return nullptr;
    for (char16_t* p = text; *p; ++p) *p = static_cast<char16_t>(*p ^ value);
    return text;
}

char16_t* WcsInsertAt(char16_t* text, size_t capacity, const char16_t* insert, int index) {
    if (text == nullptr || insert == nullptr || index < 0)
        return nullptr;
    size_t len = WcsLen(text);
    size_t add = WcsLen(insert);
    // index must fall on an existing unit. Inserting at the very end is refused, and so is
    // inserting into an empty text.
    if (static_cast<size_t>(index) >= len || len + add + 1 > capacity)
        return nullptr;
    // The tail moves first, with its terminator (the + 1), and needs memmove because the ranges
    // can overlap. Inserting "XY" at 1 in "abcd" moves four units from 1 to 3, then gives
    // "aXYbcd". insert must not lie inside text, since this move could change it.
    std::memmove(text + index + add, text + index, (len - index + 1) * sizeof(char16_t));
    std::memcpy(text + index, insert, add * sizeof(char16_t));
    return text;
}

template <typename Ch>
static Ch* TrimChars(Ch* text, const Ch* characters, int side) {
    if (text == nullptr || characters == nullptr || *text == 0 || *characters == 0)
        return text;
    if (side < -1 || side > 1)
        return text;
    std::basic_string_view<Ch> set(characters);
    size_t len = std::char_traits<Ch>::length(text);
    // The kept part is [first, end). Neither loop passes the other's bound, so a text made up of
    // trimmed characters ends with first equal to end and becomes empty.
    size_t first = 0;
    size_t end = len;
    if (side >= 0) {
        while (first < end && set.find(text[first]) != set.npos) ++first;
    }
    if (side <= 0) {
        while (end > first && set.find(text[end - 1]) != set.npos) --end;
    }
    // The pointer returned must stay the start of the caller's buffer, so the kept part slides
    // down: "  ab " trimmed of spaces on both sides has first 2 and end 4, and two units move to
    // the front.
    if (first > 0)
        std::memmove(text, text + first, (end - first) * sizeof(Ch));
    text[end - first] = 0;
    return text;
}

char* StrTrimChars(char* text, const char* characters, int side) {
    return TrimChars(text, characters, side);
}

char16_t* WcsTrimChars(char16_t* text, const char16_t* characters, int side) {
    return TrimChars(text, characters, side);
}

int WcsReplaceInPlace(char16_t* text, size_t capacity, const char16_t* find,
                      const char16_t* replacement, bool countOnly) {
    if (text == nullptr || find == nullptr || *find == 0)
        return -1;
    std::u16string_view f(find);
    std::u16string_view r(replacement ? replacement : u"");
    // The work is done on a copy, so the caller's buffer stays as it was if the result turns out
    // not to fit.
    std::u16string result(text);
    // The search goes on after the inserted text, so replacing "a" with "aa" comes to an end.
    for (size_t at = result.find(f); at != std::u16string::npos;
         at = result.find(f, at + r.size())) {
        result.replace(at, f.size(), r);
    }
    // Comes before the capacity check, so a caller can ask for the length first; the terminator
    // needs one unit more than this.
    if (countOnly)
        return static_cast<int>(result.size());
    if (result.size() + 1 > capacity)
        return -1;
    std::memcpy(text, result.c_str(), (result.size() + 1) * sizeof(char16_t));
    return static_cast<int>(result.size());
}

const char16_t* WcsFindLast(const char16_t* text, const char16_t* pattern) {
    if (text == nullptr || pattern == nullptr || *pattern == 0)
        return nullptr;
    std::u16string_view t(text);
    // Matches may overlap: "aa" in "aaa" is found at offset 1.
    size_t at = t.rfind(pattern);
    return at == std::u16string_view::npos ? nullptr : text + at;
}
