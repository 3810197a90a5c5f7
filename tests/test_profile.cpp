// Profile processing: clean-up, median filter, one-metre values, tail depth
// and inflection points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "core/jjvv_1.h"
#include "reports.h"

namespace {

// A report of one probe type with its profile. The thinning of inflection
// points is a step of its own under test, and some profiles hold raw values
// that no report can carry, hence the protected members.
class Profile : public JJVV {
public:
    using JJVV::Inflection;
    using JJVV::MySeaTemp;
    using JJVV::ThinInflectionPoints;

    explicit Profile(int inst = 41) { SetInstType(inst); }
    void Add(const std::vector<float>& temps)
    {
        for (float t : temps) AddNewTemp(t);
    }
};

std::vector<float> Constant(int n, float t)
{
    return std::vector<float>(static_cast<size_t>(n), t);
}

TEST(FallRate, DepthsOfSamplesAndOfTheLastSample)
{
    struct Case {
        const char* what;
        int inst;
        int samples;
        float depth0, depth9;  // of samples 0 and 9
        int last;              // ComputeLastDepth
    } cases[] = {
        {"T-7, 1000 samples", 41, 1000, 0.6471784f, 6.46984f, 626},
        {"T-7, 100 samples", 41, 100, 0.6471784f, 6.46984f, 65},
        {"no quadratic term (510)", 510, 100, 0.1524f, 1.524f, 15},
        {"not a probe of the table", 3, 100, -9999.0f, -9999.0f, -1},
        {"a probe without fall-rate equation", 261, 100, -9999.0f, -9999.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile p(c.inst);
        p.Add(Constant(c.samples, 20.0f));
        EXPECT_EQ(p.GetDepthAtPos(0), c.depth0);
        EXPECT_EQ(p.GetDepthAtPos(9), c.depth9);
        EXPECT_EQ(p.ComputeLastDepth(), c.last);
    }
}

// The depths kept per probe are those of DepthOfSample, whatever the order
// in which more probes than are kept ask for more or fewer samples; depths
// still held stay as they were while later calls ask for more.
TEST(FallRate, KeptSampleDepthsAreThoseOfEachSample)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> probe(0, 11), length(1, 3000);
    JJVV::SharedDepths held;
    double heldA = 0, heldB = 0;
    size_t heldCount = 0;
    auto check = [](const JJVV::SharedDepths& depths, double A, double b, size_t count) {
        ASSERT_GE(depths->size(), count);
        for (size_t k = 0; k < count; k += 97) ASSERT_EQ((*depths)[k], JJVV::DepthOfSample(A, b, static_cast<int>(k)));
        ASSERT_EQ((*depths)[count - 1], JJVV::DepthOfSample(A, b, static_cast<int>(count - 1)));
    };
    for (int turn = 0; turn < 200; ++turn) {
        SCOPED_TRACE("turn " + std::to_string(turn));
        const int p = probe(random);
        const double A = 6.0 + 0.1 * p, b = -0.002 - 0.0001 * p;
        const size_t count = static_cast<size_t>(length(random));
        const JJVV::SharedDepths depths = JJVV::DepthsOfSamples(A, b, count);
        check(depths, A, b, count);
        if (held) check(held, heldA, heldB, heldCount);
        if (turn % 3 == 0) {
            held = depths;
            heldA = A;
            heldB = b;
            heldCount = count;
        }
    }
}

// A sample has a depth up to the deepest point of its fall-rate equation,
// t = -A / (2 b): for a T-7 of A 6.691 m/s and b -0.00225 m/s^2 at
// 1486.9 s, the time of sample 14867.
TEST(FallRate, SamplesPastTheDeepestPointHaveNoDepth)
{
    struct Case {
        const char* what;
        double A, b;
        size_t count, withDepth;
    } cases[] = {
        {"T-7, past its deepest point", 6.691, -0.00225, 26000, 14868},
        {"T-7, up to its deepest point", 6.691, -0.00225, 14868, 14868},
        {"T-7 of the older equation", 6.472, -0.00216, 65535, 14981},
        {"no quadratic term", 1.524, 0.0, 65535, 65535},
        {"a term that speeds the probe up", 1.524, 0.001, 65535, 65535},
        {"no samples", 6.691, -0.00225, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JJVV::SamplesWithDepth(c.A, c.b, c.count), c.withDepth);
        if (c.withDepth > 0) {
            EXPECT_TRUE(JJVV::SampleHasDepth(c.A, c.b, static_cast<int>(c.withDepth - 1)));
        }
        if (c.withDepth < c.count) {
            EXPECT_FALSE(JJVV::SampleHasDepth(c.A, c.b, static_cast<int>(c.withDepth)));
        }
    }
    // The depths rise to the deepest point and run back up after it.
    const float top = JJVV::DepthOfSample(6.691, -0.00225, 14867);
    EXPECT_GT(top, JJVV::DepthOfSample(6.691, -0.00225, 14767));
    EXPECT_GT(top, JJVV::DepthOfSample(6.691, -0.00225, 14967));
}

TEST(FallRate, LookupsByDepth)
{
    Profile p;
    // Samples 0.1 degree apart: depth 1 m lies between samples 0 and 1.
    std::vector<float> temps;
    for (int i = 0; i < 40; ++i) temps.push_back(20.0f - 0.1f * i);
    p.Add(temps);
    float t1 = p.GetTempAtDepth(1);
    EXPECT_EQ(t1, 19.95f);  // 20.00 + 0.5452 * (19.90 - 20.00), to 0.01
    EXPECT_EQ(p.GetTempAtDepth(0), -9999.0f);
    EXPECT_EQ(p.GetTempAtDepth(1000), -9999.0f);
    p.ApplyMedianFilter();
    EXPECT_NEAR(p.GetSmoothTempAtDepth(2), 19.7 - 0.00906, 1e-5);  // smoothed series one sample shallower
    EXPECT_EQ(p.GetSmoothTempAtDepth(-3), -9999.0f);
    EXPECT_EQ(p.GetSmoothTempAtDepth(1000), -9999.0f);

    // Instrument 510 has no quadratic term: no depth can be inverted.
    Profile axbt(510);
    axbt.Add(temps);
    axbt.ApplyMedianFilter();
    EXPECT_EQ(axbt.GetSmoothTempAtDepth(2), -9999.0f);
    EXPECT_EQ(axbt.GetTempAtDepth(2), -9999.0f);
    EXPECT_NEAR(axbt.GetDepthAtPos(9), 1.524, 1e-6);

    // A depth reached before the first sample has no sample before it.
    Profile shallow;
    shallow.Add(temps);
    EXPECT_EQ(shallow.GetTempAtDepth(1), 19.95f);
    Profile empty;
    EXPECT_EQ(empty.GetTempAtDepth(5), -9999.0f);
    EXPECT_EQ(empty.GetSmoothTempAtDepth(5), -9999.0f);
}

TEST(Containers, RoundingAndBounds)
{
    Profile p;
    p.AddNewTemp(-1.236f);  // half away from zero
    EXPECT_EQ(p.GetTempAtPos(0), JJVV::TempOfRaw(277));  // -1.23
    p.OneMeterAdd(-1.236f);  // truncated
    EXPECT_EQ(p.GetOneMeterValueAt(1), JJVV::TempOfRaw(276));  // -1.24: metre 1 is the first value
    EXPECT_TRUE(p.OneMeterComp());
    p.OneMeterAdd(42949668.0f);  // no int holds its raw value: missing
    EXPECT_EQ(p.GetOneMeterValueAt(2), JJVV::TempOfRaw(0xFFFFFFFFu));
    EXPECT_EQ(p.GetOneMeterValueAt(0), -9999.0f);
    EXPECT_EQ(p.GetOneMeterValueAt(3), -9999.0f);
    p.OneMeterClear();
    EXPECT_FALSE(p.OneMeterComp());

    EXPECT_EQ(p.GetRawTempAt(p.GetNoOfPoints()), -99.0f);
    EXPECT_EQ(p.GetRawTempAt(-1), -99.0f);
    EXPECT_EQ(p.GetTempAtPos(1), -9999.0f);
    EXPECT_EQ(p.GetInfPointAt(0).Depth, 0);
    EXPECT_EQ(p.GetSmoothPointAt(0).Temp, -9999.0f);

    FloatVect values = {3.0f, 1.0f, 2.0f, 5.0f};
    EXPECT_EQ(JJVV::GetMedian(&values), 3.0f);
    EXPECT_EQ(values[0], 3.0f);
    FloatVect none;
    EXPECT_EQ(JJVV::GetMedian(&none), -9999.0f);

    p.RemoveNumOfRTPoints();
    EXPECT_EQ(p.GetNoOfPoints(), 0);
}

TEST(CleanUp, ForwardScanAndBackwardTrim)
{
    auto with = [](std::vector<float> t, size_t at, float v) {
        t[at] = v;
        return t;
    };
    auto join = [](std::vector<float> a, const std::vector<float>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case {
        const char* what;
        std::vector<float> temps;
        int kept;
        int dataType;  // set to full resolution unless the profile is empty
    } cases[] = {
        {"a run stuck hot from sample 50 on", join(Constant(50, 15.0f), Constant(50, 36.0f)), 50, 1},
        {"the last three cold: only the backward trim removes them", join(Constant(97, 15.0f), Constant(3, -3.0f)), 97, 1},
        {"21 samples: no forward scan, the backward trim keeps sample 0", Constant(21, 40.0f), 1, 1},
        {"fewer than 21: the first cold sample ends the profile", with(Constant(20, 15.0f), 5, -3.0f), 5, 1},
        {"fewer than 21 and all good: nothing is cut", Constant(12, 15.0f), 12, 1},
        {"an empty profile is left alone", {}, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile p;
        p.Add(c.temps);
        p.CleanUpRawData();
        EXPECT_EQ(p.GetNoOfPoints(), c.kept);
        EXPECT_EQ(p.GetDataType(), c.dataType);
        // The raw values stay as they came.
        for (size_t i = 0; i < c.temps.size(); ++i) EXPECT_EQ(p.GetRawTempAt(static_cast<int>(i)), c.temps[i]);
    }
}

TEST(MedianFilter, WindowAndHotEnd)
{
    Profile p;
    // The window shrinks at both ends: half-widths 1, 2, 3, 4, 4, 3, 2, 1.
    p.Add({0, 9, 0, 9, 9, 9, 9, 0, 9, 0});
    p.ApplyMedianFilter();
    ASSERT_EQ(p.GetNumOfSmoothPoints(), 8);
    const float expected[] = {0, 9, 9, 9, 9, 9, 9, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p.GetSmoothPointAt(i).Temp, expected[i]) << i;

    Profile two;
    two.Add({10, 11});
    two.ApplyMedianFilter();
    EXPECT_EQ(two.GetNumOfSmoothPoints(), 0);
    EXPECT_TRUE(two.CompOneMeterValues());
    EXPECT_EQ(two.GetLastOMDepth(), 0);
    EXPECT_EQ(two.ComputeTailDepth(), 0);

    Profile hot;
    hot.Add(Constant(5, 40.0f));
    hot.ApplyMedianFilter();
    EXPECT_EQ(hot.GetNumOfSmoothPoints(), 2);  // the first two always stay

    Profile one;
    one.Add({10});
    EXPECT_FALSE(one.CompOneMeterValues());
}

// The smoothed profile by its definition: for every sample but the first
// and the last, the median of the window centred on it, five samples on
// either side or as many as the nearer end leaves; then the values of 35.5
// degrees or more at the end are dropped, down to the first two.
std::vector<float> PlainMedians(const JJVV& p)
{
    int n = p.GetNoOfPoints();
    std::vector<float> out;
    for (int i = 1; i < n - 1; ++i) {
        int h = std::min(5, std::min(i, n - 1 - i));
        std::vector<float> window;
        for (int k = i - h; k <= i + h; ++k) window.push_back(p.GetTempAtPos(k));
        std::nth_element(window.begin(), window.begin() + h, window.end());
        out.push_back(window[static_cast<size_t>(h)]);
    }
    while (out.size() > 2 && out.back() >= 35.5f) out.pop_back();
    return out;
}

std::vector<float> SmoothedOf(const JJVV& p)
{
    std::vector<float> out;
    for (int j = 0; j < p.GetNumOfSmoothPoints(); ++j) out.push_back(p.GetSmoothPointAt(j).Temp);
    return out;
}

// Random raw sea-temperature fields: a few neighbouring values, so that
// windows hold many ties, with missing samples, hot and cold ones, runs of
// one value, and sometimes a hot end to strip.
std::vector<uint32_t> RandomFields(std::mt19937& rng, int n, uint32_t most)
{
    std::uniform_int_distribution<int> kind(0, 99);
    std::uniform_int_distribution<uint32_t> near(2000, 2006);
    std::uniform_int_distribution<uint32_t> any(0, most);
    std::vector<uint32_t> raw;
    while (static_cast<int>(raw.size()) < n) {
        int k = kind(rng);
        uint32_t v = k < 6 ? FM94Elem::kMissingRaw : (k < 9 ? 4000u : (k < 12 ? any(rng) : near(rng)));
        size_t run = k % 10 == 0 ? 1 + static_cast<size_t>(kind(rng) % 15) : 1;
        for (size_t r = 0; r < run && static_cast<int>(raw.size()) < n; ++r) raw.push_back(v);
    }
    if (n > 0 && kind(rng) < 30) {
        size_t hot = static_cast<size_t>(kind(rng) % 12);
        for (size_t r = 0; r < hot && r < raw.size(); ++r) raw[raw.size() - 1 - r] = 4000u;  // 36.00 degrees
    }
    return raw;
}

TEST(MedianFilter, EqualsThePlainMedianOfEveryWindow)
{
    std::mt19937 rng(20261216);
    std::vector<int> lengths;
    for (int n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int n : {500, 2999, 3000, 6001}) lengths.push_back(n);
    // Raw values up to 4094 are those a report can hold; beyond them (only
    // by hand) the filter works on the temperatures themselves.
    for (uint32_t most : {4094u, 6000u}) {
        for (int n : lengths) {
            for (int round = 0; round < 3; ++round) {
                SCOPED_TRACE(::testing::Message() << n << " samples up to raw " << most << ", round " << round);
                Profile p;
                p.MySeaTemp = RandomFields(rng, n, most);
                p.ApplyMedianFilter();
                EXPECT_EQ(SmoothedOf(p), PlainMedians(p));
            }
        }
    }
}

// The cleaned object takes the smoothed values of the uncleaned one where
// their windows are the same: what it ends with is still the plain median of
// its own samples.
TEST(MedianFilter, SharedValuesAreThePlainMedianOfTheCleanedProfile)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint32_t> raw = RandomFields(rng, 600 + round * 37, 4094);
        for (size_t r = 0; r < static_cast<size_t>(round % 25); ++r) raw.push_back(4000u);  // a hot end to cut
        Profile uncleaned, cleaned;
        uncleaned.MySeaTemp = raw;
        cleaned.MySeaTemp = raw;
        uncleaned.ComputeInflectionPoints();
        cleaned.CleanUpRawData();
        cleaned.ComputeTailAndInflectionsLike(uncleaned);
        EXPECT_EQ(SmoothedOf(cleaned), PlainMedians(cleaned));
        EXPECT_EQ(SmoothedOf(uncleaned), PlainMedians(uncleaned));
    }
}

TEST(TailDepth, BottomStepsOfTheOneMetreProfile)
{
    std::vector<float> falling;
    for (int i = 0; i < 10; ++i) falling.push_back(20.0f - 0.5f * i);
    struct Case {
        const char* what;
        std::vector<float> oneMetre;
        int tailDepth;
        bool found;
    } cases[] = {
        {"a hot jump at the bottom", {20.0f, 20.0f, 20.0f, 20.05f, 19.95f, 25.0f}, 5, true},
        {"a steady fall to the bottom", falling, 10, false},
        // The bounds act on the single-precision values.
        {"a fall of 0.2 from 20.0", {20.0f, 19.8f}, 2, false},
        {"a fall of 0.2 from 19.8", {19.8f, 19.6f}, 2, true},
        // A metre above that reads 35.5 is stepped over.
        {"a spike of 35.5 above", {20.0f, 20.0f, 35.5f, 20.0f}, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile p;
        for (float t : c.oneMetre) p.OneMeterAdd(t);
        EXPECT_EQ(p.ComputeTailDepth(), c.tailDepth);
        EXPECT_EQ(p.GetTailDepth(), c.tailDepth);
        EXPECT_EQ(p.TailsRemoved(), c.found);
    }
}

TEST(Inflection, RepeatedDepthsAndFlatRuns)
{
    struct Case {
        InfPnt in;
        std::vector<int> depths;  // what stays
    } cases[] = {
        // 10.05, 10.10 and 10.14 all lie in the tenth 101: the middle goes.
        {{{2, 10.05f}, {4, 10.10f}, {6, 10.14f}}, {2, 6}},
        // 10.04 is tenth 100, 10.06 tenth 101: nothing goes.
        {{{2, 10.04f}, {4, 10.06f}, {6, 10.13f}}, {2, 4, 6}},
        // -0.12 and 0.02 both truncate to tenth 0.
        {{{2, -0.12f}, {4, 0.02f}, {6, 0.0f}, {8, 5.0f}}, {2, 6, 8}},
        // A long flat run shrinks to its ends; first and last always stay.
        {{{2, 8.0f}, {4, 8.0f}, {6, 8.0f}, {8, 8.0f}, {10, 8.0f}}, {2, 10}},
        // One pass over repeated depths: of three equal depths one repeat stays.
        {{{2, 1.0f}, {5, 2.0f}, {5, 3.0f}, {5, 4.0f}, {9, 9.0f}}, {2, 5, 5, 9}},
    };
    for (Case& c : cases) {
        Profile p;
        p.Inflection = c.in;
        p.ThinInflectionPoints();
        std::vector<int> depths;
        for (const DepTemp& pt : p.Inflection) depths.push_back(pt.Depth);
        EXPECT_EQ(depths, c.depths);
    }
}

TEST(Inflection, IsothermalProfile)
{
    Profile p;
    p.Add(Constant(500, 18.0f));
    ASSERT_TRUE(p.ComputeInflectionPoints());
    int td = p.GetTailDepth();
    ASSERT_EQ(p.GetNumInflectPts(), 2);
    EXPECT_EQ(p.GetInfPointAt(0).Depth, 2);
    EXPECT_EQ(p.GetInfPointAt(1).Depth, td);
    EXPECT_EQ(p.GetInfPointAt(1).Temp, 18.0f);
}

TEST(Inflection, ProfilesWithoutUsableDepths)
{
    struct Case {
        const char* what;
        int inst;
        int samples;
        bool accepted;
        int tail;
        std::vector<int> depths;  // of the points
        std::vector<float> temps;
    } cases[] = {
        // No depth can be looked up, but the last sample lies below 4.5 m:
        // the selection is the first and the last point, both without value.
        {"no quadratic term (510)", 510, 30, true, 0, {2, 0}, {-9999.0f, -9999.0f}},
        {"last sample above 4.5 m", 41, 6, false, -1, {}, {}},
        {"not a probe of the table", 3, 500, false, -1, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Profile p(c.inst);
        p.Add(Constant(c.samples, 18.0f));
        EXPECT_EQ(p.ComputeInflectionPoints(), c.accepted);
        EXPECT_EQ(p.GetTailDepth(), c.tail);
        std::vector<int> depths;
        std::vector<float> temps;
        for (const DepTemp& pt : p.Inflection) {
            depths.push_back(pt.Depth);
            temps.push_back(pt.Temp);
        }
        EXPECT_EQ(depths, c.depths);
        EXPECT_EQ(temps, c.temps);
    }
}

TEST(Inflection, RealisticProfileThroughTheChain)
{
    Profile p;
    for (int64_t raw : RealisticTemps(1500)) p.AddNewTemp(static_cast<float>((raw - 400) / 100.0));
    ASSERT_TRUE(p.ComputeInflectionPoints());
    int n = p.GetNumInflectPts();
    EXPECT_GE(n, 3);
    EXPECT_LT(n, 31);
    EXPECT_EQ(p.GetInfPointAt(0).Depth, 2);
    EXPECT_EQ(p.GetInfPointAt(n - 1).Depth, p.GetTailDepth());
    for (int i = 1; i < n; ++i) EXPECT_GT(p.GetInfPointAt(i).Depth, p.GetInfPointAt(i - 1).Depth);
    // Every metre between two points lies within the tolerance of the line.
    for (int i = 1; i < n; ++i) {
        DepTemp a = p.GetInfPointAt(i - 1), b = p.GetInfPointAt(i);
        for (int d = a.Depth; d <= b.Depth; ++d) {
            double line = a.Temp + (b.Temp - a.Temp) * (d - a.Depth) / double(b.Depth - a.Depth);
            EXPECT_NEAR(p.GetSmoothTempAtDepth(d), line, 0.35) << d;
        }
    }
}

TEST(Inflection, ToleranceGrowsForARoughProfile)
{
    // Steps of 0.4 degrees every 5 m need more than 29 points at 0.15.
    Profile p;
    std::vector<float> t;
    for (int i = 0; i < 1500; ++i) t.push_back(i % 16 < 8 ? 20.0f : 20.4f);
    p.Add(t);
    ASSERT_TRUE(p.ComputeInflectionPoints());
    EXPECT_LT(p.GetNumInflectPts(), 31);

    // Swings of many degrees defeat all 28 selections.
    Profile rough;
    std::vector<float> r;
    for (int i = 0; i < 3000; ++i) r.push_back(i % 20 < 10 ? 5.0f : 30.0f);
    rough.Add(r);
    EXPECT_FALSE(rough.ComputeInflectionPoints());
    EXPECT_GE(rough.GetNumInflectPts(), 30);
}

}  // namespace
