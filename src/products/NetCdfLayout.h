// The parts the netCDF files of a drop and of a run share: the site's
// attributes and what a file takes beyond its drops, the library, the file
// laid out in plain objects and handed to netCDF-C, what a drop's file
// holds read from the drop (the levels it keeps, its time, place and UUID),
// and the variables and global attributes both files carry. Both netCDF
// files build on it; no other product uses it.
#ifndef QUORVEX_NETCDFLAYOUT_H
#define QUORVEX_NETCDFLAYOUT_H

#include <netcdf.h>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "drop/Drop.h"

// A global attribute that a site adds to every netCDF file of a run (-a):
// what the program cannot know, such as the institution, the creator and
// the licence.
struct SiteAttribute {
    std::string name;
    std::string value;
};

// The site attributes in `text`, the contents of a file of `name = value`
// lines (LF, CR LF or CR line ends, a UTF-8 byte-order mark before the
// first); blank lines and lines starting with '#' are passed over. False,
// with the reason naming the line in *why, for a line without '=', a name
// that is no attribute name (a letter, then letters, digits and '_'), a
// global attribute a netCDF file of the program writes itself
// (Conventions, id, uuid, date_created, the geospatial_* bounds and the
// like: kProgramAttributes), a name given twice, or a value that is empty or
// not printable text (control bytes, or bytes that are not UTF-8).
bool ParseSiteAttributes(const std::string& text, std::vector<SiteAttribute>* out, std::string* why);

// The global attributes the netCDF files of a drop and of a run write
// themselves, which a site cannot give.
extern const char* const kProgramAttributes[];
extern const size_t kProgramAttributeCount;

// What the file of a drop takes beyond the drop itself.
struct NetCdfContext {
    std::string id;         // the output name without ".nc"
    long long created = 0;  // date_created: seconds since 1970-01-01 UTC
    const std::vector<SiteAttribute>* site = nullptr;  // added to the global attributes
};

// Initialises the netCDF library, once, at the start of a run: it would
// otherwise do so itself at its first file, in the middle of the run,
// whatever memory is left by then. False, with the reason in *why, when it
// cannot.
bool StartNetCdfLibrary(std::string* why);

// For tests: while `status` is a netCDF error code (not NC_NOERR, 0), the
// library is taken to refuse every file with it.
void SetNetCdfFailureForTesting(int status);

namespace ncfile {

// ---------------------------------------------------------------------------
// The file as plain objects.

// An attribute: text (NC_CHAR) or numbers of a netCDF type.
struct Attribute {
    const char* name;
    nc_type type;
    std::string text;
    std::vector<double> numbers;
};

struct Dimension {
    const char* name;
    size_t length;
};

// The dimensions a variable spans, as places in Layout::dimensions; none
// for a scalar.
typedef std::vector<int> Dims;

struct Variable {
    const char* name;
    nc_type type;
    Dims dims;
    std::vector<Attribute> attributes;
    // The values, in the vector of the variable's type, when the layout
    // holds them; a variable without any is written by other means, or
    // keeps its fill value (a container variable).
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
    std::vector<Dimension> dimensions;
    // A deque: the variable that Add returns stays where it is while more
    // are added.
    std::deque<Variable> variables;
    std::vector<Attribute> globals;

