// The netCDF file of a drop: its pure pieces (the Hanawa et al. depths),
// and files built from hand-made reports read back with netCDF-C: which
// levels they hold, when there is no file, a library that fails, and that
// the bytes do not depend on the run or the thread. tests/check_netcdf.sh reads
// every value of the samples and generated reports with netCDF4-python.
#include <gtest/gtest.h>

#include <netcdf.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "run/Batch.h"
#include "run/Conversion.h"
#include "products/NetCdf.h"
#include "core/FallRate.h"
#include "core/PerThread.h"
#include "convert.h"
#include "netcdf_read_back.h"
#include "process.h"
#include "reports.h"

namespace {

// Any version other than 1 or 2 is encoded as version 3.
std::vector<char> Encode(int version, const ReportFields& r)
{
    return version == 1 ? EncodeV1(r) : (version == 2 ? EncodeV2(r) : EncodeV3(r));
}

// 2026-01-01T00:00:00Z
constexpr long long kCreated = 1767225600;

// Creation time and id are fixed because both end up in the file: without that, the tests could
// not compare bytes or expect exact attribute texts.
Conversion ConvertWithNetCdf(std::vector<char> bytes)
{
    ConversionRequest request;
    request.netcdf = true;
    request.created = kCreated;
    request.netcdfId = [](const std::string& callSign) { return callSign + "_drop"; };
    return Converted(std::move(bytes), request);
}

// While it lives, the library refuses every file with `status`.
class LibraryRefuses {
public:
    // The setting is global to the process, so it also reaches conversions on worker threads.
    // Restoring it in the destructor covers tests that return early from a failed ASSERT.
    explicit LibraryRefuses(int status) { SetNetCdfFailureForTesting(status); }
    ~LibraryRefuses() { SetNetCdfFailureForTesting(NC_NOERR); }
    // Copying is forbidden because the destructor of a copy would end the refusal while the
    // original still lives.
    LibraryRefuses(const LibraryRefuses&) = delete;
    LibraryRefuses& operator=(const LibraryRefuses&) = delete;
};

// Sea-temperature fields of `n` samples from 20.00 degC down by 0.01 a sample.
std::vector<int64_t> Falling(int n)
{
    std::vector<int64_t> t;
    // Keep n at 2401 or less: the next value would be -1, which stands for a missing sample.
    for (int i = 0; i < n; ++i) t.push_back(2400 - i);
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pure pieces.

TEST(NetCdfPieces, OldEquationProbes)
{
    // The range covers -1 for a missing code and all values of a 10-bit field, so a code wrongly
    // added to the set is caught as well as one left out.
    for (int code = -1; code <= 1023; ++code) {
        bool old = code == 1 || code == 31 || code == 41 || code == 51 || code == 201 || code == 211 || code == 221 ||
                   code == 251;
        EXPECT_EQ(IsOldEquationProbe(code), old) << code;
    }
}

TEST(NetCdfPieces, HanawaDepths)
{
    // Depth is A * t + b * t^2 with t in seconds. H95DepthOfDepth has to find t from the depth and
    // then apply the newer coefficients 6.691 and -0.00225 to it.
    const double A = 6.472, b = -0.00216;  // the old equation
    float h95 = 0;
    // t from an old-equation depth of 760 m is 122.4 s.
    ASSERT_TRUE(H95DepthOfDepth(A, b, 760.0, &h95));
    // With t = 122.4 s the newer equation gives about 819.2 - 33.7 = 785.5 m, some 25 m deeper
    // than the old one.
    EXPECT_NEAR(h95, 785.46, 0.01);
    ASSERT_TRUE(H95DepthOfDepth(A, b, 0.0, &h95));
    EXPECT_EQ(h95, 0.0f);
    // The old equation's deepest point is A^2 / (-4 b) = 4848.2 m.
    EXPECT_TRUE(H95DepthOfDepth(A, b, 4848.0, &h95));
    EXPECT_FALSE(H95DepthOfDepth(A, b, 4849.0, &h95));
    // A linear equation (b = 0) has no deepest point.
    ASSERT_TRUE(H95DepthOfDepth(1.524, 0.0, 15.24, &h95));
    EXPECT_NEAR(h95, 6.691 * 10 - 0.00225 * 100, 1e-4);

    // A sample's depth from its time, and from its old-equation depth, agree.
    for (int k : {0, 1, 9, 99, 999, 4999, 14000}) {
        float direct = H95DepthOfSample(k);
        // Samples come ten to the second and the first is at 0.1 s, not at 0.
        double t = (k + 1) / 10.0;
        // The relative part of the tolerance allows for single precision, whose steps near 5000 m
        // are about 0.0005 m.
        EXPECT_NEAR(direct, 6.691 * t - 0.00225 * t * t, 1e-3 + 1e-6 * direct) << k;
        ASSERT_TRUE(H95DepthOfDepth(A, b, JJVV::DepthOfSample(A, b, k), &h95)) << k;
        // The old curve flattens towards its deepest point, so a small rounding of the depth
        // becomes a larger error in the time. That is why this tolerance is wider for the later
        // samples' sake.
        EXPECT_NEAR(h95, direct, 0.01) << k;
    }
}

// ---------------------------------------------------------------------------
// Files of hand-made reports.

TEST(NetCdfFile, LevelsOfEachTypeOfData)
{
    for (int version = 1; version <= 3; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        {  // Full resolution: every sample at the depth of its time.
            ReportFields r;
            r.inst = 52;
            r.temps = Falling(300);
            Conversion c = ConvertWithNetCdf(Encode(version, r));
            ReadBack f(c.netcdf);
            ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
            EXPECT_EQ(f.Format(), NC_FORMAT_CLASSIC);
            ASSERT_EQ(f.Dim("z"), 300u);
            EXPECT_EQ(f.Dim("profile"), 1u);
            std::vector<float> z = f.Floats("z"), temp = f.Floats("temp");
            for (int k : {0, 1, 150, 299}) {
                // The comparison is exact, so the writer must get its depths from the same
                // arithmetic as DepthOfSample.
                EXPECT_EQ(z[static_cast<size_t>(k)], JJVV::DepthOfSample(6.691, -0.00225, k)) << k;
                EXPECT_EQ(temp[static_cast<size_t>(k)], JJVV::TempOfRaw(static_cast<uint32_t>(2400 - k))) << k;
            }
            EXPECT_FALSE(f.Has("z_h95")) << "a probe of the new equation";
            EXPECT_EQ(f.Text(nullptr, "id"), "ZZ99_drop");
            EXPECT_EQ(f.Text(nullptr, "date_created"), "2026-01-01T00:00:00Z");
            EXPECT_EQ(f.Text(nullptr, "source"), "binary XBT report, version " + std::to_string(version) + ", Full Resolution");
        }
        {  // Two-metre values at 2, 4, 6 ... m, old-equation probe.
            ReportFields r;
            r.dataType = 2;
            r.inst = 41;
            // Fifty values at two-metre steps reach 100 m; the probe is now one of the old
            // equation, so z_h95 must be present.
            r.temps = Falling(50);
            Conversion c = ConvertWithNetCdf(Encode(version, r));
            ReadBack f(c.netcdf);
            ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
            ASSERT_EQ(f.Dim("z"), 50u);
            std::vector<float> z = f.Floats("z"), h95 = f.Floats("z_h95");
            ASSERT_EQ(h95.size(), 50u);
            for (size_t k = 0; k < 50; ++k) EXPECT_EQ(z[k], 2.0f * static_cast<float>(k + 1)) << k;
            // At 100 m the old equation gives t of about 15.53 s, and the newer one makes that
            // 103.4 m: a factor of 1.034, between the two bounds.
            EXPECT_GT(h95[49], z[49] * 1.03f);
            EXPECT_LT(h95[49], z[49] * 1.04f);
        }
        {  // Inflection points: a point without a depth is left out and counted.
            ReportFields r = InflectionPointReport({{-1, 2400}, {2, 2390}, {40, 2000}, {300, 1200}});
            r.inst = 41;
            Conversion c = ConvertWithNetCdf(Encode(version, r));
            ReadBack f(c.netcdf);
            ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
            ASSERT_EQ(f.Dim("z"), 3u);
            EXPECT_EQ(f.Floats("z"), (std::vector<float>{2, 40, 300}));
            // The first temperature must be that of the 2 m point. Leaving out a depth without its
            // temperature would shift the two arrays against each other.
            EXPECT_EQ(f.Floats("temp")[0], JJVV::TempOfRaw(2390));
            EXPECT_NE(f.Text("z", "comment").find("1 point without a depth left out"), std::string::npos)
                << f.Text("z", "comment");
        }
    }
}

TEST(NetCdfFile, MissingSamples)
{
    ReportFields r;
    r.temps = Falling(20);
    r.temps[0] = r.temps[1] = -1;  // missing before the first sample sent
    Conversion c = ConvertWithNetCdf(EncodeV1(r));
    ReadBack f(c.netcdf);
    ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
    std::vector<float> temp = f.Floats("temp");
    std::vector<signed char> flag = f.Bytes("temp_qc");
    // Missing samples keep their place: a sample's depth comes from its time, so dropping one
    // would lose a level whose depth is known.
    ASSERT_EQ(temp.size(), 20u);
    EXPECT_EQ(temp[0], NC_FILL_FLOAT);
    EXPECT_EQ(temp[1], NC_FILL_FLOAT);
    // Flag 9 marks a missing value; the data itself holds the fill value at the same index.
    EXPECT_EQ(flag[0], 9);
    EXPECT_EQ(flag[1], 9);
    EXPECT_NE(flag[2], 9);
    EXPECT_GE(flag[2], 1) << "the report's own flag: not suspect";
}

TEST(NetCdfFile, NoFileWithoutValidTimeOrPosition)
{
    const struct {
        const char* what;
        std::function<void(ReportFields&)> edit;
        const char* reason;
    } cases[] = {
        {"no hour", [](ReportFields& r) { r.hour = -1; }, "no valid time: hour missing"},
        {"no minute", [](ReportFields& r) { r.minute = -1; }, "no valid time: minute missing"},
        {"no year, day or minute", [](ReportFields& r) { r.year = r.day = r.minute = -1; },
         "no valid time: year, day and minute missing"},
        {"30 February", [](ReportFields& r) { r.month = 2; r.day = 30; }, "no valid time: impossible date 2026-02-30"},
        {"29 February 2100", [](ReportFields& r) { r.year = 2100; r.month = 2; r.day = 29; },
         "no valid time: impossible date 2100-02-29"},
        {"1699", [](ReportFields& r) { r.year = 1699; }, "no valid time: impossible date 1699-12-14"},
        {"no latitude", [](ReportFields& r) { r.lat = -1; }, "no valid position: latitude or longitude missing"},
        {"no longitude", [](ReportFields& r) { r.lon = -1; }, "no valid position: latitude or longitude missing"},
    };
    // Each case spoils an otherwise complete report, so the reason can only come from the edit.
    // The two dates of 29 February cover the century rule: 2100 is no leap year, while 2000 below
    // is one, being divisible by 400.
    for (const auto& c : cases) {
        ReportFields r;
        r.temps = Falling(100);
        c.edit(r);
        for (int version = 1; version <= 3; ++version) {
            Conversion out = ConvertWithNetCdf(Encode(version, r));
            EXPECT_TRUE(out.netcdf.empty()) << c.what;
            // Having no file for want of a valid time or position is an expected result, not a
            // failure. Callers tell the two apart by this flag, and the text output is still made.
            EXPECT_FALSE(out.netcdfFailed) << c.what;
            EXPECT_EQ(out.noNetcdfReason, c.reason) << c.what << ", version " << version;
            EXPECT_FALSE(out.nodcText.empty()) << c.what;
        }
    }
    // 29 February of a leap year is a date.
    ReportFields r;
    r.temps = Falling(100);
    r.year = 2000;
    r.month = 2;
    r.day = 29;
    Conversion leap = ConvertWithNetCdf(EncodeV1(r));
    ReadBack f(leap.netcdf);
    ASSERT_TRUE(f.ok()) << leap.noNetcdfReason;
    EXPECT_EQ(f.Text(nullptr, "time_coverage_start"), "2000-02-29T16:45:00Z");
}

TEST(NetCdfFile, NoFileWithoutLevels)
{
    const struct {
        const char* what;
        std::function<void(ReportFields&)> edit;
        const char* reason;
    } cases[] = {
        {"no samples", [](ReportFields& r) { r.temps.clear(); }, "no samples"},
        {"a CTD", [](ReportFields& r) { r.inst = 830; }, "instrument 830 has no fall-rate coefficients"},
        {"an instrument not in the table", [](ReportFields& r) { r.inst = 999; }, "instrument 999 has no fall-rate"},
        {"no two-metre values", [](ReportFields& r) { r.dataType = 2; r.temps.clear(); }, "no two-metre values"},
        {"no points", [](ReportFields& r) { r = InflectionPointReport({}); }, "no inflection points"},
        {"no point with a depth", [](ReportFields& r) { r = InflectionPointReport({{-1, 2400}}); },
         "no inflection point has a depth"},
        {"type of data 5", [](ReportFields& r) { r.dataType = 5; }, "type of data 5 holds no levels"},
    };
    for (const auto& c : cases) {
        // The samples are set before the edit, so that an edit can clear them or replace the whole
        // report.
        ReportFields r;
        r.temps = Falling(100);
        c.edit(r);
        Conversion out = ConvertWithNetCdf(EncodeV2(r));
        EXPECT_TRUE(out.netcdf.empty()) << c.what;
        // Only a part of the reason is compared, as some of the texts go on after it.
        EXPECT_NE(out.noNetcdfReason.find(c.reason), std::string::npos) << c.what << ": " << out.noNetcdfReason;
        EXPECT_FALSE(out.nodcText.empty()) << c.what;
    }
}

TEST(NetCdfFile, SameBytesEveryTimeAndOnEveryThread)
{
    ReportFields r;
    r.inst = 41;
    r.temps = RealisticTemps(1500);
    std::vector<char> report = EncodeV3(r);
    const std::vector<unsigned char> first = ConvertWithNetCdf(report).netcdf;
    ASSERT_FALSE(first.empty());
    // A classic netCDF file starts with the letters CDF and a version byte of 1.
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), std::string("CDF\x01", 4));
    constexpr int kThreads = 4, kTurns = 5;
    // The outer vector has its full size before the threads start, and each thread appends only to
    // its own element. This is what lets them run without a lock; growing the outer vector
    // meanwhile would break it.
    std::vector<std::vector<std::vector<unsigned char>>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTurns; ++i) seen[static_cast<size_t>(t)].push_back(ConvertWithNetCdf(report).netcdf);
            ReleasePerThread();
        });
    // The results may be read only after all threads are joined.
    for (std::thread& t : threads) t.join();
    for (const auto& turns : seen)
        for (const auto& bytes : turns) EXPECT_TRUE(bytes == first);
}

