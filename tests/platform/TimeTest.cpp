/*
 * Checks the conversions between calendar records, counts of 100 ns ticks since 1601, variant day
 * numbers and local time, mostly against dates whose answers are known. Make and Ticks build the
 * inputs. PinnedZone and ClockAt change state of the whole process, the TZ variable and the test
 * clock, for the length of a scope, so they must outlive the calls that depend on them.
 */
#include "platform/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

using namespace platform;

namespace {

// Nothing is checked here, so impossible dates can be built for the refusal test. wDayOfWeek stays
// 0 whatever the date.
SYSTEMTIME Make(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    SYSTEMTIME st{};
    st.wYear = y, st.wMonth = mo, st.wDay = d, st.wHour = h, st.wMinute = mi, st.wSecond = s,
    st.wMilliseconds = ms;
    return st;
}

uint64_t Ticks(const SYSTEMTIME& st) {
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(&st, &ft));
    return FileTimeToUInt64(ft);
}

// Pins TZ for one test and puts the old value back.
class PinnedZone {
public:
    explicit PinnedZone(const char* tz) {
        const char* old = std::getenv("TZ");
        // Tells an unset TZ from an empty one, which the C library treats differently. The value
        // is copied because setenv may invalidate the pointer from getenv.
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
        // Makes the C library take up the changed TZ now.
        tzset();
    }
    ~PinnedZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

struct ClockAt {
    explicit ClockAt(uint64_t t) {
        SetClockForTests([t] { return t; });
    }
    ~ClockAt() { SetClockForTests({}); }
};

}  // namespace

TEST(Time, EpochsAndKnownCounts) {
    EXPECT_EQ(Ticks(Make(1601, 1, 1)), 0u);
    EXPECT_EQ(Ticks(Make(1970, 1, 1)), kUnixEpochFileTime);
    // One millisecond is 10000 ticks of 100 ns.
    EXPECT_EQ(Ticks(Make(1601, 1, 1, 0, 0, 0, 1)), 10000u);
    EXPECT_EQ(Ticks(Make(1602, 1, 1)), 365ULL * 86400 * 10000000);
    SYSTEMTIME st{};
    FILETIME zero{0, 0};
    ASSERT_TRUE(FileTimeToSystemTime(&zero, &st));
    EXPECT_EQ(st.wYear, 1601);
    EXPECT_EQ(st.wDayOfWeek, 1) << "1 January 1601 was a Monday";
}

TEST(Time, RoundTripsOverLeapYears) {
    // 1700, 1900 and 2100 divide by 100 but not by 400 and have no 29 February, while 2000 has
    // one. 30827 is the last year a SYSTEMTIME allows.
    const SYSTEMTIME cases[] = {Make(1604, 2, 29, 23, 59, 59, 999),
                                Make(1700, 3, 1),
                                Make(1900, 2, 28, 12),
                                Make(2000, 2, 29, 6, 30, 15, 250),
                                Make(2004, 12, 31, 23),
                                Make(2010, 3, 5, 9, 7),
                                Make(2100, 3, 1),
                                Make(30827, 12, 31, 23, 59, 59, 999)};
    for (const auto& in : cases) {
        FILETIME ft = UInt64ToFileTime(Ticks(in));
        SYSTEMTIME out{};
        ASSERT_TRUE(FileTimeToSystemTime(&ft, &out));
        EXPECT_EQ(out.wYear, in.wYear);
        EXPECT_EQ(out.wMonth, in.wMonth);
        EXPECT_EQ(out.wDay, in.wDay);
        EXPECT_EQ(out.wHour, in.wHour);
        EXPECT_EQ(out.wMinute, in.wMinute);
        EXPECT_EQ(out.wSecond, in.wSecond);
        EXPECT_EQ(out.wMilliseconds, in.wMilliseconds);
    }
    // The loop leaves out the day of the week, since Make does not fill it in; a known date checks
    // it here.
    SYSTEMTIME st{};
    FILETIME ft = UInt64ToFileTime(Ticks(Make(2010, 3, 5)));
    FileTimeToSystemTime(&ft, &st);
    EXPECT_EQ(st.wDayOfWeek, 5) << "5 March 2010 was a Friday";
}

TEST(Time, InvalidRecordsAreRefused) {
    // Each record breaks one rule by a single step, such as the day before the first one
    // countable, or hour 24.
    const SYSTEMTIME bad[] = {Make(1600, 12, 31),         Make(2001, 2, 29),
                              Make(1900, 2, 29),          Make(2010, 13, 1),
                              Make(2010, 4, 31),          Make(2010, 1, 0),
                              Make(2010, 1, 1, 24),       Make(2010, 1, 1, 0, 60),
                              Make(2010, 1, 1, 0, 0, 60), Make(2010, 1, 1, 0, 0, 0, 1000)};
    for (const auto& st : bad) {
        FILETIME ft{7, 7};
        EXPECT_FALSE(SystemTimeToFileTime(&st, &ft))
            << st.wYear << "-" << st.wMonth << "-" << st.wDay;
    }
    // The top bit is set, so the count would be negative if read as signed.
    FILETIME huge = UInt64ToFileTime(0x8000000000000000ULL);
    SYSTEMTIME out{};
    EXPECT_FALSE(FileTimeToSystemTime(&huge, &out));
}

