// Calendar dates and times, and the name-based UUIDs of drops: the
// proleptic Gregorian calendar in whole seconds since 1970-01-01 00:00 UTC,
// the date and position checks that the quality control and the netCDF
// files share, the
// ISO 8601 text of a time, the creation time of a run, and RFC 4122
// version-5 UUIDs (SHA-1).
#ifndef QUORVEX_TIMEANDUUID_H
#define QUORVEX_TIMEANDUUID_H

#include <string>

// True for a date that can be: a year from 1700 on, a month from 1 to 12 and
// a day the month has (29 February in the leap years of the Gregorian
// calendar only).
bool ValidDate(int year, int month, int day);

// True for a position on the globe: a latitude from -90 to 90 and a
// longitude from -180 to 180 degrees, both ends included.
bool ValidPosition(double lat, double lon);

// Seconds since 1970-01-01 00:00 UTC of an observation date and time; false
// when the date is not valid (ValidDate) or the hour or minute lies outside
// 0-23 or 0-59 (a missing field reads below 0).
bool ObservationSeconds(int year, int month, int day, int hour, int minute, long long* seconds);

// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970 (years 0 to 9999).
std::string IsoTime(long long seconds);

// The creation time of a run's files: the whole number of seconds in
// `sourceDateEpoch` (the environment variable SOURCE_DATE_EPOCH) when it
// holds one, else `now`. A text that is not such a number (or lies beyond
// the year 9999) gives `now` and a reason in *problem; null or empty gives
// `now` alone.
long long CreationTime(const char* sourceDateEpoch, long long now, std::string* problem);

// The RFC 4122 version-5 UUID of `name` in the URL namespace, in its
// lower-case 8-4-4-4-12 text form.
std::string UuidV5Url(const std::string& name);

#endif
