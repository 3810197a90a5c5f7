// The conversion of a listed directory: every file read, converted and its
// outputs written, on one or several threads, with the progress lines in
// listing order and the same files whatever the number of threads.
#ifndef QUORVEX_BATCH_H
#define QUORVEX_BATCH_H

#include <ostream>
#include <string>
#include <vector>

#include "products/Bufr.h"
#include "products/NetCdf.h"
#include "qc/Verdict.h"

class DecisionBook;

// Settings of a run beyond the source directory.
struct RunSettings {
    bool realTime = false;   // inputs carry the real-time header
    std::string outDir;      // where outputs go; empty: beside their inputs
    unsigned jobs = 1;       // files converted at once
    bool bufr = false;       // also a BUFR message per report
    BufrOrigin origin;       // its originating centre
    bool plot = false;       // also a plot per report and the page of drops
    std::string pageDir;     // where the page of drops (with plot) and the run's netCDF file go
    bool netcdf = false;     // also a netCDF file per report
    bool runNetcdf = false;  // also the netCDF file of the run's drops, where the page goes
    long long created = 0;   // date_created of the netCDF files, seconds since 1970 (UTC)
    std::vector<SiteAttribute> site;  // global attributes of every netCDF file (-a)
    const DecisionBook* decisions = nullptr;  // decisions of a data manager (-R), or none
    std::string decisionsFile;                // the file they were read from
};

// Names of the page of drops, of its table as CSV and of the netCDF file
// of the run's drops, written side by side; none matches the input listing.
constexpr char kDropsPageName[] = "quorvex-drops.html";
constexpr char kDropsTableName[] = "quorvex-drops.csv";
constexpr char kDropsNetCdfName[] = "quorvex-drops.nc";

// Exit statuses of a run.
constexpr int kStatusDone = 0;        // every file converted or passed over
constexpr int kStatusFailures = 1;    // a file not read or written, or an output replaced
constexpr int kStatusBadValue = 2;    // a bad command-line value
constexpr int kStatusNoInput = -1;    // no input file found (255 on Linux)

// The output path of the report in `input` from a ship with `callSign`:
// the last ".bin" (".in" for real-time files) and the three characters
// behind it become `extension`, and the call sign, made safe for a file
// name, and "_" go in front of the file name. With `outDir` the file goes
// there instead of beside its input.
std::string OutputPath(const std::string& input, bool realTime, const std::string& callSign,
                       const std::string& outDir, const char* extension);

// A call sign as it may stand in a file name: separators, control bytes,
// bytes above ASCII and the characters no file system accepts become '_'.
std::string FileNameSafe(std::string id);

// The number of drops of each verdict, by VerdictKind.
struct VerdictCounts {
    int of[4] = {};
};

// Writes the summary line of a run to `err`: "quorvex: C converted,
// S skipped, F failed", counting the listed inputs, and with `verdicts`
// "; verdicts: G good, C cut, R rejected, N not checked". Takes no memory,
// so that it also ends a run that ran out of it.
void WriteRunSummary(std::ostream& err, int converted, int skipped, int failed,
                     const VerdictCounts* verdicts = nullptr);

// Converts `files` in order on up to settings.jobs threads (on as many as
// the system starts, on the calling thread when it starts none). Each path
// goes to `out` as its turn comes; diagnostics, one line each, go to `err`,
// followed by the summary line; names in them are written as Printable.
// Returns the exit status. No temporary file is left on any way out: when
// an interrupt, hang-up, termination request or closed standard output
// stops the run, the files in flight are removed and the process then
// ends by that signal, without waiting for the files being converted
// (unless they are converted on the calling thread).
int ConvertFiles(const std::vector<std::string>& files, const RunSettings& settings, std::ostream& out,
                 std::ostream& err);

#endif
