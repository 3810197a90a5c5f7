// One netCDF file per drop, for archives and analysis: the classic format
// (the first, 32-bit-offset format) written with netCDF-C, following the
// NCEI netCDF profile template v2.0 (orthogonal form, one profile) with the
// CF and ACDD attributes. It holds every level as observed, the level's
// GTSPP quality flag with the automatic checks that raised it, and, for
// probes of the old fall-rate equation, the depths by Hanawa et al. (1995).
// docs/netcdf.md describes every variable and attribute.
#ifndef QUORVEX_NETCDF_H
#define QUORVEX_NETCDF_H

#include <string>
#include <vector>

#include "qc/Qc.h"
#include "core/TULMOB_1.h"

class JJVV;
class JJVV_2;
class JJVV_3;

// What the file of a drop takes beyond the report itself.
struct NetCdfContext {
    std::string id;            // the output name without ".nc"
    unsigned long crc = kNoCrc;  // the drop's GTS CRC
    long long created = 0;     // date_created: seconds since 1970-01-01 UTC
};

// The netCDF file of the drop held by `nodc` (the report object with its
// profile as decoded) into *out; `levels` and `qc` are the drop's levels
// (LevelsOfDrop) and their quality control (CheckDrop), as every product
// of the conversion takes them. False, with the reason in *why, when the
// drop has no level with a depth, or the library fails.
bool BuildNetCdf(JJVV& nodc, const DropLevels& levels, const QcResult& qc, const NetCdfContext& context,
                 std::vector<unsigned char>* out, std::string* why);
bool BuildNetCdf(JJVV_2& nodc, const DropLevels& levels, const QcResult& qc, const NetCdfContext& context,
                 std::vector<unsigned char>* out, std::string* why);
bool BuildNetCdf(JJVV_3& nodc, const DropLevels& levels, const QcResult& qc, const NetCdfContext& context,
                 std::vector<unsigned char>* out, std::string* why);

// date_created of a run: the whole number of seconds in `sourceDateEpoch`
// (the environment variable SOURCE_DATE_EPOCH) when it holds one, else
// `now`. A text that is not such a number (or lies beyond the year 9999)
// gives `now` and a reason in *problem; null or empty gives `now` alone.
long long CreationTime(const char* sourceDateEpoch, long long now, std::string* problem);

// The RFC 4122 version-5 UUID of `name` in the URL namespace, in its
// lower-case 8-4-4-4-12 text form.
std::string UuidV5Url(const std::string& name);

// Seconds since 1970-01-01 00:00 UTC of the observation date and time;
// false when a field is missing or the date is impossible (a year before
// 1700, a month outside 1-12, a day the month does not have).
bool ObservationSeconds(const TULMOB::ObTimeFields& t, long long* seconds);

// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970 (years 0 to 9999).
std::string IsoTime(long long seconds);

// True for the probes whose depths come from the old fall-rate equation
// (z = 6.472 t - 0.00216 t^2): the T-4, T-6, T-7 and Deep Blue of either
// maker, WMO codes 1, 31, 41, 51, 201, 211, 221 and 251.
bool IsOldEquationProbe(int code);

// Depth in metres by the Hanawa et al. (1995) equation z = 6.691 t -
// 0.00225 t^2 of sample `k` (from 0), taken (k + 1) / 10 s after entry.
float H95DepthOfSample(int k);

// The same for a level at `depth` metres by the equation z = A t + b t^2
// (A in m/s, b in m/s^2, b negative): the elapsed time t recovered from the
// depth. False when the depth lies beyond that equation's deepest point.
bool H95DepthOfDepth(double A, double b, double depth, float* h95);

#endif
