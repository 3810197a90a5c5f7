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
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "core/TimeAndUuid.h"
#include "core/jjvv_1.h"
#include "products/TextKit.h"

#ifndef QUORVEX_VERSION
#define QUORVEX_VERSION "unknown"
#endif

namespace {

// ---------------------------------------------------------------------------
// The file as plain objects.

// An attribute: text (NC_CHAR) or numbers of a netCDF type.
struct Attribute {
    const char* name;
    nc_type type;
    std::string text;
    std::vector<double> numbers;
};

// The dimensions a variable spans.
enum class Shape { kScalar, kProfile, kLevels, kProfileLevels };

struct Variable {
    const char* name;
    nc_type type;
    Shape shape;
    std::vector<Attribute> attributes;
    // The values, in the vector of the variable's type; a container
    // variable (no values) keeps its fill value.
    std::vector<double> doubles;
    std::vector<float> floats;
    std::vector<int> ints;
    std::vector<signed char> bytes;

    Variable& Text(const char* attribute, std::string value)
    {
        attributes.push_back(Attribute{attribute, NC_CHAR, std::move(value), {}});
        return *this;
    }
    Variable& Numbers(const char* attribute, nc_type t, std::vector<double> values)
    {
        attributes.push_back(Attribute{attribute, t, std::string(), std::move(values)});
        return *this;
    }
    Variable& Number(const char* attribute, nc_type t, double value) { return Numbers(attribute, t, {value}); }
};

struct Layout {
    size_t levels = 0;
    // A deque: the variable that Add returns stays where it is while more
    // are added.
    std::deque<Variable> variables;
    std::vector<Attribute> globals;

    Variable& Add(const char* name, nc_type type, Shape shape)
    {
        variables.push_back(Variable{name, type, shape, {}, {}, {}, {}, {}});
        return variables.back();
    }
    void GlobalText(const char* name, std::string value)
    {
        globals.push_back(Attribute{name, NC_CHAR, std::move(value), {}});
    }
    void GlobalNumber(const char* name, nc_type t, double value)
    {
        globals.push_back(Attribute{name, t, std::string(), {value}});
    }
};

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

// Serialises every use of the library.
std::mutex& LibraryLock()
{
    static std::mutex lock;
    return lock;
}

// The status every file is refused with, as the library would refuse it;
// NC_NOERR: none (SetNetCdfFailureForTesting).
std::atomic<int> gForcedFailure{NC_NOERR};

std::string LibraryFailure(int status) { return std::string("netCDF library: ") + nc_strerror(status); }

// Bytes of the file before its variables' data, as a first guess of the
// memory the library needs.
constexpr size_t kHeaderGuess = 16384;

// Hands the layout to the library and takes the file's bytes.
bool Write(const Layout& layout, std::vector<unsigned char>* out, std::string* why)
{
    size_t guess = kHeaderGuess;
    for (const Variable& v : layout.variables)
        guess += 8 * (v.doubles.size() + v.floats.size() + v.ints.size() + v.bytes.size());

    std::lock_guard<std::mutex> hold(LibraryLock());
    int nc = -1;
    // The name of a file in memory is never used; a fixed one keeps the
    // library from reading modes or a URL into a call sign.
    int status = gForcedFailure.load();
    if (status == NC_NOERR) status = nc_create_mem("drop.nc", NC_CLOBBER, guess, &nc);
    if (status != NC_NOERR) {
        *why = LibraryFailure(status);
        return false;
    }
    auto put = [&](int varid, const Attribute& a) {
        if (a.type == NC_CHAR) return nc_put_att_text(nc, varid, a.name, a.text.size(), a.text.data());
        return nc_put_att_double(nc, varid, a.name, a.type, a.numbers.size(), a.numbers.data());
    };
    int profileDim = -1, levelDim = -1;
    status = nc_def_dim(nc, "profile", 1, &profileDim);
    if (status == NC_NOERR) status = nc_def_dim(nc, "z", layout.levels, &levelDim);
    std::vector<int> ids(layout.variables.size(), -1);
    for (size_t i = 0; i < layout.variables.size() && status == NC_NOERR; ++i) {
        const Variable& v = layout.variables[i];
        int dims[2] = {profileDim, levelDim};
        int rank = 2;
        const int* first = dims;
        switch (v.shape) {
        case Shape::kScalar:
            rank = 0;
            break;
        case Shape::kProfile:
            rank = 1;
            break;
        case Shape::kLevels:
            rank = 1;
            first = dims + 1;
            break;
        case Shape::kProfileLevels:
            break;
        }
        status = nc_def_var(nc, v.name, v.type, rank, first, &ids[i]);
        for (size_t a = 0; a < v.attributes.size() && status == NC_NOERR; ++a) status = put(ids[i], v.attributes[a]);
    }
    for (size_t a = 0; a < layout.globals.size() && status == NC_NOERR; ++a) status = put(NC_GLOBAL, layout.globals[a]);
    if (status == NC_NOERR) status = nc_enddef(nc);
    for (size_t i = 0; i < layout.variables.size() && status == NC_NOERR; ++i) {
        const Variable& v = layout.variables[i];
        if (!v.doubles.empty()) status = nc_put_var_double(nc, ids[i], v.doubles.data());
        else if (!v.floats.empty()) status = nc_put_var_float(nc, ids[i], v.floats.data());
        else if (!v.ints.empty()) status = nc_put_var_int(nc, ids[i], v.ints.data());
        else if (!v.bytes.empty()) status = nc_put_var_schar(nc, ids[i], v.bytes.data());
    }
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

// The Hanawa et al. (1995) fall-rate equation.
constexpr double kH95A = 6.691;
constexpr double kH95B = -0.00225;

const double kFillDouble = NC_FILL_DOUBLE;
const float kFillFloat = NC_FILL_FLOAT;

// Report texts as attribute values: printable ASCII, anything else '?'.
std::string Printable(const std::string& text)
{
    std::string out = text;
    for (char& c : out) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) c = '?';
    }
    return out;
}

