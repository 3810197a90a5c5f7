// The quality control of a drop: each check against small hand-made drops
// at its thresholds and just past them; how missing samples, levels without
// a depth, probes other than XBTs, one-level and empty drops are taken;
// depth_order, and then every check, against its rule as it reads, written
// out plainly, over many generated drops (the checks take short cuts where
// a rule cannot flag); the levels read from decoded reports of every data
// type; and whole drops built with the encoder, each with one fault of the
// kind the checks are there for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "qc/Qc.h"
#include "core/jjvv_1.h"
#include "reports.h"

namespace {

const int kXbt = 52;      // Sippican Deep Blue
const int kNotXbt = 830;  // CTD
const float kNone = std::numeric_limits<float>::quiet_NaN();

// The flag each check gives, by bit.
const unsigned char kFlagOf[kQcCheckCount] = {4, 4, 4, 4, 4, 3, 3, 4, 4, 3, 3, 3, 3, 3, 3};

struct At {
    float z, t;  // kNone: no depth, missing temperature
};

// A drop of an XBT at a good date and position, tropical.
DropLevels Drop(const std::vector<At>& levels, int instrument = kXbt, double lat = -12.5)
{
    DropLevels d;
    d.dataType = 1;
    d.instrument = instrument;
    d.year = 2026;
    d.month = 6;
    d.day = 15;
    d.lat = lat;
    d.lon = 45.0;
    for (const At& a : levels) {
        DropLevel l;
        l.hasDepth = !std::isnan(a.z);
        l.hasTemp = !std::isnan(a.t);
        if (l.hasDepth) l.depth = a.z;
        if (l.hasTemp) l.temp = a.t;
        d.levels.push_back(l);
    }
    return d;
}

// Levels at z0, z0 + step, ... with the temperatures given.
DropLevels Spaced(float z0, float step, const std::vector<float>& temps, int instrument = kXbt, double lat = -12.5)
{
    std::vector<At> levels;
    for (size_t k = 0; k < temps.size(); ++k) levels.push_back({z0 + step * static_cast<float>(k), temps[k]});
    return Drop(levels, instrument, lat);
}

DropLevels WithoutLat(DropLevels d)
{
    d.lat.reset();
    return d;
}

std::vector<size_t> FlaggedBy(const QcResult& r, int check)
{
    std::vector<size_t> out;
    for (size_t k = 0; k < r.checks.size(); ++k)
        if (r.checks[k] >> check & 1u) out.push_back(k);
    return out;
}

std::vector<size_t> Range(size_t first, size_t last)
{
    std::vector<size_t> out;
    for (size_t k = first; k <= last; ++k) out.push_back(k);
    return out;
}

uint16_t Bits(std::initializer_list<QcCheck> checks)
{
    uint16_t m = 0;
    for (QcCheck c : checks) m = static_cast<uint16_t>(m | 1u << c);
    return m;
}

// ---------------------------------------------------------------------------
// The checks one by one.

struct LevelCase {
    std::string what;
    QcCheck check;
    DropLevels drop;
    std::vector<size_t> flagged;  // the levels the check flags
};

// A spike of `a` degrees at depth z between levels 10 m above and below,
// the level below `back` degrees over the level above: large enough that
// only the spike's size against the tolerance of its depth decides.
DropLevels StepSpike(float z, double a, double tol, double lat)
{
    float back = static_cast<float>(0.4375 * tol);
    return Spaced(z - 10, 10, {10.0f, static_cast<float>(10.0 + a), 10.0f + back}, kXbt, lat);
}

std::vector<LevelCase> LevelCases()
{
    const float above36 = std::nextafter(3.6f, 10.0f);  // 3.6f itself is 3.5999999 m
    std::vector<LevelCase> c = {
        // surface, XBT only
        {"surface: below 3.6 m", kQcSurface, Drop({{0.65f, 20}, {3.59f, 20}, {3.6f, 20}, {above36, 20}, {10, 20}}), {0, 1, 2}},
        {"surface: not for other probes", kQcSurface, Drop({{0.65f, 20}, {3.59f, 20}, {10, 20}}, kNotXbt), {}},

        // wire_break, XBT only
        {"wire_break: below the last tight level", kQcWireBreak, Spaced(10, 1, {20, 20, 20, 36, 36}), {2, 3, 4}},
        {"wire_break: steps of 0.09 are tight", kQcWireBreak, Spaced(10, 1, {20, 20, 20.09f, 20.18f}), {}},
        {"wire_break: a step of 0.1 is not", kQcWireBreak, Spaced(10, 1, {20, 20, 20.1f, 20.2f}), {1, 2, 3}},
        {"wire_break: 32.0 is tight", kQcWireBreak, Spaced(10, 1, {20, 20, 32, 32}), {}},
        {"wire_break: 32.01 is not", kQcWireBreak, Spaced(10, 1, {20, 20, 32.01f, 32.01f}), {1, 2, 3}},
        {"wire_break: -2.39 is tight", kQcWireBreak, Spaced(10, 1, {20, 20, -2.39f, -2.39f}), {}},
        {"wire_break: -2.4 as held is below -2.4", kQcWireBreak, Spaced(10, 1, {20, 20, -2.4f, -2.4f}), {1, 2, 3}},
        {"wire_break: no tight level", kQcWireBreak, Spaced(10, 1, {36, 37, 38}), {}},
        {"wire_break: one level", kQcWireBreak, Spaced(10, 1, {36}), {}},
        {"wire_break: not for other probes", kQcWireBreak, Spaced(10, 1, {20, 20, 20, 36, 36}, kNotXbt), {}},

        // global_range
        {"global_range: -2.0 and 40.0 pass", kQcGlobalRange, Spaced(10, 1, {-2.0f, 40.0f, -2.01f, 40.01f}), {2, 3}},

        // depth_order
        {"depth_order: outside 0 to 11000 m", kQcDepthOrder, Drop({{-0.5f, 5}, {0, 5}, {10, 5}, {11000, 5}, {11000.5f, 5}}), {0, 4}},
        {"depth_order: one level", kQcDepthOrder, Drop({{10, 5}}), {}},
        {"depth_order: one level above the surface", kQcDepthOrder, Drop({{-1, 5}}), {0}},
        {"depth_order: all depths equal", kQcDepthOrder, Drop({{10, 5}, {10, 6}, {10, 7}}), {0, 1, 2}},
        {"depth_order: one level shallower than three", kQcDepthOrder, Drop({{10, 5}, {20, 5}, {30, 5}, {5, 5}, {40, 5}}), {3}},
        {"depth_order: a pair, no spike: both", kQcDepthOrder, Drop({{10, 20}, {20, 19.9f}, {15, 19.8f}, {30, 19.7f}, {40, 19.6f}}), {1, 2}},
        {"depth_order: a pair, the later a spike", kQcDepthOrder, Drop({{10, 10}, {20, 10}, {15, 20}, {30, 10}, {40, 10}}), {2}},
        {"depth_order: a pair, the earlier a spike", kQcDepthOrder, Drop({{10, 10}, {20, 20}, {15, 10}, {30, 10}, {40, 10}}), {1}},
        {"depth_order: equal depths stand against the later", kQcDepthOrder, Drop({{10, 20}, {20, 19.9f}, {20, 19.8f}, {30, 19.7f}}), {1, 2}},

        // stuck_value, XBT only: 30 levels, 15 m apart
        {"stuck_value: 20 levels over 285 m", kQcStuckValue,
         Spaced(0, 15, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}),
         Range(0, 19)},
        {"stuck_value: 19 levels", kQcStuckValue,
         Spaced(0, 15, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9.5f, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}),
         {}},
        {"stuck_value: not for other probes", kQcStuckValue,
         Spaced(0, 15, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}, kNotXbt),
         {}},
        {"stuck_value: 20 levels are not more than 20", kQcStuckValue,
         Spaced(0, 15, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}), {}},

        // constant_profile: 10 levels
        {"constant_profile: 9 in 10 over 100 m", kQcConstantProfile, Spaced(0, 12.5f, {10, 10, 10, 10, 10, 10, 10, 10, 10, 11}), Range(0, 9)},
        {"constant_profile: 9 in 10 over 99.5 m", kQcConstantProfile, Spaced(0, 12.4375f, {10, 10, 10, 10, 10, 10, 10, 10, 10, 11}), {}},
        {"constant_profile: 8 in 10", kQcConstantProfile, Spaced(0, 20, {10, 10, 10, 10, 10, 10, 10, 10, 11, 12}), {}},
        {"constant_profile: 8 in 9", kQcConstantProfile, Spaced(0, 20, {10, 10, 10, 10, 10, 10, 10, 10, 11}), {}},
        {"constant_profile: the odd level between", kQcConstantProfile, Spaced(0, 12.5f, {10, 10, 10, 10, 11, 10, 10, 10, 10, 10}), Range(0, 9)},

        // spike
        {"spike: 2.0 over both neighbours is not", kQcSpike, Spaced(10, 1, {10, 12, 10}), {}},
        {"spike: 2.0625 is", kQcSpike, Spaced(10, 1, {10, 12.0625f, 10}), {1}},
        {"spike: downwards", kQcSpike, Spaced(10, 1, {10, 7.9375f, 10}), {1}},
        {"spike: beyond a sloping line", kQcSpike, Spaced(10, 1, {10, 14, 11}), {1}},
        {"spike: a steep monotone run is none", kQcSpike, Spaced(10, 1, {0, 10, 20, 30}), {}},
        {"spike: a step is none", kQcSpike, Spaced(10, 1, {10, 10, 30, 30}), {}},
        {"spike: never the first or the last", kQcSpike, Spaced(10, 1, {20, 10, 10, 20}), {}},

        // gradient
        {"gradient: 10.0 is not", kQcGradient, Spaced(10, 1, {10, 20, 10}), {}},
        {"gradient: 10.0625 is", kQcGradient, Spaced(10, 1, {10, 20.0625f, 10}), {1}},
        {"gradient: a step", kQcGradient, Spaced(10, 1, {0, 0, 30, 30}), {1, 2}},
        {"gradient: a steep monotone run", kQcGradient, Spaced(10, 1, {0, 10, 20, 30}), {}},

        // spike_and_step
        {"spike_and_step: a real gradient", kQcSpikeAndStep, Spaced(100, 10, {10, 16, 22}), {}},
        {"spike_and_step: cold water in the tropics", kQcSpikeAndStep, Spaced(90, 10, {0.5f, -5.5f, 0.5f}), {}},
        {"spike_and_step: cold water outside", kQcSpikeAndStep, Spaced(90, 10, {0.5f, -5.5f, 0.5f}, kXbt, 30), {1}},
        {"spike_and_step: cold water from 1000 m", kQcSpikeAndStep, Spaced(1000, 10, {0.5f, -5.5f, 0.5f}), {1}},
        {"spike_and_step: a small spike on a gradient", kQcSpikeAndStep, Spaced(100, 10, {10, 13, 10.25f}), {1}},
        {"spike_and_step: back by half the tolerance", kQcSpikeAndStep, Spaced(100, 10, {10, 16, 12.5f}), {}},
        {"spike_and_step: back by less", kQcSpikeAndStep, Spaced(100, 10, {10, 16, 12.4375f}), {1}},
        {"spike_and_step: the steps of a real gradient are not seen again", kQcSpikeAndStep, Spaced(100, 10, {10, 16, 22, 16}), {}},
        {"spike_and_step: three spikes", kQcSpikeAndStep,
         Spaced(100, 10, {10, 10, 18, 10, 10, 10, 18, 10, 10, 10, 18, 10, 10, 10, 10, 10, 10, 10, 10, 10}, kXbt, 30), {2, 6, 10}},
        {"spike_and_step: four spikes: every level", kQcSpikeAndStep,
         Spaced(100, 10, {10, 10, 18, 10, 10, 10, 18, 10, 10, 10, 18, 10, 10, 10, 18, 10, 10, 10, 10, 10}, kXbt, 30), Range(0, 19)},
        {"spike_and_step: levels too far apart", kQcSpikeAndStep, Spaced(100, 50.5f, {10, 18, 10}, kXbt, 30), {}},
        {"spike_and_step: 100 m apart from 350 m", kQcSpikeAndStep, Spaced(250, 100, {10, 18, 10}, kXbt, 30), {1}},
        {"spike_and_step: 100 m apart above 350 m", kQcSpikeAndStep, Spaced(249.5f, 100, {10, 18, 10}, kXbt, 30), {}},
        {"spike_and_step: cold water undefines the step below it", kQcSpikeAndStep, Spaced(700, 10, {0.5f, 1.2f, 3.2f, 1.2f}), {2}},
        {"spike_and_step: no latitude", kQcSpikeAndStep, WithoutLat(Spaced(90, 10, {10, 18, 10}, kXbt, 30)), {}},

        // long_gradient
        {"long_gradient: 4.0 m per degree is not", kQcLongGradient, Spaced(10, 10, {10, 12, 15, 14}), {}},
        {"long_gradient: steeper is", kQcLongGradient, Spaced(10, 10, {10, 12, 15.0625f, 14}), {0}},
        {"long_gradient: one pair just steeper", kQcLongGradient, Spaced(10, 10, {10, 12.515625f, 12}), {0}},
        {"long_gradient: from 5 m", kQcLongGradient, Drop({{5, 10}, {14, 15}, {24, 16}, {34, 15}}), {0}},
        {"long_gradient: not above 5 m", kQcLongGradient, Drop({{4.9375f, 10}, {14, 15}, {24, 16}, {34, 15}}), {}},
        {"long_gradient: open at the bottom", kQcLongGradient, Spaced(10, 1, {10, 12, 14}), {}},
        {"long_gradient: equal temperatures change nothing", kQcLongGradient, Spaced(10, 10, {10, 10, 15, 14}), {1}},

        // constant_bottom, XBT only
        {"constant_bottom: 30 m apart is not", kQcConstantBottom, Drop({{50, 12}, {100, 10}, {130, 10}}), {}},
        {"constant_bottom: 30.0625 m is", kQcConstantBottom, Drop({{50, 12}, {100, 10}, {130.0625f, 10}}), {2}},
        {"constant_bottom: different temperatures", kQcConstantBottom, Drop({{100, 10}, {140, 10.01f}}), {}},
        {"constant_bottom: at 40 S", kQcConstantBottom, Drop({{100, 10}, {140, 10}}, kXbt, -40), {}},
        {"constant_bottom: north of 40 S", kQcConstantBottom, Drop({{100, 10}, {140, 10}}, kXbt, -39.9375), {1}},
        {"constant_bottom: no latitude", kQcConstantBottom, WithoutLat(Drop({{100, 10}, {140, 10}})), {}},
        {"constant_bottom: one level", kQcConstantBottom, Drop({{100, 10}}), {}},
        {"constant_bottom: not for other probes", kQcConstantBottom, Drop({{100, 10}, {140, 10}}, kNotXbt), {}},
    };

    // stuck_value over 200 m: 19 levels at 100 .. 280 m and the 20th at
    // 300 m or at 299.5 m, then 11 others.
    for (float last : {300.0f, 299.5f}) {
        std::vector<At> levels;
        for (int k = 0; k < 19; ++k) levels.push_back({100.0f + 10.0f * static_cast<float>(k), 10});
        levels.push_back({last, 10});
        for (int k = 0; k < 11; ++k) levels.push_back({310.0f + 10.0f * static_cast<float>(k), 9.0f - static_cast<float>(k) * 0.5f});
        c.push_back({"stuck_value: a run over " + std::to_string(last - 100) + " m", kQcStuckValue, Drop(levels),
                     last == 300.0f ? Range(0, 19) : std::vector<size_t>()});
    }
    // stuck_value: every level against the first of its run, not its
    // neighbour: a drift of 0.00004 per level is no run.
    {
        std::vector<float> t;
        for (int k = 0; k < 30; ++k) t.push_back(10.0f + 0.00004f * static_cast<float>(k));
        c.push_back({"stuck_value: a slow drift", kQcStuckValue, Spaced(0, 15, t), {}});
    }
    // stuck_value: only the longest run counts (30 levels over 145 m, then
    // 20 over 285 m); with a run of 19 first, the second one.
    for (int first : {30, 19}) {
        std::vector<At> levels;
        float z = 0;
        for (int k = 0; k < first; ++k, z += 5) levels.push_back({z, 10});
        for (int k = 0; k < 20; ++k, z += 15) levels.push_back({z, 5});
        for (int k = 0; k < 10; ++k, z += 15) levels.push_back({z, 4.0f - static_cast<float>(k) * 0.25f});
        size_t f = static_cast<size_t>(first);
        c.push_back({"stuck_value: runs of " + std::to_string(first) + " and 20", kQcStuckValue, Drop(levels),
                     first == 30 ? std::vector<size_t>() : Range(f, f + 19)});
    }
    // stuck_value: a run is looked for only from levels with 20 more below
    // them: the last 20 levels alone are no run, the last 21 are.
    for (int run : {20, 21}) {
        std::vector<float> t;
        for (int k = 0; k < 30 - run; ++k) t.push_back(20.0f - static_cast<float>(k));
        for (int k = 0; k < run; ++k) t.push_back(5);
        c.push_back({"stuck_value: the last " + std::to_string(run) + " levels", kQcStuckValue, Spaced(0, 15, t),
                     run == 20 ? std::vector<size_t>() : Range(9, 29)});
    }
    // stuck_value: levels within 0.0001 of the first of the run, 0.00018
    // from each other.
    {
        std::vector<float> t = {10.0f};
        for (int k = 1; k < 25; ++k) t.push_back(k % 2 ? 10.00009f : 9.99991f);
        for (int k = 0; k < 6; ++k) t.push_back(9.0f - static_cast<float>(k));
        c.push_back({"stuck_value: a run 0.00018 apart", kQcStuckValue, Spaced(0, 15, t), Range(0, 24)});
    }
    // stuck_value: the run from a level that reads nearly as the one above
    // it can be longer than the run from that one.
    {
        std::vector<float> t = {10.0f, 10.00009f};
        for (int k = 0; k < 20; ++k) t.push_back(10.00018f);
        for (int k = 0; k < 6; ++k) t.push_back(9.0f - static_cast<float>(k));
        c.push_back({"stuck_value: a run from a level nearly as the one above", kQcStuckValue, Spaced(0, 15, t), Range(1, 21)});
    }
    // stuck_value: of two runs as long, the first counts.
    {
        std::vector<At> levels;
        float z = 0;
        for (int k = 0; k < 20; ++k, z += 5) levels.push_back({z, 10});
        for (int k = 0; k < 20; ++k, z += 15) levels.push_back({z, 5});
        for (int k = 0; k < 10; ++k, z += 15) levels.push_back({z, 4.0f - static_cast<float>(k) * 0.25f});
        c.push_back({"stuck_value: two runs of 20", kQcStuckValue, Drop(levels), {}});
    }
    // stuck_value: the levels in order of depth; one level above the surface
    // takes no part.
    {
        std::vector<At> levels;
        for (int k = 0; k < 25; ++k) levels.push_back({300.0f - 12.5f * static_cast<float>(k), 7});
        levels.push_back({-1, 7});
        for (int k = 0; k < 5; ++k) levels.push_back({400.0f + 10.0f * static_cast<float>(k), 6.0f - static_cast<float>(k)});
        c.push_back({"stuck_value: depths out of order", kQcStuckValue, Drop(levels), Range(0, 24)});
    }

    // spike_and_step: the tolerance by the depth of the spike, 5 down to
    // D (300 m within 20 degrees of the equator, else 200 m), then falling
    // to 2.5 over 100 m, 2.5 to 500 m, 2.0 to 600 m, 1.5 below.
    struct Tolerance {
        double lat;
        float z;
        double tol;
    };
    const Tolerance tolerances[] = {
        {-12.5, 150, 5.0},  {-12.5, 300, 5.0},  {-12.5, 350, 3.75}, {-12.5, 400, 2.5}, {-12.5, 500, 2.5},
        {-12.5, 500.5f, 2.0}, {-12.5, 600, 2.0}, {-12.5, 600.5f, 1.5}, {-12.5, 1500, 1.5}, {19.9375, 300, 5.0},
        {20, 200, 5.0},     {20, 250, 3.75},    {20, 300, 2.5},     {-20, 300, 2.5},   {-20, 450, 2.5},
    };
    for (const Tolerance& t : tolerances) {
        std::string at = " at " + std::to_string(t.z) + " m, latitude " + std::to_string(t.lat);
        c.push_back({"spike_and_step: the tolerance" + at, kQcSpikeAndStep, StepSpike(t.z, t.tol, t.tol, t.lat), {}});
        c.push_back({"spike_and_step: past the tolerance" + at, kQcSpikeAndStep, StepSpike(t.z, t.tol + 1.0 / 64, t.tol, t.lat), {1}});
    }
    return c;
}

