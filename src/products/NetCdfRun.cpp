// The netCDF file of a whole run, a contiguous ragged array of profiles.
//
// Each drop is read on the thread that converted it, with the levels its
// own file keeps. As the run settles the drops in listing order, each
// drop's levels stay in memory while the levels held come to no more than
// a set amount; beyond it they are appended to a store file and only what
// is said of the drop stays in memory. At the end the file is laid out (the
// variables of the profiles with their values, those of the levels
// without), defined with netCDF-C, and the levels copied from memory or
// the store in the run's order, one variable after the other, a chunk of
// consecutive levels at a time.
#include "products/NetCdfRun.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "core/NumberText.h"
#include "core/TULMOB_1.h"
#include "core/TimeAndUuid.h"
#include "drop/LongitudeSpan.h"
#include "products/NetCdfLayout.h"

using namespace ncfile;

// The levels the run's file keeps of a drop, and where they are; what the
// file says of the drop is in its record (drop/RunDrops.h).
struct NetCdfRunDrop::Data {
    Contents c;  // the levels, until they are stored, and the drop's time and ship in words
    size_t levels = 0;
    bool stored = false;  // its levels are in the store, from `offset`
    uint64_t offset = 0;
};

namespace {

typedef NetCdfRunDrop::Data RunDrop;

// ---------------------------------------------------------------------------
// The store of levels: for each drop, its depths, temperatures, checks and
// flags one after the other, then the depths by the newer equation when
// its probe has them.

// Bytes a level's values take in a drop's block before each variable's.
constexpr size_t kStoredZ = 0;
constexpr size_t kStoredTemp = kStoredZ + sizeof(float);
constexpr size_t kStoredTests = kStoredTemp + sizeof(float);
constexpr size_t kStoredFlag = kStoredTests + sizeof(int);
constexpr size_t kStoredH95 = kStoredFlag + sizeof(signed char);

// Bytes a drop's levels take in the store.
uint64_t StoredBytes(size_t levels, bool hasH95)
{
    return static_cast<uint64_t>(levels) * (hasH95 ? kStoredH95 + sizeof(float) : kStoredH95);
}

// Calls `f` with each variable of a drop's levels, in the order of the
// store; the depths by the newer equation are empty for a probe without them.
template <class F>
void ForEachLevelVariable(Contents& c, F f)
{
    f(c.z.values);
    f(c.temp);
    f(c.tests);
    f(c.flag);
    f(c.h95.values);
}

// Bytes a drop's levels take in memory.
uint64_t HeldBytes(Contents& c)
{
    uint64_t bytes = 0;
    ForEachLevelVariable(c, [&](auto& values) { bytes += values.capacity() * sizeof(values[0]); });
    return bytes;
}

// Lets go of a drop's levels.
void Release(Contents* c)
{
    ForEachLevelVariable(*c, [](auto& values) { std::decay_t<decltype(values)>().swap(values); });
}

bool SeekTo(FILE* file, uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

template <class T>
bool Put(FILE* file, const std::vector<T>& values)
{
    return values.empty() || fwrite(values.data(), sizeof(T), values.size(), file) == values.size();
}

// ---------------------------------------------------------------------------
// Laying out the file.

// The dimensions that every run's file has, in the order they are defined;
// each text variable adds the dimension of its length.
enum : int { kProfileDim, kObsDim, kUuidDim };

// Levels copied at once, at most: about a megabyte of values.
constexpr size_t kChunkLevels = 65536;

// Bytes of the library's buffer for the file.
constexpr size_t kLibraryBuffer = 1 << 20;

// A drop of the file: its record and its levels.
struct Profile {
    const DropRecord* r;
    const RunDrop* d;
    const Drop& drop() const { return r->drop; }
};
typedef std::vector<Profile> Profiles;

// The coordinates of a value of a drop.
const char kProfileCoordinates[] = "time lat lon";

// A variable of text per profile, over `profile` and the dimension
// `length` of `size` characters; shorter texts are padded with NUL, as
// netCDF pads text.
Variable& AddTextsIn(Layout* f, const char* name, int length, size_t size, const char* longName,
                     const std::vector<std::string>& texts)
{
    Variable& v = f->Add(name, NC_CHAR, {kProfileDim, length});
    v.Text("long_name", longName).Text("coverage_content_type", "auxiliaryInformation");
    v.text.reserve(texts.size() * size);
    for (const std::string& t : texts) {
        v.text += t;
        v.text.append(size - t.size(), '\0');
    }
    return v;
}

// The same over a dimension `length` of its own, as long as the longest of
// `texts` (at least 1).
Variable& AddTexts(Layout* f, const char* name, const char* length, const char* longName,
                   const std::vector<std::string>& texts)
{
    size_t longest = 1;
    for (const std::string& t : texts) longest = std::max(longest, t.size());
    return AddTextsIn(f, name, f->Dim(length, longest), longest, longName, texts);
}

// A whole number per profile, the fill value where the drop has none.
Variable& AddInts(Layout* f, const char* name, const char* longName, const Profiles& profiles,
                  const std::function<std::optional<int>(const Drop&)>& value)
{
    Variable& v = f->Add(name, NC_INT, {kProfileDim});
    v.Text("long_name", longName)
        .Number("_FillValue", NC_INT, NC_FILL_INT)
        .Text("coverage_content_type", "auxiliaryInformation")
        .Text("coordinates", kProfileCoordinates);
    for (const Profile& p : profiles) v.ints.push_back(value(p.drop()).value_or(NC_FILL_INT));
    return v;
}

// A byte per profile of a code with its meanings; `content` is its
// coverage_content_type.
Variable& AddCodes(Layout* f, const char* name, const char* longName, const std::vector<double>& values,
                   const char* meanings, const char* content)
{
    Variable& v = f->Add(name, NC_BYTE, {kProfileDim});
    v.Text("long_name", longName)
        .Number("valid_min", NC_BYTE, values.front())
        .Number("valid_max", NC_BYTE, values.back())
        .Numbers("flag_values", NC_BYTE, values)
        .Text("flag_meanings", meanings)
        .Text("coverage_content_type", content);
    return v;
}

// The texts of `profiles` that `text` gives, in order.
std::vector<std::string> TextsOf(const Profiles& profiles,
                                 const std::function<std::string(const Profile&)>& text)
{
    std::vector<std::string> texts;
    texts.reserve(profiles.size());
    for (const Profile& p : profiles) texts.push_back(text(p));
    return texts;
}

// The profiles' identity, time and place, and their levels in `obs`.
void LayOutProfiles(const Profiles& profiles, Layout* f)
{
    PlaceVariables place = AddPlace(f, kProfileDim, kUuidDim);
    Variable& rowSize = f->Add("rowSize", NC_INT, {kProfileDim});
    rowSize.Text("long_name", "number of levels of the profile")
        .Text("sample_dimension", "obs")
        .Text("coverage_content_type", "auxiliaryInformation");
    for (const Profile& p : profiles) {
        place.profileId->text += p.drop().uuid;
        place.time->doubles.push_back(static_cast<double>(p.d->c.time));
        place.lat->doubles.push_back(p.drop().position->lat);
        place.lon->doubles.push_back(p.drop().position->lon);
        rowSize.ints.push_back(static_cast<int>(p.d->levels));
    }
}

// The variables of the levels over `obs`, last in the file, in the order
// z, temp, temp_qc, temp_qc_tests, z_h95, temp_uncertainty, z_uncertainty;
// their values go into the file straight from the store.
void LayOutLevels(const Profiles& profiles, Layout* f)
{
    LevelValues z, h95;  // the ranges of the values, from those of each drop
    for (const Profile& p : profiles) {
        for (const LevelValues* range : {&p.d->c.z, &p.d->c.h95}) {
            LevelValues& all = range == &p.d->c.z ? z : h95;
            if (!range->any) continue;
            all.Add(range->least);
            all.Add(range->most);
        }
    }
    AddDepth(f, {kObsDim}, z)
        .Text("comment",
              "depth of each level as in the drop's own file: for full-resolution data by the probe's fall-rate "
              "equation z = a t + b t^2 (the profile's fallrate_equation_coefficient_a and _b) at t = (k + 1) / 10 s "
              "for sample k, for two-metre values 2, 4, 6 ... m, for inflection points the point's depth; levels "
              "without a depth and levels out of depth order (the depth_order check) are left out, so that the "
              "depths of each profile increase strictly");
    AddTemperature(f, {kObsDim}, true);
    AddFlags(f, {kObsDim});
    AddChecks(f, {kObsDim});
    AddH95(f, {kObsDim}, h95);
    const std::string why = "the fill value for every level of a drop whose probe is no XBT (WMO instrument codes 1 "
                            "to 699 and 900; probe_code), as the uncertainties are those of XBT probes";
    AddTempUncertainty(f, {kObsDim}, why);
    AddDepthUncertainty(f, {kObsDim}, why);
}

// The verdict as the file codes it: 0 not checked, 1 good, 2 cut, 3 rejected.
signed char VerdictCode(VerdictKind kind)
{
    switch (kind) {
    case VerdictKind::kGood:
        return 1;
    case VerdictKind::kCut:
        return 2;
    case VerdictKind::kRejected:
        return 3;
    default:
        return 0;
    }
}

// A text of the drop's report per profile, printable ASCII, empty where
// the report has none.
std::vector<std::string> ReportTexts(const Profiles& profiles, const std::optional<std::string> Drop::*field)
{
    return TextsOf(profiles, [field](const Profile& p) { return Printable((p.drop().*field).value_or(std::string())); });
}

// The distinct texts that `text` gives for the profiles, in byte order.
std::vector<std::string> Distinct(const Profiles& profiles,
                                  const std::function<std::string(const Profile&)>& text)
{
    std::set<std::string> seen;
    for (const Profile& p : profiles) seen.insert(text(p));
    return std::vector<std::string>(seen.begin(), seen.end());
}

// `items` joined by ", ".
std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
    return text;
}

// What the drops' files say of the ship and of the probe beyond what the
// run's file has variables for already: the observations at the surface,
// the ship's IMO number and operator, and the launch, recorder and
// manufacture of each probe; then the containers of the ships, the probes
// and the coordinate reference system.
void LayOutShipsAndProbes(const Profiles& profiles, Layout* f)
{
    for (size_t i = 0; i < kProfileValueCount; ++i) {
        const ProfileValue& value = kProfileValues[i];
        Variable& v = AddProfileValue(f, value, kProfileDim);
        if (value.fromVersion2) v.Text("comment", "report versions 2 and 3; the fill value for version 1");
        for (const Profile& p : profiles) {
            const std::optional<double> of = value.of(p.drop());
            v.floats.push_back(of ? static_cast<float>(*of) : kFillFloat);
        }
    }
    AddTexts(f, "wind_instrument", "wind_instrument_length", "instrument of the wind speed, from its code table",
             ReportTexts(profiles, &Drop::windInstrumentName));
    AddTexts(f, "current_method", "current_method_length",
             "method of measuring the surface current, from its code table",
             ReportTexts(profiles, &Drop::currentMethodName));
    AddTexts(f, "imo_code", "imo_code_length", "IMO (Lloyd's register) number of the ship",
             TextsOf(profiles, [](const Profile& p) { return p.drop().lloyds ? IntText(*p.drop().lloyds) : std::string(); }));
    AddTexts(f, "operator", "operator_length", "agency in charge of the ship (report version 3)",
             ReportTexts(profiles, &Drop::agencyName));
    AddInts(f, "soop_transect", "SOOP transect number of the drop (report versions 2 and 3)", profiles,
            [](const Drop& d) { return d.transect; })
        .Text("units", "1");
    AddTexts(f, "launcher", "launcher_length", "type of the probe's launcher (report version 3)",
             ReportTexts(profiles, &Drop::launcherName));
    Variable& height = f->Add("launch_height", NC_FLOAT, {kProfileDim});
    height.Text("long_name", "height of the launch above the sea (report versions 2 and 3)")
        .Text("units", "m")
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Text("coverage_content_type", "auxiliaryInformation")
        .Text("coordinates", kProfileCoordinates);
    for (const Profile& p : profiles) height.floats.push_back(p.drop().launchHeight.value_or(kFillFloat));
    AddTexts(f, "recorder_serial_number", "recorder_serial_number_length",
             "serial number of the recorder (report version 3)", ReportTexts(profiles, &Drop::recorderSerial));
    AddTexts(f, "manufacture_date", "manufacture_date_length",
             "manufacture date of the probe as far as known (report version 3)",
             TextsOf(profiles, [](const Profile& p) { return PartialDate(p.drop().probeMade); }));
    AddTexts(f, "recorder_manufacture_date", "recorder_manufacture_date_length",
             "manufacture date of the recorder as far as known (report version 3)",
             TextsOf(profiles, [](const Profile& p) { return PartialDate(p.drop().recorderMade); }));

    const std::vector<std::string> ships = Distinct(profiles, [](const Profile& p) { return p.d->c.who; });
    const std::vector<std::string> probes = Distinct(profiles, [](const Profile& p) {
        return p.d->c.probeName.empty() ? "XBT probe of WMO instrument code " + ProbeCodeText(p.drop()) : p.d->c.probeName;
    });
    Variable& platform = f->Add("platform", NC_INT, {});
    platform.Text("long_name", "the ships of the drops")
        .Text("comment", "the ship of each drop in the variables call_sign, ship_name, imo_code and operator; the "
                         "ships: " + Joined(ships));
    Variable& instrument = f->Add("instrument", NC_INT, {});
    instrument.Text("long_name", "the probes and recorders of the drops")
        .Text("comment", "the probe of each drop in the variables probe_code, probe_name, probe_serial_number, "
                         "manufacture_date and launcher, its recorder in recorder_type, recorder_name, "
                         "recorder_serial_number and recorder_manufacture_date; the probes: " + Joined(probes));
    AddCrs(f);
    // No value of the file is left to the library's fill.
    platform.ints.push_back(NC_FILL_INT);
    instrument.ints.push_back(NC_FILL_INT);
    f->variables.back().ints.push_back(NC_FILL_INT);
}

// What the run's file says of each drop beyond its identity, time and place.
void LayOutDrops(const Profiles& profiles, Layout* f)
{
    AddTexts(f, "call_sign", "call_sign_length", "call sign of the ship",
             TextsOf(profiles, [](const Profile& p) { return Printable(p.d->c.callSign); }));
    AddTexts(f, "ship_name", "ship_name_length", "name of the ship",
             TextsOf(profiles, [](const Profile& p) { return Printable(p.d->c.shipName); }));
    AddTexts(f, "soop_line", "soop_line_length", "SOOP line of the drop",
             TextsOf(profiles, [](const Profile& p) { return Printable(p.drop().soopLine.value_or(std::string())); }));
    AddInts(f, "probe_code", "WMO instrument code of the probe (common code table C-3, BUFR 0 22 067)", profiles,
            [](const Drop& d) { return d.probeCode; })
        .Text("units", "1");
    AddTexts(f, "probe_name", "probe_name_length", "name of the probe in the instrument code table",
             TextsOf(profiles, [](const Profile& p) { return p.d->c.probeName; }));
    const char* const coefficients[2][3] = {
        {"fallrate_equation_coefficient_a", "coefficient a of the probe's fall-rate equation z = a t + b t^2", "m s-1"},
        {"fallrate_equation_coefficient_b", "coefficient b of the probe's fall-rate equation z = a t + b t^2", "m s-2"}};
    for (int i = 0; i < 2; ++i) {
        Variable& v = f->Add(coefficients[i][0], NC_DOUBLE, {kProfileDim});
        v.Text("long_name", coefficients[i][1])
            .Text("units", coefficients[i][2])
            .Number("_FillValue", NC_DOUBLE, NC_FILL_DOUBLE)
            .Text("coverage_content_type", "auxiliaryInformation")
            .Text("coordinates", kProfileCoordinates);
        for (const Profile& p : profiles) {
            const std::optional<Drop::FallRate>& fallRate = p.drop().fallRate;
            v.doubles.push_back(!fallRate ? NC_FILL_DOUBLE : i == 0 ? fallRate->a : fallRate->b);
        }
    }
    AddTexts(f, "probe_serial_number", "probe_serial_number_length",
             "serial number of the probe, at least seven digits as the NODC file gives it",
             TextsOf(profiles, [](const Profile& p) { return SerialText(p.drop()); }));
    AddInts(f, "recorder_type", "code of the recorder", profiles,
            [](const Drop& d) { return d.recorderCode; })
        .Text("units", "1");
    AddTexts(f, "recorder_name", "recorder_name_length", "name of the recorder in its code table",
             TextsOf(profiles, [](const Profile& p) { return p.drop().recorderName.value_or(std::string()); }));
    Variable& version = AddCodes(f, "report_version", "version of the binary report", {1, 2, 3},
                                 "version_1 version_2 version_3", "auxiliaryInformation");
    version.Text("comment", "the message type of the binary report");
    Variable& dataType = AddCodes(f, "data_type", "type of data of the report", {1, 2, 3},
                                  "full_resolution two_metre_values inflection_points", "auxiliaryInformation");
    dataType.Text("comment", "what the levels of the drop are: every sample, the values at 2, 4, 6 ... m, or the "
                             "inflection points");
    for (const Profile& p : profiles) {
        version.bytes.push_back(static_cast<signed char>(p.drop().version));
        dataType.bytes.push_back(static_cast<signed char>(*p.drop().dataType));
    }
    // The CRC and the tag as eight hexadecimal digits, empty when missing.
    constexpr size_t kHexDigits = 8;
    const int hex = f->Dim("hex_length", kHexDigits);
    AddTextsIn(f, "gts_crc", hex, kHexDigits, "GTS CRC of the BATHY message, eight upper-case hexadecimal digits",
               TextsOf(profiles, [](const Profile& p) { return p.drop().crc ? CrcText(*p.drop().crc) : std::string(); }));
    AddTextsIn(f, "unique_tag", hex, kHexDigits, "unique tag of the report, eight upper-case hexadecimal digits",
               TextsOf(profiles, [](const Profile& p) {
                   return p.drop().uniqueTag ? CrcText(*p.drop().uniqueTag) : std::string();
               }));
    AddInts(f, "tail_depth", "tail depth of the profile", profiles,
            [](const Drop& d) { return d.tailDepth; })
        .Text("units", "m");
    bool reviewed = false;
    for (const Profile& p : profiles) reviewed = reviewed || p.drop().Reviewed();
    Variable& verdict = AddCodes(f, "verdict",
                                 reviewed ? "verdict on the drop by the automatic quality control and an operator's review"
                                          : "verdict on the drop by the automatic quality control",
                                 {0, 1, 2, 3}, "not_checked good cut rejected", "qualityInformation");
    verdict.Text("comment", "good: every level usable; cut: usable down to usable_depth; rejected: no level usable; "
                            "a fault found at one level also spoils every deeper level, as IQuOD has it for XBT drops")
        .Text("references", "Good, S. et al. (2023), Benchmarking of automatic quality control checks for ocean "
                            "temperature profiles and recommendations for optimal sets, Frontiers in Marine Science; "
                            "the verdict as docs/qc.md describes it");
    Variable& usable = f->Add("usable_depth", NC_FLOAT, {kProfileDim});
    usable.Text("long_name", "greatest depth of a usable level (good and cut drops)")
        .Text("units", "m")
        .Number("_FillValue", NC_FLOAT, kFillFloat)
        .Text("coverage_content_type", "qualityInformation")
        .Text("coordinates", kProfileCoordinates);
    for (const Profile& p : profiles) {
        verdict.bytes.push_back(VerdictCode(p.drop().verdict.kind));
        usable.floats.push_back(p.drop().verdict.usableDepth.value_or(kFillFloat));
    }
    AddTexts(f, "input_file", "input_file_length", "name of the report's file",
             TextsOf(profiles, [](const Profile& p) { return Printable(p.r->inputFile); }));
    AddTexts(f, "nodc_file", "nodc_file_length", "name of the drop's NODC file",
             TextsOf(profiles, [](const Profile& p) { return Printable(p.r->nodcFile); }));
    LayOutShipsAndProbes(profiles, f);
}

// The global attributes, of the whole run.
// The decisions of the drops an operator reviewed, when there are any: a
// second contiguous ragged array, its count per profile, and the review in
// processing_level and history.
void LayOutReview(const Profiles& profiles, const NetCdfContext& context, Layout* f)
{
    std::vector<const Decision*> decisions;
    std::vector<std::string> reviewers;
    uint32_t codes = 0;
    for (const Profile& p : profiles)
        for (const Decision& d : p.drop().decisions) {
            decisions.push_back(&d);
            codes |= 1u << d.code;
            if (std::find(reviewers.begin(), reviewers.end(), d.who) == reviewers.end()) reviewers.push_back(d.who);
        }
    if (decisions.empty()) return;
    const int decision = f->Dim("decision", decisions.size());
    Variable& count = f->Add("decision_count", NC_INT, {kProfileDim});
    count.Text("long_name", "number of an operator's decisions on the drop")
        .Text("sample_dimension", "decision")
        .Text("coverage_content_type", "qualityInformation");
    for (const Profile& p : profiles) count.ints.push_back(static_cast<int>(p.drop().decisions.size()));
    AddDecisions(f, decision, decisions);
    std::string who;
    for (const std::string& r : reviewers) who += (who.empty() ? "" : ", ") + r;
    for (Attribute& a : f->globals)
        if (strcmp(a.name, "processing_level") == 0) a.text = ReviewedProcessingLevel(who);
    AppendGlobal(f, "history", ReviewHistory(context, who, codes));
}

void LayOutGlobals(const Profiles& profiles, const NetCdfContext& context, Layout* f)
{
    const Contents& first = profiles.front().d->c;
    Extent e{90, -90, 180, -180, first.z.least, first.z.most, first.time, first.time};
    std::string uuids;
    std::vector<double> lons;
    lons.reserve(profiles.size());
    for (const Profile& p : profiles) {
        const Drop::Position& at = *p.drop().position;
        const Contents& c = p.d->c;
        e.latMin = std::min(e.latMin, at.lat);
        e.latMax = std::max(e.latMax, at.lat);
        lons.push_back(at.lon);
        e.zMin = std::min(e.zMin, c.z.least);
        e.zMax = std::max(e.zMax, c.z.most);
        e.start = std::min(e.start, c.time);
        e.end = std::max(e.end, c.time);
        uuids += (uuids.empty() ? "" : "|") + p.drop().uuid;
    }
    const LongitudeSpan span = SmallestLongitudeSpan(std::move(lons));
    e.lonMin = span.west;
    e.lonMax = span.east;
    const std::vector<std::string> ships = Distinct(profiles, [](const Profile& p) { return p.d->c.who; });
    const std::vector<std::string> versions =
        Distinct(profiles, [](const Profile& p) { return IntText(p.drop().version); });
    const std::vector<std::string> types = Distinct(profiles, [](const Profile& p) {
        return p.drop().dataTypeName.value_or("type of data " + IntText(*p.drop().dataType));
    });

    std::string drops;
    AppendPlural(drops, static_cast<long long>(profiles.size()), "drop", "drops");
    std::string from;
    AppendPlural(from, static_cast<long long>(ships.size()), "ship", "ships");
    std::string when = IsoTime(e.start);
    if (e.end != e.start) when += " to " + IsoTime(e.end);

    // The NCEI template nearest a contiguous ragged array of profiles.
    f->GlobalText("ncei_template_version", "NCEI_NetCDF_Profile_Incomplete_Template_v2.0");
    AddConventions(f);
    f->GlobalText("title", "XBT temperature profiles of " + drops + " from " + from + ", " + when);
    f->GlobalText("summary", drops + " of expendable bathythermographs (XBT) from " + from +
                                 ", converted from their binary reports into one collection of profiles (a CF "
                                 "contiguous ragged array): the sea water temperature of each drop's levels as "
                                 "observed, at the depths of the probe's fall-rate equation or of the report, a GTSPP "
                                 "quality flag per level with the automatic checks that raised it, and the verdict on "
                                 "each drop.");
    AddKeywords(f);
    std::string reports;
    AppendPlural(reports, static_cast<long long>(profiles.size()), "binary XBT report", "binary XBT reports");
    AddIdentity(f, context, UuidV5Url(uuids), reports,
                "binary XBT reports, version" + std::string(versions.size() > 1 ? "s " : " ") + Listed(versions) + "; " +
                    Listed(types));
    AddPlatformAndInstrument(f);
    f->GlobalText("processing_level", kProcessingLevel);
    AddExtent(f, e);
    AddSite(f, context.site);
}

// Puts `values` into the variable `id` of the file `nc` from level `start`.
int PutLevels(int nc, int id, size_t start, const std::vector<float>& values)
{
    const size_t count = values.size();
    return nc_put_vara_float(nc, id, &start, &count, values.data());
}
int PutLevels(int nc, int id, size_t start, const std::vector<int>& values)
{
    const size_t count = values.size();
    return nc_put_vara_int(nc, id, &start, &count, values.data());
}
int PutLevels(int nc, int id, size_t start, const std::vector<signed char>& values)
{
    const size_t count = values.size();
    return nc_put_vara_schar(nc, id, &start, &count, values.data());
}

// A variable of the levels: where a drop's values are, in memory
// (`held`) or `before` bytes a level into its block in the store. A drop
// without them (`onlyH95`: a probe without depths by the newer equation)
// gets `fill`.
template <class T>
struct LevelColumn {
    const std::vector<T>& (*held)(const Contents&);
    size_t before;
    bool onlyH95;
    T fill;
    // A variable worked out from another: each value of the drop `p` that
    // `held` and `before` give becomes derive(value, p).
    T (*derive)(T value, const RunDrop& p) = nullptr;
};

// Copies the values of the variable `id` of the levels into the file `nc`,
// the drops in the order of `profiles`, a chunk of consecutive levels at a
// time. Each variable is written whole before the next, so the file grows
// at its end only.
template <class T>
NetCdfRunOutcome CopyLevels(int nc, int id, const Profiles& profiles, FILE* store, const LevelColumn<T>& column,
                            const std::function<bool()>& stop, const std::function<std::string()>& unread,
                            std::string* why)
{
    std::vector<T> chunk;
    size_t start = 0;
    int status = NC_NOERR;
    for (const Profile& profile : profiles) {
        const RunDrop* p = profile.d;
        if (!chunk.empty() && chunk.size() + p->levels > kChunkLevels) {
            if (stop()) return NetCdfRunOutcome::kStopped;
            status = PutLevels(nc, id, start, chunk);
            if (status != NC_NOERR) break;
            start += chunk.size();
            chunk.clear();
        }
        const size_t had = chunk.size();
        if (column.onlyH95 && !p->c.hasH95) {
            chunk.resize(had + p->levels, column.fill);
            continue;
        }
        if (!p->stored) {
            const std::vector<T>& values = column.held(p->c);
            chunk.insert(chunk.end(), values.begin(), values.end());
        } else {
            chunk.resize(had + p->levels);
            errno = 0;
            if (!SeekTo(store, p->offset + column.before * p->levels) ||
                fread(chunk.data() + had, sizeof(T), p->levels, store) != p->levels) {
                *why = unread();
                return NetCdfRunOutcome::kFailed;
            }
        }
        if (column.derive)
            for (size_t k = had; k < chunk.size(); ++k) chunk[k] = column.derive(chunk[k], *p);
    }
    if (status == NC_NOERR && !chunk.empty()) status = PutLevels(nc, id, start, chunk);
    if (status == NC_NOERR) return NetCdfRunOutcome::kWritten;
    *why = LibraryFailure(status);
    return NetCdfRunOutcome::kFailed;
}

}  // namespace