TEST(NetCdfFile, NotWrittenUnlessAskedFor)
{
    ReportFields r;
    r.temps = Falling(100);
    Message m(EncodeV1(r));
    Conversion out;
    // A default request asks for no netCDF file, and then the reason stays empty too. A reason is
    // given only when a file was wanted.
    ASSERT_TRUE(ConvertReport(m.get(), ConversionRequest(), &out));
    EXPECT_TRUE(out.netcdf.empty());
    EXPECT_TRUE(out.noNetcdfReason.empty());
}

// ---------------------------------------------------------------------------
// A library that fails.

TEST(NetCdfLibrary, StartedOnceAtTheStartOfARun)
{
    std::string why;
    EXPECT_TRUE(StartNetCdfLibrary(&why)) << why;
    EXPECT_TRUE(StartNetCdfLibrary(&why)) << why << ": a second start changes nothing";
    ReportFields r;
    r.temps = Falling(100);
    // After two starts the library must still be able to write a file.
    Conversion c = ConvertWithNetCdf(EncodeV1(r));
    EXPECT_TRUE(ReadBack(c.netcdf).ok()) << c.noNetcdfReason;
}

TEST(NetCdfLibrary, AFailureIsAFileThatCannotBeWrittenNotADropWithoutOne)
{
    ReportFields r;
    r.temps = Falling(100);
    // The copy is taken while the report is otherwise complete, so the two differ only in their
    // samples.
    ReportFields empty = r;
    empty.temps.clear();
    // The refusal lasts to the end of the test and so covers both conversions below.
    LibraryRefuses refuses(NC_ENOMEM);
    Conversion failed = ConvertWithNetCdf(EncodeV1(r));
    // A failure sets the flag and puts the library's own message in the reason, while the text
    // output stays available.
    EXPECT_TRUE(failed.netcdfFailed);
    EXPECT_TRUE(failed.netcdf.empty());
    EXPECT_EQ(failed.noNetcdfReason, std::string("netCDF library: ") + nc_strerror(NC_ENOMEM));
    EXPECT_FALSE(failed.nodcText.empty());
    // Without levels there is no file whatever the library does, and that
    // is no failure.
    Conversion none = ConvertWithNetCdf(EncodeV1(empty));
    // The lack of levels decides the outcome here, so the library's error must not show in either
    // the flag or the reason.
    EXPECT_FALSE(none.netcdfFailed);
    EXPECT_EQ(none.noNetcdfReason, "no samples");
}

