// The netCDF file of a whole run (-N), read back with netCDF-C: a ragged
// array whose profiles hold, level by level, what the drops' own files
// hold; the drops in the page's order whatever the listing and the number
// of threads; the drops without a file of their own left out and named;
// the file replaced and reported like the page. tests/check_netcdf_run.sh
// reads it with netCDF4-python and xarray and runs the CF checker on it.
#include <gtest/gtest.h>

#include <netcdf.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "products/NetCdf.h"
#include "products/NetCdfRun.h"
#include "drop/LongitudeSpan.h"
#include "run/Batch.h"
#include "run/FileIO.h"
#include "convert.h"
#include "netcdf_read_back.h"
#include "process.h"
#include "reports.h"

namespace {

// 2026-01-01T00:00:00Z
constexpr long long kCreated = 1767225600;

// A drop of `samples` realistic samples at `hour`:`minute` of 14 December
// 2026, its unique tag `tag` and its latitude moved by `north` degrees.
ReportFields DropAt(int hour, int minute, int tag, double north = 0, int samples = 200)
{
    ReportFields f;
    f.temps = RealisticTemps(samples);
    f.hour = hour;
    f.minute = minute;
    f.tag = tag;
    f.lat += static_cast<int64_t>(north * 100000);
    return f;
}

// The file as the run `settings` of `files` writes it, with what the run
// said; "" when there is none.
struct RunResult {
    int status = -1;
    std::string err;
    std::string bytes;
};
RunResult RunOf(const fs::path& dir, const std::vector<std::string>& files, RunSettings settings)
{
    settings.runNetcdf = true;
    settings.created = kCreated;
    settings.pageDir = dir.string();
    std::ostringstream out, err;
    RunResult r;
    r.status = ConvertFiles(files, settings, out, err);
    r.err = err.str();
    if (fs::exists(dir / kDropsNetCdfName)) r.bytes = ReadFile(dir / kDropsNetCdfName);
    return r;
}

std::vector<std::string> PathsOf(const fs::path& dir, const std::vector<std::string>& names)
{
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back((dir / n).string());
    return paths;
}

class RunNetCdf : public Cli {};

}  // namespace

TEST_F(RunNetCdf, ARaggedArrayOfWhatTheDropsOwnFilesHold)
{
    // Every type of data, an old-equation probe (depths by the newer
    // equation), a missing sample, a point without a depth, each version.
    ReportFields full = DropAt(1, 0, 0x101);
    full.inst = 41;
    full.temps[0] = -1;
    ReportFields twoMetre = DropAt(2, 0, 0x102, 1.5);
    twoMetre.dataType = 2;
    ReportFields points = InflectionPointReport({{-1, 2400}, {2, 2390}, {40, 2000}, {300, 1200}});
    points.hour = 3;
    points.tag = 0x103;
    WriteFile(dir / "full.bin", EncodeV1(full));
    WriteFile(dir / "twometre.bin", EncodeV2(twoMetre));
    WriteFile(dir / "points.bin", EncodeV3(points));
    RunSettings settings;
    settings.netcdf = true;
    RunResult run = RunOf(dir, PathsOf(dir, {"points.bin", "full.bin", "twometre.bin"}), settings);
    ASSERT_EQ(run.status, 0) << run.err;

    ReadBack f((dir / kDropsNetCdfName).string());
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.Format(), NC_FORMAT_64BIT_OFFSET);
    EXPECT_EQ(f.Text(nullptr, "featureType"), "profile");
    EXPECT_EQ(f.Text("rowSize", "sample_dimension"), "obs");
    EXPECT_EQ(f.Text("profile_id", "cf_role"), "profile_id");
    ASSERT_EQ(f.Dim("profile"), 3u);
    const std::vector<int> rowSize = f.Ints("rowSize");
    size_t sum = 0;
    for (int n : rowSize) sum += static_cast<size_t>(n);
    EXPECT_EQ(sum, f.Dim("obs"));

    const std::vector<float> z = f.Floats("z"), temp = f.Floats("temp"), h95 = f.Floats("z_h95"),
                             dt = f.Floats("temp_uncertainty"), dz = f.Floats("z_uncertainty");
    const std::vector<signed char> flag = f.Bytes("temp_qc");
    const std::vector<int> tests = f.Ints("temp_qc_tests");
    const std::vector<std::string> ids = f.Texts("profile_id"), nodc = f.Texts("nodc_file"), input = f.Texts("input_file");
    EXPECT_EQ(nodc, (std::vector<std::string>{"ZZ99_full.ndc", "ZZ99_twometre.ndc", "ZZ99_points.ndc"}));
    EXPECT_EQ(input, (std::vector<std::string>{"full.bin", "twometre.bin", "points.bin"}));
    EXPECT_EQ(f.Bytes("data_type"), (std::vector<signed char>{1, 2, 3}));
    EXPECT_EQ(f.Bytes("report_version"), (std::vector<signed char>{1, 2, 3}));
    size_t start = 0;
    for (size_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(nodc[p]);
        std::string own = nodc[p];
        own.replace(own.rfind(".ndc"), 4, ".nc");
        ReadBack d((dir / own).string());
        ASSERT_TRUE(d.ok());
        const size_t n = static_cast<size_t>(rowSize[p]);
        auto slice = [&](const auto& all) { return std::vector<typename std::decay_t<decltype(all)>::value_type>(all.begin() + static_cast<long>(start), all.begin() + static_cast<long>(start + n)); };
        EXPECT_EQ(slice(z), d.Floats("z"));
        EXPECT_EQ(slice(temp), d.Floats("temp"));
        EXPECT_EQ(slice(flag), d.Bytes("temp_qc"));
        EXPECT_EQ(slice(tests), d.Ints("temp_qc_tests"));
        EXPECT_EQ(slice(dt), d.Floats("temp_uncertainty"));
        EXPECT_EQ(slice(dz), d.Floats("z_uncertainty"));
        if (d.Has("z_h95"))
            EXPECT_EQ(slice(h95), d.Floats("z_h95"));
        else
            EXPECT_EQ(slice(h95), std::vector<float>(n, NC_FILL_FLOAT));
        EXPECT_EQ(ids[p], d.Text(nullptr, "uuid"));
        EXPECT_EQ(f.Doubles("time")[p], d.Double("time"));
        EXPECT_EQ(f.Doubles("lat")[p], d.Double("lat"));
        start += n;
    }
    EXPECT_EQ(f.Floats("z")[static_cast<size_t>(rowSize[0])], 2.0f) << "the two-metre values begin at 2 m";
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());
}