TEST(QcChecks, EachAtItsThresholds)
{
    for (const LevelCase& c : LevelCases()) {
        QcResult r = CheckDrop(c.drop);
        EXPECT_EQ(FlaggedBy(r, c.check), c.flagged) << c.what;
        // A level that this check alone flagged has the check's flag.
        for (size_t k : c.flagged) {
            if (r.checks[k] == 1u << c.check) {
                EXPECT_EQ(r.flag[k], kFlagOf[c.check]) << c.what << ", level " << k;
            }
        }
    }
}

// crude_range and envelope, one level at a time.
struct OneLevel {
    float z, t;
    bool flagged;
};

TEST(QcChecks, CrudeRangeBands)
{
    const OneLevel cases[] = {
        {10, -2.31f, true},   {10, -2.3f, false},   // -2.3f is a little above -2.3
        {10, 33.0f, false},   {10, 33.01f, true},   {-1, 40.0f, false},  // above the surface: not taken
        {50, 32.5f, true},    {49.9375f, 32.5f, false},                     // 32.0 to 35.0 from 50 m
        {350, 20.0f, true},   {349.9375f, 20.0f, false},                    // 20.0 ends 19.0-20.0 (400 m), starts 20.0-21.4 (350 m)
        {400, 19.0f, true},   {399.9375f, 19.0f, false},                    // 19.0 in 18.5-19.0 (600 m) and 19.0-20.0 (400 m)
        {1000, 14.75f, true}, {999.9375f, 14.75f, false},                   // 13.5-14.75 (5200 m), 14.75-15.0 (1000 m)
        {800, 16.0f, true},   {799.9375f, 16.0f, false},                    // 15.0-16.0 (800 m), 16.0-17.5 (1800 m)
        {250, 26.0f, true},   {249.9375f, 26.0f, false},                    // 24.0-26.0 (300 m), 26.0-28.0 (250 m)
        {200, 28.5f, true},   {199.9375f, 28.5f, false},
        {1200, -2.0f, true},  {1199.9375f, -2.0f, false},                   // -2.3 to -2.0 from 1200 m
        {9000, 20.0f, true},  {9000.5f, 20.0f, false},                      // no band below 9000 m
        {9000, 1.0f, true},   {8999.5f, 1.0f, false},                       // -0.4 to 3.0 from 9000 m
        {1950, 5.75f, true},  {1949.9375f, 5.75f, false},
    };
    for (const OneLevel& c : cases) {
        QcResult r = CheckDrop(Drop({{c.z, c.t}}));
        EXPECT_EQ(FlaggedBy(r, kQcCrudeRange).size(), c.flagged ? 1u : 0u) << c.t << " degC at " << c.z << " m";
    }
}

