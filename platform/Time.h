#pragma once
// The handheld's time records and clock calls. The clock reads UTC from the
// system unless a test installs its own; local time follows the process's
// time zone (TZ) through localtime_r.
#include <cstdint>
#include <functional>

namespace platform {

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1-12
    uint16_t wDayOfWeek;  // 0-6, Sunday 0
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// 100-nanosecond units since 1 January 1601 UTC, in two halves.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

struct TIME_ZONE_INFORMATION {
    int32_t Bias;  // minutes: UTC = local + Bias
    char16_t StandardName[32];
    SYSTEMTIME StandardDate;
    int32_t StandardBias;
    char16_t DaylightName[32];
    SYSTEMTIME DaylightDate;
    int32_t DaylightBias;
};

constexpr uint32_t TIME_ZONE_ID_UNKNOWN = 0;
constexpr uint32_t TIME_ZONE_ID_STANDARD = 1;
constexpr uint32_t TIME_ZONE_ID_DAYLIGHT = 2;

// FILETIME count of 1 January 1970 UTC.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ULL;

inline uint64_t FileTimeToUInt64(const FILETIME& ft) {
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME UInt64ToFileTime(uint64_t v) {
    return FILETIME{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

// Current UTC as a FILETIME count, from the installed clock.
uint64_t GetCurrentFileTime();
void GetSystemTime(SYSTEMTIME* out);
void GetLocalTime(SYSTEMTIME* out);

// False for fields out of range (year 1601-30827, a real day of the month,
// hour < 24, minute and second < 60, milliseconds < 1000); the day of the
// week is not read.
bool SystemTimeToFileTime(const SYSTEMTIME* in, FILETIME* out);
// False for counts at or beyond 2^63.
bool FileTimeToSystemTime(const FILETIME* in, SYSTEMTIME* out);
// Days since 30 December 1899 with the time as a fraction; milliseconds are
// ignored. False for dates out of range.
bool SystemTimeToVariantTime(const SYSTEMTIME* in, double* out);

// The zone in force now: Bias of the standard time, DaylightBias -60 when the
// zone keeps daylight time; the result tells which is in force.
uint32_t GetTimeZoneInformation(TIME_ZONE_INFORMATION* out);

// The local time of the zone's rules at that UTC instant (daylight time
// included); false when the date cannot be converted.
bool UtcToLocalSystemTime(const SYSTEMTIME* utc, SYSTEMTIME* local);

// Tests replace the clock; an empty function restores the system clock.
void SetClockForTests(std::function<uint64_t()> utcFileTime);

}  // namespace platform