TEST_F(RunNetCdf, ThePagesOrderWhateverTheListingAndTheThreads)
{
    // Two drops at 05:00 (of one time, by the name of the NODC file), one
    // before and one after them.
    const std::vector<std::string> names = {"d.bin", "b.bin", "c.bin", "a.bin"};
    WriteFile(dir / "a.bin", EncodeV1(DropAt(5, 0, 0x1)));
    WriteFile(dir / "b.bin", EncodeV2(DropAt(4, 59, 0x2, 0.5)));
    WriteFile(dir / "c.bin", EncodeV3(DropAt(5, 0, 0x3, 1.0)));
    WriteFile(dir / "d.bin", EncodeV1(DropAt(23, 0, 0x4, 1.5)));
    std::string first;
    std::vector<std::string> listing = names;
    for (unsigned jobs : {1u, 3u}) {
        for (int turn = 0; turn < 3; ++turn) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs, listing " + std::to_string(turn));
            std::rotate(listing.begin(), listing.begin() + 1, listing.end());
            RunSettings settings;
            settings.jobs = jobs;
            RunResult run = RunOf(dir, PathsOf(dir, listing), settings);
            ASSERT_EQ(run.status, 0) << run.err;
            if (first.empty()) first = run.bytes;
            EXPECT_TRUE(run.bytes == first) << "the same bytes";
        }
    }
    ReadBack f((dir / kDropsNetCdfName).string());
    EXPECT_EQ(f.Texts("input_file"), (std::vector<std::string>{"b.bin", "a.bin", "c.bin", "d.bin"}));
    const std::vector<double> time = f.Doubles("time");
    EXPECT_TRUE(std::is_sorted(time.begin(), time.end()));
    EXPECT_EQ(f.Text(nullptr, "time_coverage_start"), "2026-12-14T04:59:00Z");
    EXPECT_EQ(f.Text(nullptr, "time_coverage_end"), "2026-12-14T23:00:00Z");
    EXPECT_EQ(f.Text(nullptr, "time_coverage_duration"), "PT18H1M");
}