TEST(QcChecks, EnvelopeStrictBounds)
{
    const OneLevel cases[] = {
        {0, 50.0f, false},        {0.5f, 37.0f, true},     {0.5f, 36.9375f, false},  // from just below the surface
        {25, 36.5f, false},       {25.0625f, 36.5f, true},                            // 0-25 m: 37, 25-50 m: 36
        {150, 33.5f, false},      {150.0625f, 33.5f, true},
        {300, 28.5f, false},      {300.0625f, 28.5f, true},
        {1100, -2.0f, true},      {1100, -1.9375f, false},                            // exactly -2.0 fails
        {1100.0625f, -1.5f, true}, {1100.0625f, -1.4375f, false},
        {3000, 18.0f, true},      {3000, 17.9375f, false},  {3000.0625f, 17.9375f, true},
        {12000, 4.0f, true},      {12000, 3.9375f, false},  {12000.5f, 50.0f, false}, // below 12000 m: not checked
    };
    for (const OneLevel& c : cases) {
        QcResult r = CheckDrop(Drop({{c.z, c.t}}));
        EXPECT_EQ(FlaggedBy(r, kQcEnvelope).size(), c.flagged ? 1u : 0u) << c.t << " degC at " << c.z << " m";
    }
}

TEST(QcChecks, DateAndPosition)
{
    struct Date {
        int year, month, day, hour, minute;
        bool flagged;
    };
    const Date dates[] = {
        {2026, 6, 30, 12, 0, false}, {2026, 6, 31, 12, 0, true},  {2026, 12, 31, 23, 59, false},
        {2024, 2, 29, 0, 0, false},  {2023, 2, 29, 0, 0, true},   {1900, 2, 29, 0, 0, true},
        {2000, 2, 29, 0, 0, false},  {1700, 1, 1, 0, 0, false},   {1699, 12, 31, 0, 0, true},
        {-1, 6, 15, 0, 0, true},     {2026, 0, 15, 0, 0, true},   {2026, 13, 15, 0, 0, true},
        {2026, -1, 15, 0, 0, true},  {2026, 6, 0, 0, 0, true},    {2026, 6, -1, 0, 0, true},
        {2026, 6, 15, -1, -1, false},
    };
    for (const Date& d : dates) {
        DropLevels drop = Spaced(10, 1, {20, 20, 20});
        // A field below 0 stands for one the drop lacks; the checks take
        // no hour or minute.
        auto given = [](int v) { return v >= 0 ? std::optional<int>(v) : std::nullopt; };
        drop.year = given(d.year);
        drop.month = given(d.month);
        drop.day = given(d.day);
        QcResult r = CheckDrop(drop);
        EXPECT_EQ(FlaggedBy(r, kQcDate), d.flagged ? Range(0, 2) : std::vector<size_t>()) << d.year << "-" << d.month << "-" << d.day;
    }

    struct Position {
        bool hasLat;
        double lat;
        bool hasLon;
        double lon;
        bool flagged;
    };
    const Position positions[] = {
        {true, 90, true, 180, false},          {true, -90, true, -180, false},      {true, 90.00001, true, 0, true},
        {true, -90.00001, true, 0, true},      {true, 0, true, 180.00001, true},    {true, 0, true, -180.00001, true},
        {false, 0, true, 0, true},             {true, 0, false, 0, true},
    };
    for (const Position& p : positions) {
        DropLevels drop = Spaced(10, 1, {20, 20});
        drop.lat = p.hasLat ? std::optional<double>(p.lat) : std::nullopt;
        drop.lon = p.hasLon ? std::optional<double>(p.lon) : std::nullopt;
        QcResult r = CheckDrop(drop);
        EXPECT_EQ(FlaggedBy(r, kQcPosition), p.flagged ? Range(0, 1) : std::vector<size_t>()) << p.lat << " " << p.lon;
        EXPECT_EQ(r.highest, p.flagged ? 4 : 1);
    }
}

