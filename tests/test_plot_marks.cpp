// Where the samples and the line of a drop fall in its plot: the marks of a
// few samples worked out by hand, and the eight-at-a-time form held to the
// one-at-a-time form over drops of every length round the blocks of 8 and
// the words of 64, with missing values, fields beyond the element and
// beyond 16 bits, depths above the surface and coordinates off the picture;
// the points the line leaves out, within the tolerance of the line drawn,
// and the same four at a time as one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "PlotMarks.h"

namespace {

const uint32_t kFirst = 1000, kLast = 4000;  // the fields a sea holds here

bool Bit(const std::vector<uint64_t>& words, size_t k)
{
    return (words[k / 64] >> (k % 64)) & 1u;
}

TEST(PlotMarks, MarksOfAFewSamples)
{
    // x = field, y = depth: tenths of a pixel as they are.
    const SampleScale scale{0.0f, 1.0f, 0.0f, 1.0f};
    const std::vector<uint32_t> raw = {1100, 1104, 1109, 0xFFFFFFFFu, 1109, 1105, 4001, 999, 1105};
    const std::vector<float> depths = {-3.0f, 4.0f, 7.9f, 8.0f, 9.0f, 9.5f, 10.0f, 11.0f, 12.0f};
    SampleMarks m;
    MarkSamples(raw.data(), 1, depths.data(), raw.size(), scale, kFirst, kLast, m);
    const std::vector<uint16_t> x = {1100, 1104, 1109, 32767, 1109, 1105, 4001, 999, 1105};
    const std::vector<uint16_t> y = {0, 4, 7, 8, 9, 9, 10, 11, 12};
    EXPECT_EQ(m.x, x);
    EXPECT_EQ(m.y, y);
    const bool held[] = {true, true, true, false, true, true, false, false, true};
    // Near: 1 to 0 (4 and 4 apart); 2 is 5 across from 1; 4 follows a
    // missing value; 5 is 4 from 4; 6 to 8 follow samples no sea holds.
    const bool near[] = {false, true, false, false, false, true, false, false, false};
    ASSERT_EQ(m.held.size(), 1u);
    for (size_t k = 0; k < raw.size(); ++k) {
        EXPECT_EQ(Bit(m.held, k), held[k]) << "sample " << k;
        EXPECT_EQ(Bit(m.near, k), near[k]) << "sample " << k;
    }
    EXPECT_EQ(m.held[0] >> raw.size(), 0u) << "bits past the last sample";
    EXPECT_EQ(m.near[0] >> raw.size(), 0u);
}

// A drop of n samples: mostly a slow drift a few tenths from sample to
// sample, so that long runs of near samples cross the words, with the
// fields a sea cannot hold mixed in.
void Drop(size_t n, uint32_t seed, std::vector<uint32_t>& raw, std::vector<float>& depths)
{
    raw.assign(n, 0);
    depths.assign(n, 0.0f);
    uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int32_t field = 2000;
    float depth = -2.0f;
    for (size_t k = 0; k < n; ++k) {
        field += static_cast<int32_t>(next() % 5) - 2;
        depth += 0.3f + static_cast<float>(next() % 100) / 400.0f;
        uint32_t r = static_cast<uint32_t>(field);
        switch (next() % 40) {
        case 0: r = 0xFFFFFFFFu; break;       // missing
        case 1: r = kLast + 1 + next() % 90; break;  // beyond the plausible run
        case 2: r = 40000 + next() % 30000; break;   // beyond 16 bits signed
        case 3: r = 0x80000000u + next(); break;     // negative as a signed number
        case 4: r = next() % kFirst; break;          // below the run
        default: break;
        }
        raw[k] = r;
        depths[k] = depth;
    }
}

TEST(PlotMarks, EightAtATimeMatchesOneByOne)
{
    const SampleScale scales[] = {
        {-4200.5f, 2.6f, 1280.5f, 7.1f},   // an ordinary plot
        {-30000.5f, 9.0f, 1280.5f, 40.0f},  // coordinates off the picture both ways
        {0.5f, 0.25f, 0.5f, 0.5f},          // most samples near the one before
    };
    const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 63, 64, 65, 127, 128, 129, 1000, 4099};
    uint32_t seed = 1;
    for (const SampleScale& scale : scales) {
        for (size_t n : lengths) {
            SCOPED_TRACE(n);
            std::vector<uint32_t> raw;
            std::vector<float> depths;
            Drop(n, seed++, raw, depths);
            SampleMarks fast, slow;
            MarkSamples(raw.data(), 1, depths.data(), n, scale, kFirst, kLast, fast);
            MarkSamplesOneByOne(raw.data(), 1, depths.data(), n, scale, kFirst, kLast, slow);
            EXPECT_EQ(fast.x, slow.x);
            EXPECT_EQ(fast.y, slow.y);
            EXPECT_EQ(fast.held, slow.held);
            EXPECT_EQ(fast.near, slow.near);
            if (n % 64) {
                EXPECT_EQ(fast.held.back() >> (n % 64), 0u) << "bits past the last sample";
                EXPECT_EQ(fast.near.back() >> (n % 64), 0u);
            }

            FieldRange a = RangeOfFields(raw.data(), 1, n, kFirst, kLast);
            FieldRange b = RangeOfFieldsOneByOne(raw.data(), 1, n, kFirst, kLast);
            EXPECT_EQ(a.lo, b.lo);
            EXPECT_EQ(a.hi, b.hi);
            EXPECT_EQ(a.out, b.out);
        }
    }
}

