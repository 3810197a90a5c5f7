// quorvex: converts a directory of binary XBT reports into NODC text files.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#ifdef __GLIBC__
#include <malloc.h>
#include <sys/resource.h>
#endif
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "run/Batch.h"
#include "run/FileIO.h"
#include "products/NetCdf.h"
#include "core/TimeAndUuid.h"
#include "qc/Review.h"

#ifndef QUORVEX_VERSION
#define QUORVEX_VERSION "unknown"
#endif

namespace {

const char kUsage[] = "Usage: quorvex -r -d Directory \r\n       -r indicates real time binary files\r\n\r\n";

// Every switch, as --help describes them after the usage.
const char kHelp[] =
    "       -d Directory  the directory to convert (default: the current directory)\n"
    "       -r            real-time files (names containing .in, a 137-byte header before\n"
    "                     each report) instead of binary reports (names containing .bin)\n"
    "       -o Directory  write every output into Directory instead of beside its input\n"
    "       -j N          convert N files at once (default: one per hardware thread)\n"
    "       -b            also write a BUFR edition 4 message (template 3 15 004) per report\n"
    "       -c C[,S]      originating centre C and sub-centre S of the BUFR messages\n"
    "                     (0-65535 each; default 65535 and 0)\n"
    "       -p            also write a profile plot per report and the page quorvex-drops.html\n"
    "       -n            also write a netCDF file (CF, ACDD) per report\n"
    "       -N            also write quorvex-drops.nc: every drop in one netCDF file (a CF\n"
    "                     ragged array of profiles), where the page goes\n"
    "       -a File       global attributes of the netCDF files (name = value lines)\n"
    "       -R File       a data manager's decisions on drops (CSV, docs/review.md), applied\n"
    "                     to the flags and verdicts of every product\n"
    "       --version     print the version and exit\n"
    "       --help        print this help and exit\n"
    "\n"
    "       With -p the page's table also goes beside it as quorvex-drops.csv.\n"
    "\n"
    "Exit status:\n"
    "       0    every file converted or passed over\n"
    "       1    a file not read or written, an output replaced, or the run stopped\n"
    "       2    a bad command-line value\n"
    "       255  no input file found\n"
    "       128 + N  ended by signal N (130 interrupt, 143 termination request)\n";

// A whole decimal number of at most `most`; false for anything else.
bool ParseNumber(const std::string& text, unsigned long most, unsigned long* value)
{
    if (text.empty() || text.size() > 9) return false;
    unsigned long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + static_cast<unsigned long>(c - '0');
    }
    if (v > most) return false;
    *value = v;
    return true;
}

// More threads than this gain nothing on any machine the converter runs on.
constexpr unsigned long kMostJobs = 1024;

bool ParseJobs(const std::string& text, unsigned* jobs)
{
    unsigned long v = 0;
    // A number too long to hold is as good as the largest.
    bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    if (digits && text.size() > 9 && text.find_first_not_of('0') != std::string::npos) v = kMostJobs;
    else if (!ParseNumber(text, ~0ul, &v)) return false;
    if (v == 0) return false;
    *jobs = static_cast<unsigned>(v < kMostJobs ? v : kMostJobs);
    return true;
}

// "CENTRE" or "CENTRE,SUBCENTRE", each 0 to 65535.
bool ParseOrigin(const std::string& text, BufrOrigin* origin)
{
    constexpr unsigned long kMostCentre = 65535;
    size_t comma = text.find(',');
    unsigned long centre = 0, sub = 0;
    if (!ParseNumber(text.substr(0, comma), kMostCentre, &centre)) return false;
    if (comma != std::string::npos && !ParseNumber(text.substr(comma + 1), kMostCentre, &sub)) return false;
    origin->centre = static_cast<int>(centre);
    origin->subCentre = static_cast<int>(sub);
    return true;
}

// The site attributes in the file at `path`; false, with the reason, when
// it cannot be read or a line of it is not a site attribute.
bool ReadSiteAttributes(const std::string& path, std::vector<SiteAttribute>* site, std::string* why)
{
    std::vector<char> bytes;
    size_t size = 0;
    std::string reason;
    switch (ReadInputFile(path, 0, 0, [](const char*, size_t) { return true; }, &bytes, &size, &reason)) {
    case ReadOutcome::kRead:
    case ReadOutcome::kTooShort:
        return ParseSiteAttributes(std::string(bytes.begin(), bytes.end()), site, why);
    case ReadOutcome::kNotRegular:
        *why = "not a regular file";
        return false;
    case ReadOutcome::kTooLarge:
        *why = "longer than " + std::to_string(kMaxInputFileBytes) + " bytes";
        return false;
    case ReadOutcome::kFailed:
        break;
    }
    *why = "cannot read: " + reason;
    return false;
}

// The decisions in the file at `path`; false, with the reason naming the
// file (and the line and column of a row that breaks a rule), when it
// cannot be read or is malformed.
bool ReadDecisions(const std::string& path, DecisionBook* book, std::string* why)
{
    if (IsDirectory(path)) {
        *why = path + ": a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || in.bad()) {
        *why = path + ": cannot read: " + SystemErrorText(errno);
        return false;
    }
    std::vector<Decision> decisions;
    if (!ParseDecisions(text, path, &decisions, why)) return false;
    *book = DecisionBook(std::move(decisions));
    return true;
}