TEST(Time, VariantTimeCountsDaysFrom1899) {
    double v = -1;
    SYSTEMTIME st = Make(1899, 12, 31, 12);
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &v));
    // Day 0 is 30 December 1899, so noon on the 31st is one day and a half.
    EXPECT_DOUBLE_EQ(v, 1.5);
    st = Make(2000, 1, 1, 6, 0, 0, 999);  // milliseconds do not count
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &v));
    // 1 January 2000 is day 36526 and six hours are a quarter of a day. Counting the 999 ms would
    // add about 0.00001, enough to fail the comparison.
    EXPECT_DOUBLE_EQ(v, 36526.25);
}

TEST(Time, InjectedClockDrivesSystemAndLocalTime) {
    // A TZ offset counts westwards, so MSK-3 is three hours ahead of UTC: 21:07 on the 5th is
    // 00:07 on the 6th.
    PinnedZone zone("MSK-3");
    ClockAt clock(Ticks(Make(2010, 3, 5, 21, 7, 30, 123)));
    SYSTEMTIME utc{};
    SYSTEMTIME local{};
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_EQ(utc.wHour, 21);
    EXPECT_EQ(utc.wMilliseconds, 123);
    EXPECT_EQ(local.wDay, 6);
    EXPECT_EQ(local.wHour, 0);
    EXPECT_EQ(local.wMinute, 7);
    EXPECT_EQ(local.wMilliseconds, 123);
    TIME_ZONE_INFORMATION tz{};
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_STANDARD);
    // Bias is what must be added to local time to get UTC, in minutes, hence negative east of
    // Greenwich.
    EXPECT_EQ(tz.Bias, -180);
}

// Local times are read on several threads at once: a session reads a
// letter's date while the screens show a time. With TZ unset the C library
// drops and copies its zone name at every read, under a lock of its own
// that the thread checker cannot see; the reads hold one it can.
TEST(Time, LocalTimesAreReadOnSeveralThreadsAtOnce) {
    const char* old = std::getenv("TZ");
    const std::string kept = old != nullptr ? old : "";
    unsetenv("TZ");
    const SYSTEMTIME utc = Make(2026, 6, 1, 12, 30);
    SYSTEMTIME expected{};
    // Worked out before the threads start, so the test holds in whatever zone the machine is set
    // to.
    ASSERT_TRUE(UtcToLocalSystemTime(&utc, &expected));
    std::atomic<int> differing{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                SYSTEMTIME local{};
                SYSTEMTIME now{};
                TIME_ZONE_INFORMATION zone{};
                if (!UtcToLocalSystemTime(&utc, &local) || local.wHour != expected.wHour) {
                    ++differing;
                }
                // These results are not compared; the calls are there to read the zone alongside
                // the other threads.
                GetLocalTime(&now);
                GetTimeZoneInformation(&zone);
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    // A TZ that was unset before is already back as it was.
    if (old != nullptr) {
        setenv("TZ", kept.c_str(), 1);
    }
    tzset();
    EXPECT_EQ(differing.load(), 0);
}

TEST(Time, DaylightTimeFollowsTheZoneRules) {
    // Five hours behind UTC, four from the second Sunday of March to the first of November: noon
    // UTC is 8 in July and 7 in January.
    PinnedZone zone("EST5EDT,M3.2.0,M11.1.0");
    SYSTEMTIME summer = Make(2010, 7, 1, 12);
    SYSTEMTIME winter = Make(2010, 1, 1, 12);
    SYSTEMTIME out{};
    ASSERT_TRUE(UtcToLocalSystemTime(&summer, &out));
    EXPECT_EQ(out.wHour, 8);
    ASSERT_TRUE(UtcToLocalSystemTime(&winter, &out));
    EXPECT_EQ(out.wHour, 7);
    // GetTimeZoneInformation goes by the present moment, so the clock has to stand in summer for
    // the daylight answer.
    ClockAt clock(Ticks(summer));
    TIME_ZONE_INFORMATION tz{};
    EXPECT_EQ(GetTimeZoneInformation(&tz), TIME_ZONE_ID_DAYLIGHT);
    // Bias keeps the standard offset in summer too. The two together, 300 - 60, give the 240
    // minutes in force.
    EXPECT_EQ(tz.Bias, 300);
    EXPECT_EQ(tz.DaylightBias, -60);
}
