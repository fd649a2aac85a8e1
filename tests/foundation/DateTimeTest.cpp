#include "foundation/DateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using platform::SYSTEMTIME;

namespace {

SYSTEMTIME Make(int y, int mo, int d, int dow = 0, int h = 0, int mi = 0, int s = 0) {
    SYSTEMTIME st{};
    st.wYear = y, st.wMonth = mo, st.wDay = d, st.wDayOfWeek = dow, st.wHour = h, st.wMinute = mi,
    st.wSecond = s;
    return st;
}

uint64_t Ticks(const SYSTEMTIME& st) {
    platform::FILETIME ft{};
    EXPECT_TRUE(platform::SystemTimeToFileTime(&st, &ft));
    return platform::FileTimeToUInt64(ft);
}

std::vector<char16_t> MonthNames() {
    const char16_t* names[] = {u"января",   u"февраля", u"марта",  u"апреля",
                               u"мая",      u"июня",    u"июля",   u"августа",
                               u"сентября", u"октября", u"ноября", u"декабря"};
    std::vector<char16_t> table(12 * 100, 0);
    for (int i = 0; i < 12; ++i) {
        for (int k = 0; names[i][k]; ++k) table[i * 100 + k] = names[i][k];
    }
    return table;
}

class PinnedZone {
public:
    explicit PinnedZone(const char* tz) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", tz, 1);
    }
    ~PinnedZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
    }

private:
    bool had_ = false;
    std::string old_;
};

struct ClockAt {
    explicit ClockAt(uint64_t t) {
        platform::SetClockForTests([t] { return t; });
    }
    ~ClockAt() { platform::SetClockForTests({}); }
};

}  // namespace

TEST(DateTime, ClockAndLocalOffsetWithPinnedZone) {
    PinnedZone zone("MSK-3");
    ClockAt clock(Ticks(Make(2010, 3, 5, 5, 22, 30)));
    EXPECT_EQ(GetSystemFileTime(), Ticks(Make(2010, 3, 5, 5, 22, 30)));
    EXPECT_EQ(GetLocalTimeOffset(), 3LL * 3600 * 10000000);
    SYSTEMTIME local{};
    FileTimeToLocalSystemTime(local, GetSystemFileTime());
    EXPECT_EQ(local.wDay, 6);
    EXPECT_EQ(local.wHour, 1);
    EXPECT_EQ(local.wMinute, 30);
    EXPECT_EQ(local.wDayOfWeek, 6);
}

// A clock that moves on between two readings: a message stamped exactly on
// the minute still shows that minute, whatever the clock did meanwhile.
TEST(DateTime, LocalOffsetComesFromOneReadingOfTheClock) {
    PinnedZone zone("MSK-3");
    const uint64_t onTheMinute = Ticks(Make(2010, 3, 5, 5, 22, 30));
    for (uint64_t step : {uint64_t{1}, uint64_t{10000}, uint64_t{10000000}}) {
        SCOPED_TRACE(step);
        uint64_t now = onTheMinute - 5 * step;
        platform::SetClockForTests([&now, step] { return now += step; });
        EXPECT_EQ(GetLocalTimeOffset(), 3LL * 3600 * 10000000);
        SYSTEMTIME local{};
        FileTimeToLocalSystemTime(local, onTheMinute);
        EXPECT_EQ(local.wHour, 1);
        EXPECT_EQ(local.wMinute, 30);
        EXPECT_EQ(local.wSecond, 0);
        platform::SetClockForTests({});
    }
}

TEST(DateTime, LetterDateIsShownInLocalTime) {
    PinnedZone zone("EST5EDT,M3.2.0,M11.1.0");
    SYSTEMTIME winter = SystemTimeToLocalTime(Make(2009, 12, 21, 1, 13, 45, 7));
    EXPECT_EQ(winter.wHour, 8);
    EXPECT_EQ(winter.wMinute, 45);
    SYSTEMTIME summer = SystemTimeToLocalTime(Make(2009, 7, 1, 3, 2, 0, 0));
    EXPECT_EQ(summer.wDay, 30);
    EXPECT_EQ(summer.wHour, 22);
    SYSTEMTIME bad = Make(2009, 2, 30);
    SYSTEMTIME same = SystemTimeToLocalTime(bad);
    EXPECT_EQ(same.wDay, 30) << "an impossible date is kept as it came";
}

TEST(DateTime, LetterDateInItsOwnZoneKeepsTheMomentItNames) {
    PinnedZone zone("EST5EDT,M3.2.0,M11.1.0");
    // 13:45 at +0300 is 10:45 UTC, 05:45 in New York's winter.
    SYSTEMTIME moscow = SystemTimeToLocalTime(Make(2009, 12, 21, 1, 13, 45, 7), 180);
    EXPECT_EQ(moscow.wDay, 21);
    EXPECT_EQ(moscow.wHour, 5);
    EXPECT_EQ(moscow.wMinute, 45);
    // 20:30 at -0930 is 06:00 UTC the next day, 02:00 in New York's summer.
    SYSTEMTIME west = SystemTimeToLocalTime(Make(2009, 6, 30, 2, 20, 30, 0), -570);
    EXPECT_EQ(west.wDay, 1);
    EXPECT_EQ(west.wMonth, 7);
    EXPECT_EQ(west.wHour, 2);
    EXPECT_EQ(Ticks(SystemTimeToLocalTime(Make(2009, 12, 21, 1, 13, 45, 7), 0)),
              Ticks(SystemTimeToLocalTime(Make(2009, 12, 21, 1, 13, 45, 7))));
    EXPECT_EQ(SystemTimeToLocalTime(Make(2009, 2, 30), 180).wDay, 30)
        << "an impossible date is kept as it came";
}