// ---------------------------------------------------------------------------
// What takes part.

TEST(QcLevels, MissingSamplesAndLevelsWithoutDepth)
{
    // The spike at level 2 stands between levels 0 and 4: the missing
    // sample and the level without a depth are out of the way.
    DropLevels drop = Drop({{10, 10}, {11, kNone}, {12, 4}, {kNone, 25}, {13, 10}, {14, 10}});
    QcResult r = CheckDrop(drop);
    EXPECT_EQ(r.flag, (std::vector<unsigned char>{1, 9, 3, 0, 1, 1}));
    EXPECT_EQ(r.checks[1], 0);
    EXPECT_EQ(r.checks[3], 0);
    EXPECT_EQ(FlaggedBy(r, kQcSpike), std::vector<size_t>{2});
    EXPECT_EQ(r.highest, 3);
    EXPECT_EQ(r.flagged3, 1);
    EXPECT_EQ(r.flagged4, 0);

    // No depths at all (a probe without fall-rate coefficients): nothing
    // is checked, not even the date; a missing sample is still missing.
    DropLevels unplaced = Drop({{kNone, kNone}, {kNone, 20}, {kNone, 45}});
    unplaced.month = 13;
    r = CheckDrop(unplaced);
    EXPECT_EQ(r.flag, (std::vector<unsigned char>{9, 0, 0}));
    EXPECT_EQ(r.fired, 0);
    EXPECT_EQ(r.highest, 0);
}

TEST(QcLevels, EmptyAndOneLevelDrops)
{
    QcResult r = CheckDrop(Drop({}));
    EXPECT_TRUE(r.flag.empty());
    EXPECT_TRUE(r.checks.empty());
    EXPECT_EQ(r.fired, 0);
    EXPECT_EQ(r.highest, 0);

    r = CheckDrop(Drop({{10, 20}}));
    EXPECT_EQ(r.flag, std::vector<unsigned char>{1});
    EXPECT_EQ(r.fired, 0);
    EXPECT_EQ(r.highest, 1);

    r = CheckDrop(Drop({{1, 45}}));
    EXPECT_EQ(r.flag, std::vector<unsigned char>{4});
    EXPECT_EQ(r.checks[0], Bits({kQcSurface, kQcGlobalRange, kQcCrudeRange, kQcEnvelope}));

    r = CheckDrop(Drop({{kNone, kNone}}));
    EXPECT_EQ(r.flag, std::vector<unsigned char>{9});
    EXPECT_EQ(r.highest, 0);
}

TEST(QcLevels, XbtOnlyChecks)
{
    // A drop that each of the four XBT-only checks flags somewhere: a
    // surface level, a stuck broken wire of 30 levels over 290 m and its
    // last two levels 40 m apart.
    std::vector<At> levels = {{1, 20}};
    for (int k = 1; k <= 5; ++k) levels.push_back({10.0f * static_cast<float>(k), 20});
    for (int k = 0; k < 30; ++k) levels.push_back({60.0f + 10.0f * static_cast<float>(k), 34.0f});
    levels.push_back({390, 34.0f});
    const uint16_t xbtOnly = Bits({kQcSurface, kQcWireBreak, kQcStuckValue, kQcConstantBottom});
    struct Probe {
        int code;
        bool xbt;
    };
    const Probe probes[] = {{1, true}, {52, true}, {699, true}, {900, true}, {0, false}, {700, false}, {830, false}, {901, false}, {-1, false}};
    for (const Probe& p : probes) {
        QcResult r = CheckDrop(Drop(levels, p.code));
        EXPECT_EQ(r.fired & xbtOnly, p.xbt ? xbtOnly : 0) << "instrument " << p.code;
        EXPECT_NE(r.fired & Bits({kQcCrudeRange}), 0) << "instrument " << p.code;
    }
}

TEST(QcLevels, FlagIsTheHighestOfTheChecks)
{
    // Level 1 is a spike (3) and beyond the global range (4): 4. Level 4
    // is at -2.0, outside the envelope (3) only.
    DropLevels drop = Spaced(290, 10, {10, 41, 10, 9, -2, -2});
    QcResult r = CheckDrop(drop);
    EXPECT_EQ(r.flag[1], 4);
    EXPECT_NE(r.checks[1] & Bits({kQcSpike}), 0);
    EXPECT_NE(r.checks[1] & Bits({kQcGlobalRange}), 0);
    EXPECT_EQ(r.checks[4], Bits({kQcEnvelope}));
    EXPECT_EQ(r.flag[4], 3);
    uint16_t fired = 0;
    int three = 0, four = 0;
    for (size_t k = 0; k < r.flag.size(); ++k) {
        fired = static_cast<uint16_t>(fired | r.checks[k]);
        three += r.flag[k] == 3;
        four += r.flag[k] == 4;
    }
    EXPECT_EQ(r.fired, fired);
    EXPECT_EQ(r.flagged3, three);
    EXPECT_EQ(r.flagged4, four);
    EXPECT_EQ(r.highest, 4);
}

TEST(QcLevels, CheckNames)
{
    const char* names[] = {"date",           "position",    "surface",         "wire_break",  "global_range",
                           "crude_range",    "envelope",    "depth_order",     "stuck_value", "constant_profile",
                           "spike",          "gradient",    "spike_and_step",  "long_gradient", "constant_bottom"};
    for (int c = 0; c < kQcCheckCount; ++c) EXPECT_STREQ(QcCheckName(c), names[c]);
    EXPECT_STREQ(QcCheckName(-1), "");
    EXPECT_STREQ(QcCheckName(kQcCheckCount), "");
}

// ---------------------------------------------------------------------------
// depth_order against its rule as it reads: the whole matrix, counted
// anew in every round.

std::vector<bool> DepthOrderByTheRule(const std::vector<double>& z, const std::vector<bool>& spikeAndStep)
{
    const size_t n = z.size();
    std::vector<bool> flagged(n, false);
    for (size_t k = 0; k < n; ++k) flagged[k] = z[k] < 0 || z[k] > 11000;
    if (n <= 1) return flagged;
    bool equal = true;
    for (double d : z) equal = equal && d == z[0];
    if (equal) return std::vector<bool>(n, true);
    std::vector<std::vector<int>> C(n, std::vector<int>(n, 0));
    for (size_t i = 0; i < n; ++i)
        for (size_t j = 0; j < n; ++j)
            if (i != j && !flagged[i] && !flagged[j]) C[i][j] = (j > i && z[j] <= z[i]) || (j < i && z[i] < z[j]);
    std::vector<size_t> takingPart;
    for (size_t j = 0; j < n; ++j) {
        int S = 0;
        for (size_t i = 0; i < n; ++i) S += C[i][j];
        if (S > 0) takingPart.push_back(j);
    }
    if (takingPart.size() > 100) {
        for (size_t j : takingPart) flagged[j] = true;
        return flagged;
    }
    for (;;) {
        std::vector<int> S(n, 0);
        for (size_t j = 0; j < n; ++j)
            for (size_t i = 0; i < n; ++i) S[j] += C[i][j];
        int M = 0;
        for (int s : S) M = std::max(M, s);
        if (M == 0) break;
        size_t L = 0;
        for (size_t j = 0; j < n; ++j)
            if (S[j] == M) L = j;
        std::vector<size_t> now;
        if (M > 1) {
            now.push_back(L);
        } else {
            size_t O = 0;
            for (size_t i = 0; i < n; ++i)
                if (C[i][L]) O = i;
            if (spikeAndStep[L]) now.push_back(L);
            if (spikeAndStep[O]) now.push_back(O);
            if (now.empty()) now = {L, O};
        }
        for (size_t x : now) {
            flagged[x] = true;
            for (size_t k = 0; k < n; ++k) C[x][k] = C[k][x] = 0;
        }
    }
    return flagged;
}

