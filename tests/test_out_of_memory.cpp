// Running out of memory. In the middle of a conversion: the batch counts
// the drop as failed and goes on with the same thread, whose working
// storage must then still be whole; every allocation of a conversion is
// made to fail in turn, and the same report converted next on that thread
// gives the bytes it gives otherwise (the sanitizer build finds any write
// past the end of a working array). And when memory stays short: the file
// is named as out of memory, the run goes on to the end and writes its
// summary, without taking memory for either.
//
// The test program's operator new can be made to fail in two ways: the
// n-th allocation of the calling thread fails, once; or from the first
// request of at least a given size on, every request fails, on every
// thread, until the fault is cleared.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "core/PerThread.h"
#include "process.h"
#include "reports.h"
#include "run/Batch.h"
#include "run/Conversion.h"

namespace {

// Allocations of this thread still to be made before one fails; -1: none fails.
thread_local long allocationsBeforeFailure = -1;
// The size from which requests fail; 0: none fails.
std::atomic<size_t> gFailFrom{0};
// A request has failed since the fault was set; every later one fails.
std::atomic<bool> gFailing{false};

void* Allocate(size_t size) noexcept
{
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) return nullptr;
    size_t from = gFailFrom.load();
    if (from != 0 && (size >= from || gFailing.load())) {
        gFailing.store(true);
        return nullptr;
    }
    return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(size_t size)
{
    void* p = Allocate(size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrThrow(size); }
void* operator new[](size_t size) { return AllocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

struct Products {
    bool converted = false;
    std::string nodcText;
    unsigned long crc = 0;
    std::vector<unsigned char> bufr;
    std::string svg;
    std::vector<unsigned char> flags;
    std::vector<uint16_t> checks;
};

// Converts `report` with the BUFR message and the plot; the n-th allocation
// of the thread fails when n >= 0.
Products Convert(const std::vector<char>& report, long failAt)
{
    Message m(report);
    ConversionRequest request;
    request.bufr = true;
    request.plot = true;
    Conversion c;
    Products p;
    allocationsBeforeFailure = failAt;
    try {
        p.converted = ConvertReport(m.get(), request, &c);
    } catch (const std::bad_alloc&) {
        allocationsBeforeFailure = -1;
        return p;
    }
    allocationsBeforeFailure = -1;
    p.nodcText = c.nodcText;
    p.crc = c.crc;
    p.bufr = c.bufr;
    p.svg = c.svg;
    p.flags = c.drop.qc.flag;
    p.checks = c.drop.qc.checks;
    return p;
}

std::vector<char> FullResolutionReport()
{
    ReportFields f;
    f.inst = 41;  // T-7
    f.temps = RealisticTemps(1200);
    f.temps[300] += 400;  // a spike
    return EncodeV1(f);
}

// Inflection points with depths out of order, for the working arrays of
// the depth order.
std::vector<char> PointsOutOfOrder()
{
    std::vector<std::pair<int64_t, int64_t>> points;
    for (int64_t k = 0; k < 150; ++k) points.push_back({5 + 3 * k, 2400 - 5 * k});
    points[20].first = 300;
    points[90].first = 40;
    points[91].first = 40;
    return EncodeV2(InflectionPointReport(points));
}

}  // namespace

TEST(OutOfMemory, TheThreadsNextConversionIsWhole)
{
    const struct {
        const char* what;
        std::vector<char> report;
    } cases[] = {
        {"full resolution", FullResolutionReport()},
        {"points out of order", PointsOutOfOrder()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReleasePerThread();
        const Products want = Convert(c.report, -1);
        ASSERT_TRUE(want.converted);
        ASSERT_FALSE(want.bufr.empty());
        long failures = 0;
        for (long n = 0;; ++n) {
            // Working storage made anew, so that the failing conversion is
            // the one that grows it.
            ReleasePerThread();
            if (Convert(c.report, n).converted) break;
            ++failures;
            const Products got = Convert(c.report, -1);
            ASSERT_TRUE(got.converted) << "after allocation " << n;
            ASSERT_EQ(got.nodcText, want.nodcText) << "after allocation " << n;
            ASSERT_EQ(got.crc, want.crc) << "after allocation " << n;
            ASSERT_EQ(got.bufr, want.bufr) << "after allocation " << n;
            ASSERT_EQ(got.svg, want.svg) << "after allocation " << n;
            ASSERT_EQ(got.flags, want.flags) << "after allocation " << n;
            ASSERT_EQ(got.checks, want.checks) << "after allocation " << n;
        }
        EXPECT_GT(failures, 10);
    }
    ReleasePerThread();
}

namespace {

// Memory short from the first request of `from` bytes on, while it lives.
class MemoryFault {
public:
    explicit MemoryFault(size_t from) { gFailFrom.store(from); }
    MemoryFault(const MemoryFault&) = delete;
    MemoryFault& operator=(const MemoryFault&) = delete;
    ~MemoryFault() { Clear(); }
    void Clear() { gFailFrom.store(0); }
    static bool Struck() { return gFailing.load(); }
    static void Reset() { gFailing.store(false); }
};

// The text of a stream, kept in a fixed buffer: writing takes no memory.
class FixedText : public std::streambuf {
public:
    FixedText() { setp(text_, text_ + sizeof text_); }
    std::string Text() const { return std::string(pbase(), pptr()); }

private:
    char text_[4096];
};

TEST_F(Cli, AFileThatRunsOutOfMemoryIsNamedAndTheRunEnds)
{
    // Full-resolution reports of 20,000 samples, 30 kB each: their
    // conversion needs blocks of more than 40 kB.
    ReportFields fields;
    fields.temps = RealisticTemps(20000);
    std::vector<std::string> files = {(dir / "a.bin").string(), (dir / "b.bin").string()};
    for (const std::string& file : files) WriteFile(file, EncodeV1(fields));
    RunSettings settings;
    settings.bufr = true;
    settings.jobs = 1;
    std::ostringstream warm;
    warm << 12345;  // the number formats of the stream's locale, made once

    // Memory runs out while the report is read, or in its conversion.
    for (size_t from : {4096, 40000}) {
        FixedText outText, errText;
        std::ostream out(&outText);
        std::ostream err(&errText);
        MemoryFault::Reset();
        MemoryFault fault(from);
        int status = ConvertFiles(files, settings, out, err);
        fault.Clear();
        EXPECT_TRUE(MemoryFault::Struck()) << from;
        EXPECT_EQ(status, kStatusFailures) << from;
        EXPECT_EQ(outText.Text(), files[0] + "\n" + files[1] + "\n") << from;
        EXPECT_EQ(errText.Text(), "quorvex: " + files[0] + ": out of memory; skipped\nquorvex: " + files[1] +
                                      ": out of memory; skipped\nquorvex: 0 converted, 0 skipped, 2 failed\n")
            << from;
        EXPECT_FALSE(fs::exists(dir / "ZZ99_a.ndc")) << from;
        for (auto& e : fs::directory_iterator(dir))
            EXPECT_NE(e.path().filename().string().rfind(".quorvex-", 0), 0u) << e.path();
    }
}

TEST_F(Cli, ASweepOfMemoryLimitsEndsCleanlyAtEveryStep)
{
    // The program under limits of its address space from 60 to 260 MiB:
    // each run ends with its summary, 0 or 1 by whether a file failed,
    // never by a signal, and leaves no temporary file. A limit too low for
    // the system to load the program at all is no run of it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than any of these limits";
#endif
    if (std::system("command -v prlimit >/dev/null 2>&1") != 0) GTEST_SKIP() << "no prlimit";
    fs::create_directory(dir / "set");
    ASSERT_EQ(std::system(("'" MKREPORT_BIN "' bulk '" + (dir / "set").string() + "' 400 >/dev/null").c_str()), 0);
    int runs = 0;
    for (int mib = 60; mib <= 260; mib += 20) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        const std::string limit = "prlimit --as=" + std::to_string(mib * 1048576L);
        if (Quorvex("--version", fs::path(), limit).status != 0) continue;  // not loaded
        ++runs;
        fs::remove_all(dir / "run");
        fs::copy(dir / "set", dir / "run");
        Outcome r = Quorvex("-j 2 -b -c 74 -p -n -N -d run", fs::path(), limit);
        ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status << "\n" << r.err.substr(0, 2000);
        std::vector<std::string> lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().find(" converted, "), std::string::npos) << lines.back();
        const bool failed = lines.back().find(" 0 failed") == std::string::npos;
        EXPECT_EQ(r.status, failed || LinesWith(r.err, "quorvex-drops.") > 0 ? 1 : 0) << lines.back();
        // Every file that failed is named on a line of its own.
        int named = 0;
        for (const std::string& line : lines) named += line.find("run/") != std::string::npos && line.find("quorvex-drops.") == std::string::npos;
        const size_t at = lines.back().find(" skipped, ");
        const int failures = at == std::string::npos ? 0 : std::atoi(lines.back().c_str() + at + 10);
        EXPECT_GE(named, failures) << r.err.substr(0, 2000);
        EXPECT_EQ(LeftoverTemporaries(dir), std::vector<std::string>());
    }
    EXPECT_GE(runs, 8);
}

}  // namespace
