/*
 * Converts between calendar fields, 100-nanosecond counts from 1601 and fractional day numbers,
 * and reads the current time in UTC or the local zone. Calls that need the present moment take it
 * from GetCurrentFileTime, so a clock installed by a test governs them all. UTC conversions go
 * through the two civil-day functions and plain arithmetic; local ones go through LocalTm and the
 * C library's zone rules. One lock guards the installed clock, another the zone.
 */
#include "platform/Time.h"

#include <time.h>

#include <chrono>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

constexpr uint64_t kTicksPerSecond = 10000000ULL;
constexpr uint64_t kTicksPerDay = kTicksPerSecond * 86400ULL;

std::mutex& ClockLock() {
    static std::mutex lock;
    return lock;
}

// Held while the zone is read: glibc guards tzset with a lock of its own,
// which the thread checker cannot see, and with TZ unset it frees and copies
// the zone's name at every read. A session reading a letter's date while
// the screens show a time is two threads at it.
std::mutex& ZoneLock() {
    static std::mutex lock;
    return lock;
}

// The local calendar time of the moment, the zone read afresh.
bool LocalTm(time_t seconds, struct tm* local) {
    std::lock_guard<std::mutex> guard(ZoneLock());
    // localtime_r is not required to look at TZ itself, so a changed zone is picked up by this
    // call.
    tzset();
    return localtime_r(&seconds, local) != nullptr;
}

// Touched only with ClockLock held; an empty function means the system clock.
std::function<uint64_t()>& ClockOverride() {
    static std::function<uint64_t()> clock;
    return clock;
}

bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Days from 1 January 1970 to a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1, not 0, which keeps yoe within 0-399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // (153 * month + 2) / 5 gives the days before a month counted from March = 0: April 31, May
    // 61, January 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 days make 400 years, and 719468 moves day 0 to 1970. For 1 January 1970, y is 1969,
    // era 4, yoe 369, doy 306 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, by the same March-based years and 400-year eras.
void CivilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year of the era:
    // 135080 - 92 + 3 - 0 = 134991, which gives 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

// 1601-01-01 is day -134774 from the Unix epoch.
constexpr int64_t kDays1601 = -134774;

bool ValidSystemTime(const SYSTEMTIME& st) {
    if (st.wYear < 1601 || st.wYear > 30827 || st.wMonth < 1 || st.wMonth > 12)
        return false;
    // Relies on the month check above, since DaysInMonth indexes a twelve-entry table with it.
    if (st.wDay < 1 || st.wDay > DaysInMonth(st.wYear, st.wMonth))
        return false;
    return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

uint64_t SystemClockFileTime() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
    return kUnixEpochFileTime + static_cast<uint64_t>(ticks);
}

// struct tm counts years from 1900 and months from 0, hence the two additions. It has no
// milliseconds, so the caller supplies them.
void FromTm(const struct tm& t, uint16_t ms, SYSTEMTIME* out) {
    out->wYear = static_cast<uint16_t>(t.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    out->wDay = static_cast<uint16_t>(t.tm_mday);
    out->wHour = static_cast<uint16_t>(t.tm_hour);
    out->wMinute = static_cast<uint16_t>(t.tm_min);
    out->wSecond = static_cast<uint16_t>(t.tm_sec);
    out->wMilliseconds = ms;
}

}  // namespace

uint64_t GetCurrentFileTime() {
    std::function<uint64_t()> clock;
    {
        std::lock_guard<std::mutex> guard(ClockLock());
        // Copied under the lock but called outside it, so a slow clock blocks nobody and replacing
        // it meanwhile does not disturb this call.
        clock = ClockOverride();
    }
    return clock ? clock() : SystemClockFileTime();
}

void SetClockForTests(std::function<uint64_t()> utcFileTime) {
    std::lock_guard<std::mutex> guard(ClockLock());
    ClockOverride() = std::move(utcFileTime);
}

void GetSystemTime(SYSTEMTIME* out) {
    if (out == nullptr)
        return;
    FILETIME ft = UInt64ToFileTime(GetCurrentFileTime());
    FileTimeToSystemTime(&ft, out);
}

void GetLocalTime(SYSTEMTIME* out) {
    if (out == nullptr)
        return;
    uint64_t now = GetCurrentFileTime();
    int64_t ticks = static_cast<int64_t>(now - kUnixEpochFileTime);
    // Rounds down rather than toward zero before 1970: one tick before the epoch is second -1, and
    // the line below then gives 999 milliseconds, not a negative remainder.
    time_t seconds =
        static_cast<time_t>(ticks >= 0 ? ticks / 10000000 : (ticks - 9999999) / 10000000);
    auto ms = static_cast<uint16_t>(((ticks % 10000000) + 10000000) % 10000000 / 10000);
    struct tm local {};
    LocalTm(seconds, &local);
    FromTm(local, ms, out);
}

