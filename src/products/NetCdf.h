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
#include "products/NetCdfLayout.h"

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

#endif
