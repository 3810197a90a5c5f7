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

// The dimensions a variable spans: none, the profile, the levels, both, or
// the profile and the characters of its UUID.
enum class Shape { kScalar, kProfile, kLevels, kProfileLevels, kProfileUuid };

// Characters of a UUID in its text form.
constexpr size_t kUuidLength = 36;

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
    std::string text;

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
        variables.push_back(Variable{name, type, shape, {}, {}, {}, {}, {}, {}});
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
        guess += 8 * (v.doubles.size() + v.floats.size() + v.ints.size() + v.bytes.size()) + v.text.size();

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
    int profileDim = -1, levelDim = -1, uuidDim = -1;
    status = nc_def_dim(nc, "profile", 1, &profileDim);
    if (status == NC_NOERR) status = nc_def_dim(nc, "z", layout.levels, &levelDim);
    if (status == NC_NOERR) status = nc_def_dim(nc, "uuid_length", kUuidLength, &uuidDim);
    std::vector<int> ids(layout.variables.size(), -1);
    for (size_t i = 0; i < layout.variables.size() && status == NC_NOERR; ++i) {
        const Variable& v = layout.variables[i];
        int dims[2] = {profileDim, levelDim};
        int rank = 2;
        switch (v.shape) {
        case Shape::kScalar:
            rank = 0;
            break;
        case Shape::kProfile:
            rank = 1;
            break;
        case Shape::kLevels:
            rank = 1;
            dims[0] = levelDim;
            break;
        case Shape::kProfileLevels:
            break;
        case Shape::kProfileUuid:
            dims[1] = uuidDim;
            break;
        }
        status = nc_def_var(nc, v.name, v.type, rank, dims, &ids[i]);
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
        else if (!v.text.empty()) status = nc_put_var_text(nc, ids[i], v.text.data());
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

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<const char*>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// Why a drop has no level with a depth.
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

// Seconds since 1970 of the drop's time; false, with the reason in *why,
// when a field of it is missing or the date is impossible.
bool TimeOf(const Drop& drop, long long* seconds, std::string* why)
{
    std::vector<const char*> missing;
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
    if (ValidPosition(drop.position->lat, drop.position->lon)) return true;
    *why = "no valid position: ";
    AppendFixed(*why, drop.position->lat, 5);
    *why += ", ";
    AppendFixed(*why, drop.position->lon, 5);
    *why += " lies off the globe";
    return false;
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
    size_t withoutDepth = 0;    // levels without a depth, left out
    size_t outOfOrder = 0;      // levels out of depth order, left out
    LevelValues z;              // the depths of the levels kept, strictly increasing
    std::vector<float> temp;    // their temperatures, the fill value for a missing sample
    std::vector<signed char> flag;
    std::vector<int> tests;
    bool hasH95 = false;        // a probe of the old fall-rate equation
    LevelValues h95;            // the depths by the newer equation

    long long time = 0;         // seconds since 1970
    std::string timeText;       // its ISO text
    std::string created;        // date_created
    std::string callSign;       // as the report holds it; empty when missing
    std::string shipName;       // likewise
    std::string who;            // the ship in words, for the title and summary
    std::string probeName;      // empty when the table names no probe
    std::string uuid;
};

// The text whose version-5 UUID names the drop:
// CALLSIGN|TIME|LAT|LON|CRC|TAG, each empty where missing.
std::string UuidName(const Drop& drop, const Contents& c)
{
    std::string name = c.callSign + "|" + c.timeText + "|";
    AppendFixed(name, drop.position->lat, 5);
    name += '|';
    AppendFixed(name, drop.position->lon, 5);
    name += '|';
    if (drop.crc) name += CrcText(*drop.crc);
    name += '|';
    if (drop.uniqueTag) name += CrcText(*drop.uniqueTag);
    return name;
}

// Takes the levels the file keeps: those with a depth that lie in depth
// order. A level that depth_order flagged is out of order; after that check
// every other pair the checks saw is in order, so what remains increases
// strictly. Levels the checks did not see (missing samples) are held to the
// same order here.
void TakeLevels(const Drop& drop, Contents* c)
{
    const std::vector<DropLevel>& levels = drop.levels;
    const uint16_t outOfOrder = static_cast<uint16_t>(1u << kQcDepthOrder);
    c->hasH95 = drop.probeCode && IsOldEquationProbe(*drop.probeCode) && drop.fallRate;
    c->z.values.reserve(levels.size());
    c->temp.reserve(levels.size());
    c->flag.reserve(levels.size());
    c->tests.reserve(levels.size());
    if (c->hasH95) c->h95.values.reserve(levels.size());
    for (size_t k = 0; k < levels.size(); ++k) {
        const DropLevel& level = levels[k];
        if (!level.hasDepth) {
            ++c->withoutDepth;
            continue;
        }
        if ((drop.qc.checks[k] & outOfOrder) || (c->z.any && !(level.depth > c->z.most))) {
            ++c->outOfOrder;
            continue;
        }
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
}

// Reads what the file holds from the drop; false, with the reason in *why,
// when it keeps no level, or has no valid time or position.
bool ReadDrop(const Drop& drop, const NetCdfContext& context, Contents* c, std::string* why)
{
    TakeLevels(drop, c);
    if (!c->z.any) {
        *why = c->outOfOrder > 0 ? "every level with a depth is out of depth order" : NoLevelsReason(drop);
        return false;
    }
    if (!TimeOf(drop, &c->time, why) || !PlaceOf(drop, why)) return false;
    c->timeText = IsoTime(c->time);
    c->created = IsoTime(context.created);
    c->callSign = drop.callSign.value_or(std::string());
    c->shipName = drop.shipName.value_or(std::string());
    if (!c->callSign.empty()) {
        c->who = Printable(c->callSign);
        if (!c->shipName.empty()) c->who += " (" + Printable(c->shipName) + ")";
    } else {
        c->who = c->shipName.empty() ? std::string("an unnamed ship") : Printable(c->shipName);
    }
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

// The coordinates of a value of a level: the profile's time, place and
// identity, and the level's depth.
const char kLevelCoordinates[] = "time lat lon z profile_id";

// What the file says of the processing its data had.
const char kProcessingLevel[] =
    "automatic quality control: the levels as observed, each flagged on the GTSPP scale by the converter's "
    "automatic checks (temp_qc, temp_qc_tests); not reviewed by an operator";

// The profile's identity, time and place.
void LayOutPlace(const Drop& drop, const Contents& c, Layout* f)
{
    Variable& profile = f->Add("profile_id", NC_CHAR, Shape::kProfileUuid);
    profile.Text("long_name", "Unique identifier for each feature instance: the drop's UUID")
        .Text("cf_role", "profile_id");
    profile.text = c.uuid;

    Variable& time = f->Add("time", NC_DOUBLE, Shape::kProfile);
    time.Text("standard_name", "time")
        .Text("long_name", "time of the drop")
        .Text("units", "seconds since 1970-01-01 00:00:00 UTC")
        .Text("calendar", "standard")
        .Text("axis", "T");
    time.doubles.push_back(static_cast<double>(c.time));

    auto coordinate = [&](const char* name, const char* standardName, const char* units, const char* axis,
                          double least, double most, double value) {
        Variable& v = f->Add(name, NC_DOUBLE, Shape::kProfile);
        v.Text("standard_name", standardName)
            .Text("long_name", standardName)
            .Text("units", units)
            .Text("axis", axis)
            .Number("valid_min", NC_DOUBLE, least)
            .Number("valid_max", NC_DOUBLE, most);
        v.doubles.push_back(value);
    };
    coordinate("lat", "latitude", "degrees_north", "Y", -90.0, 90.0, drop.position->lat);
    coordinate("lon", "longitude", "degrees_east", "X", -180.0, 180.0, drop.position->lon);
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
        .Text("coordinates", kLevelCoordinates)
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
        .Text("coordinates", kLevelCoordinates)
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
        .Text("coordinates", kLevelCoordinates)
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
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Text("coverage_content_type", "physicalMeasurement")
        .Text("coordinates", "time lat lon")
        .Text("grid_mapping", "crs");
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

    // No attribute is written empty: one the drop has nothing for is left out.
    Variable& platform = f->Add("platform", NC_INT, Shape::kScalar);
    const std::string& shipOrCall = c.shipName.empty() ? c.callSign : c.shipName;
    platform.Text("long_name", shipOrCall.empty() ? std::string("an unnamed ship") : Printable(shipOrCall));
    if (!c.callSign.empty()) platform.Text("call_sign", Printable(c.callSign));
    if (!c.shipName.empty()) platform.Text("ship_name", Printable(c.shipName));
    if (drop.lloyds) platform.Text("imo_code", IntText(*drop.lloyds));
    if (drop.agencyName) platform.Text("operator", Printable(*drop.agencyName));

    Variable& inst = f->Add("instrument", NC_INT, Shape::kScalar);
    inst.Text("long_name", c.probeName.empty() ? "XBT probe, WMO instrument code " + ProbeCodeText(drop) : c.probeName);
    if (!c.probeName.empty()) inst.Text("make_model", c.probeName);
    inst.Number("wmo_instrument_code", NC_INT, drop.probeCode ? *drop.probeCode : NC_FILL_INT);
    if (drop.probeSerial) inst.Text("serial_number", IntText(*drop.probeSerial));
    inst.Number("recorder_type", NC_INT, drop.recorderCode ? *drop.recorderCode : NC_FILL_INT);
    if (drop.recorderName) inst.Text("recorder_name", *drop.recorderName);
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
    f->GlobalText("ncei_template_version", "NCEI_NetCDF_Profile_Orthogonal_Template_v2.0");
    f->GlobalText("featureType", "profile");
    f->GlobalText("cdm_data_type", "Profile");
    f->GlobalText("Conventions", "CF-1.6, ACDD-1.3");
    f->GlobalText("title", "XBT temperature profile from " + c.who + ", " + c.timeText);
    f->GlobalText("summary", "One expendable bathythermograph (XBT) drop from " + c.who +
                                 ", converted from its binary report: the sea water temperature of its levels as "
                                 "observed, " +
                                 std::string(drop.fallRate ? "the depth of each by the probe's fall-rate equation"
                                                           : "at the depths the report gives") +
                                 ", and a GTSPP quality flag per level with the automatic checks that raised it.");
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
    f->GlobalText("processing_level", kProcessingLevel);
    const Drop::Position& at = *drop.position;
    f->GlobalNumber("geospatial_lat_min", NC_DOUBLE, at.lat);
    f->GlobalNumber("geospatial_lat_max", NC_DOUBLE, at.lat);
    f->GlobalText("geospatial_lat_units", "degrees_north");
    f->GlobalNumber("geospatial_lon_min", NC_DOUBLE, at.lon);
    f->GlobalNumber("geospatial_lon_max", NC_DOUBLE, at.lon);
    f->GlobalText("geospatial_lon_units", "degrees_east");
    // Well-known text in the axis order of EPSG:4326: latitude, longitude.
    std::string bounds = "POINT (";
    AppendFixed(bounds, at.lat, 5);
    bounds += ' ';
    AppendFixed(bounds, at.lon, 5);
    bounds += ')';
    f->GlobalText("geospatial_bounds", bounds);
    f->GlobalText("geospatial_bounds_crs", "EPSG:4326");
    f->GlobalText("geospatial_bounds_vertical_crs", "EPSG:5831");
    f->GlobalNumber("geospatial_vertical_min", NC_FLOAT, c.z.least);
    f->GlobalNumber("geospatial_vertical_max", NC_FLOAT, c.z.most);
    f->GlobalText("geospatial_vertical_units", "m");
    f->GlobalText("geospatial_vertical_positive", "down");
    f->GlobalText("time_coverage_start", c.timeText);
    f->GlobalText("time_coverage_end", c.timeText);
    f->GlobalText("time_coverage_duration", "PT0S");
    if (drop.crc) f->GlobalText("gts_crc", CrcText(*drop.crc));
    if (drop.uniqueTag) f->GlobalText("unique_tag", CrcText(*drop.uniqueTag));
    if (drop.soopLine) f->GlobalText("soop_line", Printable(*drop.soopLine));
    if (drop.transect) f->GlobalNumber("soop_transect", NC_INT, *drop.transect);
    if (context.site)
        for (const SiteAttribute& a : *context.site) f->GlobalText(a.name.c_str(), a.value);
}

// ---------------------------------------------------------------------------
// Site attributes.

// Global attributes the program writes itself, and the beginnings of the
// names of whole families of them; a site may give none of these.
const char* const kProgramAttributes[] = {
    "ncei_template_version", "featureType", "cdm_data_type", "Conventions", "title", "summary", "keywords",
    "keywords_vocabulary", "standard_name_vocabulary", "id", "uuid", "history", "source", "product_version",
    "platform", "platform_vocabulary", "instrument", "instrument_vocabulary", "processing_level", "gts_crc",
    "unique_tag", "soop_line", "soop_transect",
};
const char* const kProgramFamilies[] = {"date_", "geospatial_", "time_coverage_"};

// `a` and `b` equal, or `a` beginning with `b` when `prefix`, letters
// compared without their case.
bool SameName(const std::string& a, const char* b, bool prefix)
{
    const size_t n = strlen(b);
    if (a.size() < n || (!prefix && a.size() != n)) return false;
    for (size_t i = 0; i < n; ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

bool ProgramAttribute(const std::string& name)
{
    for (const char* own : kProgramAttributes)
        if (SameName(name, own, false)) return true;
    for (const char* family : kProgramFamilies)
        if (SameName(name, family, true)) return true;
    return false;
}

// A name netCDF and the conventions take: a letter, then letters, digits,
// '_', '.' and '-', at most NC_MAX_NAME characters.
bool AttributeName(const std::string& name)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (name.empty() || name.size() > NC_MAX_NAME || !letter(name[0])) return false;
    for (char c : name)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '.' && c != '-') return false;
    return true;
}

// Printable text: no control byte, and UTF-8 beyond ASCII (no C1 control).
bool PrintableText(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return false;
        if (c < 0x80) continue;
        const size_t length = Utf8Length(text, i);
        if (length == 0 || (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) return false;
        i += length - 1;
    }
    return true;
}

// `text` without the blanks and tabs around it.
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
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

bool ParseSiteAttributes(const std::string& text, std::vector<SiteAttribute>* out, std::string* why)
{
    out->clear();
    std::vector<size_t> lineOf;  // the line of each attribute
    size_t start = 0;
    for (size_t number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Trimmed(line);
        if (line.empty() || line[0] == '#') continue;
        const std::string at = "line " + IntText(static_cast<long long>(number)) + ": ";
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *why = at + "not NAME = VALUE";
            return false;
        }
        SiteAttribute a{Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1))};
        if (!AttributeName(a.name)) {
            *why = at + "\"" + Printable(a.name) + "\" is no attribute name (a letter, then letters, digits, '_', '.' or '-')";
            return false;
        }
        if (ProgramAttribute(a.name)) {
            *why = at + a.name + " is written by quorvex itself";
            return false;
        }
        for (size_t i = 0; i < out->size(); ++i)
            if (SameName(a.name, (*out)[i].name.c_str(), false)) {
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

bool StartNetCdfLibrary(std::string* why)
{
    std::lock_guard<std::mutex> hold(LibraryLock());
    const int status = nc_initialize();
    if (status == NC_NOERR) return true;
    *why = LibraryFailure(status);
    return false;
}

void SetNetCdfFailureForTesting(int status) { gForcedFailure.store(status); }
