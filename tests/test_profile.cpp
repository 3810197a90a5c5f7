// Profile processing: clean-up, median filter, one-metre values, tail depth
// and inflection points.
#include <gtest/gtest.h>

#include <cmath>

#include "jjvv_1.h"
#include "reports.h"

namespace {

// A report of one probe type with its profile. The thinning of inflection
// points is a step of its own under test, hence the two protected members.
class Profile : public JJVV {
public:
    using JJVV::Inflection;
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

TEST(FallRate, DepthsOfTheT7)
{
    Profile p;
    EXPECT_EQ(p.GetDepthAtPos(0), 0.6471784f);
    EXPECT_EQ(p.GetDepthAtPos(9), 6.46984f);
    p.Add(Constant(1000, 20.0f));
    EXPECT_EQ(p.ComputeLastDepth(), 626);
    Profile q;
    q.Add(Constant(100, 20.0f));
    EXPECT_EQ(q.ComputeLastDepth(), 65);

    Profile none(3);  // not a probe of the table
    none.Add(Constant(100, 20.0f));
    EXPECT_EQ(none.GetDepthAtPos(0), -9999.0f);
    EXPECT_EQ(none.ComputeLastDepth(), -1);
    Profile axbt(261);  // a probe without fall-rate equation
    EXPECT_EQ(axbt.GetDepthAtPos(0), -9999.0f);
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
    {  // a run stuck hot from sample 50 on
        Profile p;
        p.Add(Constant(50, 15.0f));
        p.Add(Constant(50, 36.0f));
        p.CleanUpRawData();
        EXPECT_EQ(p.GetNoOfPoints(), 50);
        EXPECT_EQ(p.GetDataType(), 1);
    }
    {  // the last three cold: only the backward trim removes them
        Profile p;
        p.Add(Constant(97, 15.0f));
        p.Add(Constant(3, -3.0f));
        p.CleanUpRawData();
        EXPECT_EQ(p.GetNoOfPoints(), 97);
        EXPECT_EQ(p.GetRawTempAt(99), -3.0f);  // raw values stay
    }
    {  // 21 samples: no forward scan at all
        Profile p;
        p.Add(Constant(21, 40.0f));
        p.CleanUpRawData();
        EXPECT_EQ(p.GetNoOfPoints(), 1);  // backward trim keeps sample 0
    }
    {  // fewer than 21: the first cold sample ends the profile
        Profile p;
        std::vector<float> t = Constant(20, 15.0f);
        t[5] = -3.0f;
        p.Add(t);
        p.CleanUpRawData();
        EXPECT_EQ(p.GetNoOfPoints(), 5);
    }
    {  // fewer than 21 and all good: nothing is cut
        Profile p;
        p.Add(Constant(12, 15.0f));
        p.CleanUpRawData();
        EXPECT_EQ(p.GetNoOfPoints(), 12);
    }
    {
        Profile p;
        p.CleanUpRawData();
        EXPECT_EQ(p.GetDataType(), -1);  // an empty profile is left alone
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

TEST(Inflection, Instrument510)
{
    Profile p(510);
    p.Add(Constant(30, 18.0f));
    ASSERT_TRUE(p.ComputeInflectionPoints());
    EXPECT_EQ(p.GetTailDepth(), 0);
    ASSERT_EQ(p.GetNumInflectPts(), 2);
    EXPECT_EQ(p.GetInfPointAt(0).Depth, 2);
    EXPECT_EQ(p.GetInfPointAt(0).Temp, -9999.0f);
    EXPECT_EQ(p.GetInfPointAt(1).Depth, 0);
    EXPECT_EQ(p.GetInfPointAt(1).Temp, -9999.0f);
}

TEST(Inflection, NoUsableDepth)
{
    Profile shallow;
    shallow.Add(Constant(6, 18.0f));  // the last sample lies above 4.5 m
    EXPECT_FALSE(shallow.ComputeInflectionPoints());
    Profile unknown(3);
    unknown.Add(Constant(500, 18.0f));
    EXPECT_FALSE(unknown.ComputeInflectionPoints());
    EXPECT_EQ(unknown.GetTailDepth(), -1);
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