TEST_F(RunNetCdf, TheSameBytesWhereverTheLevelsWait)
{
    // Drops of 200 samples (2,600 to 3,400 bytes of levels), settled out of
    // time order, and one settled again (its NODC file written anew). With
    // no room in memory every drop's levels wait in the store file; with
    // room for 6,000 bytes some do, and the file is written from memory
    // and from the store in turn.
    std::vector<Drop> drops;
    for (const ReportFields& f : {DropAt(5, 0, 0x41), DropAt(3, 0, 0x42, 0.5), DropAt(4, 0, 0x43, 1.0), DropAt(6, 0, 0x44, 1.5)})
        drops.push_back(Converted(EncodeV1(f), ConversionRequest()).drop);
    const std::vector<std::string> nodc = {"a.ndc", "b.ndc", "c.ndc", "a.ndc"};
    std::string first;
    for (uint64_t mostHeld : {uint64_t{0}, uint64_t{6000}, ::NetCdfRunFile::kMostHeld}) {
        SCOPED_TRACE(mostHeld);
        const fs::path store = dir / "store", path = dir / "run.nc";
        ::NetCdfRunFile file(store.string(), SystemErrorText, mostHeld);
        RunDrops run;
        for (size_t i = 0; i < drops.size(); ++i) {
            auto drop = std::make_unique<NetCdfRunDrop>();
            std::string why;
            ASSERT_TRUE(drop->Read(drops[i], &why)) << why;
            DropRecord record = RecordOf(Drop(drops[i]));
            record.inputFile = "in.bin";
            record.nodcFile = nodc[i];
            size_t replaced = RunDrops::kNone;
            const size_t number = run.Add(nodc[i], std::move(record), &replaced);
            file.Settle(number, replaced, std::move(drop));
        }
        NetCdfContext context;
        context.id = "run";
        context.created = kCreated;
        std::string why;
        std::vector<NetCdfRunFile::SameDrop> same;
        ASSERT_EQ(file.Write(run, path.string(), context, [] { return false; }, &same, &why), NetCdfRunOutcome::kWritten) << why;
        EXPECT_TRUE(same.empty());
        const std::string bytes = ReadFile(path);
        if (first.empty()) first = bytes;
        EXPECT_TRUE(bytes == first) << "the same bytes";
        EXPECT_EQ(ReadBack(path.string()).Texts("nodc_file"), (std::vector<std::string>{"b.ndc", "c.ndc", "a.ndc"}));
        fs::remove(store);
    }
}

TEST_F(RunNetCdf, DropsWithoutAFileOfTheirOwnAreLeftOutAndNamedOnce)
{
    ReportFields noHour = DropAt(6, 0, 0x11);
    noHour.hour = -1;
    ReportFields noPosition = DropAt(7, 0, 0x12);
    noPosition.lat = -1;
    ReportFields noSamples = DropAt(8, 0, 0x13);
    noSamples.temps.clear();
    WriteFile(dir / "nohour.bin", EncodeV2(noHour));
    WriteFile(dir / "noposition.bin", EncodeV1(noPosition));
    WriteFile(dir / "nosamples.bin", EncodeV1(noSamples));
    WriteFile(dir / "good.bin", EncodeV1(DropAt(9, 0, 0x14)));
    for (const char* switches : {"-N", "-n -N", "-N -p"}) {
        SCOPED_TRACE(switches);
        Outcome r = Quorvex(std::string(switches) + " -d .");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LinesWith(r.err, "quorvex: ./nohour.bin: no netCDF file: no valid time: hour missing"), 1) << r.err;
        EXPECT_EQ(LinesWith(r.err, "quorvex: ./noposition.bin: no netCDF file: no valid position: latitude or longitude missing"), 1)
            << r.err;
        EXPECT_EQ(LinesWith(r.err, "quorvex: ./nosamples.bin: no netCDF file: no samples"), 1) << r.err;
        EXPECT_EQ(LinesWith(r.err, "quorvex: 4 converted, 0 skipped, 0 failed"), 1) << r.err;
        ReadBack f((dir / kDropsNetCdfName).string());
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(f.Texts("input_file"), std::vector<std::string>{"good.bin"});
        EXPECT_EQ(f.Text(nullptr, "geospatial_bounds"), "POINT (-12.34560 45.67890)");
    }
    // Without any drop of its own there is no file, which is said; the run
    // does not fail.
    fs::remove(dir / "good.bin");
    fs::remove(dir / kDropsNetCdfName);
    Outcome none = Quorvex("-N -d .");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_EQ(LinesWith(none.err, "quorvex: ./quorvex-drops.nc: not written: no drop has levels, a valid time and a valid position"), 1)
        << none.err;
    EXPECT_FALSE(fs::exists(dir / kDropsNetCdfName));
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());
}

