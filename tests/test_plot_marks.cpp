// Where the samples and the line of a drop fall in its plot: the marks of a
// few samples worked out by hand, with missing values, fields beyond the
// element and beyond 16 bits, depths above the surface, coordinates off
// the picture, and scales of fractions of a pixel; the range of the
// plausible fields; the points the line leaves out, each within the
// tolerance of the line drawn.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "products/PlotMarks.h"

namespace {

const uint32_t kFirst = 1000, kLast = 4000;  // the plausible fields here

TEST(PlotMarks, MarksOfAFewSamples)
{
    struct Case {
        const char* name;
        SampleScale scale;
        std::vector<uint32_t> raw;
        std::vector<float> depths;
        std::vector<uint16_t> x, y;
        std::vector<bool> plausible;
    };
    const Case cases[] = {
        // x = field, y = depth: tenths of a pixel as they are. The missing
        // value counts by its low 16 bits, and is cut to 32767; a depth
        // above the surface is drawn at the surface.
        {"as they are",
         {0.0f, 1.0f, 0.0f, 1.0f},
         {1100, 1104, 0xFFFFFFFFu, 4001, 999, 4000, 1000},
         {-3.0f, 4.0f, 7.9f, 8.0f, 9.0f, 9.5f, 12.0f},
         {1100, 1104, 32767, 4001, 999, 4000, 1000},
         {0, 4, 7, 8, 9, 9, 12},
         {true, true, false, false, false, true, true}},
        // Coordinates below 0 and past 32767 are cut to the picture's
        // range; a field past 16 bits counts by its low 16 bits.
        {"off the picture",
         {-30000.5f, 9.0f, 100.5f, 40000.0f},
         {2000, 3000, 3400, 0x10000u + 1500, 0x80000000u + 7000},
         {0.0f, 0.5f, 1.0f, -1.0f, 2.0f},
         {0, 0, 599, 0, 32767},
         {100, 20100, 32767, 100, 32767},
         {true, true, true, false, false}},
        // Half a tenth of a pixel a field and ten a metre, both from half a
        // tenth.
        {"fractions",
         {0.5f, 0.5f, 0.5f, 10.0f},
         {1100, 1300, 1500},
         {2.0f, 4.0f, 6.0f},
         {550, 650, 750},
         {20, 40, 60},
         {true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SampleMark> marks(50, SampleMark{1, 1, true});  // a longer drop before
        MarkSamples(c.raw.data(), c.depths.data(), c.depths.size(), c.scale, kFirst, kLast, marks);
        ASSERT_EQ(marks.size(), c.depths.size());
        for (size_t k = 0; k < marks.size(); ++k) {
            EXPECT_EQ(marks[k].x, c.x[k]) << "sample " << k;
            EXPECT_EQ(marks[k].y, c.y[k]) << "sample " << k;
            EXPECT_EQ(marks[k].plausible, c.plausible[k]) << "sample " << k;
        }
    }
}

TEST(PlotMarks, RangeOfFields)
{
    const std::vector<uint32_t> raw = {5000, 1010, 3000, 0xFFFFFFFFu, 999, 4000, 70000, 1000, 2};
    FieldRange all = RangeOfFields(raw.data(), raw.size(), kFirst, kLast);
    EXPECT_EQ(all.lo, 1000);
    EXPECT_EQ(all.hi, 4000);
    EXPECT_EQ(all.out, 5u);
    // The fields 3000, missing, 999 and 4000.
    FieldRange part = RangeOfFields(raw.data() + 2, 4, kFirst, kLast);
    EXPECT_EQ(part.lo, 3000);
    EXPECT_EQ(part.hi, 4000);
    EXPECT_EQ(part.out, 2u);
    FieldRange none = RangeOfFields(raw.data(), 1, kFirst, kLast);
    EXPECT_GT(none.lo, none.hi);
    EXPECT_EQ(none.out, 1u);
}

// Lines of n values, in pixels: smooth bends, steps of the coding, noise,
// flat and straight stretches.
std::vector<float> Line(int shape, size_t n)
{
    std::vector<float> x(n);
    for (size_t k = 0; k < n; ++k) {
        const double t = static_cast<double>(k);
        double v = 0;
        switch (shape) {
        case 0: v = 400 + 250 / (1 + std::exp((t - 300) / 40)); break;               // thermocline
        case 1: v = 300 + 0.26 * std::floor(40 * std::sin(t / 90)); break;           // coding steps
        case 2: v = 200 + static_cast<double>((k * 7919) % 23) * 0.3 - t * 0.01; break;  // noise
        case 3: v = 500; break;                                                      // flat
        default: v = 100 + 0.37 * t; break;                                         // straight
        }
        x[k] = static_cast<float>(v);
    }
    return x;
}

// Every point left out lies within `tol` across of the segment drawn past
// it, y being the points' depths.
void ExpectWithinTolerance(const std::vector<double>& x, const std::vector<double>& y, const std::vector<size_t>& keep, double tol)
{
    const size_t n = x.size();
    if (n == 0) {
        EXPECT_TRUE(keep.empty());
        return;
    }
    ASSERT_EQ(keep.front(), 0u);
    ASSERT_EQ(keep.back(), n - 1);
    for (size_t s = 1; s < keep.size(); ++s) {
        const size_t a = keep[s - 1], b = keep[s];
        ASSERT_LT(a, b);
        for (size_t k = a + 1; k < b; ++k) {
            const double across = x[a] + (x[b] - x[a]) * (y[k] - y[a]) / (y[b] - y[a]);
            EXPECT_LE(std::fabs(across - x[k]), tol + 1e-3) << "value " << k;
        }
    }
}

TEST(PlotMarks, LineLeavesOutOnlyPointsWithinTheTolerance)
{
    const float kTolerance = 0.5f;
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 9, 100, 1237, 4000};
    for (int shape = 0; shape < 5; ++shape) {
        for (size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", " << n << " values");
            const std::vector<float> x = Line(shape, n);
            // One step of depth apart, and the same as points 1.5 pixels apart.
            std::vector<size_t> steps, points;
            SimplifiedSteps(x.data(), n, kTolerance, steps);
            std::vector<double> px(x.begin(), x.end()), py(n), depth(n);
            for (size_t k = 0; k < n; ++k) {
                depth[k] = static_cast<double>(k);
                py[k] = 10 + 1.5 * static_cast<double>(k);
            }
            SimplifiedPoints(px, py, kTolerance, points);
            ExpectWithinTolerance(px, depth, steps, kTolerance);
            ExpectWithinTolerance(px, py, points, kTolerance);
            if (shape >= 3 && n > 2) {
                EXPECT_EQ(steps.size(), 2u) << "a straight line needs its ends only";
                EXPECT_EQ(points.size(), 2u) << "a straight line needs its ends only";
            }
            if (shape == 0 && n > 100) {
                EXPECT_LT(steps.size(), n / 4) << "a smooth bend needs few points";
            }
        }
    }
}

TEST(PlotMarks, PointsNotDeeperFromPointToPointAreAllKept)
{
    // A depth repeated, and one that goes back up.
    for (const std::vector<double>& y : {std::vector<double>{10, 20, 20, 30}, std::vector<double>{10, 20, 15, 30}}) {
        const std::vector<double> x = {100, 100, 100, 100};
        std::vector<size_t> keep = {7, 7};
        SimplifiedPoints(x, y, 0.9, keep);
        EXPECT_EQ(keep, (std::vector<size_t>{0, 1, 2, 3}));
    }
}

}  // namespace
