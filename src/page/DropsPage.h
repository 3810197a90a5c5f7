// The page of the drops of a run (HTML with an inline map) and its table as
// CSV, made from a row for each drop: what the drop holds, and the names of
// its files.
#ifndef QUORVEX_DROPSPAGE_H
#define QUORVEX_DROPSPAGE_H

#include <string>
#include <vector>

#include "core/TULMOB_1.h"
#include "qc/Verdict.h"

struct Drop;

struct Drop;

// A depth of the summary that the drop does not give (any depth below 0 is
// taken as none).
constexpr int kNoDropDepth = -1;

// One drop's line of the page.
struct DropSummary {
    std::string callSign;
    std::string shipName;  // without the blanks that pad it, "" when missing
    std::string plotFile;  // file names of the drop's outputs, set by the driver
    std::string nodcFile;
    std::string bufrFile;    // empty when no BUFR message was written
    std::string netcdfFile;  // empty when no netCDF file was written

    int version = 0;  // report version, 1 to 3
    // Observation time as decoded; -1 where a field is missing.
    int year = -1, month = -1, day = -1, hour = -1, minute = -1;
    bool hasPosition = false;
    double lat = 0.0, lon = 0.0;  // degrees, north and east positive
    std::string probe;            // probe name and code, "" when missing
    int probeCode = -1;           // WMO code of the probe, -1 when missing
    std::string probeName;        // the code's name, "" when the table has none
    int dataType = -1;            // 1 full resolution, 2 two-metre, 3 inflection points
    int deepest = kNoDropDepth;       // deepest depth of the profile in metres
    int tailDepth = kNoDropDepth;     // metres
    int inflections = 0;          // number of inflection points
    unsigned long crc = kNoCrc;   // GTS CRC
    unsigned long uniqueTag = kNoCrc;
    // The automatic quality control of the drop's levels.
    int qcHighest = 0;     // the highest flag of a level (0: none was checked)
    unsigned qcFired = 0;  // the checks that flagged a level, bit c for check c
    int qcFlagged3 = 0;    // levels flagged 3 (probably bad)
    int qcFlagged4 = 0;    // levels flagged 4 (bad)
    Verdict verdict;       // usable, and down to what depth

    // All five time fields are present.
    bool HasTime() const { return year >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0; }
};

// The line of the page of `drop`, every field but the file names.
DropSummary RowOfDrop(const Drop& drop);

// The page of the drops of a run, the same whatever order they are given
// in: the count of each verdict, a map of the drops with a position over
// the land, with a track per ship through its drops in time order and a
// mark around each drop that is not good, and a table of all of them with
// their verdicts, linked to their plots, BUFR messages, netCDF files and NODC files. The
// table lists the drops in time order (of one time, by the name of their
// NODC file), those without a time or a position after the others,
// numbered as on the map; a box on the page shows only the drops that
// need a look (cut and rejected).
std::string DropsPage(const std::vector<DropSummary>& drops);

// The page's table as CSV (RFC 4180, UTF-8, CRLF line ends): a header row,
// then a row per drop in the page's order with the page's number.
std::string DropsTable(const std::vector<DropSummary>& drops);

#endif
