// The parts the netCDF files of a drop and of a run share.
#include "products/NetCdfLayout.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

#include "core/FallRate.h"
#include "core/NumberText.h"
#include "core/TULMOB_1.h"
#include "core/TimeAndUuid.h"
#include "core/jjvv_1.h"
#include "qc/Qc.h"
#include "text/TextKit.h"

#ifndef QUORVEX_VERSION
// Stands in when the build names no version. Whatever the build sets must be a string literal,
// because AddIdentity and ReviewHistory join it to the literals on either side of it.
#define QUORVEX_VERSION "unknown"
#endif

namespace ncfile {

namespace {

// The status every file is refused with, as the library would refuse it;
// NC_NOERR: none (SetNetCdfFailureForTesting).
std::atomic<int> gForcedFailure{NC_NOERR};

// The library does not survive an allocation that fails inside it: some
// of its calls go on with the memory they did not get, and its later
// calls find their files corrupt or crash. So it is used only with room
// for its work at hand, and never again once it has run out of memory.
constexpr size_t kLibraryRoom = 8 << 20;
// Set by LibraryFailure and not cleared again in this file, so after one real shortage inside the
// library ForcedFailure refuses every further file with NC_ENOMEM.
bool gLibraryOutOfMemory = false;  // under LibraryLock
// Lets LibraryFailure tell a refusal made here, before the library was touched, from an NC_ENOMEM
// the library itself returned. Both carry the same status, but only the second one ends the use of
// the library for good.
bool gNoRoom = false;              // the last use was refused for want of room

// Why a drop has no level with a depth.
std::string NoLevelsReason(const Drop& drop)
{
    // ReadDrop asks for this reason only when no level was kept and none was dropped for its
    // order, so what is left to explain is a drop without levels or one whose levels all lack a
    // depth.
    if (!drop.dataType) return "no type of data";
    switch (*drop.dataType) {
    case 1:
        if (drop.levels.empty()) return "no samples";
        // The code of a probe without one is written -1.
        return "instrument " + IntText(drop.probeCode.value_or(-1)) +
               " has no fall-rate coefficients, so no sample has a depth";
    case 2:
        return "no two-metre values";
    case 3:
        if (drop.levels.empty()) return "no inflection points";
        return "no inflection point has a depth";
    default:
        return "type of data " + IntText(*drop.dataType) + " holds no levels";
    }
}

// Seconds since 1970 of the drop's time; false, with the reason in *why,
// when a field of it is missing or the date is impossible.
bool TimeOf(const Drop& drop, long long* seconds, std::string* why)
{
    // Every missing field is gathered before returning, so one message names them all: a drop
    // without year and minute gives "no valid time: year and minute missing". The return below
    // also guards the dereferences that follow.
    std::vector<std::string> missing;
    if (!drop.year) missing.push_back("year");
    if (!drop.month) missing.push_back("month");
    if (!drop.day) missing.push_back("day");
    if (!drop.hour) missing.push_back("hour");
    if (!drop.minute) missing.push_back("minute");
    if (!missing.empty()) {
        *why = "no valid time: " + Listed(missing) + " missing";
        return false;
    }
    if (ObservationSeconds(*drop.year, *drop.month, *drop.day, *drop.hour, *drop.minute, seconds)) return true;
    *why = "no valid time: impossible date ";
    AppendDate(*why, *drop.year, *drop.month, *drop.day);
    return false;
}

// False, with the reason in *why, when the drop has no position on the globe.
bool PlaceOf(const Drop& drop, std::string* why)
{
    if (!drop.position) {
        *why = "no valid position: latitude or longitude missing";
        return false;
    }
    // Reached only with a position present. LayOutPlace and LayOutGlobals later dereference
    // drop.position without a test of their own and rely on ReadDrop having passed this point.
    if (ValidPosition(drop.position->lat, drop.position->lon)) return true;
    *why = "no valid position: ";
    AppendFixed(*why, drop.position->lat, 5);
    *why += ", ";
    AppendFixed(*why, drop.position->lon, 5);
    *why += " lies off the globe";
    return false;
}

// Takes the levels the file keeps: those with a depth that lie in depth
// order. A level that depth_order flagged is out of order; after that check
// every other pair the checks saw is in order, so what remains increases
// strictly. Levels the checks did not see (missing samples) are held to the
// same order here.
void TakeLevels(const Drop& drop, Contents* c)
{
    // The levels, the checks and the flags are parallel arrays read with the same index k, so
    // drop.qc must hold an entry for every level of the drop. The kept levels are packed to the
    // front of the output arrays with a second index, n.
    const std::vector<DropLevel>& levels = drop.levels;
    const uint16_t* checks = drop.qc.checks.data();
    const uint16_t outOfOrder = static_cast<uint16_t>(1u << kQcDepthOrder);
    // The fall rate is required as well as an old probe code, because the loop below reads its a
    // and b to recover the elapsed time of levels that are not samples.
    c->hasH95 = drop.probeCode && IsOldEquationProbe(*drop.probeCode) && drop.fallRate;
    // Room for every level, then cut to those kept.
    const size_t most = levels.size();
    // All arrays get their full size before the raw pointers below are taken. Nothing may grow
    // them inside the loop, or the pointers would be left dangling.
    c->z.values.resize(most);
    c->temp.resize(most);
    c->flag.resize(most);
    c->tests.resize(most);
    c->h95.values.resize(c->hasH95 ? most : 0);
    float* z = c->z.values.data();
    float* temp = c->temp.data();
    signed char* flag = c->flag.data();
    int* tests = c->tests.data();
    float* h95 = c->h95.values.data();
    // The flag of the report as a whole is the same for every level, so it is worked out once,
    // outside the loop.
    const unsigned char reportFlag = ReportFlagOf(drop);
    size_t n = 0;
    for (size_t k = 0; k < most; ++k) {
        const DropLevel& level = levels[k];
        // Tested before the order of depths, so a level without a depth is counted here and not as
        // out of order. The two counts end up as separate remarks in the comment of z.
        if (!level.hasDepth) {
            ++c->withoutDepth;
            continue;
        }
        // The comparison is with the last level kept, not the last one seen, and is written as
        // "not greater" so that an equal depth, or a NaN once a level is kept, fails it too. With
        // no check raised, depths 2, 4, 4, 3, 6 keep 2, 4, 6 and count two out of order.
        if ((checks[k] & outOfOrder) || (n > 0 && !(level.depth > z[n - 1]))) {
            ++c->outOfOrder;
            continue;
        }
        z[n] = level.depth;
        // A level with a depth but no temperature is kept: it gets the fill value here and the
        // missing flag on the next line, so that z, temp, flags and checks stay the same length.
        temp[n] = level.hasTemp ? level.temp : kFillFloat;
        flag[n] = static_cast<signed char>(level.hasTemp ? Drop::LevelFlag(drop.qc.flag[k], reportFlag) : kFlagMissing);
        // The whole bit set is kept as it is; AddChecks describes it with one mask per bit, in the
        // same numbering.
        tests[n] = checks[k];
        if (c->hasH95) {
            float v = kFillFloat;
            // A sample's elapsed time follows from its place in the report, so the index is k,
            // which counts the skipped levels, and not n. For the other types of data the time has
            // to be recovered from the depth through the probe's own equation.
            if (drop.dataType == 1) v = H95DepthOfSample(static_cast<int>(k));
            else if (!H95DepthOfDepth(drop.fallRate->a, drop.fallRate->b, level.depth, &v)) v = kFillFloat;
            h95[n] = v;
        }
        ++n;
    }
    // Cuts off the unused tail. All arrays must end at the same n, since each is later written
    // over the level dimension, whose length is taken from z.
    c->z.values.resize(n);
    c->temp.resize(n);
    c->flag.resize(n);
    c->tests.resize(n);
    // Strictly increasing: the first is the least, the last the most.
    c->z.any = n > 0;
    // With no level kept, least and most are left as they were; ReadDrop then refuses the drop on
    // z.any, so they are not read.
    if (c->z.any) {
        c->z.least = z[0];
        c->z.most = z[n - 1];
    }
    // Without the newer equation its array was given no length above and stays empty.
    if (!c->hasH95) return;
    c->h95.values.resize(n);
    // Unlike z, these depths can hold fill values, so the first and last entries cannot stand for
    // the range and every value has to be looked at.
    c->h95.Range();
}

// Flag values and meanings of the GTSPP scale.
const std::vector<double> kFlagValues = {0, 1, 2, 3, 4, 5, 8, 9};
const char kFlagMeanings[] =
    "no_qc_performed good_data probably_good_data probably_bad_data bad_data changed_value interpolated_value "
    "missing_value";

// Where the flags and the checks come from.
const char kGtsppReference[] =
    "GTSPP Real-Time Quality Control Manual, first revised edition (2010), IOC Manuals and Guides 22, "
    "UNESCO-IOC; flag scale of its table 2.1";
const char kChecksReferences[] =
    "GTSPP Real-Time Quality Control Manual (2010), IOC Manuals and Guides 22; Gronell, A. and S. E. Wijffels "
    "(2008), A semiautomated approach for quality controlling large historical ocean temperature archives, J. "
    "Atmos. Oceanic Technol. 25, 990-1003 (CSIRO XBT QC); the checks as docs/qc.md describes them";
const char kUncertaintyReference[] =
    "Cowley, R. et al. (2021), International Quality-Controlled Ocean Database (IQuOD) v0.1: the uncertainties "
    "of temperature and depth, Frontiers in Marine Science 8:689695, doi:10.3389/fmars.2021.689695";

// The least depth uncertainty, of every level down to 230 m.
constexpr float kDepthUncertaintyLeast = 4.6f;

// A raw field of the report in its physical unit: `per` raw steps a unit.
std::optional<double> InUnits(const std::optional<int>& raw, double per = 1.0)
{
    // `per` is a double, so the division keeps the fraction: a raw 123 with 10 steps a unit
    // becomes 12.3. An absent field stays absent and is written as the fill value by
    // LayOutSurface.
    return raw ? std::optional<double>(*raw / per) : std::nullopt;
}

// The coordinates of a value of a level: the profile's time, place and
// identity, and the level's depth.
const char kLevelCoordinates[] = "time lat lon z profile_id";

// A point of the globe in well-known text, in the axis order of EPSG:4326:
// latitude, longitude, 5 decimals.
void AppendPoint(std::string& s, double lat, double lon)
{
    AppendFixed(s, lat, 5);
    s += ' ';
    AppendFixed(s, lon, 5);
}

// The envelope of the data in well-known text: a POINT, a LINESTRING when
// the latitudes or the longitudes are all one, else a POLYGON, its ring in
// the order of the ACDD's own example (the first corner again at its end).
std::string BoundsText(const Extent& e)
{
    std::string s;
    // Exact equality is what is wanted: the file of one drop passes the same latitude and
    // longitude as both ends and so gets a POINT.
    if (e.latMin == e.latMax && e.lonMin == e.lonMax) {
        s = "POINT (";
        AppendPoint(s, e.latMin, e.lonMin);
        return s + ")";
    }
    // One of the two pairs is equal here, so the corner of the minima and the corner of the maxima
    // are the two ends of the line.
    if (e.latMin == e.latMax || e.lonMin == e.lonMax) {
        s = "LINESTRING (";
        AppendPoint(s, e.latMin, e.lonMin);
        s += ", ";
        AppendPoint(s, e.latMax, e.lonMax);
        return s + ")";
    }
    // Latitudes 10 to 20 and longitudes 30 to 40 give the ring 10 30, 20 30, 20 40, 10 40, 10 30.
    // The fifth corner repeats the first because a polygon in well-known text must be closed.
    const double corners[5][2] = {{e.latMin, e.lonMin}, {e.latMax, e.lonMin}, {e.latMax, e.lonMax},
                                  {e.latMin, e.lonMax}, {e.latMin, e.lonMin}};
    s = "POLYGON ((";
    for (int i = 0; i < 5; ++i) {
        if (i > 0) s += ", ";
        AppendPoint(s, corners[i][0], corners[i][1]);
    }
    return s + "))";
}

// An ISO 8601 duration of whole seconds: "PT0S", "PT45M", "P3DT4H30M".
std::string DurationText(long long seconds)
{
    // Covers the single drop, whose start and end are the same second, and keeps negative
    // remainders out of the divisions below.
    if (seconds <= 0) return "PT0S";
    // Each unit is what remains after the larger ones: 275400 s is 3 days, 76 hours % 24 = 4 and
    // 4590 minutes % 60 = 30, which gives "P3DT4H30M".
    const long long days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60,
                    rest = seconds % 60;
    std::string s = "P";
    if (days > 0) s += IntText(days) + "D";
    // The "T" may stand only before a time part, so whole days end here, as in "P2D". The seconds
    // are positive, so days is at least 1 when the rest is zero and a bare "P" cannot come out.
    if (hours == 0 && minutes == 0 && rest == 0) return s;
    s += "T";
    if (hours > 0) s += IntText(hours) + "H";
    if (minutes > 0) s += IntText(minutes) + "M";
    if (rest > 0) s += IntText(rest) + "S";
    return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// The library.

std::mutex& LibraryLock()
{
    // A static inside a function is built on first use, even when several threads arrive together.
    // The mutex is not recursive: a thread that holds it must not call anything that takes it,
    // such as StartNetCdfLibrary.
    static std::mutex lock;
    return lock;
}

// The gate to pass before a file is created: anything but NC_NOERR means the library must not be
// called. Call it with LibraryLock held, since it reads and sets the two plain flags above, and
// hand a refusal to LibraryFailure, which puts gNoRoom back.
int ForcedFailure()
{
    if (gLibraryOutOfMemory) return NC_ENOMEM;
    // Tries for the 8 MiB (8 << 20 bytes) of kLibraryRoom and gives them straight back. If even
    // that much cannot be had, the file is refused while the library is still untouched, so a
    // later file may succeed once memory is free again.
    void* room = std::malloc(kLibraryRoom);
    gNoRoom = room == nullptr;
    if (gNoRoom) return NC_ENOMEM;
    std::free(room);
    return gForcedFailure.load();
}

// Turns a status into the reason for the caller and, on the way, decides whether the library may
// be used again. Call it with LibraryLock held and just once for each failure: it clears gNoRoom,
// so a second call for the same refusal would count as the library running out of memory and shut
// it off for good.
std::string LibraryFailure(int status)
{
    // Out of memory inside the library itself (not refused for want of
    // room, nor a failure a test forces).
    if (status == NC_ENOMEM && !gNoRoom && gForcedFailure.load() != NC_ENOMEM) gLibraryOutOfMemory = true;
    gNoRoom = false;
    return std::string("netCDF library: ") + nc_strerror(status);
}

// Defines dimensions, then variables with their attributes, then the global attributes, and stops
// at the first error. The order matters because a variable is defined by the ids of its
// dimensions. Leaving define mode, or aborting the file after an error, is left to the caller.
int DefineLayout(int nc, const Layout& layout, std::vector<int>* ids)
{
    // Numbers are held as doubles whatever their type in the file; the library converts them to
    // a.type as it stores them, so a value must fit that type or the call fails with a range
    // error.
    auto put = [&](int varid, const Attribute& a) {
        if (a.type == NC_CHAR) return nc_put_att_text(nc, varid, a.name, a.text.size(), a.text.data());
        return nc_put_att_double(nc, varid, a.name, a.type, a.numbers.size(), a.numbers.data());
    };
    // The layout refers to dimensions by their index in layout.dimensions. This table maps such an
    // index to the id the library gives out.
    std::vector<int> dimIds(layout.dimensions.size(), -1);
    int status = NC_NOERR;
    for (size_t d = 0; d < layout.dimensions.size() && status == NC_NOERR; ++d)
        status = nc_def_dim(nc, layout.dimensions[d].name, layout.dimensions[d].length, &dimIds[d]);
    // Parallel to layout.variables; PutLayoutValues looks ids up by the same index, so the layout
    // must not change between the two calls.
    ids->assign(layout.variables.size(), -1);
    for (size_t i = 0; i < layout.variables.size() && status == NC_NOERR; ++i) {
        const Variable& v = layout.variables[i];
        std::vector<int> dims;
        for (int d : v.dims) dims.push_back(dimIds[static_cast<size_t>(d)]);
        // A variable without dimensions, such as crs or platform, is passed with a count of 0 and
        // becomes a scalar that serves to carry attributes.
        status = nc_def_var(nc, v.name, v.type, static_cast<int>(dims.size()), dims.data(), &(*ids)[i]);
        for (size_t a = 0; a < v.attributes.size() && status == NC_NOERR; ++a) status = put((*ids)[i], v.attributes[a]);
    }
    for (size_t a = 0; a < layout.globals.size() && status == NC_NOERR; ++a) status = put(NC_GLOBAL, layout.globals[a]);
    return status;
}

// Needs the file out of define mode, so nc_enddef comes between DefineLayout and this call. The
// ids must be those DefineLayout filled for the same layout.
int PutLayoutValues(int nc, const Layout& layout, const std::vector<int>& ids)
{
    int status = NC_NOERR;
    for (size_t i = 0; i < layout.variables.size() && status == NC_NOERR; ++i) {
        const Variable& v = layout.variables[i];
        // A variable keeps its values in one of these stores, and the first that is not empty is
        // written. The library takes only a pointer and reads as many values as the dimensions
        // multiply to, so a store shorter than that would be read past its end. A variable with no
        // values, like the containers, is skipped.
        if (!v.doubles.empty()) status = nc_put_var_double(nc, ids[i], v.doubles.data());
        else if (!v.floats.empty()) status = nc_put_var_float(nc, ids[i], v.floats.data());
        else if (!v.ints.empty()) status = nc_put_var_int(nc, ids[i], v.ints.data());
        else if (!v.bytes.empty()) status = nc_put_var_schar(nc, ids[i], v.bytes.data());
        else if (!v.text.empty()) status = nc_put_var_text(nc, ids[i], v.text.data());
    }
    return status;
}

// ---------------------------------------------------------------------------
// Reading the drop.

const float kFillFloat = NC_FILL_FLOAT;

std::string Printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) c = '?';
    }
    return out;
}