TEST(NetCdfLibrary, AFailureFailsTheDropAndTheRun)
{
    ScratchDir scratch("netcdf-run");
    const fs::path dir = scratch.Path();
    ASSERT_FALSE(dir.empty());
    ReportFields r;
    r.temps = Falling(100);
    WriteFile(dir / "a.bin", EncodeV1(r));
    // The second report has no samples and so never needs a netCDF file. During the refusal it
    // still counts as converted, and only the first one fails.
    r.temps.clear();
    WriteFile(dir / "b.bin", EncodeV1(r));
    const std::vector<std::string> files = {(dir / "a.bin").string(), (dir / "b.bin").string()};
    RunSettings settings;
    settings.netcdf = true;
    settings.created = kCreated;
    // One job and two jobs must give the same messages, counts and status, so a failure on a
    // worker thread has to reach the summary.
    for (unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        settings.jobs = jobs;
        std::ostringstream out, err;
        int status;
        {
            // The inner block ends the refusal before the second run, which repeats the same files
            // with a working library.
            LibraryRefuses refuses(NC_ENOMEM);
            status = ConvertFiles(files, settings, out, err);
        }
        EXPECT_EQ(status, kStatusFailures) << err.str();
        // The output is named after the call sign and the stem of the input: ZZ99 and a.bin give
        // ZZ99_a.nc.
        EXPECT_EQ(LinesWith(err.str(), "quorvex: cannot write " + (dir / "ZZ99_a.nc").string() + ": netCDF library: "), 1)
            << err.str();
        EXPECT_EQ(LinesWith(err.str(), "quorvex: " + files[1] + ": no netCDF file: no samples"), 1) << err.str();
        EXPECT_EQ(LinesWith(err.str(), "quorvex: 1 converted, 0 skipped, 1 failed"), 1) << err.str();
        EXPECT_FALSE(fs::exists(dir / "ZZ99_a.nc"));
        EXPECT_TRUE(fs::exists(dir / "ZZ99_a.ndc")) << "the drop's other outputs are written";

        std::ostringstream out2, err2;
        // With the library working both reports convert, including the one without levels, and the
        // status shows no failure.
        EXPECT_EQ(ConvertFiles(files, settings, out2, err2), kStatusDone) << err2.str();
        EXPECT_EQ(LinesWith(err2.str(), "quorvex: 2 converted, 0 skipped, 0 failed"), 1) << err2.str();
        EXPECT_TRUE(fs::exists(dir / "ZZ99_a.nc"));
        // The next turn of the loop expects this file to be absent after its failing run, so the
        // one written here has to go.
        fs::remove(dir / "ZZ99_a.nc");
    }
}