bool SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out) {
    if (in == nullptr || out == nullptr || !ValidSystemTime(*in))
        return false;
    // A valid year is at least 1601, so the day count is not negative and the cast to unsigned
    // keeps its value.
    int64_t days = DaysFromCivil(in->wYear, in->wMonth, in->wDay) - kDays1601;
    uint64_t ticks = static_cast<uint64_t>(days) * kTicksPerDay +
                     (in->wHour * 3600ULL + in->wMinute * 60ULL + in->wSecond) * kTicksPerSecond +
                     in->wMilliseconds * 10000ULL;
    *out = UInt64ToFileTime(ticks);
    return true;
}

bool FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out) {
    if (in == nullptr || out == nullptr)
        return false;
    uint64_t ticks = FileTimeToUInt64(*in);
    if (ticks >= 0x8000000000000000ULL)
        return false;
    int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
    uint64_t rest = ticks % kTicksPerDay;
    int64_t y;
    unsigned m, d;
    CivilFromDays(days + kDays1601, y, m, d);
    out->wYear = static_cast<uint16_t>(y);
    out->wMonth = static_cast<uint16_t>(m);
    out->wDay = static_cast<uint16_t>(d);
    out->wDayOfWeek = static_cast<uint16_t>((days + 1) % 7);  // 1 January 1601 was a Monday
    uint64_t secs = rest / kTicksPerSecond;
    out->wHour = static_cast<uint16_t>(secs / 3600);
    out->wMinute = static_cast<uint16_t>(secs / 60 % 60);
    out->wSecond = static_cast<uint16_t>(secs % 60);
    // Ticks below a millisecond are dropped, so converting back can give up to 9999 ticks less.
    out->wMilliseconds = static_cast<uint16_t>(rest % kTicksPerSecond / 10000);
    return true;
}

bool SystemTimeToVariantTime(const SYSTEMTIME* in, double* out) {
    if (in == nullptr || out == nullptr)
        return false;
    SYSTEMTIME st = *in;
    // Cleared before the check, so an out-of-range milliseconds field does not reject the date.
    st.wMilliseconds = 0;
    if (!ValidSystemTime(st))
        return false;
    // Day 0 is 30 December 1899, so 1 January 1900 at 18:00 comes out as 2.75.
    double days = static_cast<double>(DaysFromCivil(st.wYear, st.wMonth, st.wDay) -
                                      DaysFromCivil(1899, 12, 30));
    *out = days + (st.wHour * 3600.0 + st.wMinute * 60.0 + st.wSecond) / 86400.0;
    return true;
}

uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION* out) {
    if (out == nullptr)
        return TIME_ZONE_ID_UNKNOWN;
    // The zone names and changeover dates stay zero; only the two biases below are filled in.
    std::memset(out, 0, sizeof(*out));
    uint64_t now = GetCurrentFileTime();
    time_t seconds =
        static_cast<time_t>((static_cast<int64_t>(now) - static_cast<int64_t>(kUnixEpochFileTime)) /
                            static_cast<int64_t>(kTicksPerSecond));
    struct tm local {};
    LocalTm(seconds, &local);
    long offset = local.tm_gmtoff;  // seconds east of UTC, daylight included
    bool daylight = local.tm_isdst > 0;
    // Takes the daylight hour off to leave the standard offset. Two hours east in summer is 7200 -
    // 3600 = 3600, so Bias is -60 and DaylightBias another -60.
    if (daylight)
        offset -= 3600;
    out->Bias = static_cast<int32_t>(-offset / 60);
    out->DaylightBias = daylight ? -60 : 0;
    if (daylight)
        return TIME_ZONE_ID_DAYLIGHT;
    return TIME_ZONE_ID_STANDARD;
}

bool UtcToLocalSystemTime(const SYSTEMTIME* utc, SYSTEMTIME* local) {
    FILETIME ft{};
    // A null utc is turned away by SystemTimeToFileTime.
    if (local == nullptr || !SystemTimeToFileTime(utc, &ft))
        return false;
    int64_t ticks =
        static_cast<int64_t>(FileTimeToUInt64(ft)) - static_cast<int64_t>(kUnixEpochFileTime);
    int64_t secs = ticks >= 0 ? ticks / 10000000 : (ticks - 9999999) / 10000000;
    time_t t = static_cast<time_t>(secs);
    struct tm tmLocal {};
    if (!LocalTm(t, &tmLocal))
        return false;
    // time_t holds whole seconds, so the milliseconds are carried over from the input.
    FromTm(tmLocal, utc->wMilliseconds, local);
    return true;
}

}  // namespace platform