std::string ProbeCodeText(const Drop& drop)
{
    return drop.probeCode ? IntText(*drop.probeCode) : std::string("missing");
}

// Empty when the drop has no serial number. As no attribute is to be written empty,
// LayOutContainers tests for the number before it asks for this text.
std::string SerialText(const Drop& drop)
{
    std::string text;
    if (drop.probeSerial) AppendPadded(text, *drop.probeSerial, 7);
    return text;
}

// Goes by how the name begins, with case respected, so a maker named later in the text does not
// count. An empty name falls through to 0.20, which AddTempUncertainty uses to get the upper end
// of the valid range.
float TempUncertainty(const std::string& name)
{
    auto made = [&](const char* maker) { return name.compare(0, strlen(maker), maker) == 0; };
    if (made("Sippican")) return 0.10f;
    if (made("TSK")) return 0.15f;
    return 0.20f;
}

float DepthUncertainty(float z)
{
    // 2 % of 230 m is the 4.6 m of the levels above, so the two meet there.
    return z <= 230.0f ? kDepthUncertaintyLeast : static_cast<float>(0.02 * z);
}

// The result is as long as the input in every case, because it is written over the same levels.
// For a probe that is no XBT it is the fill value throughout. LayOutLevels must call this before
// it moves the temperatures and depths into the layout, or it would see empty vectors.
std::vector<float> Uncertainties(const std::vector<float>& v, bool xbt, const std::function<float(float)>& of)
{
    std::vector<float> out(v.size(), kFillFloat);
    if (!xbt) return out;
    for (size_t k = 0; k < v.size(); ++k)
        if (v[k] != kFillFloat) out[k] = of(v[k]);
    return out;
}