// ---------------------------------------------------------------------------
// Levels in strict depth order.

namespace {

// The two booleans say whether depth and temperature are present. The helpers below put 0 in the
// absent value, so a reader has to look at the booleans and not at the number.
DropLevel Level(float depth, float temp) { return DropLevel{depth, temp, true, true}; }
DropLevel WithoutDepth(float temp) { return DropLevel{0, temp, false, true}; }
DropLevel WithoutTemp(float depth) { return DropLevel{depth, 0, true, false}; }

// A drop of a T-7 at a valid time and place as the conversion describes it,
// of `levels`, the depth_order check having flagged `outOfOrder` and the
// spike check `spikes`.
Drop DropOf(int dataType, std::vector<DropLevel> levels, const std::vector<size_t>& outOfOrder,
            const std::vector<size_t>& spikes = {})
{
    Drop d;
    d.version = 1;
    d.dataType = dataType;
    d.callSign = "ZZ99";
    d.year = 2026;
    d.month = 12;
    d.day = 14;
    d.hour = 16;
    d.minute = 45;
    d.position = Drop::Position{-12.3456, 45.6789};
    d.probeCode = 41;
    d.fallRate = Drop::FallRate{6.472, -0.00216};
    // Flags and check bits are indexed like the levels, counting those without a depth. The
    // indices given by the caller refer to the same full list.
    d.qc.flag.assign(levels.size(), kFlagGood);
    d.qc.checks.assign(levels.size(), 0);
    for (size_t k : spikes) {
        d.qc.flag[k] = kFlagProbablyBad;
        d.qc.checks[k] = 1 << kQcSpike;
    }
    for (size_t k : outOfOrder) {
        d.qc.flag[k] = kFlagBad;
        // The bit is added rather than assigned, so a level named in both lists keeps its spike
        // check. Its flag becomes the worse of the two because this loop runs second.
        d.qc.checks[k] = static_cast<uint16_t>(d.qc.checks[k] | 1 << kQcDepthOrder);
    }
    for (size_t k = 0; k < levels.size(); ++k)
        if (!levels[k].hasTemp) d.qc.flag[k] = kFlagMissing;
    // The move has to come last: the sizes and the loop above still read the levels.
    d.levels = std::move(levels);
    return d;
}

std::vector<unsigned char> FileOf(const Drop& drop, std::string* why)
{
    NetCdfContext context;
    context.id = "drop";
    context.created = kCreated;
    std::vector<unsigned char> bytes;
    // A drop without a file passes here and returns empty bytes; only a failure of the library is
    // reported. Callers find out through ReadBack.
    EXPECT_NE(BuildNetCdf(drop, context, &bytes, why), NetCdfOutcome::kFailed) << *why;
    return bytes;
}

bool StrictlyIncreasing(const std::vector<float>& z)
{
    for (size_t i = 1; i < z.size(); ++i)
        if (!(z[i] > z[i - 1])) return false;
    return true;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST(NetCdfLevels, LevelsOutOfDepthOrderAndWithoutDepthAreLeftOutAndCounted)
{
    {  // Inflection points: one without a depth, one flagged, one the checks did not see (no temperature).
        // The level at 45 m has no temperature and carries no flag, yet it follows 50 m. The
        // writer must therefore compare depths itself and not rely on the flags alone. Together
        // with the flagged 30 m level that makes two left out for their order.
        Drop d = DropOf(3,
                        {Level(2, 20), WithoutDepth(19), Level(40, 18), Level(30, 17.5f), Level(50, 17), WithoutTemp(45),
                         Level(60, 16)},
                        {3}, {6});
        std::string why;
        ReadBack f(FileOf(d, &why));
        ASSERT_TRUE(f.ok()) << why;
        EXPECT_EQ(f.Floats("z"), (std::vector<float>{2, 40, 50, 60}));
        EXPECT_EQ(f.Floats("temp"), (std::vector<float>{20, 18, 17, 16}));
        // The flags must move with their levels: the 3 belongs to the spike at 60 m, index 6 in
        // the drop and index 3 in the file.
        EXPECT_EQ(f.Bytes("temp_qc"), (std::vector<signed char>{1, 1, 1, 3}));
        EXPECT_EQ(f.Floats("z_h95").size(), 4u);
        const std::string comment = f.Text("z", "comment");
        EXPECT_TRUE(Has(comment, "; 1 point without a depth left out")) << comment;
        EXPECT_TRUE(Has(comment, "; 2 levels out of depth order (the depth_order check) left out")) << comment;
    }
    {  // Samples: three past the deepest point of the equation, two flagged at equal depths before it.
        std::vector<DropLevel> levels;
        for (int k = 0; k < 10; ++k) levels.push_back(Level(JJVV::DepthOfSample(6.472, -0.00216, k), 20.0f - k));
        // Samples 5 and 6 repeat the depth of sample 4. With the three that have no depth, 5 of
        // the 13 samples are left out and 8 remain.
        levels[5].depth = levels[4].depth;
        levels[6].depth = levels[4].depth;
        for (int k = 10; k < 13; ++k) levels.push_back(WithoutDepth(10));
        Drop d = DropOf(1, levels, {5, 6});
        std::string why;
        ReadBack f(FileOf(d, &why));
        ASSERT_TRUE(f.ok()) << why;
        std::vector<float> z = f.Floats("z"), h95 = f.Floats("z_h95");
        ASSERT_EQ(z.size(), 8u);
        EXPECT_TRUE(StrictlyIncreasing(z));
        // Each kept sample keeps the depth by the newer equation of its own time.
        EXPECT_EQ(h95[4], H95DepthOfSample(4));
        // The sixth level in the file is sample 7 of the drop. Its newer depth must be worked out
        // from that original index; the position in the file would give the time of sample 5.
        EXPECT_EQ(h95[5], H95DepthOfSample(7));
        const std::string comment = f.Text("z", "comment");
        EXPECT_TRUE(Has(comment, "; 3 samples past the deepest point of the equation (t > -a / (2 b)), without a depth, left out"))
            << comment;
        EXPECT_TRUE(Has(comment, "; 2 levels out of depth order")) << comment;
    }
    {  // Nothing left out: nothing said.
        std::string why;
        ReadBack f(FileOf(DropOf(3, {Level(2, 20), Level(4, 19)}, {}), &why));
        ASSERT_TRUE(f.ok()) << why;
        EXPECT_FALSE(Has(f.Text("z", "comment"), "left out")) << f.Text("z", "comment");
    }
    {  // Every level out of order: no file.
        std::string why;
        // Both levels are flagged, so nothing remains to write. The result has to be kNoFile with
        // a reason, not kFailed.
        Drop d = DropOf(3, {Level(50, 20), Level(50, 19)}, {0, 1});
        std::vector<unsigned char> bytes;
        NetCdfContext context;
        EXPECT_EQ(BuildNetCdf(d, context, &bytes, &why), NetCdfOutcome::kNoFile);
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(why, "every level with a depth is out of depth order");
    }
}

TEST(NetCdfLevels, ReportsGiveStrictlyIncreasingDepths)
{
    {  // Inflection points out of order and at equal depths.
        // The 30 m point comes after 40 m and 300 m is given twice, so at least one level has to
        // go in each place for the depths to rise strictly.
        ReportFields r = InflectionPointReport({{2, 2400}, {40, 2000}, {30, 2100}, {300, 1200}, {300, 1100}, {400, 900}});
        r.inst = 41;
        Conversion c = ConvertWithNetCdf(EncodeV3(r));
        ReadBack f(c.netcdf);
        ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
        EXPECT_TRUE(StrictlyIncreasing(f.Floats("z")));
        EXPECT_LT(f.Dim("z"), 6u);
        EXPECT_TRUE(Has(f.Text("z", "comment"), "out of depth order")) << f.Text("z", "comment");
    }
    {  // A T-7 drop of 16,000 samples, past the deepest point of the old equation (4848 m after 1498 s).
        ReportFields r;
        r.inst = 41;
        // 16,000 samples last 1600 s, about 100 s beyond the time at which the old equation turns.
        r.temps = RealisticTemps(16000);
        Conversion c = ConvertWithNetCdf(EncodeV1(r));
        ReadBack f(c.netcdf);
        ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
        std::vector<float> z = f.Floats("z");
        EXPECT_TRUE(StrictlyIncreasing(z));
        // About 14,981 samples lie before the turning point. The last few there are less than a
        // float step apart in depth and can come out equal, so the count is checked within a range
        // and not exactly.
        ASSERT_GT(z.size(), 14800u);
        EXPECT_LT(z.size(), 15000u);
        EXPECT_LE(z.back(), 4848.2f);
        EXPECT_TRUE(Has(f.Text("z", "comment"), "left out")) << f.Text("z", "comment");
    }
}

// ---------------------------------------------------------------------------
// Texts and attributes.

TEST(NetCdfTexts, TheShipTheProbeAndNoEmptyAttribute)
{
    const struct {
        const char* what;
        std::function<void(ReportFields&)> edit;
        const char* who;        // in the title
        // The name is used where there is one and the call sign otherwise, with a fixed phrase
        // when both are absent.
        const char* platform;   // platform:long_name
    } cases[] = {
        {"call sign and name", [](ReportFields&) {}, "ZZ99 (MV OCEAN TEST)", "MV OCEAN TEST"},
        {"no call sign", [](ReportFields& r) { r.callSign = ""; }, "MV OCEAN TEST", "MV OCEAN TEST"},
        {"no name", [](ReportFields& r) { r.ship = ""; }, "ZZ99", "ZZ99"},
        {"neither", [](ReportFields& r) { r.callSign = r.ship = ""; }, "an unnamed ship", "an unnamed ship"},
        {"nothing optional",
         [](ReportFields& r) {
             r.lloyds = r.serial = r.inst = r.recorder = -1;
             r.soop = "";
             r.recorderSerial = "";
         },
         "ZZ99 (MV OCEAN TEST)", "MV OCEAN TEST"},
    };
    for (const auto& c : cases)
        for (int version = 1; version <= 3; ++version) {
            SCOPED_TRACE(std::string(c.what) + ", version " + std::to_string(version));
            ReportFields r;
            r.temps = Falling(50);
            // Two-metre values bring their own depths. The case that removes the instrument code
            // would otherwise have no levels, and so no file to look at.
            r.dataType = 2;
            c.edit(r);
            Conversion out = ConvertWithNetCdf(Encode(version, r));
            ReadBack f(out.netcdf);
            ASSERT_TRUE(f.ok()) << out.noNetcdfReason;
            EXPECT_EQ(f.Text(nullptr, "title"), std::string("XBT temperature profile from ") + c.who + ", 2026-12-14T16:45:00Z");
            EXPECT_EQ(f.Text("platform", "long_name"), c.platform);
            // An absent text must lead to no attribute at all, not to an empty one.
            EXPECT_EQ(f.EmptyTexts(), std::vector<std::string>());
        }
}

TEST(NetCdfTexts, DepthsOfAnInstrumentWithoutAFallRateEquation)
{
    ReportFields r;
    // The depths come with the two-metre values, so this instrument gets a file here although
    // full-resolution samples from it would not. The texts must then not credit an equation that
    // was never used.
    r.dataType = 2;
    r.inst = 830;  // a CTD
    r.temps = Falling(50);
    Conversion c = ConvertWithNetCdf(EncodeV2(r));
    ReadBack f(c.netcdf);
    ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
    const std::string comment = f.Text("z", "comment");
    EXPECT_FALSE(Has(comment, "by the fall-rate equation")) << comment;
    EXPECT_TRUE(Has(comment, "WMO instrument code 830 (CTD)") && Has(comment, "has no fall-rate equation")) << comment;
    EXPECT_FALSE(Has(f.Text(nullptr, "summary"), "fall-rate")) << f.Text(nullptr, "summary");
}

TEST(NetCdfTexts, IdentityPlaceAndSurfaceObservations)
{
    ReportFields r;
    r.temps = Falling(50);
    Conversion c = ConvertWithNetCdf(EncodeV2(r));
    ReadBack f(c.netcdf);
    ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
    // The profile is named by the drop's UUID, which needs no units.
    EXPECT_EQ(f.Chars("profile_id"), f.Text(nullptr, "uuid"));
    // A UUID in its usual form is 32 hex digits and 4 hyphens.
    EXPECT_EQ(f.Chars("profile_id").size(), 36u);
    EXPECT_EQ(f.Text("profile_id", "cf_role"), "profile_id");
    EXPECT_EQ(f.Text("temp", "coordinates"), "time lat lon z profile_id");
    // Latitude comes first, which is the axis order of EPSG:4326 named in the next attribute.
    EXPECT_EQ(f.Text(nullptr, "geospatial_bounds"), "POINT (-12.34560 45.67890)");
    EXPECT_EQ(f.Text(nullptr, "geospatial_bounds_crs"), "EPSG:4326");
    EXPECT_EQ(f.Text(nullptr, "geospatial_bounds_vertical_crs"), "EPSG:5831");
    // A drop is given a single moment, so the duration is zero.
    EXPECT_EQ(f.Text(nullptr, "time_coverage_duration"), "PT0S");
    EXPECT_TRUE(Has(f.Text(nullptr, "processing_level"), "automatic quality control"));
    for (const char* name : {"wind_speed", "wind_from_direction", "air_temperature", "current_speed",
                             "current_direction", "sea_floor_depth", "platform_speed", "platform_course"}) {
        EXPECT_EQ(f.Text(name, "coverage_content_type"), "physicalMeasurement") << name;
        // These variables have one value for each drop, so unlike temp they do not list z among
        // their coordinates.
        EXPECT_EQ(f.Text(name, "coordinates"), "time lat lon") << name;
        EXPECT_EQ(f.Text(name, "grid_mapping"), "crs") << name;
    }
}

TEST(NetCdfTexts, TheProbeSerialNumberAsTheNodcFileWritesIt)
{
    const struct {
        // Seven digits are the least width, not a limit: 123456 gains a leading zero while
        // 16777214 keeps its eight digits. Serial 0 is a real number and is written, and only -1
        // leaves the attribute out.
        int64_t serial;
        const char* text;  // "(none)": no attribute
    } cases[] = {{123456, "0123456"}, {0, "0000000"}, {1234567, "1234567"}, {16777214, "16777214"}, {-1, "(none)"}};
    for (const auto& c : cases)
        for (int version : {1, 3}) {
            SCOPED_TRACE(std::to_string(c.serial) + ", version " + std::to_string(version));
            if (version == 1 && c.serial > 999999) continue;  // 20 bits in version 1
            ReportFields r;
            r.temps = Falling(50);
            r.serial = c.serial;
            Conversion out = ConvertWithNetCdf(Encode(version, r));
            ReadBack f(out.netcdf);
            ASSERT_TRUE(f.ok()) << out.noNetcdfReason;
            EXPECT_EQ(f.Text("instrument", "serial_number"), c.text);
            if (c.serial >= 0) {
                // The same text must appear in both outputs, so a change of format in one of them
                // has to be made in the other.
                EXPECT_TRUE(Has(out.nodcText, std::string("Probe Serial No: ") + c.text)) << out.nodcText;
            }
        }
}

TEST(NetCdfTexts, IdAndNamesAreValidUtf8WithoutControlBytes)
{
    ReportFields r;
    r.temps = Falling(50);
    ConversionRequest request;
    request.netcdf = true;
    request.created = kCreated;
    // The id mixes an escape byte, a byte that is never valid in UTF-8, and the two bytes of an
    // encoded letter. Each of these four bytes becomes one question mark, and the printable
    // characters between them stay.
    request.netcdfId = [](const std::string& callSign) { return callSign + "_\x1B[31m\xFF\xC3\xA9"; };
    Conversion c = Converted(EncodeV1(r), request);
    ReadBack f(c.netcdf);
    ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
    EXPECT_EQ(f.Text(nullptr, "id"), "ZZ99_?[31m???");
}

// ---------------------------------------------------------------------------
// Uncertainties.

TEST(NetCdfUncertainty, DepthsAboveAtAndBelow230m)
{
    EXPECT_EQ(ncfile::DepthUncertainty(0.0f), 4.6f);
    EXPECT_EQ(ncfile::DepthUncertainty(229.99f), 4.6f);
    // The rule is the larger of 4.6 m and 2 % of the depth. The two meet at 230 m, where 0.02 *
    // 230 = 4.6, so there is no jump.
    EXPECT_EQ(ncfile::DepthUncertainty(230.0f), 4.6f);
    // The product is formed in double and then narrowed. The expected value has to be computed in
    // the same way for an exact match.
    EXPECT_EQ(ncfile::DepthUncertainty(230.01f), static_cast<float>(0.02 * 230.01f));
    EXPECT_EQ(ncfile::DepthUncertainty(1000.0f), 20.0f);
}

TEST(NetCdfUncertainty, TheRuleAtEveryLevelByTheProbesMaker)
{
    // Inflection points around 230 m, so that every probe has depths.
    const struct {
        int64_t inst;
        const char* name;
        float temp;  // 0: none, the probe is no XBT
    } cases[] = {
        {52, "Sippican Deep Blue", 0.10f}, {222, "TSK T-7", 0.15f}, {461, "Sparton XBT-7", 0.20f},
        {741, "TSK XCTD", 0.0f},           {830, "CTD", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The depths lie on both sides of the limit: 231 m gives 4.62 m and 500 m gives 10 m,
        // while the three shallower ones stay at 4.6 m.
        ReportFields r = InflectionPointReport({{2, 2400}, {229, 2000}, {230, 1990}, {231, 1980}, {500, 1200}});
        r.inst = c.inst;
        Conversion out = ConvertWithNetCdf(EncodeV1(r));
        ReadBack f(out.netcdf);
        ASSERT_TRUE(f.ok()) << out.noNetcdfReason;
        const std::vector<float> z = f.Floats("z"), dz = f.Floats("z_uncertainty"), dt = f.Floats("temp_uncertainty");
        ASSERT_EQ(z, (std::vector<float>{2, 229, 230, 231, 500}));
        ASSERT_EQ(dz.size(), z.size());
        ASSERT_EQ(dt.size(), z.size());
        for (size_t k = 0; k < z.size(); ++k) {
            // The uncertainties apply to XBTs only. For other instruments the variables still
            // exist at full length but hold just the fill value.
            if (c.temp == 0.0f) {
                EXPECT_EQ(dz[k], NC_FILL_FLOAT) << z[k];
                EXPECT_EQ(dt[k], NC_FILL_FLOAT) << z[k];
                continue;
            }
            EXPECT_EQ(dz[k], z[k] <= 230 ? 4.6f : static_cast<float>(0.02 * z[k])) << z[k];
            EXPECT_EQ(dt[k], c.temp) << z[k];
        }
        for (const char* v : {"temp_uncertainty", "z_uncertainty"}) {
            EXPECT_TRUE(Has(f.Text(v, "references"), "Cowley")) << v;
            // Both sides are booleans, so the remark must be present for the instruments that are
            // no XBT and absent for the others.
            EXPECT_EQ(Has(f.Text(v, "comment"), "is no XBT"), c.temp == 0.0f) << f.Text(v, "comment");
        }
        EXPECT_EQ(f.Text("temp_uncertainty", "units"), "degree_Celsius");
        EXPECT_EQ(f.Text("z_uncertainty", "units"), "m");
    }
}

TEST(NetCdfUncertainty, NoneForAMissingSample)
{
    ReportFields r;
    r.temps = Falling(20);
    r.temps[0] = -1;
    Conversion out = ConvertWithNetCdf(EncodeV1(r));
    ReadBack f(out.netcdf);
    ASSERT_TRUE(f.ok()) << out.noNetcdfReason;
    const std::vector<float> dt = f.Floats("temp_uncertainty"), temp = f.Floats("temp");
    ASSERT_EQ(temp[0], NC_FILL_FLOAT);
    // A temperature that was not measured has no uncertainty, while its neighbour keeps the one of
    // the probe.
    EXPECT_EQ(dt[0], NC_FILL_FLOAT);
    EXPECT_EQ(dt[1], 0.10f);
    EXPECT_EQ(f.Floats("z_uncertainty")[0], 4.6f) << "the depth of a missing sample is known";
}

// ---------------------------------------------------------------------------
// Site attributes.

TEST(NetCdfSite, ParsedOrRefusedWithTheLine)
{
    const struct {
        const char* text;
        // Values lose the blanks around them, and only the first '=' separates, so
        // "contributor_role = a = b" gives the value "a = b".
        std::vector<SiteAttribute> attributes;  // when read
        const char* problem;                    // otherwise
    } cases[] = {
        {"", {}, nullptr},
        {"# a comment\n\n   \ninstitution = Fictia Ocean Institute\n",
         {{"institution", "Fictia Ocean Institute"}}, nullptr},
        {"creator_name=Jane Doe\r\n\tlicense =  CC-BY-4.0  \r\ncontributor_role = a = b",
         {{"creator_name", "Jane Doe"}, {"license", "CC-BY-4.0"}, {"contributor_role", "a = b"}}, nullptr},
        {"institution = Universit\xC3\xA9 de Fictia", {{"institution", "Universit\xC3\xA9 de Fictia"}}, nullptr},
        {"# header\ninstitution Fictia\n", {}, "line 2: not NAME = VALUE"},
        {"= Fictia", {}, "line 1: \"\" is no attribute name"},
        {"2nd = x", {}, "line 1: \"2nd\" is no attribute name"},
        {"my name = x", {}, "line 1: \"my name\" is no attribute name"},
        {"_FillValue = x", {}, "line 1: \"_FillValue\" is no attribute name"},
        // CF's names: no '.' or '-', which the CF checker warns of.
        {"bad.name = x", {}, "line 1: \"bad.name\" is no attribute name (a letter, then letters, digits and '_')"},
        {"project = a\nbad-name = x", {}, "line 2: \"bad-name\" is no attribute name"},
        // A byte-order mark before the first name, and lines ended by CR alone.
        {"\xEF\xBB\xBFinstitution = Fictia", {{"institution", "Fictia"}}, nullptr},
        {"\xEF\xBB\xBF# a comment\rinstitution = Fictia\rlicense = CC-BY-4.0\r",
         {{"institution", "Fictia"}, {"license", "CC-BY-4.0"}}, nullptr},
        {"project = a\r\rproject = b", {}, "line 3: project given again (first on line 1)"},
        {"project = a\r\n\r\nConventions = x", {}, "line 3: Conventions is written by quorvex itself"},
        // ACDD and NCEI attributes the program does not write.
        {"date_issued = 2026-01-02T00:00:00Z\ndate_modified = 2026-01-03\ndate_metadata_modified = 2026-01-04\n"
         "time_coverage_resolution = P1D\ngeospatial_lat_resolution = 0.01\ngeospatial_lon_resolution = 0.01\n"
         "geospatial_vertical_resolution = 1\nsea_name = Fictia Sea\nmetadata_link = https://example.org/m\n",
         {{"date_issued", "2026-01-02T00:00:00Z"},
          {"date_modified", "2026-01-03"},
          {"date_metadata_modified", "2026-01-04"},
          {"time_coverage_resolution", "P1D"},
          {"geospatial_lat_resolution", "0.01"},
          {"geospatial_lon_resolution", "0.01"},
          {"geospatial_vertical_resolution", "1"},
          {"sea_name", "Fictia Sea"},
          {"metadata_link", "https://example.org/m"}},
         nullptr},
        {"institution = a\n\nConventions = CF-1.8", {}, "line 3: Conventions is written by quorvex itself"},
        {"conventions = CF-1.8", {}, "line 1: conventions is written by quorvex itself"},
        {"id = x", {}, "line 1: id is written by quorvex itself"},
        {"uuid = x", {}, "line 1: uuid is written by quorvex itself"},
        {"date_created = 2026-01-01", {}, "line 1: date_created is written by quorvex itself"},
        {"geospatial_lon_min = 1", {}, "line 1: geospatial_lon_min is written by quorvex itself"},
        {"time_coverage_duration = P1D", {}, "line 1: time_coverage_duration is written by quorvex itself"},
        {"platform_vocabulary = x", {}, "line 1: platform_vocabulary is written by quorvex itself"},
        {"history = x", {}, "line 1: history is written by quorvex itself"},
        {"processing_level = x", {}, "line 1: processing_level is written by quorvex itself"},
        {"project = a\nproject = b", {}, "line 2: project given again (first on line 1)"},
        {"project =   ", {}, "line 1: project has no value"},
        {"project = a\x01" "b", {}, "line 1: the value of project is not printable text"},
        {"project = a\x7F", {}, "line 1: the value of project is not printable text"},
        {"project = caf\xE9", {}, "line 1: the value of project is not printable text"},
        {"project = \xC2\x85", {}, "line 1: the value of project is not printable text"},
    };
    for (const auto& c : cases) {
        // The list starts with an entry of its own, so a parser that appends instead of replacing
        // fails the size check.
        std::vector<SiteAttribute> read = {{"left", "over"}};
        std::string why;
        const bool ok = ParseSiteAttributes(c.text, &read, &why);
        EXPECT_EQ(ok, c.problem == nullptr) << c.text << ": " << why;
        if (c.problem) {
            // Searching backwards from position 0 can match only at the start, so this tests for a
            // prefix and lets the message go on after it.
            EXPECT_EQ(why.rfind(c.problem, 0), 0u) << c.text << ": " << why;
            continue;
        }
        ASSERT_EQ(read.size(), c.attributes.size()) << c.text;
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].name, c.attributes[i].name) << c.text;
            EXPECT_EQ(read[i].value, c.attributes[i].value) << c.text;
        }
    }
}

