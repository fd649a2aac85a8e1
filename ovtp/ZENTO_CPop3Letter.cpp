/*
 * Parses one stored mail letter into header fields, a date, flag values and heap-allocated body
 * parts. Parse drives the work: it clears earlier state, reads the headers, then handles the date,
 * the flags and the content type before ParseBody, which depends on the type, charset and boundary
 * left in the members. ParseBody either wraps the whole body as one part or calls ParseNextPart
 * until that returns null. The letter owns its parts until ClearParts, the next Parse or its
 * destruction.
 */
#include "ovtp/ZENTO_CPop3Letter.h"

#include <cstdint>

#include "foundation/DateTime.h"
#include "foundation/TextFunctions.h"

namespace {

constexpr const char16_t* kWeekdays = u"SunMonTueWedThuFriSat";
constexpr const char16_t* kMonths = u"JanFebMarAprMayJunJulAugSepOctNovDec";
constexpr const char16_t* kBlank = u" ";
constexpr int kNameLength = 3;
// Column of the day number after a three-letter weekday, a comma and a blank, as in "Wed, 05".
constexpr int kDayColumn = 5;

bool IsSpace(char16_t c) {
    return c == u' ' || (c >= 9 && c <= 13);
}

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

int HexDigit(char16_t c) {
    if (IsDigit(c))
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A decimal number as wcstol reads it (blanks skipped, a sign, digits),
// bounded by the text's end. *end is the index after the last digit, or the
// start when there is none. Values are held to what a date field can take.
long ReadDecimal(const ZENTO_CString& text, int start, int* end) {
    const int length = text.GetLength();
    int i = start;
    while (i < length && IsSpace(text.GetAt(i))) ++i;
    bool negative = false;
    if (i < length && (text.GetAt(i) == u'-' || text.GetAt(i) == u'+')) {
        negative = text.GetAt(i) == u'-';
        ++i;
    }
    const int digitsStart = i;
    long value = 0;
    for (; i < length && IsDigit(text.GetAt(i)); ++i) {
        // Further digits are consumed but not added, so the value never exceeds 9999999 while *end
        // still lands after the whole run.
        if (value < 1000000)
            value = value * 10 + (text.GetAt(i) - u'0');
    }
    *end = i > digitsStart ? i : start;
    return negative ? -value : value;
}

// An unsigned hexadecimal number as wcstoul reads it with base 16: blanks,
// a sign, an optional "0x", digits; saturates at the largest value.
uint32_t ReadHex(const ZENTO_CString& text) {
    const int length = text.GetLength();
    int i = 0;
    while (i < length && IsSpace(text.GetAt(i))) ++i;
    bool negative = false;
    if (i < length && (text.GetAt(i) == u'-' || text.GetAt(i) == u'+')) {
        negative = text.GetAt(i) == u'-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0, from the
    // digit before the x.
    if (i + 2 < length && text.GetAt(i) == u'0' &&
        (text.GetAt(i + 1) == u'x' || text.GetAt(i + 1) == u'X') &&
        HexDigit(text.GetAt(i + 2)) >= 0) {
        i += 2;
    }
    uint64_t value = 0;
    for (int d; i < length && (d = HexDigit(text.GetAt(i))) >= 0; ++i) {
        value = value * 16 + static_cast<uint64_t>(d);
        // Leaving as soon as 32 bits are exceeded also keeps the 64-bit value from overflowing on
        // a long run of digits. A minus sign makes no difference here.
        if (value > UINT32_MAX)
            return UINT32_MAX;
    }
    const auto v = static_cast<uint32_t>(value);
    // A minus wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
    return negative ? 0u - v : v;
}

// Fits a number to the 16-bit fields of SYSTEMTIME. Clamping instead of truncating keeps 65537
// from turning into 1.
uint16_t DateField(long value) {
    if (value < 0)
        return 0;
    return static_cast<uint16_t>(value > 0xFFFF ? 0xFFFF : value);
}

// Index of the three characters at start in the table, or -1; the three
// characters must all be there.
int LookUpName(const ZENTO_CString& text, int start, const char16_t* table) {
    if (start < 0 || start + kNameLength > text.GetLength())
        return -1;
    // The result is an offset in units, so callers divide it by kNameLength: "Wed" is found at 9,
    // which makes weekday 3.
    return ZENTO_CString(table).Find(text.Mid(start, kNameLength).GetText());
}

// "+0300", "-0930", or a named zone of UTC; 0 for anything else.
int ReadZone(const ZENTO_CString& text, int start) {
    const int length = text.GetLength();
    int i = start;
    while (i < length && IsSpace(text.GetAt(i))) ++i;
    // The sign and its four digits must all lie inside the text before any of them is read.
    if (i + 5 > length)
        return 0;
    const char16_t sign = text.GetAt(i);
    if (sign != u'+' && sign != u'-')
        return 0;
    for (int k = 1; k <= 4; ++k) {
        if (!IsDigit(text.GetAt(i + k)))
            return 0;
    }
    const int hours = (text.GetAt(i + 1) - u'0') * 10 + (text.GetAt(i + 2) - u'0');
    const int minutes = (text.GetAt(i + 3) - u'0') * 10 + (text.GetAt(i + 4) - u'0');
    if (hours > 23 || minutes > 59)
        return 0;
    // "+0300" gives 180 and "-0930" gives -570. A name such as "GMT" has already failed the sign
    // test and returned 0.
    const int zone = hours * 60 + minutes;
    return sign == u'-' ? -zone : zone;
}

// The UTC moment of a date written in a zone; all zero when it is not a real date.
platform::SYSTEMTIME ToUtc(const platform::SYSTEMTIME& written, int zoneMinutes) {
    platform::FILETIME ft{};
    if (!platform::SystemTimeToFileTime(&written, &ft))
        return platform::SYSTEMTIME{};
    // FILETIME counts ticks of 100 nanoseconds, 10000000 to the second. Local time east of UTC
    // runs ahead of it, so the offset is taken off: +0300 subtracts 108000000000 ticks.
    const int64_t shift = static_cast<int64_t>(zoneMinutes) * 60 * 10000000;
    const uint64_t ticks = platform::FileTimeToUInt64(ft);
    if (shift > 0 && static_cast<uint64_t>(shift) > ticks)
        return platform::SYSTEMTIME{};
    // West of UTC the shift is negative, and the unsigned subtraction wraps round into adding its
    // size. The test above catches the opposite case, a moment that would fall before tick zero.
    platform::FILETIME moved = platform::UInt64ToFileTime(ticks - static_cast<uint64_t>(shift));
    platform::SYSTEMTIME utc{};
    if (!platform::FileTimeToSystemTime(&moved, &utc))
        return platform::SYSTEMTIME{};
    return utc;
}

}  // namespace

ZENTO_CPop3Letter::~ZENTO_CPop3Letter() {
    ClearParts();
}

// Pointers obtained from FindPart or parts are dead after this call. Emptying the list as well
// keeps a later call from deleting the same blocks again.
void ZENTO_CPop3Letter::ClearParts() {
    for (CMultipartBlock* part : parts) delete part;
    parts.clear();
}

// Compares the whole header value, parameters included. The part ParseBody makes for a one-part
// letter has an empty contentType, so a search for a real type does not find it.
const ZENTO_CPop3Letter::CMultipartBlock* ZENTO_CPop3Letter::FindPart(
    const ZENTO_CString& type) const {
    for (const CMultipartBlock* part : parts) {
        if (part->contentType == type)
            return part;
    }
    return nullptr;
}

// charset and boundary are written only when their parameter is present, so the caller must pass
// them in empty to tell that one was missing. If a parameter is repeated, the last non-empty value
// wins.
bool ZENTO_CPop3Letter::ParseContentType(const ZENTO_CString& value, ZENTO_CString& type,
                                         ZENTO_CString& charset, ZENTO_CString& boundary) {
    const ZENTO_CString blank(kBlank);
    // One pass over the pieces between the ";": a header line may be long.
    int cut = value.Find(u';');
    type = (cut < 0 ? value : value.Left(cut)).Trim(blank, 0);
    if (type.IsEmpty())
        return false;
    for (int index = 1; index <= kMaxParameters && cut >= 0; ++index) {
        const int start = cut + 1;
        cut = value.Find(u';', start);
        const ZENTO_CString raw = cut < 0 ? value.Mid(start) : value.Mid(start, cut - start);
        // An empty piece, as in ";;", ends the scan, while a piece without "=" or with nothing on
        // one side of it is merely passed over.
        if (raw.IsEmpty())
            break;
        const ZENTO_CString piece = raw.Trim(blank, 0);
        // Only the first "=" splits the piece, so "boundary=a=b" yields the value "a=b".
        const int equals = piece.Find(u'=');
        if (equals < 0)
            continue;
        const ZENTO_CString name = piece.Left(equals).Trim(blank, 0);
        const ZENTO_CString text = piece.Mid(equals + 1).Trim(blank, 0);
        if (name.IsEmpty() || text.IsEmpty())
            continue;
        if (name == u"boundary") {
            boundary = text;
        } else if (name == u"charset") {
            charset = text;
        }
    }
    return true;
}

// position is written only on success, and the part is copied to the heap as the last step, so the
// early returns leave nothing to free. The caller owns the returned part.
ZENTO_CPop3Letter::CMultipartBlock* ZENTO_CPop3Letter::ParseNextPart(const ZENTO_CString& text,
                                                                     int& position) {
    if (boundary.IsEmpty() || position < 0 || position > text.GetLength())
        return nullptr;
    ZENTO_CString delimiter(u"--");
    delimiter += boundary;
    const int opening = text.Find(delimiter.GetText(), position);
    if (opening < 0)
        return nullptr;
    const int start = opening + delimiter.GetLength();
    // A part counts only when another delimiter follows it. The closing "--B--" begins with "--B",
    // so it ends the last part; the next call opens on it, finds no delimiter after it and returns
    // null.
    const int end = text.Find(delimiter.GetText(), start);
    if (end < 0)
        return nullptr;
    // Drop the line break after the opening delimiter and the one before the next.
    const int count = (end - 1) - (start + 1);
    if (count <= 0)
        return nullptr;
    // In "--B\nX\n--B" start is 3 and end is 6, so count is 1 and partText is "X".
    const ZENTO_CString partText = text.Mid(start + 1, count);

    CMultipartBlock part;
    part.contentType = GetHeaderValue(partText, u"Content-Type");
    if (part.contentType.IsEmpty())
        return nullptr;
    part.transferEncoding = GetHeaderValue(partText, u"Content-Transfer-Encoding");
    if (!ParseContentType(part.contentType, part.mimeType, part.charset, part.boundary))
        return nullptr;
    const int bodyStart = partText.Find(u"\n\n");
    if (bodyStart < 0)
        return nullptr;
    part.body = partText.Mid(bodyStart + 2);
    position = end;
    return new CMultipartBlock(part);
}

// Reads by columns counted from the end of the day number, so a one-digit day moves everything
// after it left by one. With two digits the month starts at 8, the year at 12, the hour at 17, the
// minute at 20 and the second at 23. The separators between them are not compared. An impossible
// date such as 31 February still returns true, with utcTime all zero.
bool ZENTO_CPop3Letter::ParseDate() {
    const int length = date.GetLength();
    const int weekday = LookUpName(date, 0, kWeekdays);
    if (weekday < 0)
        return false;
    platform::SYSTEMTIME written{};
    written.wDayOfWeek = static_cast<uint16_t>(weekday / kNameLength);

    int end = 0;
    written.wDay = DateField(ReadDecimal(date, kDayColumn, &end));
    const int monthStart = end + 1;
    const int month = LookUpName(date, monthStart, kMonths);
    if (month < 0)
        return false;
    written.wMonth = static_cast<uint16_t>(month / kNameLength + 1);

    const int yearStart = monthStart + 4;
    const int hourStart = yearStart + 5;
    const int minuteStart = hourStart + 3;
    const int secondStart = minuteStart + 3;
    // A date cut short of the seconds' two columns is refused, not guessed.
    if (secondStart + 2 > length)
        return false;
    written.wYear = DateField(ReadDecimal(date, yearStart, &end));
    written.wHour = DateField(ReadDecimal(date, hourStart, &end));
    written.wMinute = DateField(ReadDecimal(date, minuteStart, &end));
    written.wSecond = DateField(ReadDecimal(date, secondStart, &end));
    written.wMilliseconds = 0;

    // Without digits in the seconds' place end stays at secondStart; the two columns are then
    // stepped over, so the zone is looked for after them either way.
    zoneMinutes = ReadZone(date, end > secondStart ? end : secondStart + 2);
    time = SystemTimeToLocalTime(written, zoneMinutes);
    utcTime = ToUtc(written, zoneMinutes);
    return true;
}

bool ZENTO_CPop3Letter::ParseBody(const ZENTO_CString& text) {
    const int blankLine = text.Find(u"\n\n");
    // Needs a blank line to have been found: with -1 the body would be cut from index 1. Both
    // branches that call this test for it first. The new part belongs to parts once it is pushed.
    auto singlePart = [&] {
        auto* part = new CMultipartBlock;
        part->mimeType = mimeType;
        part->charset = charset;
        part->transferEncoding = transferEncoding;
        part->body = text.Mid(blankLine + 2);
        parts.push_back(part);
    };
    if (mimeType == u"multipart/alternative") {
        if (boundary.IsEmpty() || blankLine < 0)
            return false;
        int position = blankLine + 2;
        // A malformed part stops the loop just as the end of the text does. Parts read before it
        // are kept, and one is enough for success.
        while (CMultipartBlock* part = ParseNextPart(text, position)) {
            parts.push_back(part);
            if (static_cast<int>(parts.size()) > kMaxParts)
                break;
        }
        return !parts.empty();
    }
    if (mimeType == u"text/plain") {
        if (charset.IsEmpty() || blankLine < 0)
            return false;
        singlePart();
        return true;
    }
    if (mimeType == u"application/x-ovtp-auth-req") {
        // An empty body is refused here, whereas text/plain accepts one.
        if (blankLine < 0 || blankLine + 2 >= text.GetLength())
            return false;
        singlePart();
        return true;
    }
    return false;
}

// From, Date, Content-Type and X-OVTP-Flags must be non-empty, and the multichat type too when its
// flag is set; other headers may be empty. The order matters: ParseDate works on the date member,
// the flags decide whether the multichat header is needed, and ParseBody chooses its branch by
// mimeType.
bool ZENTO_CPop3Letter::Parse(const ZENTO_CString& text) {
    ClearParts();
    // Nothing of an earlier letter may pass for a value of this one.
    charset.Empty();
    boundary.Empty();
    flags = 0;
    multichatType = 0;
    time = platform::SYSTEMTIME{};
    utcTime = platform::SYSTEMTIME{};
    zoneMinutes = 0;
    from = GetHeaderValue(text, u"From");
    if (from.IsEmpty())
        return false;
    sender = GetHeaderValue(text, u"Sender");
    subject = GetHeaderValue(text, u"Subject");
    date = GetHeaderValue(text, u"Date");
    if (date.IsEmpty())
        return false;
    mimeVersion = GetHeaderValue(text, u"MIME-Version");
    contentType = GetHeaderValue(text, u"Content-Type");
    if (contentType.IsEmpty())
        return false;
    ovtpVersion = GetHeaderValue(text, u"X-OVTP-Version");
    ovtpFlagsText = GetHeaderValue(text, u"X-OVTP-Flags");
    if (ovtpFlagsText.IsEmpty())
        return false;
    transferEncoding = GetHeaderValue(text, u"Content-Transfer-Encoding");

    if (!ParseDate())
        return false;
    flags = ReadHex(ovtpFlagsText);
    if (flags & kMultichatFlag) {
        const ZENTO_CString type = GetHeaderValue(text, u"X-OVTP-Multichat-Type");
        if (type.IsEmpty())
            return false;
        multichatType = ReadHex(type);
    }
    if (!ParseContentType(contentType, mimeType, charset, boundary))
        return false;
    return ParseBody(text);
}