TEST(QcChecks, DepthOrderAsItsRuleReads)
{
    const float depths[] = {-5, 0, 5, 10, 10, 12, 15, 20, 30, 11000, 11005};
    const float temps[] = {10, 10, 10, 18, 2};  // spikes now and then
    uint32_t state = 7;
    auto next = [&state](uint32_t m) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % m;
    };
    for (int drop = 0; drop < 3000; ++drop) {
        size_t n = next(14);
        std::vector<At> levels;
        for (size_t k = 0; k < n; ++k) levels.push_back({depths[next(11)], temps[next(5)]});
        QcResult r = CheckDrop(Drop(levels));
        std::vector<double> z;
        std::vector<bool> spikeAndStep;
        for (size_t k = 0; k < n; ++k) {
            z.push_back(levels[k].z);
            spikeAndStep.push_back(r.checks[k] >> kQcSpikeAndStep & 1u);
        }
        std::vector<bool> want = DepthOrderByTheRule(z, spikeAndStep);
        for (size_t k = 0; k < n; ++k) ASSERT_EQ((r.checks[k] >> kQcDepthOrder & 1u) != 0, want[k]) << "drop " << drop << ", level " << k;
    }
}

// Levels at the depths given, all at 10 degC; the depth_order flags of
// CheckDrop and of the rule as it reads.
struct DepthOrderFlags {
    std::vector<size_t> checked, byTheRule;
};

DepthOrderFlags DepthOrderOf(const std::vector<double>& z)
{
    std::vector<At> levels;
    for (double d : z) levels.push_back({static_cast<float>(d), 10.0f});
    QcResult r = CheckDrop(Drop(levels));
    std::vector<bool> spikeAndStep;
    for (size_t k = 0; k < z.size(); ++k) spikeAndStep.push_back(r.checks[k] >> kQcSpikeAndStep & 1u);
    DepthOrderFlags f;
    f.checked = FlaggedBy(r, kQcDepthOrder);
    std::vector<bool> want = DepthOrderByTheRule(z, spikeAndStep);
    for (size_t k = 0; k < z.size(); ++k)
        if (want[k]) f.byTheRule.push_back(k);
    return f;
}

// Up to 100 levels out of order with another, the rounds find the fewest
// to take out; from 101 on, every level out of order is flagged. A level
// with an equal depth after it stands against that level but is not out of
// order itself: it takes part in the rounds and does not count.
TEST(QcChecks, DepthOrderAtItsBound)
{
    // A level 5000 m deep, the `after` levels shallower after it (from 11 m
    // down), and 50 levels in order below; with `equalAbove`, a level at
    // 10 m before it, and the first after it at 10 m too.
    auto drop = [](size_t after, bool equalAbove) {
        std::vector<double> z;
        if (equalAbove) z = {10, 5000, 10};
        else z = {5000};
        for (size_t k = 0; z.size() < after + 1 + equalAbove; ++k) z.push_back(11.0 + static_cast<double>(k));
        for (size_t k = 0; k < 50; ++k) z.push_back(6000.0 + static_cast<double>(k));
        return z;
    };
    const struct {
        const char* what;
        std::vector<double> z;
        std::vector<size_t> flagged;
    } cases[] = {
        {"a deep level before 99 shallower: 100 out of order", drop(99, false), {0}},
        {"a deep level before 100 shallower: 101 out of order", drop(100, false), Range(0, 100)},
        {"a deep level before 130 shallower: 131 out of order", drop(130, false), Range(0, 130)},
        // Out of order: the deep level and the 99 after it. The rounds take
        // the deep level, then the equal pair at 10 m, neither of them a spike.
        {"an equal pair round 100 out of order", drop(99, true), {0, 1, 2}},
        {"an equal pair round 101 out of order", drop(100, true), Range(1, 101)},
    };
    for (const auto& c : cases) {
        DepthOrderFlags f = DepthOrderOf(c.z);
        EXPECT_EQ(f.checked, c.flagged) << c.what;
        EXPECT_EQ(f.byTheRule, c.flagged) << c.what;
    }
}

// Drops of 100 to 140 levels whose number out of order lies round the
// bound: a level as deep as one 85 to 115 levels further, equal depths
// and now and then a few more levels swapped.
TEST(QcChecks, DepthOrderRoundItsBoundAsItsRuleReads)
{
    uint32_t state = 11;
    auto next = [&state](uint32_t m) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % m;
    };
    int above = 0, below = 0;  // drops over the bound and up to it
    for (int drop = 0; drop < 150; ++drop) {
        const size_t n = 100 + next(41);
        std::vector<double> z;
        double d = 4.0;
        for (size_t k = 0; k < n; ++k) z.push_back(d += next(8) == 0 ? 0.0 : 1.0 + next(3));
        const size_t deep = next(10);
        z[deep] = z[std::min(n - 1, deep + 85 + next(31))];
        for (uint32_t swaps = next(4) == 0 ? next(4) : 0; swaps > 0; --swaps) std::swap(z[next(static_cast<uint32_t>(n))], z[next(static_cast<uint32_t>(n))]);
        DepthOrderFlags f = DepthOrderOf(z);
        ASSERT_EQ(f.checked, f.byTheRule) << "drop " << drop;
        (f.checked.size() > 100 ? above : below) += 1;
    }
    EXPECT_GT(above, 20);
    EXPECT_GT(below, 20);
}

// ---------------------------------------------------------------------------
// Every check against its rule as it reads, plainly, over many generated
// drops: the checks themselves take short cuts where a rule cannot flag.

