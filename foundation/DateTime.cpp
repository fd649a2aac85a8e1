/*
 * Converts between SYSTEMTIME, 64-bit file times and std::tm, and reads and writes dates as text.
 * Zone arithmetic goes through file times, which count 100-nanosecond units and so can be added
 * and subtracted as plain integers. The day counts build on one another, from DaysBeforeYear up to
 * DateToTimeValue, and FormatIsoDateText joins ParseIsoDate to FormatDateLongYear. No state is
 * kept between calls.
 */
#include "foundation/DateTime.h"

#include <cstring>

#include "foundation/TextFunctions.h"

namespace {

constexpr int kNameSlot = 100;
constexpr int kDaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

uint64_t ToFileTime(const platform::SYSTEMTIME& st) {
    platform::FILETIME ft{};
    platform::SystemTimeToFileTime(&st, &ft);
    return platform::FileTimeToUInt64(ft);
}

const char16_t* MonthName(const char16_t* names, int month) {
    // Slots are fixed at 100 units, so March starts at 200. The callers have checked that month is
    // 1 to 12.
    return names + (month - 1) * kNameSlot;
}

// Decimal value as wcstol reads it: blanks skipped, an optional sign, digits.
long ReadLong(const char16_t* p) {
    while (*p == u' ' || (*p >= 9 && *p <= 13)) ++p;
    bool negative = *p == u'-';
    if (*p == u'-' || *p == u'+')
        ++p;
    long v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        // Digits past the ninth significant one are read but dropped, which keeps the value at
        // 999999999 or less, within a 32-bit long.
        if (v < 100000000)
            v = v * 10 + (*p - u'0');
    }
    return negative ? -v : v;
}

const char16_t* FindChar(const char16_t* p, char16_t c) {
    for (; *p; ++p) {
        if (*p == c)
            return p;
    }
    return nullptr;
}

}  // namespace

uint64_t GetSystemFileTime() {
    platform::SYSTEMTIME now{};
    platform::GetSystemTime(&now);
    return ToFileTime(now);
}

int64_t GetLocalTimeOffset() {
    // Both sides come from one reading of the clock: two readings a moment
    // apart would put a time on the minute into the minute before.
    platform::SYSTEMTIME utc{};
    platform::GetSystemTime(&utc);
    platform::SYSTEMTIME local{};
    if (!platform::UtcToLocalSystemTime(&utc, &local)) {
        return 0;
    }
    // Positive east of UTC: two hours ahead is 72000000000.
    return static_cast<int64_t>(ToFileTime(local)) - static_cast<int64_t>(ToFileTime(utc));
}

platform::SYSTEMTIME& FileTimeToLocalSystemTime(platform::SYSTEMTIME& out, uint64_t utc) {
    platform::FILETIME ft =
        platform::UInt64ToFileTime(utc + static_cast<uint64_t>(GetLocalTimeOffset()));
    platform::FileTimeToSystemTime(&ft, &out);
    return out;
}

platform::SYSTEMTIME SystemTimeToLocalTime(platform::SYSTEMTIME date) {
    platform::SYSTEMTIME local{};
    if (!platform::UtcToLocalSystemTime(&date, &local))
        return date;
    return local;
}

platform::SYSTEMTIME SystemTimeToLocalTime(platform::SYSTEMTIME date, int zoneMinutes) {
    platform::FILETIME ft{};
    if (!platform::SystemTimeToFileTime(&date, &ft))
        return date;
    // For +0300 this is 180 minutes, or 108000000000 units, so 12:00 as written becomes 09:00 UTC.
    const int64_t shift = static_cast<int64_t>(zoneMinutes) * 60 * 10000000;
    const uint64_t written = platform::FileTimeToUInt64(ft);
    // Close to the start of 1601 the subtraction would wrap below zero. West of UTC the shift is
    // negative, and subtracting it as unsigned adds.
    if (shift > 0 && static_cast<uint64_t>(shift) > written)
        return date;
    platform::FILETIME utcFt = platform::UInt64ToFileTime(written - static_cast<uint64_t>(shift));
    platform::SYSTEMTIME utc{};
    if (!platform::FileTimeToSystemTime(&utcFt, &utc))
        return date;
    return SystemTimeToLocalTime(utc);
}

double SecondsBetween(platform::SYSTEMTIME a, platform::SYSTEMTIME b) {
    double va = 0.0;
    double vb = 0.0;
    if (!platform::SystemTimeToVariantTime(&a, &va))
        va = 0.0;
    if (!platform::SystemTimeToVariantTime(&b, &vb))
        vb = 0.0;
    // Variant times count days, so a quarter of a day apart gives 21600. The result is positive
    // when a is the later.
    return (va - vb) * 86400.0;
}

