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
#include <string>
#include <thread>
#include <vector>

#include "run/Batch.h"
#include "run/Conversion.h"
#include "products/NetCdf.h"
#include "core/PerThread.h"
#include "convert.h"
#include "process.h"
#include "reports.h"

namespace {

// ---------------------------------------------------------------------------
// Reading a file back.

// The bytes written to a file and opened from there, as a user would
// (netCDF-C reads a file held in memory only when the memory runs on past
// the end of its header's last block).
class ReadBack {
public:
    explicit ReadBack(const std::vector<unsigned char>& bytes)
    {
        char path[] = "/tmp/quorvex-netcdf-XXXXXX";
        int fd = mkstemp(path);
        if (fd < 0) return;
        path_ = path;
        ok_ = !bytes.empty() && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
        close(fd);
        ok_ = ok_ && nc_open(path, NC_NOWRITE, &nc_) == NC_NOERR;
    }
    ~ReadBack()
    {
        if (ok_) nc_close(nc_);
        if (!path_.empty()) unlink(path_.c_str());
    }
    ReadBack(const ReadBack&) = delete;
    ReadBack& operator=(const ReadBack&) = delete;

    bool ok() const { return ok_; }
    int Format() const
    {
        int f = -1;
        nc_inq_format(nc_, &f);
        return f;
    }
    size_t Dim(const char* name) const
    {
        int id;
        size_t n = 0;
        if (nc_inq_dimid(nc_, name, &id) == NC_NOERR) nc_inq_dimlen(nc_, id, &n);
        return n;
    }
    bool Has(const char* var) const
    {
        int id;
        return nc_inq_varid(nc_, var, &id) == NC_NOERR;
    }
    std::vector<float> Floats(const char* var) const
    {
        std::vector<float> v(Length(var));
        if (!v.empty()) nc_get_var_float(nc_, Var(var), v.data());
        return v;
    }
    std::vector<signed char> Bytes(const char* var) const
    {
        std::vector<signed char> v(Length(var));
        if (!v.empty()) nc_get_var_schar(nc_, Var(var), v.data());
        return v;
    }
    double Double(const char* var) const
    {
        double v = 0;
        nc_get_var_double(nc_, Var(var), &v);
        return v;
    }
    // A text attribute; "(none)" when there is none.
    std::string Text(const char* var, const char* name) const
    {
        int id = var ? Var(var) : NC_GLOBAL;
        size_t len = 0;
        nc_type type;
        if (nc_inq_att(nc_, id, name, &type, &len) != NC_NOERR || type != NC_CHAR) return "(none)";
        std::string text(len, '\0');
        nc_get_att_text(nc_, id, name, &text[0]);
        return text;
    }

private:
    int Var(const char* name) const
    {
        int id = -1;
        nc_inq_varid(nc_, name, &id);
        return id;
    }
    size_t Length(const char* var) const
    {
        int id = Var(var), rank = 0;
        int dims[NC_MAX_VAR_DIMS];
        if (id < 0 || nc_inq_var(nc_, id, nullptr, nullptr, &rank, dims, nullptr) != NC_NOERR) return 0;
        size_t n = 1;
        for (int i = 0; i < rank; ++i) {
            size_t len = 0;
            nc_inq_dimlen(nc_, dims[i], &len);
            n *= len;
        }
        return n;
    }

    std::string path_;
    int nc_ = -1;
    bool ok_ = false;
};

std::vector<char> Encode(int version, const ReportFields& r)
{
    return version == 1 ? EncodeV1(r) : (version == 2 ? EncodeV2(r) : EncodeV3(r));
}

// 2026-01-01T00:00:00Z
constexpr long long kCreated = 1767225600;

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
    explicit LibraryRefuses(int status) { SetNetCdfFailureForTesting(status); }
    ~LibraryRefuses() { SetNetCdfFailureForTesting(NC_NOERR); }
    LibraryRefuses(const LibraryRefuses&) = delete;
    LibraryRefuses& operator=(const LibraryRefuses&) = delete;
};

// Sea-temperature fields of `n` samples from 20.00 degC down by 0.01 a sample.
std::vector<int64_t> Falling(int n)
{
    std::vector<int64_t> t;
    for (int i = 0; i < n; ++i) t.push_back(2400 - i);
    return t;
}

}  // namespace

// ---------------------------------------------------------------------------
// The pure pieces.

TEST(NetCdfPieces, OldEquationProbes)
{
    for (int code = -1; code <= 1023; ++code) {
        bool old = code == 1 || code == 31 || code == 41 || code == 51 || code == 201 || code == 211 || code == 221 ||
                   code == 251;
        EXPECT_EQ(IsOldEquationProbe(code), old) << code;
    }
}

TEST(NetCdfPieces, HanawaDepths)
{
    const double A = 6.472, b = -0.00216;  // the old equation
    float h95 = 0;
    // t from an old-equation depth of 760 m is 122.4 s.
    ASSERT_TRUE(H95DepthOfDepth(A, b, 760.0, &h95));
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
        double t = (k + 1) / 10.0;
        EXPECT_NEAR(direct, 6.691 * t - 0.00225 * t * t, 1e-3 + 1e-6 * direct) << k;
        ASSERT_TRUE(H95DepthOfDepth(A, b, JJVV::DepthOfSample(A, b, k), &h95)) << k;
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
            r.temps = Falling(50);
            Conversion c = ConvertWithNetCdf(Encode(version, r));
            ReadBack f(c.netcdf);
            ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
            ASSERT_EQ(f.Dim("z"), 50u);
            std::vector<float> z = f.Floats("z"), h95 = f.Floats("z_h95");
            ASSERT_EQ(h95.size(), 50u);
            for (size_t k = 0; k < 50; ++k) EXPECT_EQ(z[k], 2.0f * static_cast<float>(k + 1)) << k;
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
            EXPECT_EQ(f.Floats("temp")[0], JJVV::TempOfRaw(2390));
            EXPECT_NE(f.Text("z", "comment").find("1 point without a depth left out"), std::string::npos)
                << f.Text("z", "comment");
        }
    }
}