namespace literal {

typedef std::vector<uint16_t> Masks;

struct Drop {
    std::vector<double> z, t;
    size_t n;
    bool xbt;
    const DropLevels* d;
};

void Mark(Masks& m, size_t k, int c) { m[k] = static_cast<uint16_t>(m[k] | 1u << c); }
void All(Masks& m, int c)
{
    for (size_t k = 0; k < m.size(); ++k) Mark(m, k, c);
}

std::vector<bool> SpikeAndStep(const Drop& p)
{
    const size_t n = p.n;
    std::vector<bool> flagged(n, false);
    if (!p.d->lat || n < 2) return flagged;
    const std::vector<double>& z = p.z;
    const std::vector<double>& t = p.t;
    const double lat = std::fabs(*p.d->lat);
    const double D = lat < 20 ? 300 : 200;
    auto tolerance = [D](double depth) {
        if (depth <= D) return 5.0;
        if (depth <= D + 100) return 5 * (1 - 0.005 * (depth - D));
        if (depth <= 500) return 2.5;
        if (depth <= 600) return 2.0;
        return 1.5;
    };
    std::vector<bool> def(n, false);
    std::vector<double> dT(n, 0), G(n, 0);
    for (size_t k = 1; k < n; ++k) {
        if (z[k] - z[k - 1] <= 50 || (z[k] >= 350 && z[k] - z[k - 1] <= 100)) {
            def[k] = true;
            dT[k] = t[k] - t[k - 1];
            G[k] = dT[k] / std::max(10.0, z[k] - z[k - 1]);
        }
    }
    for (size_t i = 1; i < n; ++i) {
        double w = i >= 2 && z[i] - z[i - 2] >= 5 ? (z[i - 1] - z[i - 2]) / (z[i] - z[i - 2]) : 0.5;
        double tol = tolerance(z[i - 1]);
        if (lat < 20 && z[i - 1] < 1000 && t[i - 1] < 1.0) {
            def[i] = false;
            continue;
        }
        if (def[i - 1] && def[i] && std::max(std::fabs(dT[i - 1]), std::fabs(dT[i])) > tol) {
            if (std::fabs(dT[i] + dT[i - 1]) < 0.5 * tol) {
                def[i - 1] = def[i] = false;
                flagged[i - 1] = true;
            } else if (std::fabs((1 - w) * dT[i - 1] - w * dT[i]) < 0.5 * tol) {
                def[i - 1] = def[i] = false;
            }
        }
        if (def[i - 1] && def[i] && std::max(std::fabs(dT[i - 1]), std::fabs(dT[i])) > 0.5 * tol &&
            std::max(std::fabs(G[i - 1]), std::fabs(G[i])) > 0.05 && std::fabs(dT[i] + dT[i - 1]) < 0.25 * std::fabs(dT[i] - dT[i - 1])) {
            def[i - 1] = def[i] = false;
            flagged[i - 1] = true;
        }
    }
    size_t count = static_cast<size_t>(std::count(flagged.begin(), flagged.end(), true));
    if (count >= 4 || 2 * count > n) flagged.assign(n, true);
    return flagged;
}

Masks Check(const Drop& p)
{
    const DropLevels& d = *p.d;
    const size_t n = p.n;
    const std::vector<double>& z = p.z;
    const std::vector<double>& t = p.t;
    Masks m(n, 0);
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int year = d.year.value_or(-1), month = d.month.value_or(-1), day = d.day.value_or(-1);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1700 || month < 1 || month > 12 || day < 1 || day > days[month - 1] + (month == 2 && leap))
        All(m, kQcDate);
    if (!d.lat || !d.lon || *d.lat < -90 || *d.lat > 90 || *d.lon < -180 || *d.lon > 180) All(m, kQcPosition);
    for (size_t k = 0; k < n; ++k) {
        if (p.xbt && z[k] < 3.6) Mark(m, k, kQcSurface);
        if (t[k] < -2.0 || t[k] > 40.0) Mark(m, k, kQcGlobalRange);
    }
    if (p.xbt) {  // wire_break
        auto tight = [&](size_t k) {
            return t[k] >= -2.4 && t[k] <= 32.0 && (k == 0 || std::fabs(t[k] - t[k - 1]) < 0.1) &&
                   (k == n - 1 || std::fabs(t[k + 1] - t[k]) < 0.1);
        };
        long last = -1;
        for (size_t k = 0; k < n; ++k)
            if (tight(k)) last = static_cast<long>(k);
        if (last >= 0)
            for (size_t k = static_cast<size_t>(last) + 1; k < n; ++k) Mark(m, k, kQcWireBreak);
    }
    static const double bands[][3] = {
        {-3.5, -2.5, 0},    {-2.5, -2.3, 500},  {-2.3, -2.0, 1200},  {-2.0, -1.4, 2000}, {-1.4, -1.0, 3800}, {-1.0, -0.8, 4200},
        {-0.8, -0.5, 5000}, {-0.5, -0.4, 6000}, {-0.4, 3.0, 9000},   {3.0, 5.0, 7500},   {5.0, 5.5, 4400},   {5.5, 6.0, 1950},
        {6.0, 7.0, 1900},   {7.0, 7.5, 1800},   {7.5, 8.8, 1700},    {8.8, 9.5, 2200},   {9.5, 10.0, 1700},  {10.0, 11.0, 5200},
        {11.0, 12.0, 1600}, {12.0, 12.8, 1400}, {12.8, 13.5, 3600},  {13.5, 14.75, 5200}, {14.75, 15.0, 1000}, {15.0, 16.0, 800},
        {16.0, 17.5, 1800}, {17.5, 18.5, 800},  {18.5, 19.0, 600},   {19.0, 20.0, 400},  {20.0, 21.4, 350},  {21.4, 22.4, 2400},
        {22.4, 23.0, 400},  {23.0, 24.0, 350},  {24.0, 26.0, 300},   {26.0, 28.0, 250},  {28.0, 31.0, 200},  {31.0, 32.0, 100},
        {32.0, 35.0, 50},
    };
    for (size_t k = 0; k < n; ++k) {
        if (z[k] < 0) continue;
        bool bad = t[k] < -2.3 || t[k] > 33.0;
        for (const auto& b : bands) bad = bad || (b[0] <= t[k] && t[k] <= b[1] && b[2] <= z[k] && z[k] <= 9000);
        if (bad) Mark(m, k, kQcCrudeRange);
    }
    static const double layers[][4] = {
        {0, 25, -2, 37},     {25, 50, -2, 36},     {50, 100, -2, 36},     {100, 150, -2, 34},     {150, 200, -2, 33},   {200, 300, -2, 29},
        {300, 400, -2, 27},  {400, 1100, -2, 27},  {1100, 3000, -1.5, 18}, {3000, 5500, -1.5, 7}, {5500, 12000, -1.5, 4},
    };
    for (size_t k = 0; k < n; ++k)
        for (const auto& l : layers)
            if (l[0] < z[k] && z[k] <= l[1] && !(l[2] < t[k] && t[k] < l[3])) Mark(m, k, kQcEnvelope);
    std::vector<bool> sas = SpikeAndStep(p);
    for (size_t k = 0; k < n; ++k)
        if (sas[k]) Mark(m, k, kQcSpikeAndStep);
    std::vector<bool> order = DepthOrderByTheRule(z, sas);
    for (size_t k = 0; k < n; ++k)
        if (order[k]) Mark(m, k, kQcDepthOrder);
    if (p.xbt) {  // stuck_value
        std::vector<size_t> u;
        for (size_t k = 0; k < n; ++k)
            if (z[k] >= 0) u.push_back(k);
        std::stable_sort(u.begin(), u.end(), [&](size_t a, size_t b) { return z[a] < z[b]; });
        const size_t N = u.size();
        if (N > 20) {
            std::vector<size_t> r(N, 1);
            for (size_t a = 0; a + 20 < N; ++a)
                for (size_t v = a + 1; v < N && std::fabs(t[u[a]] - t[u[v]]) <= 0.0001; ++v) ++r[a];
            size_t best = static_cast<size_t>(std::max_element(r.begin(), r.end()) - r.begin());
            if (r[best] >= 20 && z[u[best + r[best] - 1]] - z[u[best]] >= 200)
                for (size_t v = best; v < best + r[best]; ++v) Mark(m, u[v], kQcStuckValue);
        }
    }
    std::map<double, std::vector<size_t>> levelsAt;  // constant_profile
    for (size_t k = 0; k < n; ++k) levelsAt[t[k]].push_back(k);
    for (const auto& v : levelsAt)
        if (static_cast<double>(v.second.size()) / static_cast<double>(n) >= 0.9 && z[v.second.back()] - z[v.second.front()] >= 100)
            All(m, kQcConstantProfile);
    for (size_t i = 1; i + 1 < n; ++i) {
        if (std::fabs(t[i] - (t[i - 1] + t[i + 1]) / 2) - std::fabs((t[i + 1] - t[i - 1]) / 2) > 2.0) Mark(m, i, kQcSpike);
        if (std::fabs(t[i] - (t[i - 1] + t[i + 1]) / 2) > 10.0) Mark(m, i, kQcGradient);
    }
    bool in = false;  // long_gradient
    double ts = 0, zs = 0;
    size_t c = 0;
    for (size_t k = 0; k + 1 < n; ++k) {
        if (z[k] < 5.0) continue;
        if (t[k + 1] > t[k] && !in) {
            in = true;
            ts = t[k];
            zs = z[k];
            c = k;
        } else if (t[k + 1] < t[k] && in) {
            in = false;
            if (t[k] != ts && std::fabs((z[k] - zs) / (t[k] - ts)) < 4.0) Mark(m, c, kQcLongGradient);
        }
    }
    if (p.xbt && n >= 2 && t[n - 1] == t[n - 2] && d.lat && *d.lat > -40 && z[n - 1] - z[n - 2] > 30) Mark(m, n - 1, kQcConstantBottom);
    return m;
}

}  // namespace literal

// A generated drop: a profile with noise to 0.01 degC and, now and then,
// spikes, steps, stuck runs, inversions, cold and hot water, temperatures
// on the ends of the crude-range bands, depths out of order or outside the
// ocean, missing samples and levels without a depth.
DropLevels GeneratedDrop(uint32_t seed)
{
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state](uint32_t m) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % m;
    };
    auto chance = [&next](uint32_t percent) { return next(100) < percent; };
    static const int probes[] = {41, 52, 1, 900, 830, 700, -1};
    static const double lats[] = {-50, -40, -39.9375, -25, -20, -19.9375, -5, 0, 10, 19.9375, 20, 35, 89};
    // Temperatures and depths at which the rules of one level change.
    static const float edges[] = {-2.3f, -2.0f, -1.5f, -1.4f, -1.0f, -0.8f, -0.5f, -0.4f, 3.0f, 4.0f,  5.0f,  5.5f,  6.0f,  7.0f,
                                  7.5f,  11.0f, 12.0f, 14.75f, 15.0f, 18.5f, 19.0f, 20.0f, 21.4f, 22.4f, 24.0f, 26.0f, 28.0f, 31.0f,
                                  32.0f, 33.0f};
    const size_t kEdges = sizeof edges / sizeof edges[0];
    static const float depthEdges[] = {3.6f, 25, 50, 100, 150, 200, 250, 300, 350, 400, 500, 600, 800, 1000, 1100, 1200, 1400, 1600, 1700, 1800};
    DropLevels d = Drop({}, probes[next(7)], lats[next(13)]);
    if (chance(5)) d.lat.reset();
    if (chance(3)) d.month = 13;
    size_t n = next(4) == 0 ? 100 + next(300) : next(60);
    double z = static_cast<double>(next(80)) / 8.0 - 3.0;
    double t = 2.0 + next(28);
    double slope = (static_cast<double>(next(200)) - 150.0) / 1000.0;  // degC a metre
    for (size_t k = 0; k < n; ++k) {
        double step = chance(85) ? 0.6 : (chance(95) ? static_cast<double>(next(120)) : -static_cast<double>(next(30)));
        if (chance(2)) step = 0;
        z += step;
        if (chance(1)) z = 11000 + next(1500);
        if (chance(3)) {  // on to the next depth where a rule changes
            for (float e : depthEdges) {
                if (e < z) continue;
                z = e;
                break;
            }
        }
        t += slope * step + (static_cast<double>(next(3)) - 1.0) / 100.0;
        double value = t;
        if (chance(3)) value = t + (chance(50) ? 1.0 : -1.0) * (0.5 + next(150) / 10.0);  // spike
        if (chance(2)) t += (chance(50) ? 1.0 : -1.0) * (0.5 + next(60) / 10.0);          // step
        if (chance(2)) value = edges[next(static_cast<uint32_t>(kEdges))];
        if (chance(1)) value = chance(50) ? -2.5 - next(20) / 10.0 : 36.0 + next(80) / 10.0;
        DropLevel level;
        level.hasDepth = !chance(2);
        level.hasTemp = !chance(2);
        level.depth = static_cast<float>(z);
        level.temp = static_cast<float>(std::floor(value * 100 + 0.5) / 100);
        if (chance(1)) level.temp = std::nextafter(level.temp, 100.0f);
        d.levels.push_back(level);
        if (chance(2)) {  // a stuck run
            size_t run = 5 + next(40);
            for (size_t j = 0; j < run && k + 1 < n; ++j, ++k) {
                z += 0.6 + next(20);
                level.depth = static_cast<float>(z);
                d.levels.push_back(level);
            }
        }
    }
    if (chance(10) && !d.levels.empty()) {  // the last value again, about 30 m below
        DropLevel last = d.levels.back();
        last.depth = static_cast<float>(last.depth + 29.5 + next(4) * 0.5);
        d.levels.push_back(last);
    }
    if (chance(5)) {  // depths out of order
        for (size_t j = 0; j < 3 && d.levels.size() > 2; ++j)
            std::swap(d.levels[next(static_cast<uint32_t>(d.levels.size()))].depth, d.levels[next(static_cast<uint32_t>(d.levels.size()))].depth);
    }
    return d;
}