TEST(PlotMarks, RangeOfFields)
{
    const std::vector<uint32_t> raw = {5000, 1010, 3000, 0xFFFFFFFFu, 999, 4000, 70000, 1000, 2};
    FieldRange all = RangeOfFields(raw.data(), 1, raw.size(), kFirst, kLast);
    EXPECT_EQ(all.lo, 1000);
    EXPECT_EQ(all.hi, 4000);
    EXPECT_EQ(all.out, 5u);
    // Every other field: 5000, 3000, 999, 70000, 2.
    FieldRange odd = RangeOfFields(raw.data(), 2, 5, kFirst, kLast);
    EXPECT_EQ(odd.lo, 3000);
    EXPECT_EQ(odd.hi, 3000);
    EXPECT_EQ(odd.out, 4u);
    FieldRange none = RangeOfFields(raw.data(), 1, 1, kFirst, kLast);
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

TEST(PlotMarks, LineLeavesOutOnlyPointsWithinTheTolerance)
{
    const float kTolerance = 0.5f;
    std::vector<float> per(5000);
    for (size_t m = 1; m < per.size(); ++m) per[m] = 1.0f / static_cast<float>(m);
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 8, 9, 100, 1237, 4000};
    for (int shape = 0; shape < 5; ++shape) {
        for (size_t n : lengths) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", " << n << " values");
            const std::vector<float> x = Line(shape, n);
            std::vector<size_t> fast, slow;
            SimplifiedSteps(x.data(), n, kTolerance, per.data(), fast);
            SimplifiedStepsOneByOne(x.data(), n, kTolerance, per.data(), slow);
            EXPECT_EQ(fast, slow);
            if (n == 0) {
                EXPECT_TRUE(slow.empty());
                continue;
            }
            ASSERT_EQ(slow.front(), 0u);
            ASSERT_EQ(slow.back(), n - 1);
            for (size_t s = 1; s < slow.size(); ++s) {
                const size_t a = slow[s - 1], b = slow[s];
                ASSERT_LT(a, b);
                for (size_t k = a + 1; k < b; ++k) {
                    const double across = x[a] + (x[b] - x[a]) * static_cast<double>(k - a) / static_cast<double>(b - a);
                    EXPECT_LE(std::fabs(across - x[k]), kTolerance + 1e-3) << "value " << k;
                }
            }
            if (shape >= 3 && n > 2) {
                EXPECT_EQ(slow.size(), 2u) << "a straight line needs its ends only";
            }
        }
    }
}

}  // namespace