std::string Listed(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        // The last item is joined with "and", the others with commas: "year", "year and month",
        // "year, month and day".
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

namespace {

// Widens the range of `r` to `v`, unless it is the fill value.
void Widen(LevelValues* r, float v)
{
    // The fill value is a huge number, about 1e37, and would otherwise become the greatest value
    // of any set with a gap.
    if (v == kFillFloat) return;
    // `any` is set last because both lines need to know whether a value came before; the first
    // value sets both ends, whatever least and most held until then.
    r->least = r->any ? std::min(r->least, v) : v;
    r->most = r->any ? std::max(r->most, v) : v;
    r->any = true;
}

}  // namespace

void LevelValues::Add(float v)
{
    values.push_back(v);
    Widen(this, v);
}

// Works the range out afresh from the values, replacing the old one, so it can be called again
// after values were cut or changed. If all are fill values, `any` ends up false and least and most
// mean nothing.
void LevelValues::Range()
{
    LevelValues r;  // in registers while the values pass
    for (float v : values) Widen(&r, v);
    any = r.any;
    least = r.least;
    most = r.most;
}

// Fills *c for the layout functions. The levels are read first, so a drop that lacks both levels
// and a time is refused for its levels. After a refusal *c is only partly filled and is not to be
// used.
bool ReadDrop(const Drop& drop, Contents* c, std::string* why)
{
    TakeLevels(drop, c);
    if (!c->z.any) {
        *why = c->outOfOrder > 0 ? "every level with a depth is out of depth order" : NoLevelsReason(drop);
        return false;
    }
    // Time is tested before place, and the first that fails gives the reason; the second is then
    // not looked at, so *why is not overwritten.
    if (!TimeOf(drop, &c->time, why) || !PlaceOf(drop, why)) return false;
    c->timeText = IsoTime(c->time);
    c->callSign = drop.callSign.value_or(std::string());
    c->shipName = drop.shipName.value_or(std::string());
    // `who` is the name used in the title and summary: the call sign with the ship's name in
    // brackets, else the ship's name, else "an unnamed ship". It is made printable here, while
    // callSign and shipName stay as reported.
    if (!c->callSign.empty()) {
        c->who = Printable(c->callSign);
        if (!c->shipName.empty()) c->who += " (" + Printable(c->shipName) + ")";
    } else {
        c->who = c->shipName.empty() ? std::string("an unnamed ship") : Printable(c->shipName);
    }
    c->probeName = drop.probeName.value_or(std::string());
    c->uuid = drop.uuid;
    c->xbt = drop.probeCode && IsXbt(*drop.probeCode);
    // An XBT whose probe has no name still gets a value, the 0.20 of an unknown maker. Other
    // probes get the fill value, in line with the column Uncertainties makes for them.
    c->tempUncertainty = c->xbt ? TempUncertainty(c->probeName) : kFillFloat;
    return true;
}

// ---------------------------------------------------------------------------
// Laying out what both files carry.

PlaceVariables AddPlace(Layout* f, int profile, int uuid)
{
    // The pointers handed back are written through after more variables have been added, so this
    // relies on Layout::Add leaving earlier variables where they are in memory. The caller
    // supplies the values, one per profile in each variable.
    PlaceVariables place;
    // A character variable over profile and UUID length: its text is the UUIDs one after another
    // without separators, each exactly as long as the second dimension.
    place.profileId = &f->Add("profile_id", NC_CHAR, {profile, uuid});
    place.profileId->Text("long_name", "Unique identifier for each feature instance: the drop's UUID")
        .Text("cf_role", "profile_id");

    place.time = &f->Add("time", NC_DOUBLE, {profile});
    place.time->Text("standard_name", "time")
        .Text("long_name", "time of the drop")
        .Text("units", "seconds since 1970-01-01 00:00:00 UTC")
        .Text("calendar", "standard")
        .Text("axis", "T")
        .Text("coverage_content_type", "coordinate")
        .Text("comment", "the observation date and time of the report, to the minute");

    auto coordinate = [&](const char* name, const char* standardName, const char* units, const char* axis,
                          double least, double most) {
        Variable& v = f->Add(name, NC_DOUBLE, {profile});
        v.Text("standard_name", standardName)
            .Text("long_name", standardName)
            .Text("units", units)
            .Text("axis", axis)
            .Number("valid_min", NC_DOUBLE, least)
            .Number("valid_max", NC_DOUBLE, most)
            .Text("coverage_content_type", "coordinate")
            .Text("comment", "the report's position of the drop, WGS 84, to 0.00001 degree");
        return &v;
    };
    place.lat = coordinate("lat", "latitude", "degrees_north", "Y", -90.0, 90.0);
    place.lon = coordinate("lon", "longitude", "degrees_east", "X", -180.0, 180.0);
    return place;
}

Variable& AddDepth(Layout* f, const Dims& levels, const LevelValues& z)
{
    // Takes the range from z, so z.any must be true; ReadDrop refuses drops for which it is not.
    // No _FillValue is given, since a level without a depth is not kept. The caller moves the
    // values in afterwards.
    Variable& v = f->Add("z", NC_FLOAT, levels);
    v.Text("standard_name", "depth")
        .Text("long_name", "depth of the level")
        .Text("units", "m")
        .Text("axis", "Z")
        .Text("positive", "down")
        .Number("valid_min", NC_FLOAT, z.least)
        .Number("valid_max", NC_FLOAT, z.most)
        .Text("coverage_content_type", "coordinate")
        .Text("ancillary_variables", "z_uncertainty");
    return v;
}

Variable& AddTemperature(Layout* f, const Dims& values, bool containers)
{
    // The valid range is what the raw encoding can express: raw 0 and the descriptor's greatest
    // raw value, both turned into degrees by the same conversion.
    const float coldest = JJVV::TempOfRaw(0);
    const float warmest = JJVV::TempOfRaw(static_cast<uint32_t>(FXY22042S().GetMaximum()));
    Variable& v = f->Add("temp", NC_FLOAT, values);
    v.Text("standard_name", "sea_water_temperature")
        .Text("long_name", "sea water temperature as observed")
        .Text("units", "degree_Celsius")
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Number("valid_min", NC_FLOAT, coldest)
        .Number("valid_max", NC_FLOAT, warmest)
        .Text("coordinates", kLevelCoordinates)
        .Text("coverage_content_type", "physicalMeasurement")
        .Text("grid_mapping", "crs");
    // These attributes name other variables of the file, so pass true only when variables called
    // platform and instrument are added as well, as LayOutContainers does.
    if (containers) v.Text("platform", "platform").Text("instrument", "instrument");
    v.Text("ancillary_variables", "temp_qc temp_qc_tests temp_uncertainty")
        .Text("cell_methods", "time: point")
        .Text("comment", "the temperature of each level as the probe reported it: not cleaned, smoothed or cut at the "
                         "tail depth; temp_qc flags the levels to leave out");
    return v;
}

Variable& AddFlags(Layout* f, const Dims& values)
{
    // The fill value of a byte, -127, lies outside 0 to 9, so an unwritten entry cannot be taken
    // for a flag. A missing sample is not a fill value here but the flag 9.
    Variable& v = f->Add("temp_qc", NC_BYTE, values);
    v.Text("standard_name", "sea_water_temperature status_flag")
        .Text("long_name", "GTSPP quality flag of temp")
        .Number("_FillValue", NC_BYTE, NC_FILL_BYTE)
        .Number("valid_min", NC_BYTE, 0)
        .Number("valid_max", NC_BYTE, 9)
        .Numbers("flag_values", NC_BYTE, kFlagValues)
        .Text("flag_meanings", kFlagMeanings)
        .Text("coordinates", kLevelCoordinates)
        .Text("coverage_content_type", "qualityInformation")
        .Text("comment", "the higher of the flag of the automatic checks (temp_qc_tests) and the flag of the "
                         "report's own data-quality code; 9 for a missing sample")
        .Text("references", kGtsppReference);
    return v;
}

Variable& AddChecks(Layout* f, const Dims& values)
{
    // Bit and name come from the same check number, the one TakeLevels shifts by, so masks and
    // meanings stay in step when a check is added. Three checks would give the masks 1, 2, 4 and a
    // valid_max of 7.
    std::vector<double> masks;
    std::string meanings;
    for (int check = 0; check < kQcCheckCount; ++check) {
        masks.push_back(static_cast<double>(1 << check));
        // Readers split flag_meanings at blanks and pair the words with the masks, so a check's
        // name must be a single word.
        meanings += (check ? " " : "") + std::string(QcCheckName(check));
    }
    Variable& v = f->Add("temp_qc_tests", NC_INT, values);
    v.Text("standard_name", "sea_water_temperature status_flag")
        .Text("long_name", "automatic quality checks that flagged temp")
        .Number("_FillValue", NC_INT, NC_FILL_INT)
        .Number("valid_min", NC_INT, 0)
        .Number("valid_max", NC_INT, (1 << kQcCheckCount) - 1)
        .Numbers("flag_masks", NC_INT, masks)
        .Text("flag_meanings", meanings)
        .Text("coordinates", kLevelCoordinates)
        .Text("coverage_content_type", "qualityInformation")
        .Text("comment", "one bit for each automatic check that flagged the level, bit 0 first")
        .Text("references", kChecksReferences);
    return v;
}

Variable& AddH95(Layout* f, const Dims& levels, const LevelValues& h95)
{
    Variable& v = f->Add("z_h95", NC_FLOAT, levels);
    v.Text("standard_name", "depth")
        .Text("long_name", "depth of the level by the Hanawa et al. (1995) fall-rate equation")
        .Text("units", "m")
        .Text("positive", "down")
        .Number("_FillValue", NC_FLOAT, kFillFloat);
    // When no level has a depth by this equation there is no range to give, and both attributes
    // are left out rather than filled with meaningless numbers.
    if (h95.any) v.Number("valid_min", NC_FLOAT, h95.least).Number("valid_max", NC_FLOAT, h95.most);
    v.Text("coverage_content_type", "auxiliaryInformation")
        .Text("comment",
              "z = 6.691 t - 0.00225 t^2 of the level's elapsed time t (for two-metre and inflection-point "
              "levels recovered from the depth z by the probe's own equation); the fill value for a depth "
              "beyond that equation's deepest point; z holds the depths as observed");
    return v;
}

Variable& AddTempUncertainty(Layout* f, const Dims& values, const std::string& why)
{
    // The valid range is asked of TempUncertainty itself, with "Sippican" for the least value and
    // an empty name for the greatest. The figures in the comment attribute are plain text and must
    // be changed by hand along with that function.
    Variable& v = f->Add("temp_uncertainty", NC_FLOAT, values);
    v.Text("standard_name", "sea_water_temperature standard_error")
        .Text("long_name", "standard uncertainty of temp")
        .Text("units", "degree_Celsius")
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Number("valid_min", NC_FLOAT, TempUncertainty("Sippican"))
        .Number("valid_max", NC_FLOAT, TempUncertainty(""))
        .Text("coordinates", kLevelCoordinates)
        .Text("coverage_content_type", "qualityInformation")
        .Text("grid_mapping", "crs")
        .Text("comment", "IQuOD standard uncertainty of an XBT temperature by the probe's maker, from its name in "
                         "the instrument code table: 0.10 degC for Sippican, 0.15 degC for TSK, 0.20 degC for any "
                         "other XBT; the fill value for a missing sample; " + why)
        .Text("references", kUncertaintyReference);
    return v;
}

Variable& AddDepthUncertainty(Layout* f, const Dims& values, const std::string& why)
{
    // Only a lower bound is given: the uncertainty grows with depth (10 m at 500 m), so there is
    // no fixed greatest value.
    Variable& v = f->Add("z_uncertainty", NC_FLOAT, values);
    v.Text("standard_name", "depth standard_error")
        .Text("long_name", "standard uncertainty of z")
        .Text("units", "m")
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Number("valid_min", NC_FLOAT, kDepthUncertaintyLeast)
        .Text("coordinates", kLevelCoordinates)
        .Text("coverage_content_type", "qualityInformation")
        .Text("grid_mapping", "crs")
        .Text("comment", "IQuOD standard uncertainty of an XBT depth: 4.6 m down to 230 m, 2 % of the depth below; " +
                             why)
        .Text("references", kUncertaintyReference);
    return v;
}

// One row for each surface variable, written in this order. The last member marks values that
// reports before version 2 do not carry, for which LayOutSurface adds no variable. That function
// also looks for wind_speed, current_speed and current_direction by name to attach a comment, so
// renaming one of these rows needs a change there.
const ProfileValue kProfileValues[] = {
    {"wind_speed", "wind_speed", "wind speed at the drop", "m s-1",
     [](const Drop& d) { return InUnits(d.windSpeedTenths, 10.0); }, false},
    {"wind_from_direction", "wind_from_direction", "direction the wind blows from", "degree",
     [](const Drop& d) { return InUnits(d.windDirection); }, false},
    {"air_temperature", "air_temperature", "dry-bulb air temperature", "degree_Celsius",
     [](const Drop& d) { return d.airTemp ? std::optional<double>(*d.airTemp) : std::nullopt; }, false},
    {"current_speed", "sea_water_speed", "speed of the surface current", "m s-1",
     [](const Drop& d) { return InUnits(d.currentSpeedHundredths, 100.0); }, false},
    {"current_direction", "direction_of_sea_water_velocity", "direction the surface current flows to", "degree",
     [](const Drop& d) { return InUnits(d.currentDirection); }, false},
    {"sea_floor_depth", "sea_floor_depth_below_sea_surface", "depth of the sea floor", "m",
     [](const Drop& d) { return InUnits(d.waterDepth); }, false},
    {"platform_speed", "platform_speed_wrt_ground", "speed of the ship at launch", "m s-1",
     [](const Drop& d) { return InUnits(d.shipSpeedHundredths, 100.0); }, true},
    {"platform_course", "platform_course", "course of the ship at launch", "degree",
     [](const Drop& d) { return InUnits(d.shipDirection); }, true},
};
// Counted from the table itself, so a new row is picked up without touching anything else.
const size_t kProfileValueCount = sizeof kProfileValues / sizeof kProfileValues[0];

Variable& AddProfileValue(Layout* f, const ProfileValue& value, int profile)
{
    Variable& v = f->Add(value.name, NC_FLOAT, {profile});
    v.Text("standard_name", value.standardName)
        .Text("long_name", value.longName)
        .Text("units", value.units)
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Text("coverage_content_type", "physicalMeasurement")
        .Text("coordinates", "time lat lon")
        .Text("grid_mapping", "crs")
        .Text("cell_methods", "time: point")
        .Text("platform", "platform");
    return v;
}

// Gives as much of the date as is known: "1998", "1998-11" or the full date. The parts are used
// from the largest down, so a day without a usable month is dropped, and without a year the text
// is empty and the caller leaves the attribute out.
std::string PartialDate(const PartDate& date)
{
    std::string text;
    if (!date.year) return text;
    const int month = date.month.value_or(0);
    if (month < 1 || month > 12) {
        AppendPadded(text, *date.year, 4);
    } else if (date.day.value_or(0) < 1) {
        AppendPadded(text, *date.year, 4);
        text += '-';
        AppendPadded(text, month, 2);
    } else {
        AppendDate(text, *date.year, month, *date.day);
    }
    return text;
}

void AddCrs(Layout* f)
{
    // The name must stay "crs", as the grid_mapping attributes of the other variables refer to it.
    // The variable has no value; its attributes give the WGS 84 ellipsoid.
    Variable& crs = f->Add("crs", NC_INT, {});
    crs.Text("grid_mapping_name", "latitude_longitude")
        .Text("epsg_code", "EPSG:4326")
        .Number("semi_major_axis", NC_DOUBLE, 6378137.0)
        .Number("inverse_flattening", NC_DOUBLE, 298.257223563);
}

void AddConventions(Layout* f)
{
    f->GlobalText("featureType", "profile");
    f->GlobalText("cdm_data_type", "Profile");
    f->GlobalText("Conventions", "CF-1.6, ACDD-1.3");
}

void AddPlatformAndInstrument(Layout* f)
{
    f->GlobalText("platform", "In Situ Ocean-based Platforms > SHIPS");
    f->GlobalText("platform_vocabulary", "GCMD Platform Keywords");
    f->GlobalText("instrument", "In Situ/Laboratory Instruments > Profilers/Sounders > Temperature Profilers > XBT");
    f->GlobalText("instrument_vocabulary", "GCMD Instrument Keywords");
}

void AddKeywords(Layout* f)
{
    f->GlobalText("keywords", "EARTH SCIENCE > OCEANS > OCEAN TEMPERATURE > WATER TEMPERATURE");
    f->GlobalText("keywords_vocabulary", "GCMD Science Keywords");
    f->GlobalText("standard_name_vocabulary", "CF Standard Name Table v79");
}

void AddIdentity(Layout* f, const NetCdfContext& context, const std::string& uuid, const std::string& what,
                 const std::string& source)
{
    // Formatted once, so that date_created and the first line of the history show the same time.
    const std::string created = IsoTime(context.created);
    f->GlobalText("id", Printable(context.id));
    f->GlobalText("uuid", uuid);
    f->GlobalText("date_created", created);
    // Begins the history. Later steps add lines through AppendGlobal, which needs this attribute
    // to be there already.
    f->GlobalText("history", created + " quorvex " QUORVEX_VERSION ": converted from " + what);
    f->GlobalText("source", source);
    f->GlobalText("product_version", QUORVEX_VERSION);
}

const char kProcessingLevel[] =
    "automatic quality control: the levels as observed, each flagged on the GTSPP scale by the converter's "
    "automatic checks (temp_qc, temp_qc_tests); not reviewed by an operator";

std::string ReviewedProcessingLevel(const std::string& reviewers)
{
    return "delayed-mode quality control: the levels as observed, each flagged on the GTSPP scale by the "
           "converter's automatic checks (temp_qc_tests) and then by the decisions of an operator's review "
           "(temp_qc, decision_*), reviewed by " +
           Printable(reviewers);
}

std::string ReviewHistory(const NetCdfContext& context, const std::string& reviewers, uint32_t codes)
{
    return IsoTime(context.created) + " quorvex " QUORVEX_VERSION ": flags and verdict reviewed by " +
           Printable(reviewers) + " (" + ReviewCodeNames(codes) + ")";
}

// Extends an attribute that exists and does nothing when there is none of that name. This is why
// BuildNetCdf lays out the globals before the review, whose history line would otherwise be lost
// without notice.
void AppendGlobal(Layout* f, const char* name, const std::string& more)
{
    for (Attribute& a : f->globals)
        if (strcmp(a.name, name) == 0) a.text += "\n" + more;
}

// Takes one verdict per profile, in the order of the profiles, and their number must equal the
// length of that dimension. `reviewed` changes only the wording of the long name.
void AddVerdicts(Layout* f, int profile, const std::vector<const Verdict*>& verdicts, bool reviewed)
{
    Variable& verdict = f->Add("verdict", NC_BYTE, {profile});
    verdict
        .Text("long_name", reviewed ? "verdict on the drop by the automatic quality control and an operator's review"
                                    : "verdict on the drop by the automatic quality control")
        .Number("valid_min", NC_BYTE, 0)
        .Number("valid_max", NC_BYTE, 3)
        .Numbers("flag_values", NC_BYTE, {0, 1, 2, 3})
        .Text("flag_meanings", "not_checked good cut rejected")
        .Text("coverage_content_type", "qualityInformation");
    // `verdict` is still used after this second Add, so here too earlier variables must keep their
    // place in memory.
    Variable& usable = f->Add("usable_depth", NC_FLOAT, {profile});
    usable.Text("long_name", "greatest depth of a usable level (good and cut drops)")
        .Text("units", "m")
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Text("coverage_content_type", "qualityInformation");
    for (const Verdict* v : verdicts) {
        // The numbers written are those listed in flag_values above, so they are spelled out here
        // and do not depend on the order of the enum. Any other kind counts as not checked.
        const VerdictKind k = v->kind;
        // 0 not checked, 1 good, 2 cut, 3 rejected.
        verdict.bytes.push_back(k == VerdictKind::kGood ? 1 : k == VerdictKind::kCut ? 2 : k == VerdictKind::kRejected ? 3 : 0);
        usable.floats.push_back(v->usableDepth.value_or(kFillFloat));
    }
}

// `decision` is the index of a dimension as long as the list of decisions. Every variable below
// walks that list in the same order, so entry i of each one belongs to the same decision.
void AddDecisions(Layout* f, int decision, const std::vector<const Decision*>& decisions)
{
    // A text per decision over a length dimension of its own, as long as
    // the longest (at least 1), padded with NUL.
    const auto texts = [&](const char* name, const char* length, const char* longName,
                           const std::function<std::string(const Decision&)>& text) {
        // The texts are collected first because the length dimension must be known before the
        // variable can be added. Starting at 1 keeps the dimension from having length 0 when all
        // texts are empty.
        std::vector<std::string> all;
        size_t longest = 1;
        for (const Decision* d : decisions) {
            all.push_back(text(*d));
            longest = std::max(longest, all.back().size());
        }
        Variable& v = f->Add(name, NC_CHAR, {decision, f->Dim(length, longest)});
        v.Text("long_name", longName).Text("coverage_content_type", "qualityInformation");
        // The texts are laid end to end at a fixed width: "ok" and "spike" have a longest length
        // of 5 and become "ok", three NULs, then "spike", 10 characters for 2 decisions.
        for (const std::string& t : all) {
            v.text += t;
            v.text.append(longest - t.size(), '\0');
        }
        return &v;
    };
    const auto depths = [&](const char* name, const char* longName, bool to) {
        Variable& v = f->Add(name, NC_FLOAT, {decision});
        v.Text("long_name", longName)
            .Text("units", "m")
            .Number("_FillValue", NC_FLOAT, kFillFloat)
            .Text("coverage_content_type", "qualityInformation");
        for (const Decision* d : decisions) {
            const ReviewReach reach = ReviewCodeAt(d->code).reach;
            // A decision on the whole drop has neither depth. One that runs from a depth downwards
            // has a start but no end, so only the variable of end depths gets the fill value for
            // it.
            const bool none = reach == ReviewReach::kWholeDrop || (to && reach == ReviewReach::kFromDepth);
            v.floats.push_back(none ? kFillFloat : static_cast<float>(to ? d->to : d->from));
        }
    };
    texts("decision_code", "decision_code_length",
          "code of an operator's decision on the drop (XBT QC cookbook, as in GTSPP history records)",
          [](const Decision& d) { return std::string(ReviewCodeAt(d.code).code); });
    texts("decision_meaning", "decision_meaning_length", "meaning of the decision's code",
          [](const Decision& d) { return std::string(ReviewCodeAt(d.code).meaning); });
    depths("decision_depth", "depth where the decision starts (none: the whole drop)", false);
    depths("decision_depth_to", "depth where the decision ends (a range; none: down to the bottom or the whole drop)", true);
    texts("decision_operator", "decision_operator_length", "operator who decided",
          [](const Decision& d) { return d.who; });
    texts("decision_time", "decision_time_length", "time of the decision, UTC (ISO 8601)",
          [](const Decision& d) { return d.time; });
    texts("decision_comment", "decision_comment_length", "the operator's comment", [](const Decision& d) { return d.comment; });
}

// For one drop the caller passes the same value as both ends of latitude, longitude and time,
// which makes the bounds a POINT and the duration "PT0S". The end must not lie before the start,
// as DurationText would hide that behind "PT0S".
void AddExtent(Layout* f, const Extent& e)
{
    f->GlobalNumber("geospatial_lat_min", NC_DOUBLE, e.latMin);
    f->GlobalNumber("geospatial_lat_max", NC_DOUBLE, e.latMax);
    f->GlobalText("geospatial_lat_units", "degrees_north");
    f->GlobalNumber("geospatial_lon_min", NC_DOUBLE, e.lonMin);
    f->GlobalNumber("geospatial_lon_max", NC_DOUBLE, e.lonMax);
    f->GlobalText("geospatial_lon_units", "degrees_east");
    f->GlobalText("geospatial_bounds", BoundsText(e));
    f->GlobalText("geospatial_bounds_crs", "EPSG:4326");
    f->GlobalText("geospatial_bounds_vertical_crs", "EPSG:5831");
    f->GlobalNumber("geospatial_vertical_min", NC_FLOAT, e.zMin);
    f->GlobalNumber("geospatial_vertical_max", NC_FLOAT, e.zMax);
    f->GlobalText("geospatial_vertical_units", "m");
    f->GlobalText("geospatial_vertical_positive", "down");
    f->GlobalText("time_coverage_start", IsoTime(e.start));
    f->GlobalText("time_coverage_end", IsoTime(e.end));
    f->GlobalText("time_coverage_duration", DurationText(e.end - e.start));
}

void AddSite(Layout* f, const std::vector<SiteAttribute>* site)
{
    // A null list means that the site has set nothing. The names need no test here, because
    // ParseSiteAttributes has turned away malformed ones and those the program writes itself.
    if (!site) return;
    for (const SiteAttribute& a : *site) f->GlobalText(a.name.c_str(), a.value);
}

}  // namespace ncfile