TEST_F(RunNetCdf, ReplacedAndReportedLikeThePage)
{
    fs::create_directory(dir / "out");
    WriteFile(dir / "a.bin", EncodeV1(DropAt(1, 0, 0x21)));
    Outcome r = Quorvex("-N -o out -d .");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadBack((dir / "out" / kDropsNetCdfName).string()).Dim("profile"), 1u);

    // A later run replaces it whole.
    WriteFile(dir / "b.bin", EncodeV1(DropAt(2, 0, 0x22, 1)));
    r = Quorvex("-N -o out -d .");
    EXPECT_EQ(r.status, 0) << r.err;
    ReadBack replaced((dir / "out" / kDropsNetCdfName).string());
    EXPECT_EQ(replaced.Dim("profile"), 2u);
    EXPECT_EQ(replaced.Text(nullptr, "geospatial_bounds"),
              "LINESTRING (-12.34560 45.67890, -11.34560 45.67890)");

    // Where it cannot be written (a directory stands in its place) it
    // alone is named, and the run fails though no input did.
    fs::remove(dir / "out" / kDropsNetCdfName);
    fs::create_directory(dir / "out" / kDropsNetCdfName);
    r = Quorvex("-N -p -o out -d .");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(LinesWith(r.err, "quorvex: cannot write"), 1) << r.err;
    EXPECT_EQ(LinesWith(r.err, "quorvex: cannot write out/quorvex-drops.nc: "), 1) << r.err;
    EXPECT_EQ(LinesWith(r.err, "quorvex: 2 converted, 0 skipped, 0 failed"), 1) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir / "out" / "quorvex-drops.html"));
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());

    // A library that fails makes a file that cannot be written.
    fs::remove(dir / "out" / kDropsNetCdfName);
    SetNetCdfFailureForTesting(NC_ENOMEM);
    RunSettings settings;
    RunResult failed = RunOf(dir / "out", PathsOf(dir, {"a.bin", "b.bin"}), settings);
    SetNetCdfFailureForTesting(NC_NOERR);
    EXPECT_EQ(failed.status, kStatusFailures);
    EXPECT_EQ(LinesWith(failed.err, "quorvex: cannot write " + (dir / "out" / kDropsNetCdfName).string() +
                                        ": netCDF library: " + nc_strerror(NC_ENOMEM)),
              1)
        << failed.err;
    EXPECT_FALSE(fs::exists(dir / "out" / kDropsNetCdfName));
    EXPECT_TRUE(LeftoverTemporaries(dir).empty());
}

// Two inputs of one drop (one UUID) give one profile: the first in the
// run's order, the other left out and named once. Inputs of drops that
// differ in any field of their identity stay.
TEST_F(RunNetCdf, EachDropOnce)
{
    WriteFile(dir / "a.bin", EncodeV1(DropAt(1, 0, 0x51)));
    WriteFile(dir / "b.bin", EncodeV1(DropAt(1, 0, 0x51)));
    WriteFile(dir / "c.bin", EncodeV1(DropAt(1, 0, 0x52)));
    Outcome r = Quorvex("-n -N -d .");
    EXPECT_EQ(r.status, 0) << r.err;
    ReadBack f((dir / kDropsNetCdfName).string());
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.Texts("input_file"), (std::vector<std::string>{"a.bin", "c.bin"}));
    const std::string uuid = ReadBack((dir / "ZZ99_a.nc").string()).Text(nullptr, "uuid");
    EXPECT_EQ(ReadBack((dir / "ZZ99_b.nc").string()).Text(nullptr, "uuid"), uuid) << "per-drop files as they were";
    EXPECT_EQ(LinesWith(r.err, "quorvex: ./b.bin: left out of ./quorvex-drops.nc: the same drop as ./a.bin (UUID " + uuid + ")"), 1)
        << r.err;
    EXPECT_EQ(LinesWith(r.err, "left out of"), 1) << r.err;
}

