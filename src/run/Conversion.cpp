// The conversion of one report, shared by the converter, the benchmark and
// the fuzzing harnesses.
#include "run/Conversion.h"

#include <utility>

#include "products/NetCdf.h"
#include "core/jjvv_2.h"
#include "core/jjvv_3.h"

namespace {

// The old six-bit message type is all ones (missing) in every report that
// carries the ten-bit version behind it: byte 9 is then 0xFC (252) or more,
// and its two low bits with byte 10 are the version.
constexpr unsigned kOldTypeMissing = 0xFC;

int VersionField(const unsigned char* b) { return (b[9] & 3) * 256 + b[10]; }

}  // namespace

int ReportVersion(const char* bytes, size_t size)
{
    if (size < static_cast<size_t>(kRecognitionBytes)) return 0;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (b[9] < kOldTypeMissing) return 0;
    int version = VersionField(b);
    return version >= 1 && version <= 3 ? version : 0;
}

std::string NoVersionReason(const char* bytes, size_t size)
{
    if (size < static_cast<size_t>(kRecognitionBytes)) return "too short for a report header";
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    if (b[9] < kOldTypeMissing) return "no report version in its header";
    return "unknown report version " + std::to_string(VersionField(b));
}

const char* DecodeEndText(JJVV::DecodeEnd end)
{
    switch (end) {
    case JJVV::kCutInFixedFields:
        return "inside the fixed fields";
    case JJVV::kCutInProfile:
        return "inside the profile";
    case JJVV::kCutInRiderBlocks:
        return "inside the rider blocks";
    default:
        return "";
    }
}

template <class Report>
unsigned long ProcessProfiles(Report& bathy, Report& nodc, std::string* message)
{
    // The uncleaned profile first: the cleaned one only loses samples at
    // its end, so most of its smoothed and one-metre values and often its
    // inflection points are taken from the uncleaned one.
    nodc.ComputeInflectionPoints();
    bathy.CleanUpRawData();
    bathy.ComputeTailAndInflectionsLike(nodc);
    unsigned long crc = kNoCrc;
    if (!bathy.BuildJJVVMessAndCrc(1, message, &crc)) crc = kNoCrc;
    return crc;
}

template unsigned long ProcessProfiles(JJVV& bathy, JJVV& nodc, std::string* message);
template unsigned long ProcessProfiles(JJVV_2& bathy, JJVV_2& nodc, std::string* message);
template unsigned long ProcessProfiles(JJVV_3& bathy, JJVV_3& nodc, std::string* message);

namespace {

// Two objects of the version decode the same message. `bathy` is cleaned and
// gets its tail depth; its BATHY message gives the GTS CRC. `nodc` keeps the
// profile as transmitted, gets its inflection points and writes the NODC
// text with that CRC. The call sign of `nodc` names the outputs.
template <class Report>
void ConvertVersion(RetMess* data, const ConversionRequest& request, Conversion* out)
{
    Report bathy;
    Report nodc;
    bathy.DecodeBinMess(data);
    nodc.DecodeBinMess(data);

    // The levels of the drop as observed, checked once for every product
    // when the drop is described.
    DropLevels levels = LevelsOfDrop(nodc);

    std::string message;
    unsigned long crc = ProcessProfiles(bathy, nodc, &message);
    out->drop = DescribeDrop(bathy, nodc, std::move(levels), crc);
    if (request.decisions) ApplyDecisions(*request.decisions, &out->drop);

    out->callSign = nodc.GetWMO_ID();
    out->crc = crc;
    out->uniqueTag = nodc.GetUniqueTag();
    out->decodeEnd = nodc.GetDecodeEnd();
    out->nodcText = nodc.NODCform(&crc);

    if (request.bufr) {
        out->bufr.clear();
        out->noBufrReason.clear();
        if (!BuildBufrMessage(out->drop, request.origin, &out->bufr, &out->noBufrReason)) out->bufr.clear();
    }
    if (request.plot) {
        out->svg = PlotDrop(out->drop, request.plotWork);
    }
    if (request.netcdf) {
        out->noNetcdfReason.clear();
        NetCdfContext context;
        context.id = request.netcdfId ? request.netcdfId(out->callSign) : out->callSign;
        context.created = request.created;
        context.site = request.site;
        out->netcdfFailed =
            BuildNetCdf(out->drop, context, &out->netcdf, &out->noNetcdfReason) == NetCdfOutcome::kFailed;
    }
}

}  // namespace

bool ConvertReport(RetMess* data, const ConversionRequest& request, Conversion* out)
{
    int version = ReportVersion(data->Mess, static_cast<size_t>(data->size));
    switch (version) {
    case 1:
        ConvertVersion<JJVV>(data, request, out);
        break;
    case 2:
        ConvertVersion<JJVV_2>(data, request, out);
        break;
    case 3:
        ConvertVersion<JJVV_3>(data, request, out);
        break;
    default:
        return false;
    }
    out->version = version;
    return true;
}