// ---------------------------------------------------------------------------
// A drop.

NetCdfRunDrop::NetCdfRunDrop() = default;
NetCdfRunDrop::~NetCdfRunDrop() = default;
NetCdfRunDrop::NetCdfRunDrop(NetCdfRunDrop&& other) noexcept = default;
NetCdfRunDrop& NetCdfRunDrop::operator=(NetCdfRunDrop&& other) noexcept = default;

bool NetCdfRunDrop::Read(const Drop& drop, std::string* why)
{
    auto d = std::make_unique<Data>();
    if (!ReadDrop(drop, &d->c, why)) return false;
    d->levels = d->c.z.values.size();
    data_ = std::move(d);
    return true;
}

// ---------------------------------------------------------------------------
// The file.

NetCdfRunFile::NetCdfRunFile(std::string store, std::string (*errorText)(int), uint64_t mostHeld)
    : store_(std::move(store)), errorText_(errorText), mostHeld_(mostHeld)
{
}

std::string NetCdfRunFile::StoreFailure(const char* what) const
{
    const int err = errno;
    return std::string("the levels kept for it in a temporary file cannot be ") + what + ": " +
           (err != 0 ? errorText_(err) : std::string("error"));
}

NetCdfRunFile::~NetCdfRunFile() { CloseStore(); }