int IsDaylightSavingTime(platform::SYSTEMTIME t) {
    int month = t.wMonth;
    if (month >= 4 && month <= 9)
        return 1;
    if (month != 3 && month != 10)
        return 0;
    bool march = month == 3;
    // Both months have 31 days, so their last Sunday falls on 25 to 31 and earlier days need no
    // weekday.
    if (t.wDay <= 24)
        return march ? 0 : 1;
    // The Sunday after t, or a week back if that leaves the month. Wednesday the 27th gives 27 - 3
    // + 7 = 31, still to come; Wednesday the 28th gives 32, hence 25, already past. That Sunday
    // counts as changed for its whole length.
    int lastSunday = t.wDay - t.wDayOfWeek + 7;
    if (lastSunday > 31)
        lastSunday -= 7;
    bool onOrAfter = t.wDay >= lastSunday;
    return march ? (onOrAfter ? 1 : 0) : (onOrAfter ? 0 : 1);
}

platform::SYSTEMTIME SystemTimeFromTm(const std::tm& t) {
    platform::SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(t.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    st.wDay = static_cast<uint16_t>(t.tm_mday);
    st.wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    st.wHour = static_cast<uint16_t>(t.tm_hour);
    st.wMinute = static_cast<uint16_t>(t.tm_min);
    st.wSecond = static_cast<uint16_t>(t.tm_sec);
    st.wMilliseconds = 0;
    return st;
}

std::tm TmFromSystemTime(const platform::SYSTEMTIME& st) {
    std::tm t{};
    t.tm_year = st.wYear - 1900;
    t.tm_mon = st.wMonth - 1;
    t.tm_mday = st.wDay;
    t.tm_wday = st.wDayOfWeek;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
    t.tm_yday = 0;
    t.tm_isdst = -1;
    return t;
}

platform::SYSTEMTIME* ClearSystemTime(platform::SYSTEMTIME* t) {
    if (t)
        std::memset(t, 0, sizeof(*t));
    return t;
}

int YearsBetween(int y1, int m1, int d1, int y2, int m2, int d2) {
    if (y2 <= y1)
        return 0;
    int years = y2 - y1;
    // The last year counts once its anniversary is reached: 15 June 1990 to 14 June 2020 is 30
    // less 1, so 29.
    if (m2 < m1 || (m2 == m1 && d2 < d1))
        --years;
    return years;
}

int DaysBeforeYear(int y) {
    return y < 2 ? 0 : 365 * y + (y - 1) / 4;
}

int DaysBeforeMonth(int y, int m) {
    if (m < 1 || m > 12)
        return 0;
    // The table is for common years. From March on a leap year adds its extra day, so March 2004
    // has 60 days before it and its first day follows 29 February without a gap.
    return kDaysBefore[m - 1] + ((y % 4 == 0 && m >= 3) ? 1 : 0);
}

int DayNumber(int y, int m, int d) {
    return DaysBeforeYear(y) + DaysBeforeMonth(y, m) + d;
}

int DateToTimeValue(int y, int m, int d) {
    return DayNumber(y, m, d) * 43200;
}

ZENTO_CString FormatDateShortYear(int year, int month, int day, const char16_t* names) {
    ZENTO_CString out;
    if (month >= 1 && month <= 12 && names) {
        out.Format(u"%d %s %.2d", day, MonthName(names, month), year % 1000);
    } else {
        out.Format(u"%d.%.2d%.2d", day, month, year % 1000);
    }
    return out;
}

ZENTO_CString FormatIsoDate(int year, int month, int day) {
    ZENTO_CString out;
    out.Format(u"%.4d-%.2d-%.2d", year, month, day);
    return out;
}

ZENTO_CString FormatDateLongYear(int year, int month, int day, const char16_t* names) {
    ZENTO_CString out;
    if (month >= 1 && month <= 12 && names) {
        out.Format(u"%d %s %.4d", day, MonthName(names, month), year);
    } else {
        out.Format(u"%d.%.2d%.4d", day, month, year);
    }
    return out;
}

// A result of 1 means two dashes were found, not that the date exists; ranges are left to the
// caller. On 0 the year, and the month too, may already have been written.
int ParseIsoDate(const char16_t* text, int* year, int* month, int* day) {
    if (text == nullptr || year == nullptr || month == nullptr || day == nullptr)
        return 0;
    *year = static_cast<int>(ReadLong(text));
    const char16_t* dash = FindChar(text, u'-');
    if (dash == nullptr)
        return 0;
    *month = static_cast<int>(ReadLong(dash + 1));
    dash = FindChar(dash + 1, u'-');
    if (dash == nullptr)
        return 0;
    *day = static_cast<int>(ReadLong(dash + 1));
    return 1;
}

ZENTO_CString FormatIsoDateText(const char16_t* text, const char16_t* names) {
    if (text == nullptr)
        return ZENTO_CString();
    int y = 0;
    int m = 0;
    int d = 0;
    if (!ParseIsoDate(text, &y, &m, &d) || y <= 0 || m <= 0 || d <= 0)
        return ZENTO_CString(text);
    return FormatDateLongYear(y, m, d, names);
}

int IsRfc822Date(const ZENTO_CString& text) {
    ZENTO_CString month = GetToken(text, ZENTO_CString(u" "), 2);
    ZENTO_CString months(u"JanFebMarAprMayJunJulAugSepOctNovDec");
    // A missing token is settled here, so the result does not hang on what Find does with an empty
    // text.
    if (month.IsEmpty())
        return 1;
    return months.Find(month.GetText()) >= 0 ? 1 : 0;
}
