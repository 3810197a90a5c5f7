// One netCDF file per drop, written with netCDF-C in memory.
//
// The file is first described in plain objects (dimensions, variables with
// their attributes and values, global attributes), then handed to the
// library in one go. The library keeps global state for its open files and
// is not safe for use from several threads, so that last step is done by
// one thread at a time.
#include "products/NetCdf.h"

#include <netcdf.h>
#include <netcdf_mem.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "qc/Qc.h"
#include "products/TextKit.h"
#include "core/jjvv_3.h"

#ifndef QUORVEX_VERSION
#define QUORVEX_VERSION "unknown"
#endif

namespace {

// ---------------------------------------------------------------------------
// Times.

constexpr long long kSecondsPerDay = 86400;
// 9999-12-31T23:59:59Z, the last time the attributes can write.
constexpr long long kLastWritableTime = 253402300799LL;
// The first year the date check accepts.
constexpr int kFirstYear = 1700;

// Days from 1970-01-01 to the date, proleptic Gregorian calendar (eras of
// 400 years starting in March, so that the leap day ends the year).
long long DaysFromCivil(long long y, int m, int d)
{
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The date of a day count from 1970-01-01 (the inverse of DaysFromCivil).
void CivilFromDays(long long z, int* year, int* month, int* day)
{
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

int DaysInMonth(int year, int month)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// ---------------------------------------------------------------------------
// SHA-1, for the version-5 UUID.

class Sha1 {
public:
    void Add(const unsigned char* p, size_t n)
    {
        length_ += n;
        while (n > 0) {
            size_t take = std::min(n, sizeof block_ - used_);
            memcpy(block_ + used_, p, take);
            used_ += take;
            p += take;
            n -= take;
            if (used_ == sizeof block_) {
                Compress();
                used_ = 0;
            }
        }
    }

    void Finish(unsigned char digest[20])
    {
        uint64_t bits = length_ * 8;
        unsigned char one = 0x80, zero = 0;
        Add(&one, 1);
        while (used_ != 56) Add(&zero, 1);
        unsigned char tail[8];
        for (int i = 0; i < 8; ++i) tail[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
        Add(tail, 8);
        for (int i = 0; i < 5; ++i)
            for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    }

private:
    static uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void Compress()
    {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = static_cast<uint32_t>(block_[4 * i]) << 24 | static_cast<uint32_t>(block_[4 * i + 1]) << 16 |
                   static_cast<uint32_t>(block_[4 * i + 2]) << 8 | block_[4 * i + 3];
        for (int i = 16; i < 80; ++i) w[i] = Rotate(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            uint32_t t = Rotate(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = Rotate(b, 30);
            b = a;
            a = t;
        }
        h_[0] += a;
        h_[1] += b;
        h_[2] += c;
        h_[3] += d;
        h_[4] += e;
    }

    uint32_t h_[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    unsigned char block_[64] = {};
    size_t used_ = 0;
    uint64_t length_ = 0;
};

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
    int status = nc_create_mem("drop.nc", NC_CLOBBER, guess, &nc);
    if (status != NC_NOERR) {
        *why = std::string("netCDF library: ") + nc_strerror(status);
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
        *why = std::string("netCDF library: ") + nc_strerror(status);
        return false;
    }
    NC_memio memory;
    memset(&memory, 0, sizeof memory);
    status = nc_close_memio(nc, &memory);
    if (status != NC_NOERR) {
        free(memory.memory);
        *why = std::string("netCDF library: ") + nc_strerror(status);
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
// The drop's values.

// The Hanawa et al. (1995) fall-rate equation.
constexpr double kH95A = 6.691;
constexpr double kH95B = -0.00225;

// Flag values and meanings of the GTSPP scale.
const std::vector<double> kFlagValues = {0, 1, 2, 3, 4, 5, 8, 9};
const char kFlagMeanings[] =
    "no_qc_performed good_data probably_good_data probably_bad_data bad_data changed_value interpolated_value "
    "missing_value";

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

std::string Decimal5(double v)
{
    char text[32];
    snprintf(text, sizeof text, "%.5f", v);
    return text;
}



const double kFillDouble = NC_FILL_DOUBLE;
const float kFillFloat = NC_FILL_FLOAT;

// A value of the drop (one per profile) as a float variable with units.
void SurfaceValue(Layout* f, const char* name, const char* standardName, const char* longName, const char* units,
                  bool present, double value, const std::string& comment = std::string())
{
    Variable& v = f->Add(name, NC_FLOAT, Shape::kProfile);
    v.Text("standard_name", standardName)
        .Text("long_name", longName)
        .Text("units", units)
        .Number("_FillValue", NC_FLOAT, kFillFloat);
    if (!comment.empty()) v.Text("comment", comment);
    v.floats.push_back(present ? static_cast<float>(value) : kFillFloat);
}

// Fields of the report versions beyond version 1.
struct Extras {
    int probeSerial = -1;
    bool version2 = false;
    std::string soopLine;   // empty when missing
    int transect = -1;
    int shipSpeedRaw = -1;  // 0.01 m/s
    int shipDirection = -1;
    float launchHeight = -1.0f;
    bool version3 = false;
    std::string recorderSerial;
    int manufacture[3] = {-1, -1, -1};
    int recorderManufacture[3] = {-1, -1, -1};
    std::string launcher;
    std::string agency;
};

void ExtrasOf(JJVV& r, Extras* e) { e->probeSerial = r.GetProbeSerial(); }

void ExtrasOf(JJVV_2& r, Extras* e)
{
    e->probeSerial = r.GetProbeSerial();
    e->version2 = true;
    std::string soop = r.GetSOOPLine();
    size_t used = soop.find_last_not_of(' ');
    if (soop != "Missing" && used != std::string::npos) e->soopLine = soop.substr(0, used + 1);
    e->transect = r.GetTransectNo();
    e->shipSpeedRaw = r.GetShipSpeedRaw();
    e->shipDirection = r.GetShipDir();
    e->launchHeight = r.GetLaunchHeight();
}

void ExtrasOf(JJVV_3& r, Extras* e)
{
    ExtrasOf(static_cast<JJVV_2&>(r), e);
    e->version3 = true;
    std::string serial = r.GetRecorderSerialNo();
    if (serial != "Missing") e->recorderSerial = serial;
    r.GetXBTManufFields(&e->manufacture[0], &e->manufacture[1], &e->manufacture[2]);
    struct tm rec = r.GetXBTRecorderManufDate();
    // A field that is not valid reads -1 (so a year field reads tm_year -1).
    e->recorderManufacture[0] = rec.tm_year != -1 ? rec.tm_year + 1900 : -1;
    e->recorderManufacture[1] = rec.tm_mon >= 0 ? rec.tm_mon + 1 : -1;
    e->recorderManufacture[2] = rec.tm_mday >= 0 ? rec.tm_mday : -1;
    if (r.GetXBTLauncherCode() >= 0) e->launcher = r.GetXBTLauncherType().Definition;
    if (r.GetAgencyOwnerCode() >= 0) e->agency = r.GetAgencyOwner(r.GetAgencyOwnerCode()).Definition;
}

// A manufacture date as far as it is known: "2025-07-14", "2025-07", "2025".
std::string PartialDate(const int ymd[3])
{
    std::string text;
    if (ymd[0] < 0) return text;
    if (ymd[1] < 1 || ymd[1] > 12) {
        AppendPadded(text, ymd[0], 4);
    } else if (ymd[2] < 1) {
        AppendPadded(text, ymd[0], 4);
        text += '-';
        AppendPadded(text, ymd[1], 2);
    } else {
        AppendDate(text, ymd[0], ymd[1], ymd[2]);
    }
    return text;
}

// Why a drop has no level to write.
std::string NoLevelsReason(const DropLevels& drop)
{
    switch (drop.dataType) {
    case 1:
        if (drop.levels.empty()) return "no samples";
        return "instrument " + std::to_string(drop.instrument) + " has no fall-rate coefficients, so no sample has a depth";
    case 2:
        return "no two-metre values";
    case 3:
        if (drop.levels.empty()) return "no inflection points";
        return "no inflection point has a depth";
    default:
        if (drop.dataType < 0) return "no type of data";
        return "type of data " + std::to_string(drop.dataType) + " holds no levels";
    }
}

template <class Report>
bool Build(Report& nodc, const DropLevels& drop, const QcResult& qc, const NetCdfContext& context,
           std::vector<unsigned char>* out, std::string* why)
{
    out->clear();
    std::vector<size_t> kept;
    kept.reserve(drop.levels.size());
    for (size_t i = 0; i < drop.levels.size(); ++i)
        if (drop.levels[i].hasDepth) kept.push_back(i);
    if (kept.empty()) {
        *why = NoLevelsReason(drop);
        return false;
    }
    const size_t n = kept.size();
    const size_t leftOut = drop.levels.size() - n;

    const std::string callSign = nodc.GetWMO_ID();
    const std::string shipName = nodc.GetShipName();
    Extras extra;
    ExtrasOf(nodc, &extra);
    const int instrument = nodc.GetInstType();
    Profiler probe = nodc.GetInstInfo(instrument);
    const std::string probeName = probe.InstrNo >= 0 && probe.Instrument[0] ? probe.Instrument : "";
    double A = 0, b = 0;
    const bool fallRate = nodc.FallRate(&A, &b);
    long long seconds = 0;
    const bool hasTime = ObservationSeconds(nodc.GetObTimeFields(), &seconds);
    const std::string timeText = hasTime ? IsoTime(seconds) : std::string();
    const unsigned long tag = nodc.GetUniqueTag();
    const std::string created = IsoTime(context.created);

    Layout f;
    f.levels = n;

    // Identification, time and place.
    Variable& profile = f.Add("profile", NC_INT, Shape::kProfile);
    profile.Text("long_name", "Unique identifier for each feature instance").Text("cf_role", "profile_id");
    profile.ints.push_back(1);

    Variable& time = f.Add("time", NC_DOUBLE, Shape::kProfile);
    time.Text("standard_name", "time")
        .Text("long_name", "time of the drop")
        .Text("units", "seconds since 1970-01-01 00:00:00 UTC")
        .Text("calendar", "standard")
        .Text("axis", "T")
        .Number("_FillValue", NC_DOUBLE, kFillDouble);
    time.doubles.push_back(hasTime ? static_cast<double>(seconds) : kFillDouble);

    auto coordinate = [&](const char* name, const char* standardName, const char* units, const char* axis,
                          double least, double most, bool present, double value) {
        Variable& v = f.Add(name, NC_DOUBLE, Shape::kProfile);
        v.Text("standard_name", standardName)
            .Text("long_name", standardName)
            .Text("units", units)
            .Text("axis", axis)
            .Number("valid_min", NC_DOUBLE, least)
            .Number("valid_max", NC_DOUBLE, most)
            .Number("_FillValue", NC_DOUBLE, kFillDouble);
        v.doubles.push_back(present ? value : kFillDouble);
    };
    coordinate("lat", "latitude", "degrees_north", "Y", -90.0, 90.0, drop.hasLat, drop.lat);
    coordinate("lon", "longitude", "degrees_east", "X", -180.0, 180.0, drop.hasLon, drop.lon);

    // Depths.
    std::vector<float> depths(n);
    for (size_t i = 0; i < n; ++i) depths[i] = drop.levels[kept[i]].depth;
    auto range = std::minmax_element(depths.begin(), depths.end());
    const double shallowest = *range.first, deepest = *range.second;
    std::string code = instrument >= 0 ? std::to_string(instrument) : std::string("missing");
    std::string probeText = "WMO instrument code " + code + (probeName.empty() ? "" : " (" + probeName + ")") +
                            ", common code table C-3 / BUFR 0 22 067";
    std::string zComment;
    switch (drop.dataType) {
    case 1:
        zComment = "depth of each sample by the fall-rate equation z = a t + b t^2 of the probe, " + probeText +
                   "; t = (k + 1) / 10 s for sample k";
        break;
    case 2:
        zComment = "the report's values at 2, 4, 6 ... m, by the fall-rate equation of the probe, " + probeText;
        break;
    default:
        zComment = "depths of the report's inflection points, by the fall-rate equation of the probe, " + probeText;
        if (leftOut > 0)
            zComment += "; " + std::to_string(leftOut) + (leftOut == 1 ? " point" : " points") +
                        " without a depth left out";
        break;
    }
    Variable& z = f.Add("z", NC_FLOAT, Shape::kLevels);
    z.Text("standard_name", "depth")
        .Text("long_name", "depth of the level")
        .Text("units", "m")
        .Text("axis", "Z")
        .Text("positive", "down")
        .Number("valid_min", NC_FLOAT, shallowest)
        .Number("valid_max", NC_FLOAT, deepest);
    if (fallRate) z.Number("fallrate_equation_coefficient_a", NC_DOUBLE, A).Number("fallrate_equation_coefficient_b", NC_DOUBLE, b);
    z.Text("comment", zComment);
    z.floats = depths;

    // Temperatures and their flags.
    const unsigned char reportFlag = ReportQualityFlag(nodc.GetDataQual());
    const float coldest = JJVV::TempOfRaw(0);
    const float warmest = JJVV::TempOfRaw(static_cast<uint32_t>(FXY22042S().GetMaximum()));
    Variable& temp = f.Add("temp", NC_FLOAT, Shape::kProfileLevels);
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
    temp.floats.resize(n);
    Variable& flag = f.Add("temp_qc", NC_BYTE, Shape::kProfileLevels);
    flag.Text("standard_name", "sea_water_temperature status_flag")
        .Text("long_name", "GTSPP quality flag of temp")
        .Number("_FillValue", NC_BYTE, NC_FILL_BYTE)
        .Number("valid_min", NC_BYTE, 0)
        .Number("valid_max", NC_BYTE, 9)
        .Numbers("flag_values", NC_BYTE, kFlagValues)
        .Text("flag_meanings", kFlagMeanings)
        .Text("coordinates", "time lat lon z")
        .Text("coverage_content_type", "qualityInformation");
    flag.bytes.resize(n);
    std::vector<double> masks;
    std::string meanings;
    for (int c = 0; c < kQcCheckCount; ++c) {
        masks.push_back(static_cast<double>(1 << c));
        meanings += (c ? " " : "") + std::string(QcCheckName(c));
    }
    Variable& tests = f.Add("temp_qc_tests", NC_INT, Shape::kProfileLevels);
    tests.Text("long_name", "automatic quality checks that flagged temp")
        .Number("_FillValue", NC_INT, NC_FILL_INT)
        .Number("valid_min", NC_INT, 0)
        .Number("valid_max", NC_INT, (1 << kQcCheckCount) - 1)
        .Numbers("flag_masks", NC_INT, masks)
        .Text("flag_meanings", meanings)
        .Text("coordinates", "time lat lon z")
        .Text("coverage_content_type", "qualityInformation");
    tests.ints.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const DropLevel& level = drop.levels[kept[i]];
        unsigned char q = qc.flag[kept[i]];
        if (q != kFlagMissing) q = std::max(q, reportFlag);
        temp.floats[i] = level.hasTemp ? level.temp : kFillFloat;
        flag.bytes[i] = static_cast<signed char>(level.hasTemp ? q : kFlagMissing);
        tests.ints[i] = qc.checks[kept[i]];
    }

    // Depths by the newer equation, for probes of the old one.
    if (IsOldEquationProbe(instrument) && fallRate) {
        Variable& h95 = f.Add("z_h95", NC_FLOAT, Shape::kLevels);
        h95.floats.resize(n);
        float least = 0, most = 0;
        bool any = false;
        for (size_t i = 0; i < n; ++i) {
            float v;
            bool ok = true;
            if (drop.dataType == 1) v = H95DepthOfSample(static_cast<int>(kept[i]));
            else ok = H95DepthOfDepth(A, b, depths[i], &v);
            h95.floats[i] = ok ? v : kFillFloat;
            if (!ok) continue;
            least = any ? std::min(least, v) : v;
            most = any ? std::max(most, v) : v;
            any = true;
        }
        h95.Text("standard_name", "depth")
            .Text("long_name", "depth of the level by the Hanawa et al. (1995) fall-rate equation")
            .Text("units", "m")
            .Text("positive", "down")
            .Number("_FillValue", NC_FLOAT, kFillFloat);
        if (any) h95.Number("valid_min", NC_FLOAT, least).Number("valid_max", NC_FLOAT, most);
        h95.Text("coverage_content_type", "auxiliaryInformation")
            .Text("comment",
                  "z = 6.691 t - 0.00225 t^2 of the level's elapsed time t (for two-metre and inflection-point "
                  "levels recovered from the depth z by the probe's own equation); the fill value for a depth "
                  "beyond that equation's deepest point; z holds the depths as observed");
    }

    // Observations at the surface.
    int windRaw = nodc.GetWindSpeedRaw(), windDir = nodc.GetWindDir();
    CodeTable windInst = nodc.GetTypeWindInstInfo(nodc.GetTypeWindInst());
    SurfaceValue(&f, "wind_speed", "wind_speed", "wind speed at the drop", "m s-1", windRaw >= 0, windRaw / 10.0,
                 windInst.Code >= 0 ? std::string("instrument: ") + windInst.Definition : std::string());
    SurfaceValue(&f, "wind_from_direction", "wind_from_direction", "direction the wind blows from", "degree",
                 windDir >= 0, windDir);
    float air = nodc.GetDryBulbTemp();
    SurfaceValue(&f, "air_temperature", "air_temperature", "dry-bulb air temperature", "degree_Celsius",
                 air != -9999.0f, air);
    int currentRaw = nodc.GetCurrentSpeedRaw(), currentDir = nodc.GetCurrentDir();
    CodeTable method = nodc.GetCurrMeasMethInfo(nodc.GetCurrMeasMeth());
    std::string methodText = method.Code >= 0 ? std::string("method: ") + method.Definition : std::string();
    SurfaceValue(&f, "current_speed", "sea_water_speed", "speed of the surface current", "m s-1", currentRaw >= 0,
                 currentRaw / 100.0, methodText);
    SurfaceValue(&f, "current_direction", "direction_of_sea_water_velocity", "direction the surface current flows to",
                 "degree", currentDir >= 0, currentDir, methodText);
    int bottom = nodc.GetTotalWaterDepth();
    SurfaceValue(&f, "sea_floor_depth", "sea_floor_depth_below_sea_surface", "depth of the sea floor", "m",
                 bottom >= 0, bottom);
    if (extra.version2) {
        SurfaceValue(&f, "platform_speed", "platform_speed_wrt_ground", "speed of the ship at launch", "m s-1",
                     extra.shipSpeedRaw >= 0, extra.shipSpeedRaw / 100.0);
        SurfaceValue(&f, "platform_course", "platform_course", "course of the ship at launch", "degree",
                     extra.shipDirection >= 0, extra.shipDirection);
    }

    // Containers.
    Variable& crs = f.Add("crs", NC_INT, Shape::kScalar);
    crs.Text("grid_mapping_name", "latitude_longitude")
        .Text("epsg_code", "EPSG:4326")
        .Number("semi_major_axis", NC_DOUBLE, 6378137.0)
        .Number("inverse_flattening", NC_DOUBLE, 298.257223563);

    int lloyds = nodc.GetLloyds();
    Variable& platform = f.Add("platform", NC_INT, Shape::kScalar);
    platform.Text("long_name", Printable(shipName.empty() ? callSign : shipName))
        .Text("call_sign", Printable(callSign))
        .Text("ship_name", Printable(shipName))
        .Text("imo_code", lloyds >= 0 ? std::to_string(lloyds) : std::string())
        .Text("wmo_code", "");
    if (!extra.agency.empty()) platform.Text("operator", Printable(extra.agency));

    Variable& inst = f.Add("instrument", NC_INT, Shape::kScalar);
    inst.Text("long_name", probeName.empty() ? "XBT probe, WMO instrument code " + code : probeName)
        .Text("make_model", probeName)
        .Number("wmo_instrument_code", NC_INT, instrument >= 0 ? instrument : NC_FILL_INT)
        .Text("serial_number", extra.probeSerial >= 0 ? std::to_string(extra.probeSerial) : std::string());
    int recorder = nodc.GetRecorderType();
    CodeTable recorderRow = nodc.GetRecorderInfo(recorder);
    inst.Number("recorder_type", NC_INT, recorder >= 0 ? recorder : NC_FILL_INT)
        .Text("recorder_name", recorderRow.Code >= 0 ? recorderRow.Definition : "");
    if (extra.version2 && extra.launchHeight >= 0.0f) inst.Number("launch_height", NC_FLOAT, extra.launchHeight);
    if (extra.version3) {
        if (!extra.launcher.empty()) inst.Text("launcher", Printable(extra.launcher));
        if (!extra.recorderSerial.empty()) inst.Text("recorder_serial_number", Printable(extra.recorderSerial));
        std::string made = PartialDate(extra.manufacture), recorderMade = PartialDate(extra.recorderManufacture);
        if (!made.empty()) inst.Text("manufacture_date", made);
        if (!recorderMade.empty()) inst.Text("recorder_manufacture_date", recorderMade);
    }

    // Global attributes.
    CodeTable dataType = nodc.GetDataTypeInfo(drop.dataType);
    std::string dataTypeText = dataType.Code >= 0 ? dataType.Definition : "type of data " + std::to_string(drop.dataType);
    std::string who = callSign.empty() ? std::string("an unnamed ship") : Printable(callSign);
    if (!shipName.empty()) who += " (" + Printable(shipName) + ")";
    f.GlobalText("ncei_template_version", "NCEI_NetCDF_Profile_Orthogonal_Template_v2.0");
    f.GlobalText("featureType", "profile");
    f.GlobalText("cdm_data_type", "Profile");
    f.GlobalText("Conventions", "CF-1.6, ACDD-1.3");
    f.GlobalText("title", "XBT temperature profile from " + who + (hasTime ? ", " + timeText : std::string()));
    f.GlobalText("summary", "One expendable bathythermograph (XBT) drop from " + who +
                                ", converted from its binary report: the sea water temperature of every level as "
                                "observed, the depth of each by the probe's fall-rate equation, and a GTSPP quality "
                                "flag per level with the automatic checks that raised it.");
    f.GlobalText("keywords", "EARTH SCIENCE > OCEANS > OCEAN TEMPERATURE > WATER TEMPERATURE");
    f.GlobalText("keywords_vocabulary", "GCMD Science Keywords");
    f.GlobalText("standard_name_vocabulary", "CF Standard Name Table v79");
    f.GlobalText("id", context.id);
    std::string name = callSign + "|" + timeText + "|" + (drop.hasLat ? Decimal5(drop.lat) : "") + "|" +
                       (drop.hasLon ? Decimal5(drop.lon) : "") + "|" +
                       (context.crc != kNoCrc ? CrcText(context.crc) : "") + "|" + (tag != kNoCrc ? CrcText(tag) : "");
    f.GlobalText("uuid", UuidV5Url(name));
    f.GlobalText("date_created", created);
    f.GlobalText("history", created + " quorvex " QUORVEX_VERSION ": converted from a binary XBT report");
    f.GlobalText("source", "binary XBT report, version " + std::to_string(nodc.GetMessType()) + ", " + dataTypeText);
    f.GlobalText("product_version", QUORVEX_VERSION);
    f.GlobalText("platform", "In Situ Ocean-based Platforms > SHIPS");
    f.GlobalText("platform_vocabulary", "GCMD Platform Keywords");
    f.GlobalText("instrument", "In Situ/Laboratory Instruments > Profilers/Sounders > Temperature Profilers > XBT");
    f.GlobalText("instrument_vocabulary", "GCMD Instrument Keywords");
    if (drop.hasLat) {
        f.GlobalNumber("geospatial_lat_min", NC_DOUBLE, drop.lat);
        f.GlobalNumber("geospatial_lat_max", NC_DOUBLE, drop.lat);
        f.GlobalText("geospatial_lat_units", "degrees_north");
    }
    if (drop.hasLon) {
        f.GlobalNumber("geospatial_lon_min", NC_DOUBLE, drop.lon);
        f.GlobalNumber("geospatial_lon_max", NC_DOUBLE, drop.lon);
        f.GlobalText("geospatial_lon_units", "degrees_east");
    }
    f.GlobalNumber("geospatial_vertical_min", NC_FLOAT, shallowest);
    f.GlobalNumber("geospatial_vertical_max", NC_FLOAT, deepest);
    f.GlobalText("geospatial_vertical_units", "m");
    f.GlobalText("geospatial_vertical_positive", "down");
    if (hasTime) {
        f.GlobalText("time_coverage_start", timeText);
        f.GlobalText("time_coverage_end", timeText);
    }
    if (context.crc != kNoCrc) f.GlobalText("gts_crc", CrcText(context.crc));
    if (tag != kNoCrc) f.GlobalText("unique_tag", CrcText(tag));
    if (!extra.soopLine.empty()) f.GlobalText("soop_line", Printable(extra.soopLine));
    if (extra.transect >= 0) f.GlobalNumber("soop_transect", NC_INT, extra.transect);

    return Write(f, out, why);
}

}  // namespace

long long CreationTime(const char* sourceDateEpoch, long long now, std::string* problem)
{
    if (sourceDateEpoch == nullptr || *sourceDateEpoch == '\0') return now;
    long long v = 0;
    const char* p = sourceDateEpoch;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        if (v > kLastWritableTime) break;
    }
    if (*p != '\0') {
        *problem = std::string("SOURCE_DATE_EPOCH ") + sourceDateEpoch +
                   ": not a number of seconds up to the year 9999; the time of the run is used";
        return now;
    }
    return v;
}

std::string UuidV5Url(const std::string& name)
{
    // The URL namespace, 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
    static const unsigned char kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                    0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
    Sha1 sha;
    sha.Add(kUrlNamespace, sizeof kUrlNamespace);
    sha.Add(reinterpret_cast<const unsigned char*>(name.data()), name.size());
    unsigned char d[20];
    sha.Finish(d);
    d[6] = static_cast<unsigned char>((d[6] & 0x0F) | 0x50);
    d[8] = static_cast<unsigned char>((d[8] & 0x3F) | 0x80);
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += kHex[d[i] >> 4];
        text += kHex[d[i] & 15];
    }
    return text;
}

bool ObservationSeconds(const TULMOB::ObTimeFields& t, long long* seconds)
{
    if (t.Year < kFirstYear || t.Month < 1 || t.Month > 12 || t.Day < 1 || t.Day > DaysInMonth(t.Year, t.Month))
        return false;
    if (t.Hour < 0 || t.Hour > 23 || t.Minute < 0 || t.Minute > 59) return false;
    *seconds = DaysFromCivil(t.Year, t.Month, t.Day) * kSecondsPerDay + t.Hour * 3600LL + t.Minute * 60LL;
    return true;
}

std::string IsoTime(long long seconds)
{
    seconds = std::max(std::min(seconds, kLastWritableTime), DaysFromCivil(0, 1, 1) * kSecondsPerDay);
    long long days = seconds / kSecondsPerDay, rest = seconds % kSecondsPerDay;
    if (rest < 0) {
        rest += kSecondsPerDay;
        --days;
    }
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    std::string text;
    AppendDate(text, year, month, day);
    text += 'T';
    AppendPadded(text, rest / 3600, 2);
    text += ':';
    AppendPadded(text, rest / 60 % 60, 2);
    text += ':';
    AppendPadded(text, rest % 60, 2);
    text += 'Z';
    return text;
}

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

bool BuildNetCdf(JJVV& nodc, const DropLevels& levels, const QcResult& qc, const NetCdfContext& context,
                 std::vector<unsigned char>* out, std::string* why)
{
    return Build(nodc, levels, qc, context, out, why);
}

bool BuildNetCdf(JJVV_2& nodc, const DropLevels& levels, const QcResult& qc, const NetCdfContext& context,
                 std::vector<unsigned char>* out, std::string* why)
{
    return Build(nodc, levels, qc, context, out, why);
}

bool BuildNetCdf(JJVV_3& nodc, const DropLevels& levels, const QcResult& qc, const NetCdfContext& context,
                 std::vector<unsigned char>* out, std::string* why)
{
    return Build(nodc, levels, qc, context, out, why);
}