TEST(NetCdfSite, NoGlobalAttributeOfTheProgramCanBeGiven)
{
    ReportFields r;
    r.temps = Falling(50);
    std::vector<SiteAttribute> site;
    std::string why;
    ASSERT_TRUE(ParseSiteAttributes(
        "institution = Fictia Ocean Institute\nlicense = CC-BY-4.0\ndate_issued = 2026-01-02T00:00:00Z\n", &site, &why))
        << why;
    Message m(EncodeV3(r));
    ConversionRequest request;
    request.netcdf = true;
    request.created = kCreated;
    // The request holds only a pointer to the list, so the list has to outlive the conversion.
    request.site = &site;
    Conversion c;
    ASSERT_TRUE(ConvertReport(m.get(), request, &c));
    ReadBack f(c.netcdf);
    ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
    EXPECT_EQ(f.Text(nullptr, "institution"), "Fictia Ocean Institute");
    EXPECT_EQ(f.Text(nullptr, "license"), "CC-BY-4.0");
    EXPECT_EQ(f.Text(nullptr, "date_issued"), "2026-01-02T00:00:00Z");
    // Every other global attribute of a file is the program's own.
    for (const std::string& name : f.GlobalNames()) {
        // These three were supplied by the site above, so they are the names that may be given.
        if (name == "institution" || name == "license" || name == "date_issued") continue;
        std::vector<SiteAttribute> given;
        EXPECT_FALSE(ParseSiteAttributes(name + " = x", &given, &why)) << name;
    }
}