// The status stays in force for every file until another is set; NC_NOERR lifts it. Being atomic,
// it can be set without LibraryLock. Forcing NC_ENOMEM does not shut the library off, as
// LibraryFailure leaves that case out.
void SetNetCdfFailureForTesting(int status) { ncfile::gForcedFailure.store(status); }

// ---------------------------------------------------------------------------
// Site attributes.

namespace {

// `a` and `b` equal, letters compared without their case.
bool SameName(const std::string& a, const char* b)
{
    const size_t n = strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        // Folds only the letters A to Z, so the result does not depend on the locale, and bytes
        // beyond ASCII must match exactly.
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool ProgramAttribute(const std::string& name)
{
    // Compared without case, so "Title" is refused as well as "title"; otherwise a file could
    // carry two attributes that differ in case alone.
    for (size_t i = 0; i < kProgramAttributeCount; ++i)
        if (SameName(name, kProgramAttributes[i])) return true;
    return false;
}

// A name CF takes: a letter, then letters, digits and '_', at most
// NC_MAX_NAME characters.
bool AttributeName(const std::string& name)
{
    // Written out instead of using isalpha, whose answer depends on the locale and which must not
    // be given a negative char.
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.empty() || name.size() > NC_MAX_NAME || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

// Printable text: no control byte, and UTF-8 beyond ASCII (no C1 control).
bool PrintableText(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Refuses a tab as well; those around the value are already trimmed, so this concerns one
        // inside it.
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) continue;
        const size_t length = Utf8Length(text, i);
        // The bytes C2 80 to C2 9F encode the control characters U+0080 to U+009F, while C2 A0,
        // the no-break space, passes. The length is tested first, so the second byte is looked at
        // only when there is a whole character.
        if (length == 0 || (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) return false;
        // The loop's own step adds the last byte: a character of three bytes at 4 moves i to 6,
        // and the next turn starts at 7.
        i += length - 1;
    }
    return true;
}

// `text` without the blanks and tabs around it.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    // A line of blanks alone has no first character to start from, and substr would throw on npos.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// Must name every global attribute the layout functions can write, including those that depend on
// the drop, such as soop_line. AddSite comes after them, so a name forgotten here could be set by
// a site on top of the program's own value.
const char* const kProgramAttributes[] = {
    "ncei_template_version", "featureType", "cdm_data_type", "Conventions", "title", "summary", "keywords",
    "keywords_vocabulary", "standard_name_vocabulary", "id", "uuid", "date_created", "history", "source",
    "product_version", "platform", "platform_vocabulary", "instrument", "instrument_vocabulary",
    "processing_level", "geospatial_lat_min", "geospatial_lat_max", "geospatial_lat_units", "geospatial_lon_min",
    "geospatial_lon_max", "geospatial_lon_units", "geospatial_bounds", "geospatial_bounds_crs",
    "geospatial_bounds_vertical_crs", "geospatial_vertical_min", "geospatial_vertical_max",
    "geospatial_vertical_units", "geospatial_vertical_positive", "time_coverage_start", "time_coverage_end",
    "time_coverage_duration", "gts_crc", "unique_tag", "soop_line", "soop_transect",
};
const size_t kProgramAttributeCount = sizeof kProgramAttributes / sizeof kProgramAttributes[0];

// Stops at the first bad line and names it in *why. *out then still holds the attributes of the
// lines before it, so use it only when the result is true. An empty text is valid and gives an
// empty list.
bool ParseSiteAttributes(const std::string& text, std::vector<SiteAttribute>* out, std::string* why)
{
    out->clear();
    std::vector<size_t> lineOf;  // the line of each attribute
    // A byte-order mark, as editors on Windows write, is no part of the first name.
    size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // Blank lines and comment lines are counted too, so the number in a message is the one an
    // editor shows.
    for (size_t number = 1; start < text.size(); ++number) {
        // A line ends at LF, CR LF or a CR alone.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trimmed(text.substr(start, end - start));
        // CR LF is stepped over as one ending; taken as two it would add an empty line and put the
        // numbers out. On a last line without an ending, start moves past the size of the text and
        // the loop stops.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        // Only a '#' at the start of a line makes a comment; one inside a value belongs to the
        // value.
        if (line.empty() || line[0] == '#') continue;
        const std::string at = "line " + IntText(static_cast<long long>(number)) + ": ";
        // The split is at the first '=', so a value may contain more of them: "a = b=c" gives the
        // name "a" and the value "b=c".
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *why = at + "not NAME = VALUE";
            return false;
        }
        SiteAttribute a{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
        // Tested before the other rules, so that the messages after this one can quote the name as
        // it stands; here it may hold any byte and goes through Printable.
        if (!AttributeName(a.name)) {
            *why = at + "\"" + ncfile::Printable(a.name) + "\" is no attribute name (a letter, then letters, digits and '_')";
            return false;
        }
        if (ProgramAttribute(a.name)) {
            *why = at + a.name + " is written by quorvex itself";
            return false;
        }
        // Names that differ only in case count as the same. Index i fits both lists because an
        // attribute and its line number are added together at the end of the loop.
        for (size_t i = 0; i < out->size(); ++i)
            if (SameName(a.name, (*out)[i].name.c_str())) {
                *why = at + a.name + " given again (first on line " + IntText(static_cast<long long>(lineOf[i])) + ")";
                return false;
            }
        if (a.value.empty()) {
            *why = at + a.name + " has no value";
            return false;
        }
        if (!PrintableText(a.value)) {
            *why = at + "the value of " + a.name + " is not printable text (a control byte, or a byte that is not UTF-8)";
            return false;
        }
        out->push_back(std::move(a));
        lineOf.push_back(number);
    }
    return true;
}

// Takes LibraryLock itself, so the caller must not hold it. A failure goes through LibraryFailure
// like any other: running out of memory here also bars every later file.
bool StartNetCdfLibrary(std::string* why)
{
    std::lock_guard<std::mutex> hold(ncfile::LibraryLock());
    const int status = nc_initialize();
    if (status == NC_NOERR) return true;
    *why = ncfile::LibraryFailure(status);
    return false;
}