// A raw field of the report in its physical unit: `per` raw steps a unit.
std::optional<double> InUnits(const std::optional<int>& raw, double per = 1.0)
{
    return raw ? std::optional<double>(*raw / per) : std::nullopt;
}

// A manufacture date as far as it is known: "2025-07-14", "2025-07", "2025".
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

// The probe's WMO instrument code as a text: the number, or "missing".
std::string ProbeCodeText(const Drop& drop)
{
    return drop.probeCode ? IntText(*drop.probeCode) : std::string("missing");
}

// Why a drop has no level to write.
std::string NoLevelsReason(const Drop& drop)
{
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

// The values of a variable over the levels, and the least and most of those
// that are not the fill value.
struct LevelValues {
    std::vector<float> values;
    bool any = false;  // a value other than the fill value
    float least = 0, most = 0;

    void Add(float v)
    {
        values.push_back(v);
        if (v == kFillFloat) return;
        least = any ? std::min(least, v) : v;
        most = any ? std::max(most, v) : v;
        any = true;
    }
};

// What the file of a drop holds, read from the drop: the levels it keeps
// and their values, and what its attributes say beyond the drop's own fields.
struct Contents {
    size_t leftOut = 0;         // levels without a depth, left out
    LevelValues z;              // the depths of the levels kept
    std::vector<float> temp;    // their temperatures, the fill value for a missing sample
    std::vector<signed char> flag;
    std::vector<int> tests;
    bool hasH95 = false;        // a probe of the old fall-rate equation
    LevelValues h95;            // the depths by the newer equation

    std::optional<long long> time;  // seconds since 1970, when valid
    std::string timeText;           // its ISO text; empty without
    std::string created;            // date_created
    std::string callSign;           // as the report holds it; empty when missing
    std::string shipName;
    std::string probeName;          // empty when the table names no probe
    std::string uuid;
};

// The text whose version-5 UUID names the drop:
// CALLSIGN|TIME|LAT|LON|CRC|TAG, each empty where missing.
std::string UuidName(const Drop& drop, const Contents& c)
{
    std::string name = c.callSign + "|" + c.timeText + "|";
    if (drop.lat) AppendFixed(name, *drop.lat, 5);
    name += '|';
    if (drop.lon) AppendFixed(name, *drop.lon, 5);
    name += '|';
    if (drop.crc) name += CrcText(*drop.crc);
    name += '|';
    if (drop.uniqueTag) name += CrcText(*drop.uniqueTag);
    return name;
}

// Reads what the file holds from the drop; false, with the reason in *why,
// when no level has a depth.
bool ReadDrop(const Drop& drop, const NetCdfContext& context, Contents* c, std::string* why)
{
    const std::vector<DropLevel>& levels = drop.levels;
    size_t n = 0;
    for (const DropLevel& level : levels) n += level.hasDepth;
    if (n == 0) {
        *why = NoLevelsReason(drop);
        return false;
    }
    c->leftOut = levels.size() - n;
    c->hasH95 = drop.probeCode && IsOldEquationProbe(*drop.probeCode) && drop.fallRate;
    c->z.values.reserve(n);
    c->temp.reserve(n);
    c->flag.reserve(n);
    c->tests.reserve(n);
    if (c->hasH95) c->h95.values.reserve(n);
    for (size_t k = 0; k < levels.size(); ++k) {
        const DropLevel& level = levels[k];
        if (!level.hasDepth) continue;
        c->z.Add(level.depth);
        c->temp.push_back(level.hasTemp ? level.temp : kFillFloat);
        c->flag.push_back(static_cast<signed char>(level.hasTemp ? drop.LevelFlag(k) : kFlagMissing));
        c->tests.push_back(drop.qc.checks[k]);
        if (!c->hasH95) continue;
        float v = kFillFloat;
        if (drop.dataType == 1) v = H95DepthOfSample(static_cast<int>(k));
        else if (!H95DepthOfDepth(drop.fallRate->a, drop.fallRate->b, level.depth, &v)) v = kFillFloat;
        c->h95.Add(v);
    }

    long long seconds = 0;
    if (drop.HasTime() && ObservationSeconds(*drop.year, *drop.month, *drop.day, *drop.hour, *drop.minute, &seconds)) {
        c->time = seconds;
        c->timeText = IsoTime(seconds);
    }
    c->created = IsoTime(context.created);
    c->callSign = drop.callSign.value_or(std::string());
    c->shipName = drop.shipName.value_or(std::string());
    c->probeName = drop.probeName.value_or(std::string());
    c->uuid = UuidV5Url(UuidName(drop, *c));
    return true;
}

// ---------------------------------------------------------------------------
// Laying out the file.

// Flag values and meanings of the GTSPP scale.
const std::vector<double> kFlagValues = {0, 1, 2, 3, 4, 5, 8, 9};
const char kFlagMeanings[] =
    "no_qc_performed good_data probably_good_data probably_bad_data bad_data changed_value interpolated_value "
    "missing_value";

// The profile's identity, time and place.
void LayOutPlace(const Drop& drop, const Contents& c, Layout* f)
{
    Variable& profile = f->Add("profile", NC_INT, Shape::kProfile);
    profile.Text("long_name", "Unique identifier for each feature instance").Text("cf_role", "profile_id");
    profile.ints.push_back(1);

    Variable& time = f->Add("time", NC_DOUBLE, Shape::kProfile);
    time.Text("standard_name", "time")
        .Text("long_name", "time of the drop")
        .Text("units", "seconds since 1970-01-01 00:00:00 UTC")
        .Text("calendar", "standard")
        .Text("axis", "T")
        .Number("_FillValue", NC_DOUBLE, kFillDouble);
    time.doubles.push_back(c.time ? static_cast<double>(*c.time) : kFillDouble);

    auto coordinate = [&](const char* name, const char* standardName, const char* units, const char* axis,
                          double least, double most, const std::optional<double>& value) {
        Variable& v = f->Add(name, NC_DOUBLE, Shape::kProfile);
        v.Text("standard_name", standardName)
            .Text("long_name", standardName)
            .Text("units", units)
            .Text("axis", axis)
            .Number("valid_min", NC_DOUBLE, least)
            .Number("valid_max", NC_DOUBLE, most)
            .Number("_FillValue", NC_DOUBLE, kFillDouble);
        v.doubles.push_back(value.value_or(kFillDouble));
    };
    coordinate("lat", "latitude", "degrees_north", "Y", -90.0, 90.0, drop.lat);
    coordinate("lon", "longitude", "degrees_east", "X", -180.0, 180.0, drop.lon);
}

// How the depths were made, for z:comment.
std::string DepthComment(const Drop& drop, const Contents& c)
{
    std::string probe = "WMO instrument code " + ProbeCodeText(drop) +
                        (c.probeName.empty() ? "" : " (" + c.probeName + ")") +
                        ", common code table C-3 / BUFR 0 22 067";
    switch (drop.dataType.value_or(0)) {
    case 1:
        return "depth of each sample by the fall-rate equation z = a t + b t^2 of the probe, " + probe +
               "; t = (k + 1) / 10 s for sample k";
    case 2:
        return "the report's values at 2, 4, 6 ... m, by the fall-rate equation of the probe, " + probe;
    default: {
        std::string comment = "depths of the report's inflection points, by the fall-rate equation of the probe, " + probe;
        if (c.leftOut > 0) {
            comment += "; ";
            AppendPlural(comment, static_cast<long long>(c.leftOut), "point", "points");
            comment += " without a depth left out";
        }
        return comment;
    }
    }
}

// The levels: depth, temperature, its flag and checks, and the depths by
// the newer equation. The level values move from `c` into the layout.
void LayOutLevels(const Drop& drop, Contents& c, Layout* f)
{
    f->levels = c.z.values.size();
    Variable& z = f->Add("z", NC_FLOAT, Shape::kLevels);
    z.Text("standard_name", "depth")
        .Text("long_name", "depth of the level")
        .Text("units", "m")
        .Text("axis", "Z")
        .Text("positive", "down")
        .Number("valid_min", NC_FLOAT, c.z.least)
        .Number("valid_max", NC_FLOAT, c.z.most);
    if (drop.fallRate)
        z.Number("fallrate_equation_coefficient_a", NC_DOUBLE, drop.fallRate->a)
            .Number("fallrate_equation_coefficient_b", NC_DOUBLE, drop.fallRate->b);
    z.Text("comment", DepthComment(drop, c));
    z.floats = std::move(c.z.values);

    const float coldest = JJVV::TempOfRaw(0);
    const float warmest = JJVV::TempOfRaw(static_cast<uint32_t>(FXY22042S().GetMaximum()));
    Variable& temp = f->Add("temp", NC_FLOAT, Shape::kProfileLevels);
    temp.Text("standard_name", "sea_water_temperature")
        .Text("long_name", "sea water temperature as observed")
        .Text("units", "degree_Celsius")
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Number("valid_min", NC_FLOAT, coldest)
        .Number("valid_max", NC_FLOAT, warmest)
        .Text("coordinates", "time lat lon z")
        .Text("coverage_content_type", "physicalMeasurement")
        .Text("grid_mapping", "crs")
        .Text("platform", "platform")
        .Text("instrument", "instrument")
        .Text("ancillary_variables", "temp_qc temp_qc_tests");
    temp.floats = std::move(c.temp);
    Variable& flag = f->Add("temp_qc", NC_BYTE, Shape::kProfileLevels);
    flag.Text("standard_name", "sea_water_temperature status_flag")
        .Text("long_name", "GTSPP quality flag of temp")
        .Number("_FillValue", NC_BYTE, NC_FILL_BYTE)
        .Number("valid_min", NC_BYTE, 0)
        .Number("valid_max", NC_BYTE, 9)
        .Numbers("flag_values", NC_BYTE, kFlagValues)
        .Text("flag_meanings", kFlagMeanings)
        .Text("coordinates", "time lat lon z")
        .Text("coverage_content_type", "qualityInformation");
    flag.bytes = std::move(c.flag);
    std::vector<double> masks;
    std::string meanings;
    for (int check = 0; check < kQcCheckCount; ++check) {
        masks.push_back(static_cast<double>(1 << check));
        meanings += (check ? " " : "") + std::string(QcCheckName(check));
    }
    Variable& tests = f->Add("temp_qc_tests", NC_INT, Shape::kProfileLevels);
    tests.Text("long_name", "automatic quality checks that flagged temp")
        .Number("_FillValue", NC_INT, NC_FILL_INT)
        .Number("valid_min", NC_INT, 0)
        .Number("valid_max", NC_INT, (1 << kQcCheckCount) - 1)
        .Numbers("flag_masks", NC_INT, masks)
        .Text("flag_meanings", meanings)
        .Text("coordinates", "time lat lon z")
        .Text("coverage_content_type", "qualityInformation");
    tests.ints = std::move(c.tests);

    if (!c.hasH95) return;
    Variable& h95 = f->Add("z_h95", NC_FLOAT, Shape::kLevels);
    h95.Text("standard_name", "depth")
        .Text("long_name", "depth of the level by the Hanawa et al. (1995) fall-rate equation")
        .Text("units", "m")
        .Text("positive", "down")
        .Number("_FillValue", NC_FLOAT, kFillFloat);
    if (c.h95.any) h95.Number("valid_min", NC_FLOAT, c.h95.least).Number("valid_max", NC_FLOAT, c.h95.most);
    h95.Text("coverage_content_type", "auxiliaryInformation")
        .Text("comment",
              "z = 6.691 t - 0.00225 t^2 of the level's elapsed time t (for two-metre and inflection-point "
              "levels recovered from the depth z by the probe's own equation); the fill value for a depth "
              "beyond that equation's deepest point; z holds the depths as observed");
    h95.floats = std::move(c.h95.values);
}

// A value of the drop (one per profile) as a float variable with units.
void SurfaceValue(Layout* f, const char* name, const char* standardName, const char* longName, const char* units,
                  const std::optional<double>& value, const std::string& comment = std::string())
{
    Variable& v = f->Add(name, NC_FLOAT, Shape::kProfile);
    v.Text("standard_name", standardName)
        .Text("long_name", longName)
        .Text("units", units)
        .Number("_FillValue", NC_FLOAT, kFillFloat);
    if (!comment.empty()) v.Text("comment", comment);
    v.floats.push_back(value ? static_cast<float>(*value) : kFillFloat);
}

// The observations at the surface.
void LayOutSurface(const Drop& drop, Layout* f)
{
    SurfaceValue(f, "wind_speed", "wind_speed", "wind speed at the drop", "m s-1", InUnits(drop.windSpeedTenths, 10.0),
                 drop.windInstrumentName ? "instrument: " + *drop.windInstrumentName : std::string());
    SurfaceValue(f, "wind_from_direction", "wind_from_direction", "direction the wind blows from", "degree",
                 InUnits(drop.windDirection));
    SurfaceValue(f, "air_temperature", "air_temperature", "dry-bulb air temperature", "degree_Celsius", drop.airTemp);
    std::string method = drop.currentMethodName ? "method: " + *drop.currentMethodName : std::string();
    SurfaceValue(f, "current_speed", "sea_water_speed", "speed of the surface current", "m s-1",
                 InUnits(drop.currentSpeedHundredths, 100.0), method);
    SurfaceValue(f, "current_direction", "direction_of_sea_water_velocity", "direction the surface current flows to",
                 "degree", InUnits(drop.currentDirection), method);
    SurfaceValue(f, "sea_floor_depth", "sea_floor_depth_below_sea_surface", "depth of the sea floor", "m",
                 InUnits(drop.waterDepth));
    if (drop.version >= 2) {
        SurfaceValue(f, "platform_speed", "platform_speed_wrt_ground", "speed of the ship at launch", "m s-1",
                     InUnits(drop.shipSpeedHundredths, 100.0));
        SurfaceValue(f, "platform_course", "platform_course", "course of the ship at launch", "degree",
                     InUnits(drop.shipDirection));
    }
}

// The containers: the coordinate reference system, the ship, the probe.
void LayOutContainers(const Drop& drop, const Contents& c, Layout* f)
{
    Variable& crs = f->Add("crs", NC_INT, Shape::kScalar);
    crs.Text("grid_mapping_name", "latitude_longitude")
        .Text("epsg_code", "EPSG:4326")
        .Number("semi_major_axis", NC_DOUBLE, 6378137.0)
        .Number("inverse_flattening", NC_DOUBLE, 298.257223563);

    Variable& platform = f->Add("platform", NC_INT, Shape::kScalar);
    platform.Text("long_name", Printable(c.shipName.empty() ? c.callSign : c.shipName))
        .Text("call_sign", Printable(c.callSign))
        .Text("ship_name", Printable(c.shipName))
        .Text("imo_code", drop.lloyds ? IntText(*drop.lloyds) : std::string())
        .Text("wmo_code", "");
    if (drop.agencyName) platform.Text("operator", Printable(*drop.agencyName));

    Variable& inst = f->Add("instrument", NC_INT, Shape::kScalar);
    inst.Text("long_name", c.probeName.empty() ? "XBT probe, WMO instrument code " + ProbeCodeText(drop) : c.probeName)
        .Text("make_model", c.probeName)
        .Number("wmo_instrument_code", NC_INT, drop.probeCode ? *drop.probeCode : NC_FILL_INT)
        .Text("serial_number", drop.probeSerial ? IntText(*drop.probeSerial) : std::string())
        .Number("recorder_type", NC_INT, drop.recorderCode ? *drop.recorderCode : NC_FILL_INT)
        .Text("recorder_name", drop.recorderName.value_or(std::string()));
    if (drop.launchHeight) inst.Number("launch_height", NC_FLOAT, *drop.launchHeight);
    if (drop.launcherName) inst.Text("launcher", Printable(*drop.launcherName));
    if (drop.recorderSerial && !drop.recorderSerial->empty())
        inst.Text("recorder_serial_number", Printable(*drop.recorderSerial));
    std::string made = PartialDate(drop.probeMade), recorderMade = PartialDate(drop.recorderMade);
    if (!made.empty()) inst.Text("manufacture_date", made);
    if (!recorderMade.empty()) inst.Text("recorder_manufacture_date", recorderMade);
}

// The global attributes.
void LayOutGlobals(const Drop& drop, const Contents& c, const NetCdfContext& context, Layout* f)
{
    std::string dataType =
        drop.dataTypeName ? *drop.dataTypeName : "type of data " + IntText(drop.dataType.value_or(-1));
    std::string who = c.callSign.empty() ? std::string("an unnamed ship") : Printable(c.callSign);
    if (!c.shipName.empty()) who += " (" + Printable(c.shipName) + ")";
    f->GlobalText("ncei_template_version", "NCEI_NetCDF_Profile_Orthogonal_Template_v2.0");
    f->GlobalText("featureType", "profile");
    f->GlobalText("cdm_data_type", "Profile");
    f->GlobalText("Conventions", "CF-1.6, ACDD-1.3");
    f->GlobalText("title", "XBT temperature profile from " + who + (c.time ? ", " + c.timeText : std::string()));
    f->GlobalText("summary", "One expendable bathythermograph (XBT) drop from " + who +
                                 ", converted from its binary report: the sea water temperature of every level as "
                                 "observed, the depth of each by the probe's fall-rate equation, and a GTSPP quality "
                                 "flag per level with the automatic checks that raised it.");
    f->GlobalText("keywords", "EARTH SCIENCE > OCEANS > OCEAN TEMPERATURE > WATER TEMPERATURE");
    f->GlobalText("keywords_vocabulary", "GCMD Science Keywords");
    f->GlobalText("standard_name_vocabulary", "CF Standard Name Table v79");
    f->GlobalText("id", context.id);
    f->GlobalText("uuid", c.uuid);
    f->GlobalText("date_created", c.created);
    f->GlobalText("history", c.created + " quorvex " QUORVEX_VERSION ": converted from a binary XBT report");
    f->GlobalText("source", "binary XBT report, version " + IntText(drop.version) + ", " + dataType);
    f->GlobalText("product_version", QUORVEX_VERSION);
    f->GlobalText("platform", "In Situ Ocean-based Platforms > SHIPS");
    f->GlobalText("platform_vocabulary", "GCMD Platform Keywords");
    f->GlobalText("instrument", "In Situ/Laboratory Instruments > Profilers/Sounders > Temperature Profilers > XBT");
    f->GlobalText("instrument_vocabulary", "GCMD Instrument Keywords");
    if (drop.lat) {
        f->GlobalNumber("geospatial_lat_min", NC_DOUBLE, *drop.lat);
        f->GlobalNumber("geospatial_lat_max", NC_DOUBLE, *drop.lat);
        f->GlobalText("geospatial_lat_units", "degrees_north");
    }
    if (drop.lon) {
        f->GlobalNumber("geospatial_lon_min", NC_DOUBLE, *drop.lon);
        f->GlobalNumber("geospatial_lon_max", NC_DOUBLE, *drop.lon);
        f->GlobalText("geospatial_lon_units", "degrees_east");
    }
    f->GlobalNumber("geospatial_vertical_min", NC_FLOAT, c.z.least);
    f->GlobalNumber("geospatial_vertical_max", NC_FLOAT, c.z.most);
    f->GlobalText("geospatial_vertical_units", "m");
    f->GlobalText("geospatial_vertical_positive", "down");
    if (c.time) {
        f->GlobalText("time_coverage_start", c.timeText);
        f->GlobalText("time_coverage_end", c.timeText);
    }
    if (drop.crc) f->GlobalText("gts_crc", CrcText(*drop.crc));
    if (drop.uniqueTag) f->GlobalText("unique_tag", CrcText(*drop.uniqueTag));
    if (drop.soopLine) f->GlobalText("soop_line", Printable(*drop.soopLine));
    if (drop.transect) f->GlobalNumber("soop_transect", NC_INT, *drop.transect);
}

}  // namespace