TEST(QcChecks, EachAsItsRuleReads)
{
    int fired[kQcCheckCount] = {};  // drops in which each check flagged a level
    for (uint32_t seed = 0; seed < 3000; ++seed) {
        DropLevels d = GeneratedDrop(seed);
        QcResult r = CheckDrop(d);
        literal::Drop p;
        std::vector<size_t> at;
        for (size_t i = 0; i < d.levels.size(); ++i) {
            if (!d.levels[i].hasTemp || !d.levels[i].hasDepth) continue;
            p.z.push_back(d.levels[i].depth);
            p.t.push_back(d.levels[i].temp);
            at.push_back(i);
        }
        p.n = at.size();
        const int instrument = d.instrument.value_or(-1);
        p.xbt = (instrument >= 1 && instrument <= 699) || instrument == 900;
        p.d = &d;
        literal::Masks want = literal::Check(p);
        for (size_t k = 0; k < p.n; ++k)
            ASSERT_EQ(r.checks[at[k]], want[k]) << "drop " << seed << ", level " << at[k] << " of " << d.levels.size();
        for (int c = 0; c < kQcCheckCount; ++c) fired[c] += r.fired >> c & 1u;
    }
    // The drops put every check to work, and none flags in every drop.
    for (int c = 0; c < kQcCheckCount; ++c) {
        EXPECT_GE(fired[c], 20) << QcCheckName(c) << " " << fired[c];
        EXPECT_LT(fired[c], 2900) << QcCheckName(c) << " " << fired[c];
    }
}

// ---------------------------------------------------------------------------
// The levels of decoded reports.

DropLevels LevelsOfReport(const std::vector<char>& bytes)
{
    Message m(bytes);
    JJVV report;
    report.DecodeBinMess(m.get());
    DropLevels d = LevelsOfDrop(report);
    // The drop as a whole, as the drop's own fields give it.
    auto given = [](int v) { return v >= 0 ? std::optional<int>(v) : std::nullopt; };
    auto placed = [](double v) { return v != kNoPosition ? std::optional<double>(v) : std::nullopt; };
    const TULMOB::ObTimeFields when = report.GetObTimeFields();
    d.instrument = given(report.GetInstType());
    d.year = given(when.Year);
    d.month = given(when.Month);
    d.day = given(when.Day);
    d.lat = placed(report.GetLat());
    d.lon = placed(report.GetLon());
    return d;
}

TEST(QcLevelsOfDrop, FullResolution)
{
    ReportFields f;
    f.inst = kXbt;
    // A missing first sample, a later one repeating the one before it, the
    // element's limits and a hot tail.
    f.temps = {-1, 2400, -1, 2399, 4094, 0, 4093, 4093};
    DropLevels d = LevelsOfReport(EncodeV1(f));
    JJVV probe;
    probe.SetInstType(kXbt);
    double A = 0, b = 0;
    ASSERT_TRUE(probe.FallRate(&A, &b));
    EXPECT_EQ(d.dataType, 1);
    ASSERT_EQ(d.levels.size(), 8u);
    const float temps[] = {0, 20.0f, 20.0f, 19.99f, 36.94f, -4.0f, 36.93f, 36.93f};
    for (size_t k = 0; k < 8; ++k) {
        const DropLevel& l = d.levels[k];
        EXPECT_EQ(l.hasTemp, k != 0) << k;
        if (k != 0) {
            EXPECT_EQ(l.temp, temps[k]) << k;
        }
        EXPECT_TRUE(l.hasDepth);
        EXPECT_EQ(l.depth, JJVV::DepthOfSample(A, b, static_cast<int>(k))) << k;
    }

    // Probes without fall-rate coefficients, an XBT among them: no depths.
    for (int inst : {261, kNotXbt}) {
        f.inst = inst;
        d = LevelsOfReport(EncodeV1(f));
        ASSERT_EQ(d.levels.size(), 8u);
        for (const DropLevel& l : d.levels) EXPECT_FALSE(l.hasDepth) << inst;
        QcResult r = CheckDrop(d);
        EXPECT_EQ(r.flag, (std::vector<unsigned char>{9, 0, 0, 0, 0, 0, 0, 0})) << inst;
    }
}

TEST(QcLevelsOfDrop, TwoMetreValuesAndInflectionPoints)
{
    ReportFields f;
    f.dataType = 2;
    f.inst = kNotXbt;
    f.temps = {-1, 1500, 1490};
    DropLevels d = LevelsOfReport(EncodeV1(f));
    ASSERT_EQ(d.levels.size(), 3u);
    EXPECT_FALSE(d.levels[0].hasTemp);
    const float depths[] = {2, 4, 6};
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(d.levels[k].hasDepth);
        EXPECT_EQ(d.levels[k].depth, depths[k]);
    }
    EXPECT_EQ(d.levels[1].temp, 11.0f);
    EXPECT_EQ(d.levels[2].temp, 10.9f);
    // Depths whatever the probe: checked (the surface check is an XBT's).
    EXPECT_EQ(CheckDrop(d).flag, (std::vector<unsigned char>{9, 1, 1}));

    // Inflection points: the first without a depth and a temperature, the
    // second without a depth, then whole metres.
    ReportFields p = InflectionPointReport({{-1, -1}, {150, 2000}, {300, 1000}});
    d = LevelsOfReport(EncodeV1(p));
    ASSERT_EQ(d.levels.size(), 3u);
    EXPECT_FALSE(d.levels[0].hasDepth);
    EXPECT_FALSE(d.levels[0].hasTemp);
    EXPECT_TRUE(d.levels[1].hasDepth);
    EXPECT_EQ(d.levels[1].depth, 150.0f);
    EXPECT_EQ(d.levels[1].temp, 16.0f);
    EXPECT_EQ(d.levels[2].depth, 300.0f);
    EXPECT_EQ(d.levels[2].temp, 6.0f);
    p = InflectionPointReport({{-1, 2000}, {150, 1900}});
    d = LevelsOfReport(EncodeV1(p));
    ASSERT_EQ(d.levels.size(), 2u);
    EXPECT_FALSE(d.levels[0].hasDepth);
    EXPECT_TRUE(d.levels[0].hasTemp);
    EXPECT_EQ(CheckDrop(d).flag, (std::vector<unsigned char>{0, 1}));
}

TEST(QcLevelsOfDrop, MissingFieldsAndOtherDataTypes)
{
    ReportFields f;
    f.lat = -1;
    f.lon = 36000001;  // beyond 180 degrees: rejected, so missing
    f.year = -1;
    f.hour = -1;
    f.inst = -1;
    f.dataType = 5;
    f.temps = {2000, 2000};
    DropLevels d = LevelsOfReport(EncodeV1(f));
    EXPECT_EQ(d.dataType, 5);
    EXPECT_TRUE(d.levels.empty());
}

// ---------------------------------------------------------------------------
// Whole drops through the encoder and the decoder.

constexpr int kSamples = 1500;
constexpr int kT7 = 41;  // Sippican T-7: A 6.472 m/s, B -2.16e-3 m/s^2