TEST(DateTime, Arithmetic) {
    EXPECT_NEAR(SecondsBetween(Make(2010, 3, 5, 0, 0, 1, 30), Make(2010, 3, 4, 0, 0, 0, 0)),
                86490.0, 1e-3);
    EXPECT_NEAR(SecondsBetween(Make(2010, 3, 4), Make(2010, 3, 5)), -86400.0, 1e-3);
    EXPECT_NEAR(SecondsBetween(Make(2010, 3, 5), Make(2010, 2, 30)), 40242.0 * 86400.0, 1e-3)
        << "a date that cannot be converted counts as 0";
    EXPECT_EQ(DaysBeforeMonth(2008, 2), 31);
    EXPECT_EQ(DaysBeforeMonth(2008, 3), 60);
    EXPECT_EQ(DaysBeforeMonth(2009, 3), 59);
    EXPECT_EQ(DaysBeforeMonth(2009, 13), 0);
    EXPECT_EQ(DaysBeforeYear(1), 0);
    EXPECT_EQ(DaysBeforeYear(2), 730);
    EXPECT_EQ(DayNumber(2, 3, 1), 730 + 59 + 1);
    EXPECT_EQ(DateToTimeValue(2, 1, 1), 731 * 43200);
    EXPECT_EQ(YearsBetween(1980, 5, 10, 2010, 5, 9), 29);
    EXPECT_EQ(YearsBetween(1980, 5, 10, 2010, 5, 10), 30);
    EXPECT_EQ(YearsBetween(2010, 1, 1, 2010, 12, 31), 0);
}

TEST(DateTime, DaylightSavingByDate) {
    struct Case {
        SYSTEMTIME t;
        int expected;
    } cases[] = {{Make(2010, 3, 28, 0), 1},  {Make(2010, 3, 27, 6), 0},  {Make(2010, 10, 31, 0), 0},
                 {Make(2010, 10, 30, 6), 1}, {Make(2010, 10, 24, 0), 1}, {Make(2010, 3, 24, 3), 0},
                 {Make(2010, 7, 1, 4), 1},   {Make(2010, 12, 1, 3), 0},  {Make(2010, 13, 1, 3), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(IsDaylightSavingTime(c.t), c.expected) << c.t.wMonth << "/" << c.t.wDay;
}

TEST(DateTime, TmRecords) {
    std::tm t{};
    t.tm_year = 110, t.tm_mon = 2, t.tm_mday = 5, t.tm_wday = 5, t.tm_hour = 9, t.tm_min = 7,
    t.tm_sec = 3;
    SYSTEMTIME st = SystemTimeFromTm(t);
    EXPECT_EQ(st.wYear, 2010);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wSecond, 3);
    std::tm back = TmFromSystemTime(st);
    EXPECT_EQ(back.tm_year, 110);
    EXPECT_EQ(back.tm_mon, 2);
    EXPECT_EQ(back.tm_isdst, -1);
    EXPECT_EQ(back.tm_yday, 0);
    EXPECT_EQ(ClearSystemTime(&st)->wYear, 0);
    EXPECT_EQ(st.wMinute, 0);
}

TEST(DateTime, DateTexts) {
    auto names = MonthNames();
    EXPECT_EQ(FormatDateShortYear(2010, 3, 5, names.data()), u"5 марта 10");
    EXPECT_EQ(FormatDateShortYear(1999, 13, 5, names.data()), u"5.13999");
    EXPECT_EQ(FormatDateLongYear(2010, 3, 5, names.data()), u"5 марта 2010");
    EXPECT_EQ(FormatDateLongYear(7, 0, 5, names.data()), u"5.000007");
    EXPECT_EQ(FormatIsoDate(7, 3, 5), u"0007-03-05");
    ZENTO_CString first = FormatIsoDate(2010, 1, 2);
    ZENTO_CString second = FormatIsoDate(2011, 3, 4);
    EXPECT_EQ(first, u"2010-01-02") << "a second call leaves the first text alone";
    EXPECT_EQ(FormatIsoDateText(u"2010-03-05", names.data()), u"5 марта 2010");
    EXPECT_EQ(FormatIsoDateText(u"2010-03", names.data()), u"2010-03");
    EXPECT_EQ(FormatIsoDateText(u"2010-00-05", names.data()), u"2010-00-05");
    EXPECT_TRUE(FormatIsoDateText(nullptr, names.data()).IsEmpty());
    int y = 0, m = 0, d = 0;
    EXPECT_EQ(ParseIsoDate(u" 2010-3", &y, &m, &d), 0);
    EXPECT_EQ(ParseIsoDate(u" 2010-3-x-", &y, &m, &d), 1);
    EXPECT_EQ(y, 2010);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 0);
    EXPECT_EQ(ParseIsoDate(nullptr, &y, &m, &d), 0);
}

TEST(DateTime, Rfc822DateByMonthWord) {
    EXPECT_EQ(IsRfc822Date(ZENTO_CString(u"Mon, 21 Feb 2009 13:45:07 +0300")), 1);
    EXPECT_EQ(IsRfc822Date(ZENTO_CString(u"Mon, 21 Foo 2009")), 0);
    EXPECT_EQ(IsRfc822Date(ZENTO_CString(u"Mon, 21")), 1) << "the empty word occurs in any text";
    EXPECT_EQ(IsRfc822Date(ZENTO_CString(u"a b bM")), 1) << "a substring test";
}