void NetCdfRunFile::CloseStore()
{
    if (!storeFile_) return;
    if (fclose(storeFile_) != 0 && storeFailure_.empty()) storeFailure_ = StoreFailure("written");
    storeFile_ = nullptr;
}

void NetCdfRunFile::Settle(size_t number, size_t replaced, std::unique_ptr<NetCdfRunDrop> drop)
{
    if (replaced < drops_.size() && drops_[replaced].data_) {
        Contents& c = drops_[replaced].data_->c;
        held_ -= HeldBytes(c);
        Release(&c);
        drops_[replaced].data_.reset();
    }
    if (!drop || !drop->data_) return;
    RunDrop& d = *drop->data_;
    const uint64_t bytes = HeldBytes(d.c);
    if (held_ + bytes <= mostHeld_) {
        held_ += bytes;
    } else {
        Store(&d);
    }
    if (drops_.size() <= number) drops_.resize(number + 1);
    drops_[number] = std::move(*drop);
}

void NetCdfRunFile::Store(NetCdfRunDrop::Data* d)
{
    Contents& c = d->c;
    if (storeFailure_.empty()) {
        errno = 0;
        if (!storeFile_) {
            storeFile_ = fopen(store_.c_str(), "ab");
            // Each value of a drop's levels in one write, straight from the drop.
            if (storeFile_) setvbuf(storeFile_, nullptr, _IONBF, 0);
        }
        bool ok = storeFile_ != nullptr;
        ForEachLevelVariable(c, [&](const auto& values) { ok = ok && Put(storeFile_, values); });
        if (!ok) storeFailure_ = StoreFailure("written");
    }
    d->stored = true;
    d->offset = stored_;
    stored_ += StoredBytes(d->levels, c.hasH95);
    // The levels are in the store; what stays is what is said of the drop.
    Release(&c);
}