// A ship name padded with blanks: no attribute or title of either file
// keeps the padding.
TEST_F(RunNetCdf, APaddedShipNameLeavesNoPadding)
{
    ReportFields padded = DropAt(1, 0, 0x61);
    padded.ship = "MV PADDED      ";
    WriteFile(dir / "a.bin", EncodeV1(padded));
    Outcome r = Quorvex("-n -N -d .");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const fs::path& file : {dir / "ZZ99_a.nc", dir / kDropsNetCdfName}) {
        SCOPED_TRACE(file.string());
        const std::string bytes = ReadFile(file);
        EXPECT_NE(bytes.find("MV PADDED"), std::string::npos);
        EXPECT_EQ(bytes.find("MV PADDED "), std::string::npos) << "padding kept";
    }
    ReadBack own((dir / "ZZ99_a.nc").string());
    EXPECT_EQ(own.Text(nullptr, "title").find("XBT temperature profile from ZZ99 (MV PADDED), "), 0u) << own.Text(nullptr, "title");
    const std::string ships = ReadBack((dir / kDropsNetCdfName).string()).Text("platform", "comment");
    EXPECT_EQ(ships.substr(ships.rfind("ships: ")), "ships: ZZ99 (MV PADDED)") << ships;
}

TEST_F(RunNetCdf, TheGlobalAttributesDescribeTheRun)
{
    ReportFields other = DropAt(3, 30, 0x32, 2.25);
    other.callSign = "ZZ01";
    other.ship = "MV OTHER TEST";
    other.lon += 150000;
    other.inst = 41;
    other.day = 16;
    WriteFile(dir / "a.bin", EncodeV1(DropAt(1, 0, 0x31)));
    WriteFile(dir / "b.bin", EncodeV1(other));
    std::ofstream(dir / "site.txt") << "institution = Fictia Ocean Institute\n";
    Outcome r = Quorvex("-N -a site.txt -d .");
    ASSERT_EQ(r.status, 0) << r.err;
    ReadBack f((dir / kDropsNetCdfName).string());
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.Text(nullptr, "geospatial_bounds"),
              "POLYGON ((-12.34560 45.67890, -10.09560 45.67890, -10.09560 47.17890, -12.34560 47.17890, "
              "-12.34560 45.67890))");
    EXPECT_EQ(f.Text(nullptr, "time_coverage_duration"), "P2DT2H30M");
    // platform and instrument mean what they mean in the drops' files: GCMD
    // keywords; the ships and probes are named by the containers.
    EXPECT_EQ(f.Text(nullptr, "platform"), "In Situ Ocean-based Platforms > SHIPS");
    EXPECT_EQ(f.Text(nullptr, "platform_vocabulary"), "GCMD Platform Keywords");
    EXPECT_EQ(f.Text(nullptr, "instrument"),
              "In Situ/Laboratory Instruments > Profilers/Sounders > Temperature Profilers > XBT");
    EXPECT_EQ(f.Text(nullptr, "instrument_vocabulary"), "GCMD Instrument Keywords");
    EXPECT_EQ(f.Text(nullptr, "ncei_template_version"), "NCEI_NetCDF_Profile_Incomplete_Template_v2.0");
    EXPECT_TRUE(f.Text("platform", "comment").find("ZZ01 (MV OTHER TEST), ZZ99 (MV OCEAN TEST)") != std::string::npos)
        << f.Text("platform", "comment");
    EXPECT_TRUE(f.Text("instrument", "comment").find("Sippican Deep Blue, Sippican T-7") != std::string::npos)
        << f.Text("instrument", "comment");
    EXPECT_EQ(f.Text("temp", "platform"), "platform");
    EXPECT_EQ(f.Text("temp", "instrument"), "instrument");
    EXPECT_EQ(f.Text(nullptr, "id"), "quorvex-drops");
    EXPECT_EQ(f.Text(nullptr, "institution"), "Fictia Ocean Institute");
    EXPECT_EQ(f.Text(nullptr, "title"),
              "XBT temperature profiles of 2 drops from 2 ships, 2026-12-14T01:00:00Z to 2026-12-16T03:30:00Z");
    // Every other global attribute is the program's own.
    for (const std::string& name : f.GlobalNames()) {
        if (name == "institution") continue;
        std::vector<SiteAttribute> given;
        std::string why;
        EXPECT_FALSE(ParseSiteAttributes(name + " = x", &given, &why)) << name;
    }
    EXPECT_TRUE(f.EmptyTexts().empty());
}

