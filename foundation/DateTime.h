#pragma once
// Date and time conversions over the platform's time records, and date texts.
#include <cstdint>
#include <ctime>

#include "foundation/ZENTO_CString.h"
#include "platform/Time.h"

uint64_t GetSystemFileTime();
int64_t GetLocalTimeOffset();
platform::SYSTEMTIME& FileTimeToLocalSystemTime(platform::SYSTEMTIME& out, uint64_t utc);
// A letter's date taken as UTC, shown in the device's local time; the date
// unchanged when it cannot be converted.
platform::SYSTEMTIME SystemTimeToLocalTime(platform::SYSTEMTIME date);
// The same for a date written in a zone zoneMinutes east of UTC (a letter's
// "+0300" is 180), so that the moment it names is kept.
platform::SYSTEMTIME SystemTimeToLocalTime(platform::SYSTEMTIME date, int zoneMinutes);

double SecondsBetween(platform::SYSTEMTIME a, platform::SYSTEMTIME b);
int IsDaylightSavingTime(platform::SYSTEMTIME t);
platform::SYSTEMTIME SystemTimeFromTm(const std::tm& t);
std::tm TmFromSystemTime(const platform::SYSTEMTIME& t);
platform::SYSTEMTIME* ClearSystemTime(platform::SYSTEMTIME* t);
int YearsBetween(int y1, int m1, int d1, int y2, int m2, int d2);
int DaysBeforeYear(int y);
int DaysBeforeMonth(int y, int m);
int DayNumber(int y, int m, int d);
int DateToTimeValue(int y, int m, int d);

// Month names: 12 slots of 100 units, January first. Each call returns its
// own text (no buffer shared between calls).
ZENTO_CString FormatDateShortYear(int year, int month, int day, const char16_t* names);
ZENTO_CString FormatIsoDate(int year, int month, int day);
ZENTO_CString FormatDateLongYear(int year, int month, int day, const char16_t* names);
int ParseIsoDate(const char16_t* text, int* year, int* month, int* day);
// Empty for null; the text itself when it cannot be read.
ZENTO_CString FormatIsoDateText(const char16_t* text, const char16_t* names);
int IsRfc822Date(const ZENTO_CString& text);
