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

#include "drop/Drop.h"

// A global attribute that a site adds to every netCDF file of a run (-a):
// what the program cannot know, such as the institution, the creator and
// the licence.
struct SiteAttribute {
    std::string name;
    std::string value;
};

// The site attributes in `text`, the contents of a file of `name = value`
// lines; blank lines and lines starting with '#' are passed over. False,
// with the reason naming the line in *why, for a line without '=', a name
// that is no attribute name, a name the program writes itself (Conventions,
// id, uuid, date_*, geospatial_*, time_coverage_*, history, source and the
// like), a name given twice, or a value that is empty or not printable
// text (control bytes, or bytes that are not UTF-8).
bool ParseSiteAttributes(const std::string& text, std::vector<SiteAttribute>* out, std::string* why);

// What the file of a drop takes beyond the drop itself.
struct NetCdfContext {
    std::string id;         // the output name without ".nc"
    long long created = 0;  // date_created: seconds since 1970-01-01 UTC
    const std::vector<SiteAttribute>* site = nullptr;  // added to the global attributes
};

// What became of the file of a drop.
enum class NetCdfOutcome {
    kWritten,  // its bytes are in *out
    kNoFile,   // the drop keeps no level, or has no valid time or position
    kFailed,   // the library failed: a file that cannot be written
};

// The netCDF file of `drop` into *out; the reason in *why when there is
// none.
NetCdfOutcome BuildNetCdf(const Drop& drop, const NetCdfContext& context, std::vector<unsigned char>* out,
                          std::string* why);

// Initialises the netCDF library, once, at the start of a run: it would
// otherwise do so itself at its first file, in the middle of the run,
// whatever memory is left by then. False, with the reason in *why, when it
// cannot.
bool StartNetCdfLibrary(std::string* why);

// For tests: while `status` is a netCDF error code (not NC_NOERR, 0), the
// library is taken to refuse every file with it.
void SetNetCdfFailureForTesting(int status);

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