TEST_F(RunNetCdf, TheNamesASiteCannotGiveAreThoseTheFilesWrite)
{
    // A version-3 drop has every global attribute a drop's file writes.
    WriteFile(dir / "a.bin", EncodeV3(DropAt(1, 0, 0x51)));
    Outcome r = Quorvex("-b -n -N -d .");
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> written;
    for (const std::string& file : {std::string("ZZ99_a.nc"), std::string(kDropsNetCdfName)})
        for (const std::string& name : ReadBack((dir / file).string()).GlobalNames()) written.insert(name);
    const std::set<std::string> kept(kProgramAttributes, kProgramAttributes + kProgramAttributeCount);
    EXPECT_EQ(kept, written);
}

TEST_F(RunNetCdf, EveryValueOfTheDropsOwnFiles)
{
    // A version-1 drop (no ship's motion, launcher or manufacture dates)
    // and a version-3 drop with a wind instrument and a serial number that
    // starts with a zero.
    ReportFields one = DropAt(1, 0, 0x61);
    one.serial = 4321;
    ReportFields three = DropAt(2, 0, 0x62, 1);
    three.serial = 123456;
    three.windInst = 1;
    three.windDir = 270;
    three.windSpeed = 125;
    WriteFile(dir / "one.bin", EncodeV1(one));
    WriteFile(dir / "three.bin", EncodeV3(three));
    Outcome r = Quorvex("-n -N -d .");
    ASSERT_EQ(r.status, 0) << r.err;
    ReadBack f((dir / kDropsNetCdfName).string());
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.Texts("probe_serial_number"), (std::vector<std::string>{"0004321", "0123456"}));
    EXPECT_EQ(f.Text("probe_code", "units"), "1");
    EXPECT_EQ(f.Text("recorder_type", "units"), "1");
    const char* const own[] = {"ZZ99_one.nc", "ZZ99_three.nc"};
    for (size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(own[p]);
        ReadBack d((dir / own[p]).string());
        ASSERT_TRUE(d.ok());
        // The values of the profile, where the drop's file has the variable.
        for (const char* name : {"wind_speed", "wind_from_direction", "air_temperature", "current_speed",
                                 "current_direction", "sea_floor_depth", "platform_speed", "platform_course"}) {
            const float run = f.Floats(name)[p];
            if (d.Has(name)) {
                EXPECT_EQ(run, d.Floats(name)[0]) << name;
                EXPECT_EQ(f.Text(name, "standard_name"), d.Text(name, "standard_name")) << name;
            } else {
                EXPECT_EQ(run, NC_FILL_FLOAT) << name;
            }
        }
        // The attributes of the containers, where the drop's file has them.
        const struct {
            const char* container;
            const char* attribute;
            const char* variable;
        } texts[] = {
            {"platform", "imo_code", "imo_code"},
            {"platform", "operator", "operator"},
            {"instrument", "serial_number", "probe_serial_number"},
            {"instrument", "launcher", "launcher"},
            {"instrument", "recorder_serial_number", "recorder_serial_number"},
            {"instrument", "manufacture_date", "manufacture_date"},
            {"instrument", "recorder_manufacture_date", "recorder_manufacture_date"},
        };
        for (const auto& t : texts) {
            const std::string attribute = d.Text(t.container, t.attribute);
            EXPECT_EQ(f.Texts(t.variable)[p], attribute == "(none)" ? "" : attribute) << t.variable;
        }
        const std::string wind = d.Text("wind_speed", "comment");
        EXPECT_EQ(f.Texts("wind_instrument")[p], wind == "(none)" ? "" : wind.substr(std::string("instrument: ").size()));
    }
    EXPECT_EQ(f.Texts("launcher")[0], "");
    EXPECT_NE(f.Texts("launcher")[1], "");
    EXPECT_EQ(f.Floats("launch_height")[0], NC_FILL_FLOAT);
    EXPECT_EQ(f.Floats("launch_height")[1], 15.5f);
    EXPECT_EQ(f.Ints("soop_transect"), (std::vector<int>{NC_FILL_INT, 3}));
}

