// Running out of memory in the middle of a conversion: the batch counts
// the drop as failed and goes on with the same thread, whose working
// storage must then still be whole. The test program's own operator new
// makes the n-th allocation of the calling thread fail; every allocation
// of a conversion is made to fail in turn, and the same report converted
// next on that thread gives the bytes it gives otherwise (the sanitizer
// build finds any write past the end of a working array).
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/PerThread.h"
#include "run/Conversion.h"
#include "reports.h"

namespace {

// Allocations of this thread still to be made before one fails; -1: none fails.
thread_local long allocationsBeforeFailure = -1;

}  // namespace

void* operator new(std::size_t size)
{
    if (allocationsBeforeFailure >= 0 && allocationsBeforeFailure-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

// The other forms go through the one above, so that every allocation of
// the program is counted and each is freed as it was made.
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& n) noexcept { return ::operator new(size, n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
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