bool IsOldEquationProbe(int code)
{
    switch (code) {
    case 1:
    case 31:
    case 41:
    case 51:
    case 201:
    case 211:
    case 221:
    case 251:
        return true;
    default:
        return false;
    }
}

float H95DepthOfSample(int k) { return JJVV::DepthOfSample(kH95A, kH95B, k); }

bool H95DepthOfDepth(double A, double b, double depth, float* h95)
{
    // A t + b t^2 = depth, the root before the deepest point, written so
    // that it holds for b = 0 as well.
    double disc = A * A + 4 * b * depth;
    if (disc < 0) return false;
    double root = A + std::sqrt(disc);
    if (!(root > 0)) return false;
    double t = 2 * depth / root;
    *h95 = static_cast<float>(kH95A * t + kH95B * t * t);
    return true;
}

NetCdfOutcome BuildNetCdf(const Drop& drop, const NetCdfContext& context, std::vector<unsigned char>* out,
                          std::string* why)
{
    out->clear();
    Contents contents;
    if (!ReadDrop(drop, context, &contents, why)) return NetCdfOutcome::kNoFile;
    Layout layout;
    LayOutPlace(drop, contents, &layout);
    LayOutLevels(drop, contents, &layout);
    LayOutSurface(drop, &layout);
    LayOutContainers(drop, contents, &layout);
    LayOutGlobals(drop, contents, context, &layout);
    return Write(layout, out, why) ? NetCdfOutcome::kWritten : NetCdfOutcome::kFailed;
}

bool StartNetCdfLibrary(std::string* why)
{
    std::lock_guard<std::mutex> hold(LibraryLock());
    const int status = nc_initialize();
    if (status == NC_NOERR) return true;
    *why = LibraryFailure(status);
    return false;
}

void SetNetCdfFailureForTesting(int status) { gForcedFailure.store(status); }