TEST_F(RunNetCdf, LongitudeBoundsAcrossTheDateLine)
{
    const struct {
        std::vector<double> lons;
        double west, east;
        const char* bounds;
    } cases[] = {
        // A cruise across 180 degrees: the short way round, west > east.
        {{-178.09, 177.94}, 177.94, -178.09,
         "POLYGON ((-12.34560 177.94000, -11.34560 177.94000, -11.34560 -178.09000, -12.34560 -178.09000, "
         "-12.34560 177.94000))"},
        // Far apart on either side of Greenwich: across 0, not 180.
        {{-60.0, 60.0}, -60.0, 60.0,
         "POLYGON ((-12.34560 -60.00000, -11.34560 -60.00000, -11.34560 60.00000, -12.34560 60.00000, "
         "-12.34560 -60.00000))"},
        // 160 degrees across 180 against 200 across 0.
        {{-100.0, 100.0}, 100.0, -100.0,
         "POLYGON ((-12.34560 100.00000, -11.34560 100.00000, -11.34560 -100.00000, -12.34560 -100.00000, "
         "-12.34560 100.00000))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bounds);
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        for (size_t i = 0; i < c.lons.size(); ++i) {
            ReportFields r = DropAt(static_cast<int>(1 + i), 0, static_cast<int>(0x70 + i), static_cast<double>(i));
            r.lon = static_cast<int64_t>(std::llround((c.lons[i] + 180) * 100000));
            WriteFile(dir / ("d" + std::to_string(i) + ".bin"), EncodeV1(r));
        }
        Outcome r = Quorvex("-N -d .");
        ASSERT_EQ(r.status, 0) << r.err;
        ReadBack f((dir / kDropsNetCdfName).string());
        ASSERT_TRUE(f.ok());
        EXPECT_EQ(f.Number(nullptr, "geospatial_lon_min"), c.west);
        EXPECT_EQ(f.Number(nullptr, "geospatial_lon_max"), c.east);
        EXPECT_EQ(f.Text(nullptr, "geospatial_bounds"), c.bounds);
    }
}

TEST(LongitudeSpan, TheSmallestSpanHoldingEveryLongitude)
{
    const struct {
        std::vector<double> lons;
        double west, east;
    } cases[] = {
        {{10.0}, 10.0, 10.0},
        {{-10.0, 20.0, 5.0}, -10.0, 20.0},
        {{170.0, -170.0}, 170.0, -170.0},           // 20 degrees across 180
        {{-90.0, 90.0}, -90.0, 90.0},               // 180 either way: not across 180
        {{100.0, -170.0, -30.0}, -30.0, -170.0},    // across both 0 and 180
        {{179.0, -179.0, 0.0}, 0.0, -179.0},
    };
    for (const auto& c : cases) {
        const LongitudeSpan span = SmallestLongitudeSpan(c.lons);
        EXPECT_EQ(span.west, c.west) << c.lons.size();
        EXPECT_EQ(span.east, c.east) << c.lons.size();
    }
}

TEST_F(RunNetCdf, ThePagesMapShowsTheSpanTheFileBounds)
{
    // Drops at 170 degrees west, 30 degrees west and 100 degrees east: the
    // shortest span runs east from 30 degrees west to 170 degrees west,
    // across both Greenwich and 180 degrees. The map's frame holds that
    // span, from its western end on.
    const double lons[] = {-170.0, -30.0, 100.0};
    for (int i = 0; i < 3; ++i) {
        ReportFields r = DropAt(1 + i, 0, 0x80 + i, i);
        r.lon = static_cast<int64_t>(std::llround((lons[i] + 180) * 100000));
        WriteFile(dir / ("d" + std::to_string(i) + ".bin"), EncodeV1(r));
    }
    Outcome r = Quorvex("-p -N -d .");
    ASSERT_EQ(r.status, 0) << r.err;
    ReadBack f((dir / kDropsNetCdfName).string());
    EXPECT_EQ(f.Number(nullptr, "geospatial_lon_min"), -30.0);
    EXPECT_EQ(f.Number(nullptr, "geospatial_lon_max"), -170.0);
    // The longitudes along the map's top edge, west to east.
    const std::string page = ReadFile(dir / "quorvex-drops.html");
    std::vector<std::string> labels;
    for (size_t at = page.find("class=\"lon-label\""); at != std::string::npos;
         at = page.find("class=\"lon-label\"", at + 1)) {
        const size_t from = page.find('>', at) + 1;
        labels.push_back(page.substr(from, page.find('<', from) - from));
    }
    ASSERT_FALSE(labels.empty());
    EXPECT_EQ(labels.front(), "45\xC2\xB0W") << "the frame begins west of the span's western end";
    EXPECT_NE(std::find(labels.begin(), labels.end(), "0\xC2\xB0"), labels.end());
    EXPECT_EQ(labels.back(), "180\xC2\xB0") << "the last meridian drawn before the span's eastern end";
}
