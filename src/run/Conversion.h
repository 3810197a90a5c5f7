// The conversion of one report: recognition of its version, the two report
// objects that give the GTS CRC and the NODC text, and the optional BUFR
// message, profile plot and netCDF file of the drop.
#ifndef QUORVEX_CONVERSION_H
#define QUORVEX_CONVERSION_H

#include <functional>
#include <string>
#include <vector>

#include "core/jjvv_1.h"
#include "drop/Drop.h"
#include "products/Bufr.h"
#include "products/NetCdf.h"
#include "products/ProfilePlot.h"

// Bytes a report needs before its version can be read (call sign and the
// two message-type fields).
constexpr int kRecognitionBytes = 11;

// The report version (1, 2 or 3) named by the header bytes 9 and 10 of a
// report of `size` bytes; 0 when the bytes name no version this program reads.
int ReportVersion(const char* bytes, size_t size);
// Why ReportVersion finds no version in those bytes, for a message.
std::string NoVersionReason(const char* bytes, size_t size);

// What the caller wants beyond the NODC text.
struct ConversionRequest {
    bool bufr = false;  // the BUFR edition 4 message of the drop
    BufrOrigin origin;  // originating centre of that message
    bool plot = false;  // the profile plot
    PlotWorkspace* plotWork = nullptr;  // the worker's storage for the plot; none: the plot makes its own
    bool netcdf = false;  // the netCDF file of the drop
    long long created = 0;  // its date_created, seconds since 1970 (UTC)
    // Its id (the output name without ".nc") for the report's call sign.
    std::function<std::string(const std::string& callSign)> netcdfId;
    const std::vector<SiteAttribute>* site = nullptr;  // its site attributes (-a)
};

// The products of one report.
struct Conversion {
    int version = 0;                  // 1, 2 or 3
    std::string nodcText;             // the complete NODC file
    std::string callSign;             // names the outputs; empty when missing
    unsigned long crc = kNoCrc;       // GTS CRC of the BATHY message; kNoCrc: none
    unsigned long uniqueTag = kNoCrc; // kNoCrc: none
    JJVV::DecodeEnd decodeEnd = JJVV::kDecodedWhole;
    std::vector<unsigned char> bufr;  // empty when no message was written
    std::string noBufrReason;         // why, when asked for and empty
    std::string svg;                  // the profile plot, when asked for
    std::vector<unsigned char> netcdf;  // empty when no file was written
    std::string noNetcdfReason;       // why, when asked for and empty
    // The netCDF library failed: a file that cannot be written, not a drop
    // that has nothing for one.
    bool netcdfFailed = false;
    Drop drop;                        // the drop as data, for every product
};

// Converts the report in `data` (at least kRecognitionBytes long); false,
// leaving `out` untouched, when it is no report of a known version.
bool ConvertReport(RetMess* data, const ConversionRequest& request, Conversion* out);

// The profile work of the two report objects of one report (JJVV, JJVV_2 or
// JJVV_3), both decoded from it: `nodc` keeps the profile as decoded and
// gets its inflection points; `bathy` is cleaned and gets its tail depth and
// inflection points, taken from `nodc` where they cannot differ, and its
// BATHY message goes into *message. Returns the message's GTS CRC, kNoCrc
// for none.
template <class Report>
unsigned long ProcessProfiles(Report& bathy, Report& nodc, std::string* message);

// Text for a decoding that stopped short: "inside the fixed fields" and the
// like; empty for a report read to its end.
const char* DecodeEndText(JJVV::DecodeEnd end);

#endif