// The exit status `status`, unless standard output lost a line: then one
// line on standard error says so, and the status is that of a failure.
int EndOfRun(int status)
{
    std::cout.flush();
    if (std::cout) return status;
    std::cerr << "quorvex: cannot write standard output: its lines are lost\n" << std::flush;
    return kStatusFailures;
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef __GLIBC__
    // Under a limit of address space, every thread's own pool of memory
    // would reserve 64 MiB of it at once, and the threads would run out of
    // memory long before the process uses what the limit allows: they share
    // one pool then.
    struct rlimit space;
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 1);
#endif
    std::ios::sync_with_stdio(false);
    RunSettings settings;
    DecisionBook decisions;
    std::string dir = ".";
    bool dirMissing = false;
    bool originGiven = false;     // -c
    std::string siteFile;         // -a, when given
    unsigned hardware = std::thread::hardware_concurrency();
    settings.jobs = hardware == 0 ? 1 : hardware;

    // A switch that takes a value, and its value; false when none follows.
    auto valueOf = [&](int* i, std::string* value) {
        if (*i + 1 >= argc) {
            std::cerr << "quorvex: " << argv[*i] << " needs a value\n";
            return false;
        }
        *value = argv[++*i];
        return true;
    };

    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        if (arg == "-r") {
            settings.realTime = true;
        } else if (arg == "-d") {
            // At the very end "-d" keeps the directory it had.
            if (i + 1 < argc) dir = argv[++i];
            else dirMissing = true;
        } else if (arg == "-o") {
            if (!valueOf(&i, &value)) return kStatusBadValue;
            settings.outDir = value;
        } else if (arg == "-j") {
            if (!valueOf(&i, &value)) return kStatusBadValue;
            if (!ParseJobs(value, &settings.jobs)) {
                std::cerr << "quorvex: -j " << Printable(value) << ": not a positive whole number\n";
                return kStatusBadValue;
            }
        } else if (arg == "-b") {
            settings.bufr = true;
        } else if (arg == "-c") {
            if (!valueOf(&i, &value)) return kStatusBadValue;
            if (!ParseOrigin(value, &settings.origin)) {
                std::cerr << "quorvex: -c " << Printable(value)
                          << ": not CENTRE or CENTRE,SUBCENTRE, each 0 to 65535\n";
                return kStatusBadValue;
            }
            originGiven = true;
        } else if (arg == "-p") {
            settings.plot = true;
        } else if (arg == "-n") {
            settings.netcdf = true;
        } else if (arg == "-N") {
            settings.runNetcdf = true;
        } else if (arg == "-a") {
            if (!valueOf(&i, &value)) return kStatusBadValue;
            std::string why;
            if (!ReadSiteAttributes(value, &settings.site, &why)) {
                std::cerr << "quorvex: -a " << Printable(value) << ": " << Printable(why) << "\n";
                return kStatusBadValue;
            }
            siteFile = value;
        } else if (arg == "-R") {
            if (!valueOf(&i, &value)) return kStatusBadValue;
            std::string why;
            if (!ReadDecisions(value, &decisions, &why)) {
                std::cerr << "quorvex: -R " << Printable(why) << "\n";
                return kStatusBadValue;
            }
            settings.decisions = &decisions;
            settings.decisionsFile = value;
        } else if (arg == "--version") {
            std::cout << "quorvex " << QUORVEX_VERSION << "\n";
            return EndOfRun(0);
        } else if (arg == "--help") {
            std::cout << kUsage << kHelp;
            return EndOfRun(0);
        } else {
            std::cout << kUsage;
            return EndOfRun(0);
        }
    }
    if (!settings.outDir.empty() && !IsDirectory(settings.outDir)) {
        std::cerr << "quorvex: -o " << Printable(settings.outDir) << ": not an existing directory\n";
        return kStatusBadValue;
    }
    settings.pageDir = settings.outDir.empty() ? dir : settings.outDir;
    if (dirMissing) std::cerr << "quorvex: -d without a directory: converting " << Printable(dir) << "\n" << std::flush;
    // Switches that change nothing as given, each said once.
    if (settings.bufr && !originGiven)
        std::cerr << "quorvex: -b without -c: the BUFR messages name no originating centre (65535, missing); "
                     "give yours with -c CENTRE[,SUBCENTRE]\n";
    if (originGiven && !settings.bufr) std::cerr << "quorvex: -c without -b: -c ignored (it names the originating centre of the messages of -b)\n";
    if (!siteFile.empty() && !settings.netcdf && !settings.runNetcdf)
        std::cerr << "quorvex: -a " << Printable(siteFile) << " without -n or -N: no netCDF file is written; -a ignored\n";
    std::cerr << std::flush;
    if (settings.netcdf || settings.runNetcdf) {
        std::string problem;
        settings.created = CreationTime(std::getenv("SOURCE_DATE_EPOCH"), static_cast<long long>(std::time(nullptr)), &problem);
        if (!problem.empty()) std::cerr << "quorvex: " << Printable(problem) << "\n";
        std::string why;
        if (!StartNetCdfLibrary(&why)) {
            std::cerr << "quorvex: " << why << "\n";
            return kStatusFailures;
        }
    }

    std::vector<std::string> files;
    int NumFiles = DirListBin(dir, settings.realTime, &files);
    std::cout << "Number of files is " << NumFiles << "\n";
    if (NumFiles == 0) {
        std::cout << std::flush;
        WriteRunSummary(std::cerr, 0, 0, 0);
        std::cerr << std::flush;
        return EndOfRun(kStatusNoInput);
    }
    std::string why;
    if (settings.outDir.empty() && !CanWriteInto(dir, &why))
        std::cerr << "quorvex: " << Printable(dir) << ": cannot write into it (" << Printable(why)
                  << "); -o Directory writes the outputs elsewhere\n" << std::flush;
    try {
        return EndOfRun(ConvertFiles(files, settings, std::cout, std::cerr));
    } catch (const std::exception& e) {
        // Caught so that everything in flight is taken away on the way out.
        std::cout << std::flush;
        std::cerr << "quorvex: run stopped: " << Printable(e.what()) << "\n" << std::flush;
        return kStatusFailures;
    }
}