TEST(NetCdfFile, MissingSamplesAndPositionAndTime)
{
    ReportFields r;
    r.temps = Falling(20);
    r.temps[0] = r.temps[1] = -1;  // missing before the first sample sent
    r.lat = -1;
    r.hour = -1;
    Conversion c = ConvertWithNetCdf(EncodeV1(r));
    ReadBack f(c.netcdf);
    ASSERT_TRUE(f.ok()) << c.noNetcdfReason;
    std::vector<float> temp = f.Floats("temp");
    std::vector<signed char> flag = f.Bytes("temp_qc");
    ASSERT_EQ(temp.size(), 20u);
    EXPECT_EQ(temp[0], NC_FILL_FLOAT);
    EXPECT_EQ(temp[1], NC_FILL_FLOAT);
    EXPECT_EQ(flag[0], 9);
    EXPECT_EQ(flag[1], 9);
    EXPECT_NE(flag[2], 9);
    EXPECT_GE(flag[2], 1) << "the report's own flag: not suspect";
    EXPECT_EQ(f.Double("lat"), NC_FILL_DOUBLE);
    EXPECT_NE(f.Double("lon"), NC_FILL_DOUBLE);
    EXPECT_EQ(f.Double("time"), NC_FILL_DOUBLE);
    EXPECT_EQ(f.Text(nullptr, "time_coverage_start"), "(none)");
    EXPECT_EQ(f.Text(nullptr, "geospatial_lat_min"), "(none)");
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
        ReportFields r;
        r.temps = Falling(100);
        c.edit(r);
        Conversion out = ConvertWithNetCdf(EncodeV2(r));
        EXPECT_TRUE(out.netcdf.empty()) << c.what;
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
    EXPECT_EQ(std::string(first.begin(), first.begin() + 4), std::string("CDF\x01", 4));
    constexpr int kThreads = 4, kTurns = 5;
    std::vector<std::vector<std::vector<unsigned char>>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTurns; ++i) seen[static_cast<size_t>(t)].push_back(ConvertWithNetCdf(report).netcdf);
            ReleasePerThread();
        });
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
    Conversion c = ConvertWithNetCdf(EncodeV1(r));
    EXPECT_TRUE(ReadBack(c.netcdf).ok()) << c.noNetcdfReason;
}

TEST(NetCdfLibrary, AFailureIsAFileThatCannotBeWrittenNotADropWithoutOne)
{
    ReportFields r;
    r.temps = Falling(100);
    ReportFields empty = r;
    empty.temps.clear();
    LibraryRefuses refuses(NC_ENOMEM);
    Conversion failed = ConvertWithNetCdf(EncodeV1(r));
    EXPECT_TRUE(failed.netcdfFailed);
    EXPECT_TRUE(failed.netcdf.empty());
    EXPECT_EQ(failed.noNetcdfReason, std::string("netCDF library: ") + nc_strerror(NC_ENOMEM));
    EXPECT_FALSE(failed.nodcText.empty());
    // Without levels there is no file whatever the library does, and that
    // is no failure.
    Conversion none = ConvertWithNetCdf(EncodeV1(empty));
    EXPECT_FALSE(none.netcdfFailed);
    EXPECT_EQ(none.noNetcdfReason, "no samples");
}

TEST(NetCdfLibrary, AFailureFailsTheDropAndTheRun)
{
    char scratch[] = "/tmp/quorvex-netcdf-run-XXXXXX";
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const fs::path dir = scratch;
    ReportFields r;
    r.temps = Falling(100);
    WriteFile(dir / "a.bin", EncodeV1(r));
    r.temps.clear();
    WriteFile(dir / "b.bin", EncodeV1(r));
    const std::vector<std::string> files = {(dir / "a.bin").string(), (dir / "b.bin").string()};
    RunSettings settings;
    settings.netcdf = true;
    settings.created = kCreated;
    for (unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(std::to_string(jobs) + " jobs");
        settings.jobs = jobs;
        std::ostringstream out, err;
        int status;
        {
            LibraryRefuses refuses(NC_ENOMEM);
            status = ConvertFiles(files, settings, out, err);
        }
        EXPECT_EQ(status, kStatusFailures) << err.str();
        EXPECT_EQ(LinesWith(err.str(), "quorvex: cannot write " + (dir / "ZZ99_a.nc").string() + ": netCDF library: "), 1)
            << err.str();
        EXPECT_EQ(LinesWith(err.str(), "quorvex: " + files[1] + ": no netCDF file: no samples"), 1) << err.str();
        EXPECT_EQ(LinesWith(err.str(), "quorvex: 1 converted, 0 skipped, 1 failed"), 1) << err.str();
        EXPECT_FALSE(fs::exists(dir / "ZZ99_a.nc"));
        EXPECT_TRUE(fs::exists(dir / "ZZ99_a.ndc")) << "the drop's other outputs are written";

        std::ostringstream out2, err2;
        EXPECT_EQ(ConvertFiles(files, settings, out2, err2), kStatusDone) << err2.str();
        EXPECT_EQ(LinesWith(err2.str(), "quorvex: 2 converted, 0 skipped, 0 failed"), 1) << err2.str();
        EXPECT_TRUE(fs::exists(dir / "ZZ99_a.nc"));
        fs::remove(dir / "ZZ99_a.nc");
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
}