// A T-7 drop of 26,000 samples runs past the deepest point of the probe's
// fall-rate equation (t = 6.472 / (2 * 0.00216) s, at sample 14980): the
// samples after it have no depth and are not checked, and the depths
// before it never decrease.
TEST(QcLevelsOfDrop, SamplesPastTheDeepestPoint)
{
    ReportFields f;
    f.inst = kT7;
    f.temps = RealisticTemps(26000);
    DropLevels d = LevelsOfReport(EncodeV1(f));
    ASSERT_EQ(d.levels.size(), 26000u);
    const size_t withDepth = 14981;
    for (size_t k = 0; k < d.levels.size(); ++k) {
        ASSERT_EQ(d.levels[k].hasDepth, k < withDepth) << k;
        ASSERT_TRUE(d.levels[k].hasTemp) << k;
        if (k < withDepth) {
            ASSERT_EQ(d.levels[k].depth, JJVV::DepthOfSample(6.472, -2.16e-3, static_cast<int>(k))) << k;
        }
        if (k > 0 && k < withDepth) {
            ASSERT_GE(d.levels[k].depth, d.levels[k - 1].depth) << k;
        }
    }
    // Near the top the depths in single precision stand still now and then:
    // from sample 14973 on, each shares its depth with a neighbour, and two
    // equal depths are out of order.
    QcResult r = CheckDrop(d);
    EXPECT_EQ(FlaggedBy(r, kQcDepthOrder), Range(14973, withDepth - 1));
    for (size_t k = 0; k < d.levels.size(); ++k) ASSERT_EQ(r.flag[k] == kFlagNotChecked, k >= withDepth) << k;
}

// The longest report of inflection points, 65,535 of them at pseudo-random
// depths, the first the deepest: every point is out of order, far more than
// the rounds of depth_order take, so every one is flagged at once. Its
// checks take a few hundredths of a second; when depth_order ran its rounds
// on every level they took half a minute.
TEST(QcLevelsOfDrop, LongestReportAtRandomDepths)
{
    uint32_t state = 5;
    auto next = [&state](uint32_t m) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % m;
    };
    std::vector<std::pair<int64_t, int64_t>> points = {{10999, 1500}};
    while (points.size() < 65535) points.push_back({next(10999), 400 + next(3000)});
    const std::vector<char> report = EncodeV1(InflectionPointReport(points));
    ASSERT_GT(report.size(), 210000u);
    const std::clock_t start = std::clock();
    DropLevels d = LevelsOfReport(report);
    QcResult r = CheckDrop(d);
    const double seconds = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    ASSERT_EQ(d.levels.size(), 65535u);
    EXPECT_EQ(FlaggedBy(r, kQcDepthOrder), Range(0, 65534));
    // A bound that holds on a slow machine under the sanitizers.
    EXPECT_LT(seconds, 3.0);
}

// A noise-free profile as the recorder gives it, to 0.01 degC: a mixed
// layer to 50 m, a thermocline to 400 m, then 0.02 degC less every metre,
// so that no two samples in a row read the same below the mixed layer.
std::vector<float> Thermocline()
{
    std::vector<float> t;
    for (int k = 0; k < kSamples; ++k) {
        double z = JJVV::DepthOfSample(6.472, -2.16e-3, k);
        double temp = z <= 50 ? 28.0 - 0.004 * z : (z <= 400 ? 27.8 - 0.045 * (z - 50) : 12.05 - 0.02 * (z - 400));
        t.push_back(static_cast<float>(std::floor(temp * 100 + 0.5) / 100));
    }
    return t;
}

// Sets `width` bits from bit `first` (bits from 1, most significant first).
void PutBits(std::vector<char>& bytes, int first, int width, uint32_t value)
{
    for (int i = 0; i < width; ++i) {
        int bit = first + i - 1;
        unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
        unsigned char& b = reinterpret_cast<unsigned char&>(bytes[static_cast<size_t>(bit / 8)]);
        if (value >> (width - 1 - i) & 1u) b = static_cast<unsigned char>(b | mask);
        else b = static_cast<unsigned char>(b & ~mask);
    }
}

struct Span {
    int first, last;
    unsigned char flag;
};

struct WholeDrop {
    std::string what;
    std::function<void(std::vector<float>&)> samples;  // changes to the profile
    struct tm when;
    std::function<void(std::vector<char>&)> bytes;     // changes to the report as sent
    uint16_t fired;
    std::vector<Span> flags;  // every other level 1
    std::vector<std::pair<int, uint16_t>> checks;  // the checks of a few levels
};

TEST(QcWholeDrops, FaultsFound)
{
    const Span surface = {0, 4, 4};  // the first five samples of a T-7 lie above 3.6 m
    const uint16_t s = Bits({kQcSurface});
    auto none = [](std::vector<float>&) {};
    auto sent = [](std::vector<char>&) {};
    const struct tm june15 = When(2026, 6, 15, 12, 0);
    const WholeDrop drops[] = {
        {"a noise-free thermocline", none, june15, sent, s, {surface}, {{5, 0}, {kSamples - 1, 0}}},
        {"a +3 degC spike of one sample at 686 m",
         [](std::vector<float>& t) { t[1100] += 3.0f; },
         june15, sent, Bits({kQcSurface, kQcSpike, kQcSpikeAndStep, kQcLongGradient}),
         {surface, {1099, 1100, 3}},
         {{1099, Bits({kQcLongGradient})}, {1100, Bits({kQcSpike, kQcSpikeAndStep})}}},
        {"a wire break: 36 degC from sample 1000 on",
         [](std::vector<float>& t) {
             for (int k = 1000; k < kSamples; ++k) t[static_cast<size_t>(k)] = 36.0f;
         },
         june15, sent, Bits({kQcSurface, kQcWireBreak, kQcCrudeRange, kQcEnvelope, kQcGradient, kQcStuckValue}),
         {surface, {999, kSamples - 1, 4}},
         {{998, 0},
          {999, Bits({kQcWireBreak, kQcGradient})},
          {1000, Bits({kQcWireBreak, kQcCrudeRange, kQcEnvelope, kQcGradient, kQcStuckValue})},
          {1001, Bits({kQcWireBreak, kQcCrudeRange, kQcEnvelope, kQcStuckValue})}}},
        {"a stuck run of 400 samples from 566 m",
         [](std::vector<float>& t) {
             for (int k = 900; k < 1300; ++k) t[static_cast<size_t>(k)] = t[900];
         },
         june15, sent, Bits({kQcSurface, kQcStuckValue}), {surface, {900, 1299, 4}},
         {{899, 0}, {900, Bits({kQcStuckValue})}, {1300, 0}}},
        {"a level at -3 degC",
         [](std::vector<float>& t) { t[700] = -3.0f; },
         june15, sent,
         Bits({kQcSurface, kQcGlobalRange, kQcCrudeRange, kQcEnvelope, kQcSpike, kQcGradient, kQcSpikeAndStep, kQcLongGradient}),
         {surface, {700, 700, 4}},
         {{699, 0},
          {700, Bits({kQcGlobalRange, kQcCrudeRange, kQcEnvelope, kQcSpike, kQcGradient, kQcSpikeAndStep, kQcLongGradient})},
          {701, 0}}},
        {"31 June", none, When(2026, 6, 31, 12, 0), sent, Bits({kQcSurface, kQcDate}), {{0, kSamples - 1, 4}},
         {{5, Bits({kQcDate})}}},
        {"a latitude field of 95 degrees", none, june15,
         [](std::vector<char>& b) { PutBits(b, 89, 25, 9000000 + 9500000); },
         Bits({kQcSurface, kQcPosition}), {{0, kSamples - 1, 4}}, {{5, Bits({kQcPosition})}}},
        {"no position", none, june15,
         [](std::vector<char>& b) {
             PutBits(b, 89, 25, 0x1FFFFFF);
             PutBits(b, 114, 26, 0x3FFFFFF);
         },
         Bits({kQcSurface, kQcPosition}), {{0, kSamples - 1, 4}}, {{5, Bits({kQcPosition})}}},
    };
    for (const WholeDrop& w : drops) {
        JJVV r;
        r.SetWMO_ID("ZZ99");
        r.SetLat(35.25);  // outside the tropics
        r.SetLon(-20.5);
        r.SetObtime(w.when);
        r.SetInstType(kT7);
        r.SetDataQual(0);
        std::vector<float> t = Thermocline();
        w.samples(t);
        for (float v : t) r.AddNewTemp(v);
        RetMess m = r.BuildBinMess(1);
        ASSERT_GT(m.size, 0) << w.what;
        std::vector<char> bytes(m.Mess, m.Mess + m.size);
        w.bytes(bytes);

        DropLevels d = LevelsOfReport(bytes);
        ASSERT_EQ(d.levels.size(), static_cast<size_t>(kSamples)) << w.what;
        QcResult q = CheckDrop(d);
        EXPECT_EQ(q.fired, w.fired) << w.what;
        std::vector<unsigned char> want(kSamples, 1);
        for (const Span& sp : w.flags)
            for (int k = sp.first; k <= sp.last; ++k) want[static_cast<size_t>(k)] = sp.flag;
        for (size_t k = 0; k < want.size(); ++k)
            if (q.flag[k] != want[k]) {
                ADD_FAILURE() << w.what << ": level " << k << " flag " << int(q.flag[k]) << ", checks " << q.checks[k] << "; wanted " << int(want[k]);
                break;
            }
        for (const auto& c : w.checks) EXPECT_EQ(q.checks[static_cast<size_t>(c.first)], c.second) << w.what << ", level " << c.first;
    }
}

}  // namespace