NetCdfRunOutcome NetCdfRunFile::Write(const RunDrops& drops, const std::string& path, const NetCdfContext& context,
                                      const std::function<bool()>& stop, std::vector<SameDrop>* same,
                                      std::string* why)
{
    CloseStore();
    if (!storeFailure_.empty()) {
        *why = storeFailure_;
        return NetCdfRunOutcome::kFailed;
    }
    // Each drop once: of the drops of one UUID, the first in the run's order.
    Profiles profiles;
    std::unordered_map<std::string, size_t> first;  // UUID: the drop kept
    for (size_t n : drops.InOrder()) {
        if (n >= drops_.size() || !drops_[n].data_) continue;
        auto kept = first.emplace(drops[n].drop.uuid, n);
        if (!kept.second) {
            same->push_back(SameDrop{n, kept.first->second});
            continue;
        }
        profiles.push_back(Profile{&drops[n], drops_[n].data_.get()});
    }
    if (profiles.empty()) return NetCdfRunOutcome::kNoDrop;
    size_t levels = 0;
    for (const Profile& p : profiles) levels += p.d->levels;

    Layout layout;
    layout.Dim("profile", profiles.size());
    layout.Dim("obs", levels);
    layout.Dim("uuid_length", kUuidLength);
    LayOutProfiles(profiles, &layout);
    LayOutDrops(profiles, &layout);
    const size_t firstLevel = layout.variables.size();
    LayOutLevels(profiles, &layout);
    LayOutGlobals(profiles, context, &layout);
    LayOutReview(profiles, context, &layout);

    std::lock_guard<std::mutex> hold(LibraryLock());
    int nc = -1;
    int status = ForcedFailure();
    // The library writes through a buffer of this size: a few large writes
    // rather than many of a disk block each.
    size_t buffer = kLibraryBuffer;
    if (status == NC_NOERR) status = nc__create(path.c_str(), NC_CLOBBER | NC_64BIT_OFFSET, 0, &buffer, &nc);
    if (status != NC_NOERR) {
        *why = LibraryFailure(status);
        return NetCdfRunOutcome::kFailed;
    }
    // Every value is written below: the library need not fill first.
    int fill = 0;
    status = nc_set_fill(nc, NC_NOFILL, &fill);
    std::vector<int> ids;
    if (status == NC_NOERR) status = DefineLayout(nc, layout, &ids);
    if (status == NC_NOERR) status = nc_enddef(nc);
    if (status == NC_NOERR) status = PutLayoutValues(nc, layout, ids);

    NetCdfRunOutcome outcome = NetCdfRunOutcome::kFailed;
    errno = 0;
    FILE* store = nullptr;
    if (status != NC_NOERR) {
        *why = LibraryFailure(status);
    } else if (stored_ > 0 && (store = fopen(store_.c_str(), "rb")) == nullptr) {
        *why = StoreFailure("read");
    } else {
        // The values of a drop in the store are read straight into the chunk.
        if (store) setvbuf(store, nullptr, _IONBF, 0);
        // z, temp, temp_qc, temp_qc_tests, z_h95, temp_uncertainty, z_uncertainty
        const int* level = ids.data() + firstLevel;
        const std::function<std::string()> unread = [this] { return StoreFailure("read"); };
        const LevelColumn<float> z{[](const Contents& c) -> const std::vector<float>& { return c.z.values; },
                                   kStoredZ, false, 0.0f};
        const LevelColumn<float> temp{[](const Contents& c) -> const std::vector<float>& { return c.temp; },
                                      kStoredTemp, false, 0.0f};
        const LevelColumn<signed char> flag{
            [](const Contents& c) -> const std::vector<signed char>& { return c.flag; }, kStoredFlag, false, 0};
        const LevelColumn<int> tests{[](const Contents& c) -> const std::vector<int>& { return c.tests; },
                                     kStoredTests, false, 0};
        const LevelColumn<float> h95{[](const Contents& c) -> const std::vector<float>& { return c.h95.values; },
                                     kStoredH95, true, kFillFloat};
        // The uncertainties, from the temperatures and the depths by the drop's probe.
        const LevelColumn<float> tempUncertainty{
            temp.held, kStoredTemp, false, 0.0f, [](float t, const RunDrop& p) {
                return p.c.xbt && t != kFillFloat ? p.c.tempUncertainty : kFillFloat;
            }};
        const LevelColumn<float> zUncertainty{z.held, kStoredZ, false, 0.0f, [](float depth, const RunDrop& p) {
                                                  return p.c.xbt ? DepthUncertainty(depth) : kFillFloat;
                                              }};
        outcome = CopyLevels(nc, level[0], profiles, store, z, stop, unread, why);
        if (outcome == NetCdfRunOutcome::kWritten) outcome = CopyLevels(nc, level[1], profiles, store, temp, stop, unread, why);
        if (outcome == NetCdfRunOutcome::kWritten) outcome = CopyLevels(nc, level[2], profiles, store, flag, stop, unread, why);
        if (outcome == NetCdfRunOutcome::kWritten) outcome = CopyLevels(nc, level[3], profiles, store, tests, stop, unread, why);
        if (outcome == NetCdfRunOutcome::kWritten) outcome = CopyLevels(nc, level[4], profiles, store, h95, stop, unread, why);
        if (outcome == NetCdfRunOutcome::kWritten)
            outcome = CopyLevels(nc, level[5], profiles, store, tempUncertainty, stop, unread, why);
        if (outcome == NetCdfRunOutcome::kWritten)
            outcome = CopyLevels(nc, level[6], profiles, store, zUncertainty, stop, unread, why);
        if (store) fclose(store);
    }
    if (outcome != NetCdfRunOutcome::kWritten) {
        nc_abort(nc);
        return outcome;
    }
    status = nc_close(nc);
    if (status == NC_NOERR) return outcome;
    *why = LibraryFailure(status);
    return NetCdfRunOutcome::kFailed;
}
