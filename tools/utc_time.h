// Broken-down UTC times for the sample tool and the tests, independent of
// the local time zone.
#ifndef QUORVEX_TOOLS_UTC_TIME_H
#define QUORVEX_TOOLS_UTC_TIME_H

#include <cstring>
#include <ctime>

// A broken-down UTC time: month 1 to 12, seconds 0, every other field 0.
inline struct tm When(int year, int mon, int day, int hour, int minute)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// Seconds since 1970 of a UTC time, counted in days of the proleptic
// Gregorian calendar (400-year eras of 146097 days, shifted to start in
// March so that the leap day ends the year).
inline time_t EpochOf(const struct tm& t)
{
    constexpr long kDaysPerEra = 146097;
    constexpr long kEraOfEpoch = 719468;  // days from 0000-03-01 to 1970-01-01
    int y = t.tm_year + 1900, m = t.tm_mon + 1;
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + t.tm_mday - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = era * kDaysPerEra + doe - kEraOfEpoch;
    return static_cast<time_t>(days * 86400L + t.tm_hour * 3600L + t.tm_min * 60L);
}

#endif