    // A new dimension; its place.
    int Dim(const char* name, size_t length)
    {
        dimensions.push_back(Dimension{name, length});
        return static_cast<int>(dimensions.size() - 1);
    }
    Variable& Add(const char* name, nc_type type, Dims dims)
    {
        variables.push_back(Variable{name, type, std::move(dims), {}, {}, {}, {}, {}, {}});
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

// ---------------------------------------------------------------------------
// The library.

// Serialises every use of the library, which keeps global state for its
// open files and is not safe for use from several threads.
std::mutex& LibraryLock();

// The status every file is refused with, as the library would refuse it;
// NC_NOERR: none (SetNetCdfFailureForTesting). Also NC_ENOMEM when memory
// is too short for the library's work, or it ran out of memory before.
// Under LibraryLock.
int ForcedFailure();

// The reason of a failure of the library; under LibraryLock.
std::string LibraryFailure(int status);

// Defines in the file `nc`, in define mode, the layout's dimensions, its
// variables with their attributes (their ids into *ids) and its global
// attributes; the library's status.
int DefineLayout(int nc, const Layout& layout, std::vector<int>* ids);

// Puts the values that the layout holds into the file `nc`, in data mode;
// the library's status.
int PutLayoutValues(int nc, const Layout& layout, const std::vector<int>& ids);

// ---------------------------------------------------------------------------
// Reading the drop.

extern const float kFillFloat;

// Characters of a UUID in its text form.
constexpr size_t kUuidLength = 36;

// Report texts as attribute values: printable ASCII, anything else '?'.
std::string Printable(const std::string& text);

// The probe's WMO instrument code as a text: the number, or "missing".
std::string ProbeCodeText(const Drop& drop);

// "a", "a and b", "a, b and c".
std::string Listed(const std::vector<std::string>& items);

// The values of a variable over the levels, and the least and most of those
// that are not the fill value.
struct LevelValues {
    std::vector<float> values;
    bool any = false;  // a value other than the fill value
    float least = 0, most = 0;

    void Add(float v);
    // Sets any, least and most from the values.
    void Range();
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
    std::string callSign;       // as the report holds it; empty when missing
    std::string shipName;       // likewise
    std::string who;            // the ship in words, for the title and summary
    std::string probeName;      // empty when the table names no probe
    std::string uuid;
    bool xbt = false;           // an XBT probe (IsXbt), whose levels have an uncertainty
    float tempUncertainty = 0;  // the standard uncertainty of its temperatures; the fill value when none
};

// The probe serial number as the NODC file writes it, at least seven
// digits with leading zeros ("0123456"); empty when the report has none.
std::string SerialText(const Drop& drop);

// The standard uncertainty of the temperatures of an XBT probe, in degrees
// Celsius, by its maker as the probe's name in the instrument table gives
// it: 0.10 for Sippican, 0.15 for TSK, 0.20 for any other XBT (`name`
// empty: a probe the table does not name).
float TempUncertainty(const std::string& name);

// The standard uncertainty of an XBT level's depth `z` in metres: 4.6 m
// down to 230 m, 2 % of the depth below.
float DepthUncertainty(float z);

// The uncertainty of each of the values `v` of a drop (the temperatures or
// the depths of its levels): `of(value)` where the value is given, the fill
// value for a fill value and for every level of a probe without
// uncertainties (not `xbt`).
std::vector<float> Uncertainties(const std::vector<float>& v, bool xbt, const std::function<float(float)>& of);

// Reads what the file of `drop` holds; false, with the reason in *why,
// when it keeps no level, or has no valid time or position.
bool ReadDrop(const Drop& drop, Contents* c, std::string* why);

// ---------------------------------------------------------------------------
// Laying out what both files carry.

// The profile's identity, time and place: profile_id (over `profile` and
// `uuid`), time, lat and lon (over `profile`), without values.
struct PlaceVariables {
    Variable* profileId;
    Variable* time;
    Variable* lat;
    Variable* lon;
};
PlaceVariables AddPlace(Layout* f, int profile, int uuid);

// The variables of the levels over `levels` (z and z_h95) and `values`
// (temp and its flags), with their attributes, without values. `z` and
// `h95` give the ranges of the depths. The temperature names the
// containers `platform` and `instrument` when `containers`.
Variable& AddDepth(Layout* f, const Dims& levels, const LevelValues& z);
Variable& AddTemperature(Layout* f, const Dims& values, bool containers);
Variable& AddFlags(Layout* f, const Dims& values);
Variable& AddChecks(Layout* f, const Dims& values);
Variable& AddH95(Layout* f, const Dims& levels, const LevelValues& h95);

// The standard uncertainties of the temperatures and depths over `values`;
// `why` ends their comment: what the file says of probes without them.
Variable& AddTempUncertainty(Layout* f, const Dims& values, const std::string& why);
Variable& AddDepthUncertainty(Layout* f, const Dims& values, const std::string& why);

// The values of a drop that stand for the whole profile, one a drop: the
// observations at the surface and the ship's motion at launch. Both files
// carry each over `profile` with the same attributes.
struct ProfileValue {
    const char* name;
    const char* standardName;
    const char* longName;
    const char* units;
    std::optional<double> (*of)(const Drop&);
    bool fromVersion2;  // only reports of version 2 and 3 carry it
};
extern const ProfileValue kProfileValues[];
extern const size_t kProfileValueCount;
Variable& AddProfileValue(Layout* f, const ProfileValue& value, int profile);

// A manufacture date as far as it is known: "2025-07-14", "2025-07", "2025".
std::string PartialDate(const PartDate& date);

// The container of the coordinate reference system, WGS 84.
void AddCrs(Layout* f);

// The global attributes that name the conventions and vocabularies, and
// the kinds of platform and instrument from their GCMD keywords.
void AddConventions(Layout* f);
void AddKeywords(Layout* f);
void AddPlatformAndInstrument(Layout* f);

// The global attributes id, uuid, date_created, history (the time of the
// run, the converter, and that the file was converted from `what`), source
// and product_version.
void AddIdentity(Layout* f, const NetCdfContext& context, const std::string& uuid, const std::string& what,
                 const std::string& source);

// What the file says of the processing its data had.
extern const char kProcessingLevel[];

// The same for a file some of whose drops an operator reviewed:
// `reviewers` names them.
std::string ReviewedProcessingLevel(const std::string& reviewers);

// A line for the global history after a review: that the flags and
// verdicts follow the decisions of `reviewers` (codes `codes`).
std::string ReviewHistory(const NetCdfContext& context, const std::string& reviewers, uint32_t codes);
void AppendGlobal(Layout* f, const char* name, const std::string& more);

// The verdict on each profile over `profile` and its usable depth; after
// an operator's review too when `reviewed`.
void AddVerdicts(Layout* f, int profile, const std::vector<const Verdict*>& verdicts, bool reviewed);

// Decisions of an operator over `decision`, in the order given: the code
// and its meaning, the depths, the operator, the time and the comment.
void AddDecisions(Layout* f, int decision, const std::vector<const Decision*>& decisions);

// Where and when the data lie: the global geospatial_* and
// time_coverage_* attributes.
struct Extent {
    double latMin, latMax, lonMin, lonMax;  // degrees
    float zMin, zMax;                       // metres
    long long start, end;                   // seconds since 1970
};
void AddExtent(Layout* f, const Extent& e);

// The site's attributes, last of the globals.
void AddSite(Layout* f, const std::vector<SiteAttribute>* site);

}  // namespace ncfile

#endif
