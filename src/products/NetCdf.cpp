// One netCDF file per drop, written with netCDF-C in memory.
//
// The file is first read from the drop (the levels it keeps and their
// values), then laid out in plain objects (dimensions, variables with their
// attributes and values, global attributes), and then handed to the library
// in one go. The library keeps global state for its open files and is not
// safe for use from several threads, so that last step is done by one
// thread at a time.
#include "products/NetCdf.h"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "core/TimeAndUuid.h"
#include "core/jjvv_1.h"
#include "products/NetCdfLayout.h"
#include "text/TextKit.h"

namespace {

using namespace ncfile;

// ---------------------------------------------------------------------------
// Writing the file in memory.

// The length of a classic-format file in `bytes`: the end of its last
// variable's data as its header gives it; 0 when the header cannot be read.
// The library's memory files may run on past that end (to the end of the
// last block of the header as written, which depends on the page size of
// the machine), so the bytes beyond it are cut.
size_t ClassicLength(const unsigned char* bytes, size_t size)
{
    size_t at = 0;
    bool ok = true;
    auto word = [&]() -> uint32_t {
        if (size - at < 4 || at > size) {
            ok = false;
            return 0;
        }
        uint32_t v = static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
                     static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
        at += 4;
        return v;
    };
    auto skip = [&](uint64_t count) {
        uint64_t padded = (count + 3) / 4 * 4;
        if (padded > size - at) ok = false;
        else at += static_cast<size_t>(padded);
    };
    auto name = [&]() { skip(word()); };
    // Bytes of one value of each external type (1 byte ... 6 double).
    auto width = [&](uint32_t type) -> uint64_t {
        static const int kWidth[7] = {0, 1, 1, 2, 4, 4, 8};
        if (type < 1 || type > 6) ok = false;
        return ok ? static_cast<uint64_t>(kWidth[type]) : 0;
    };
    auto attributes = [&]() {
        word();  // NC_ATTRIBUTE or 0
        uint32_t n = word();
        for (uint32_t i = 0; i < n && ok; ++i) {
            name();
            uint32_t type = word();
            uint32_t count = word();
            skip(width(type) * count);
        }
    };
    if (size < 8 || memcmp(bytes, "CDF\x01", 4) != 0) return 0;
    at = 8;
    word();  // NC_DIMENSION or 0
    uint32_t dims = word();
    for (uint32_t i = 0; i < dims && ok; ++i) {
        name();
        word();
    }
    attributes();
    word();  // NC_VARIABLE or 0
    uint32_t vars = word();
    uint64_t end = 0;
    for (uint32_t i = 0; i < vars && ok; ++i) {
        name();
        skip(4ull * word());
        attributes();
        word();
        uint64_t vsize = word();
        uint64_t begin = word();
        end = std::max(end, begin + vsize);
    }
    if (!ok || end > size) return 0;
    return static_cast<size_t>(end);
}

// Bytes of the file before its variables' data, as a first guess of the
// memory the library needs.
constexpr size_t kHeaderGuess = 16384;

// Hands the layout to the library and takes the file's bytes.
bool Write(const Layout& layout, std::vector<unsigned char>* out, std::string* why)
{
    size_t guess = kHeaderGuess;
    for (const Variable& v : layout.variables)
        guess += 8 * (v.doubles.size() + v.floats.size() + v.ints.size() + v.bytes.size()) + v.text.size();

    std::lock_guard<std::mutex> hold(LibraryLock());
    int nc = -1;
    // The name of a file in memory is never used; a fixed one keeps the
    // library from reading modes or a URL into a call sign.
    int status = ForcedFailure();
    if (status == NC_NOERR) status = nc_create_mem("drop.nc", NC_CLOBBER, guess, &nc);
    if (status != NC_NOERR) {
        *why = LibraryFailure(status);
        return false;
    }
    std::vector<int> ids;
    status = DefineLayout(nc, layout, &ids);
    if (status == NC_NOERR) status = nc_enddef(nc);
    if (status == NC_NOERR) status = PutLayoutValues(nc, layout, ids);
    if (status != NC_NOERR) {
        nc_abort(nc);
        *why = LibraryFailure(status);
        return false;
    }
    NC_memio memory;
    memset(&memory, 0, sizeof memory);
    status = nc_close_memio(nc, &memory);
    if (status != NC_NOERR) {
        free(memory.memory);
        *why = LibraryFailure(status);
        return false;
    }
    const unsigned char* bytes = static_cast<const unsigned char*>(memory.memory);
    size_t length = ClassicLength(bytes, memory.size);
    if (length > 0) out->assign(bytes, bytes + length);
    free(memory.memory);
    if (length == 0) *why = "netCDF library: a file whose header cannot be read back";
    return length > 0;
}

// ---------------------------------------------------------------------------
// Reading the drop: what the file holds.

// ---------------------------------------------------------------------------
// Laying out the file.

// The dimensions of the file of a drop, in the order they are defined.
enum : int { kProfileDim, kLevelDim, kUuidDim };

// The profile's identity, time and place.
void LayOutPlace(const Drop& drop, const Contents& c, Layout* f)
{
    PlaceVariables place = AddPlace(f, kProfileDim, kUuidDim);
    place.profileId->text = c.uuid;
    place.time->doubles.push_back(static_cast<double>(c.time));
    place.lat->doubles.push_back(drop.position->lat);
    place.lon->doubles.push_back(drop.position->lon);
}

// How the depths were made and which levels were left out, for z:comment.
std::string DepthComment(const Drop& drop, const Contents& c)
{
    const std::string probe = "WMO instrument code " + ProbeCodeText(drop) +
                              (c.probeName.empty() ? "" : " (" + c.probeName + ")") +
                              ", common code table C-3 / BUFR 0 22 067";
    const std::string how = drop.fallRate ? ", by the fall-rate equation of the probe, " + probe
                                          : " as the report gives them; the instrument, " + probe +
                                                ", has no fall-rate equation";
    const int type = drop.dataType.value_or(0);
    std::string comment;
    if (type == 1)
        comment = "depth of each sample by the fall-rate equation z = a t + b t^2 of the probe, " + probe +
                  "; t = (k + 1) / 10 s for sample k";
    else if (type == 2)
        comment = "the report's values at 2, 4, 6 ... m" + how;
    else
        comment = "depths of the report's inflection points" + how;
    if (c.withoutDepth > 0) {
        comment += "; ";
        if (type == 1) {
            AppendPlural(comment, static_cast<long long>(c.withoutDepth), "sample", "samples");
            comment += " past the deepest point of the equation (t > -a / (2 b)), without a depth, left out";
        } else {
            AppendPlural(comment, static_cast<long long>(c.withoutDepth), "point", "points");
            comment += " without a depth left out";
        }
    }
    if (c.outOfOrder > 0) {
        comment += "; ";
        AppendPlural(comment, static_cast<long long>(c.outOfOrder), "level", "levels");
        comment += " out of depth order (the depth_order check) left out";
    }
    return comment;
}

// The levels: depth, temperature, its flag and checks, and the depths by
// the newer equation. The level values move from `c` into the layout.
void LayOutLevels(const Drop& drop, Contents& c, Layout* f)
{
    f->dimensions[kLevelDim].length = c.z.values.size();
    Variable& z = AddDepth(f, {kLevelDim}, c.z);
    if (drop.fallRate)
        z.Number("fallrate_equation_coefficient_a", NC_DOUBLE, drop.fallRate->a)
            .Number("fallrate_equation_coefficient_b", NC_DOUBLE, drop.fallRate->b);
    z.Text("comment", DepthComment(drop, c));
    const std::string why = c.xbt ? "this drop's probe is an XBT"
                                  : "the fill value throughout: this drop's probe, WMO instrument code " +
                                        ProbeCodeText(drop) + ", is no XBT (codes 1 to 699 and 900), and the "
                                        "uncertainties are those of XBT probes";
    std::vector<float> tempUncertainty = Uncertainties(c.temp, c.xbt, [&](float) { return c.tempUncertainty; });
    std::vector<float> zUncertainty = Uncertainties(c.z.values, c.xbt, DepthUncertainty);
    z.floats = std::move(c.z.values);
    AddTemperature(f, {kProfileDim, kLevelDim}, true).floats = std::move(c.temp);
    AddFlags(f, {kProfileDim, kLevelDim}).bytes = std::move(c.flag);
    AddChecks(f, {kProfileDim, kLevelDim}).ints = std::move(c.tests);
    AddTempUncertainty(f, {kProfileDim, kLevelDim}, why).floats = std::move(tempUncertainty);
    AddDepthUncertainty(f, {kProfileDim, kLevelDim}, why).floats = std::move(zUncertainty);
    if (c.hasH95) AddH95(f, {kLevelDim}, c.h95).floats = std::move(c.h95.values);
}

// The observations at the surface, and the ship's motion at launch for the
// report versions that carry it.
void LayOutSurface(const Drop& drop, Layout* f)
{
    for (size_t i = 0; i < kProfileValueCount; ++i) {
        const ProfileValue& value = kProfileValues[i];
        if (value.fromVersion2 && drop.version < 2) continue;
        Variable& v = AddProfileValue(f, value, kProfileDim);
        const std::string name = value.name;
        if (name == "wind_speed" && drop.windInstrumentName)
            v.Text("comment", "instrument: " + *drop.windInstrumentName);
        if ((name == "current_speed" || name == "current_direction") && drop.currentMethodName)
            v.Text("comment", "method: " + *drop.currentMethodName);
        const std::optional<double> of = value.of(drop);
        v.floats.push_back(of ? static_cast<float>(*of) : kFillFloat);
    }
}

// The containers: the coordinate reference system, the ship, the probe.
void LayOutContainers(const Drop& drop, const Contents& c, Layout* f)
{
    AddCrs(f);

    // No attribute is written empty: one the drop has nothing for is left out.
    Variable& platform = f->Add("platform", NC_INT, {});
    const std::string& shipOrCall = c.shipName.empty() ? c.callSign : c.shipName;
    platform.Text("long_name", shipOrCall.empty() ? std::string("an unnamed ship") : Printable(shipOrCall));
    if (!c.callSign.empty()) platform.Text("call_sign", Printable(c.callSign));
    if (!c.shipName.empty()) platform.Text("ship_name", Printable(c.shipName));
    if (drop.lloyds) platform.Text("imo_code", IntText(*drop.lloyds));
    if (drop.agencyName) platform.Text("operator", Printable(*drop.agencyName));
    platform.Text("comment", "the ship that launched the probe, as the report names it");

    Variable& inst = f->Add("instrument", NC_INT, {});
    inst.Text("long_name", c.probeName.empty() ? "XBT probe, WMO instrument code " + ProbeCodeText(drop) : c.probeName);
    if (!c.probeName.empty()) inst.Text("make_model", c.probeName);
    inst.Number("wmo_instrument_code", NC_INT, drop.probeCode ? *drop.probeCode : NC_FILL_INT);
    if (drop.probeSerial) inst.Text("serial_number", SerialText(drop));
    inst.Number("recorder_type", NC_INT, drop.recorderCode ? *drop.recorderCode : NC_FILL_INT);
    if (drop.recorderName) inst.Text("recorder_name", *drop.recorderName);
    if (drop.launchHeight) inst.Number("launch_height", NC_FLOAT, *drop.launchHeight);
    if (drop.launcherName) inst.Text("launcher", Printable(*drop.launcherName));
    if (drop.recorderSerial && !drop.recorderSerial->empty())
        inst.Text("recorder_serial_number", Printable(*drop.recorderSerial));
    std::string made = PartialDate(drop.probeMade), recorderMade = PartialDate(drop.recorderMade);
    if (!made.empty()) inst.Text("manufacture_date", made);
    if (!recorderMade.empty()) inst.Text("recorder_manufacture_date", recorderMade);
    inst.Text("comment", "the probe and the recorder, as the report gives them");
}

// The global attributes.
void LayOutGlobals(const Drop& drop, const Contents& c, const NetCdfContext& context, Layout* f)
{
    std::string dataType =
        drop.dataTypeName ? *drop.dataTypeName : "type of data " + IntText(drop.dataType.value_or(-1));
    f->GlobalText("ncei_template_version", "NCEI_NetCDF_Profile_Orthogonal_Template_v2.0");
    AddConventions(f);
    f->GlobalText("title", "XBT temperature profile from " + c.who + ", " + c.timeText);
    f->GlobalText("summary", "One expendable bathythermograph (XBT) drop from " + c.who +
                                 ", converted from its binary report: the sea water temperature of its levels as "
                                 "observed, " +
                                 std::string(drop.fallRate ? "the depth of each by the probe's fall-rate equation"
                                                           : "at the depths the report gives") +
                                 ", and a GTSPP quality flag per level with the automatic checks that raised it.");
    AddKeywords(f);
    AddIdentity(f, context, c.uuid, "a binary XBT report",
                "binary XBT report, version " + IntText(drop.version) + ", " + dataType);
    AddPlatformAndInstrument(f);
    f->GlobalText("processing_level", drop.Reviewed() ? ReviewedProcessingLevel(drop.Reviewers()) : kProcessingLevel);
    const Drop::Position& at = *drop.position;
    AddExtent(f, Extent{at.lat, at.lat, at.lon, at.lon, c.z.least, c.z.most, c.time, c.time});
    if (drop.crc) f->GlobalText("gts_crc", CrcText(*drop.crc));
    if (drop.uniqueTag) f->GlobalText("unique_tag", CrcText(*drop.uniqueTag));
    if (drop.soopLine) f->GlobalText("soop_line", Printable(*drop.soopLine));
    if (drop.transect) f->GlobalNumber("soop_transect", NC_INT, *drop.transect);
    AddSite(f, context.site);
}

// A reviewed drop: its verdict, the decisions and the review in the history.
void LayOutReview(const Drop& drop, const NetCdfContext& context, Layout* f)
{
    AddVerdicts(f, kProfileDim, {&drop.verdict}, true);
    std::vector<const Decision*> decisions;
    for (const Decision& d : drop.decisions) decisions.push_back(&d);
    AddDecisions(f, f->Dim("decision", decisions.size()), decisions);
    AppendGlobal(f, "history", ReviewHistory(context, drop.Reviewers(), drop.DecisionCodes()));
}

}  // namespace

NetCdfOutcome BuildNetCdf(const Drop& drop, const NetCdfContext& context, std::vector<unsigned char>* out,
                          std::string* why)
{
    out->clear();
    Contents contents;
    if (!ReadDrop(drop, &contents, why)) return NetCdfOutcome::kNoFile;
    Layout layout;
    layout.Dim("profile", 1);
    layout.Dim("z", 0);  // the levels kept: LayOutLevels
    layout.Dim("uuid_length", kUuidLength);
    LayOutPlace(drop, contents, &layout);
    LayOutLevels(drop, contents, &layout);
    LayOutSurface(drop, &layout);
    LayOutContainers(drop, contents, &layout);
    LayOutGlobals(drop, contents, context, &layout);
    if (drop.Reviewed()) LayOutReview(drop, context, &layout);
    return Write(layout, out, why) ? NetCdfOutcome::kWritten : NetCdfOutcome::kFailed;
}