class NetCdfSiteFile : public Cli {};

TEST_F(NetCdfSiteFile, GivenWithDashA)
{
    ReportFields r;
    r.temps = Falling(50);
    WriteFile(dir / "a.bin", EncodeV1(r));
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream(dir / "site.txt") << "# our site\ninstitution = Fictia Ocean Institute\n";
    std::ofstream(dir / "reserved.txt") << "institution = Fictia\nConventions = CF-1.8\n";
    std::ofstream(dir / "malformed.txt") << "institution: Fictia\n";
    std::ofstream(dir / "badname.txt") << "bad.name = x\n";
    // Written on Windows with a byte-order mark, and by an old Mac editor.
    std::ofstream(dir / "bom.txt") << "\xEF\xBB\xBFinstitution = Fictia Ocean Institute\r\ndate_issued = 2026-01-02T00:00:00Z\r\n";
    std::ofstream(dir / "cr.txt") << "# our site\rinstitution = Fictia Ocean Institute\rdate_issued = 2026-01-02T00:00:00Z\r";

    Outcome good = Quorvex("-n -a site.txt -d .");
    EXPECT_EQ(good.status, 0) << good.err;
    const std::string bytes = ReadFile(dir / "ZZ99_a.nc");
    ReadBack f(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.Text(nullptr, "institution"), "Fictia Ocean Institute");
    // Both outputs are removed after every run, so the checks that follow cannot be met by files
    // left from an earlier one.
    fs::remove(dir / "ZZ99_a.nc");
    fs::remove(dir / "ZZ99_a.ndc");
    // The byte-order mark must not become part of the first name, and a file with lone CRs must
    // not be taken for a single comment line.
    for (const char* file : {"bom.txt", "cr.txt"}) {
        Outcome read = Quorvex(std::string("-n -a ") + file + " -d .");
        EXPECT_EQ(read.status, 0) << file << ": " << read.err;
        const std::string written = ReadFile(dir / "ZZ99_a.nc");
        ReadBack g(std::vector<unsigned char>(written.begin(), written.end()));
        ASSERT_TRUE(g.ok()) << file;
        EXPECT_EQ(g.Text(nullptr, "institution"), "Fictia Ocean Institute") << file;
        EXPECT_EQ(g.Text(nullptr, "date_issued"), "2026-01-02T00:00:00Z") << file;
        fs::remove(dir / "ZZ99_a.nc");
        fs::remove(dir / "ZZ99_a.ndc");
    }

    const struct {
        const char* file;
        const char* message;
    } refused[] = {
        {"reserved.txt", "quorvex: -a reserved.txt: line 2: Conventions is written by quorvex itself"},
        {"malformed.txt", "quorvex: -a malformed.txt: line 1: not NAME = VALUE"},
        {"badname.txt", "quorvex: -a badname.txt: line 1: \"bad.name\" is no attribute name"},
        {"missing.txt", "quorvex: -a missing.txt: cannot read: "},
        {".", "quorvex: -a .: not a regular file"},
    };
    for (const auto& c : refused) {
        Outcome r2 = Quorvex(std::string("-n -a ") + c.file + " -d .");
        // A bad site file ends the run with status 2 before any report is converted, which is why
        // there must be no output text and no .ndc file either.
        EXPECT_EQ(r2.status, 2) << c.file;
        EXPECT_EQ(LinesWith(r2.err, c.message), 1) << r2.err;
        EXPECT_TRUE(r2.out.empty()) << "nothing converted: " << r2.out;
        EXPECT_FALSE(fs::exists(dir / "ZZ99_a.ndc")) << c.file;
    }
}
