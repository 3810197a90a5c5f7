// Automatic quality control of one drop. Each check is a published test of
// the oceanographic community (docs/qc.md names them); every comparison is
// made on the depths and temperatures as the report holds them, widened to
// double.
//
// The checks run on every report, so they are written to cost little beside
// the conversion: the checks of one level alone share one pass, and the
// checks that look at neighbours do their full work only where a level
// differs enough from its neighbours for the check to flag anything.
#include "qc/Qc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>

#include "core/PerThread.h"
#include "core/TimeAndUuid.h"
#include "core/jjvv_1.h"

namespace {

// The flag each check gives a level it flags, by bit.
const unsigned char kFlagOfCheck[kQcCheckCount] = {
    kFlagBad,          // date
    kFlagBad,          // position
    kFlagBad,          // surface
    kFlagBad,          // wire_break
    kFlagBad,          // global_range
    kFlagProbablyBad,  // crude_range
    kFlagProbablyBad,  // envelope
    kFlagBad,          // depth_order
    kFlagBad,          // stuck_value
    kFlagProbablyBad,  // constant_profile
    kFlagProbablyBad,  // spike
    kFlagProbablyBad,  // gradient
    kFlagProbablyBad,  // spike_and_step
    kFlagProbablyBad,  // long_gradient
    kFlagProbablyBad,  // constant_bottom
};

// The checks that give flag 4; the others give 3.
const uint16_t kBadChecks = [] {
    uint16_t m = 0;
    for (int c = 0; c < kQcCheckCount; ++c)
        if (kFlagOfCheck[c] == kFlagBad) m = static_cast<uint16_t>(m | 1u << c);
    return m;
}();

const char* const kCheckName[kQcCheckCount] = {
    "date",        "position",         "surface", "wire_break", "global_range",   "crude_range",   "envelope",        "depth_order",
    "stuck_value", "constant_profile", "spike",   "gradient",   "spike_and_step", "long_gradient", "constant_bottom",
};

uint16_t Bit(QcCheck check) { return static_cast<uint16_t>(1u << check); }

// The checks that flagged each level that takes part.
typedef std::vector<uint16_t> Masks;

// The working arrays of the checks, kept by each thread from drop to drop.
struct Scratch {
    std::vector<float> z, t;
    std::vector<uint32_t> at;
    Masks masks;
    std::vector<uint32_t> order;
    std::vector<float> sortedZ, sortedT;
    std::vector<uint32_t> bigSteps, steepRises;  // see Survey
    std::vector<float> shallowestAfter;           // see CheckDepthOrder
    std::vector<uint32_t> inRounds;
};

// The levels that take part in the checks: those with a depth and a
// temperature, in the order of the drop, numbered 0 .. n - 1.
struct Levels {
    const float* z = nullptr;  // metres, positive down
    const float* t = nullptr;  // degrees Celsius
    size_t n = 0;
    bool xbt = false;
    const DropLevels* drop = nullptr;
    Scratch* scratch = nullptr;
};

void Mark(Masks& m, size_t k, QcCheck check) { m[k] = static_cast<uint16_t>(m[k] | Bit(check)); }

// Marks levels 0 .. n - 1 (the masks are kept from drop to drop, as long
// as the longest drop yet).
void MarkAll(Masks& m, size_t n, QcCheck check)
{
    for (size_t k = 0; k < n; ++k) m[k] = static_cast<uint16_t>(m[k] | Bit(check));
}

// ---------------------------------------------------------------------------
// date, position: the drop as a whole

bool ImpossibleDate(const DropLevels& d)
{
    // A missing hour or minute passes: one outside its range decodes as missing.
    return !(d.year && d.month && d.day && ValidDate(*d.year, *d.month, *d.day));
}

bool ImpossiblePosition(const DropLevels& d)
{
    return !(d.lat && d.lon && ValidPosition(*d.lat, *d.lon));
}

// ---------------------------------------------------------------------------
// crude_range, envelope: a level's temperature against its depth

// A temperature band t1 .. t2 (both ends included) that the ocean does not
// hold from the depth zmin down.
struct CrudeBand {
    double t1, t2, zmin;
};

// In increasing temperature; each band starts where the one before ends.
const CrudeBand kCrudeBands[] = {
    {-3.5, -2.5, 0},     {-2.5, -2.3, 500},   {-2.3, -2.0, 1200},  {-2.0, -1.4, 2000}, {-1.4, -1.0, 3800},
    {-1.0, -0.8, 4200},  {-0.8, -0.5, 5000},  {-0.5, -0.4, 6000},  {-0.4, 3.0, 9000},  {3.0, 5.0, 7500},
    {5.0, 5.5, 4400},    {5.5, 6.0, 1950},    {6.0, 7.0, 1900},    {7.0, 7.5, 1800},   {7.5, 8.8, 1700},
    {8.8, 9.5, 2200},    {9.5, 10.0, 1700},   {10.0, 11.0, 5200},  {11.0, 12.0, 1600}, {12.0, 12.8, 1400},
    {12.8, 13.5, 3600},  {13.5, 14.75, 5200}, {14.75, 15.0, 1000}, {15.0, 16.0, 800},  {16.0, 17.5, 1800},
    {17.5, 18.5, 800},   {18.5, 19.0, 600},   {19.0, 20.0, 400},   {20.0, 21.4, 350},  {21.4, 22.4, 2400},
    {22.4, 23.0, 400},   {23.0, 24.0, 350},   {24.0, 26.0, 300},   {26.0, 28.0, 250},  {28.0, 31.0, 200},
    {31.0, 32.0, 100},   {32.0, 35.0, 50},
};

// The bands by depth: from each depth at which a band starts to flag down
// to the next such depth (or 9000 m), the temperatures flagged there, as
// intervals (closed at both ends) of the bands merged where they meet.
struct CrudeZone {
    double from;                                  // zmin <= z for the bands of the zone
    std::vector<std::pair<double, double>> bands;  // in increasing temperature
};

const std::vector<CrudeZone>& CrudeZones()
{
    static const std::vector<CrudeZone> zones = [] {
        std::vector<double> from;
        for (const CrudeBand& b : kCrudeBands) from.push_back(b.zmin);
        std::sort(from.begin(), from.end());
        from.erase(std::unique(from.begin(), from.end()), from.end());
        std::vector<CrudeZone> out;
        for (double z : from) {
            CrudeZone zone{z, {}};
            for (const CrudeBand& b : kCrudeBands) {
                if (b.zmin > z) continue;
                if (!zone.bands.empty() && zone.bands.back().second == b.t1) zone.bands.back().second = b.t2;
                else zone.bands.push_back({b.t1, b.t2});
            }
            out.push_back(zone);
        }
        return out;
    }();
    return zones;
}

// The temperatures the ocean holds in a layer lo < z <= hi: strictly
// between tmin and tmax.
struct EnvelopeLayer {
    double hi, tmin, tmax;  // lo is the hi of the layer above, 0 for the first
};

const EnvelopeLayer kEnvelope[] = {
    {25, -2, 37},    {50, -2, 36},     {100, -2, 36},   {150, -2, 34},  {200, -2, 33},    {300, -2, 29},
    {400, -2, 27},   {1100, -2, 27},   {3000, -1.5, 18}, {5500, -1.5, 7}, {12000, -1.5, 4},
};

// The checks of one level alone: surface, global_range, crude_range,
// envelope, and depths outside the ocean (the first rule of depth_order).
// `layer` and `zone` are the envelope layer and the crude-range zone of the
// level before: depths mostly grow.
uint16_t LevelChecks(double z, double t, bool xbt, const std::vector<CrudeZone>& zones, size_t& layer, size_t& zone)
{
    // The start-up transient: the probe has not reached its fall rate and
    // the thermistor its sea temperature.
    const bool surface = xbt && z < 3.6;
    const bool global = t < -2.0 || t > 40.0;
    bool crude = false;
    if (z >= 0.0) {
        crude = t < -2.3 || t > 33.0;
        if (z <= 9000.0) {
            while (zone > 0 && z < zones[zone].from) --zone;
            while (zone + 1 < zones.size() && z >= zones[zone + 1].from) ++zone;
            for (const std::pair<double, double>& band : zones[zone].bands) crude |= t >= band.first && t <= band.second;
        }
    }
    bool envelope = false;
    if (z > 0.0 && z <= 12000.0) {
        while (layer > 0 && z <= kEnvelope[layer - 1].hi) --layer;
        while (z > kEnvelope[layer].hi) ++layer;
        envelope = !(t > kEnvelope[layer].tmin && t < kEnvelope[layer].tmax);
    }
    const bool outside = z < 0.0 || z > 11000.0;
    return static_cast<uint16_t>(surface << kQcSurface | global << kQcGlobalRange | crude << kQcCrudeRange | envelope << kQcEnvelope |
                                 outside << kQcDepthOrder);
}

// Depth bins for levels in depth order. Between two depths at which a rule
// of one level changes, the temperatures that none of them flags, at the
// bin's top and inside it, include open intervals; the widest is kept. A
// level of the bin whose temperature lies strictly inside it needs no look
// of its own. The bins run from 3.6 m (the surface check above) to 9000 m
// (the last band's end); neighbours with the same interval are one bin.
struct DepthBin {
    double from;  // the bin holds from <= z < the next bin's from
    float above, below;  // no rule flags above < t < below
};

// The temperatures no rule of one level flags at depth z, 3.6 <= z <= 9000,
// as open intervals (narrower where a rule's end is closed).
std::vector<std::pair<double, double>> UnflaggedAt(double z)
{
    size_t layer = 0;
    while (z > kEnvelope[layer].hi) ++layer;
    // global_range (-2 to 40), crude_range (-2.3 to 33), envelope
    std::vector<std::pair<double, double>> safe = {{std::max(-2.0, kEnvelope[layer].tmin), std::min(33.0, kEnvelope[layer].tmax)}};
    for (const CrudeBand& b : kCrudeBands) {
        if (b.zmin > z) continue;
        std::vector<std::pair<double, double>> left;
        for (const std::pair<double, double>& s : safe) {
            if (b.t2 <= s.first || b.t1 >= s.second) {
                left.push_back(s);
                continue;
            }
            if (b.t1 > s.first) left.push_back({s.first, b.t1});
            if (b.t2 < s.second) left.push_back({b.t2, s.second});
        }
        safe = left;
    }
    return safe;
}

const std::vector<DepthBin>& DepthBins()
{
    static const std::vector<DepthBin> bins = [] {
        std::vector<double> edges = {3.6, 9000};
        for (const EnvelopeLayer& l : kEnvelope)
            if (l.hi > 3.6 && l.hi < 9000) edges.push_back(l.hi);
        for (const CrudeBand& b : kCrudeBands)
            if (b.zmin > 3.6 && b.zmin < 9000) edges.push_back(b.zmin);
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        std::vector<DepthBin> out;
        for (size_t e = 0; e + 1 < edges.size(); ++e) {
            // The rules change only at the edges; a bin's top may be where a
            // layer ends (lo < z) or a band starts (zmin <= z): both count.
            std::vector<std::pair<double, double>> top = UnflaggedAt(edges[e]);
            std::vector<std::pair<double, double>> inside = UnflaggedAt((edges[e] + edges[e + 1]) / 2);
            DepthBin bin{edges[e], 0.0f, 0.0f};
            double widest = 0;
            for (const std::pair<double, double>& a : top) {
                for (const std::pair<double, double>& b : inside) {
                    double lo = std::max(a.first, b.first), hi = std::min(a.second, b.second);
                    if (hi - lo <= widest) continue;
                    widest = hi - lo;
                    // Rounded to the nearest single-precision value: one
                    // strictly above that is above lo too, as none lies
                    // between lo and a value rounded down from it.
                    bin.above = static_cast<float>(lo);
                    bin.below = static_cast<float>(hi);
                }
            }
            if (out.empty() || out.back().above != bin.above || out.back().below != bin.below) out.push_back(bin);
        }
        // From 9000 m on nothing is taken as it stands; the last bin's end.
        out.push_back(DepthBin{9000, 0.0f, 0.0f});
        out.push_back(DepthBin{std::numeric_limits<double>::infinity(), 0.0f, 0.0f});
        return out;
    }();
    return bins;
}

// ---------------------------------------------------------------------------
// The passes over the levels: the checks of one level alone, and what the
// checks of neighbours need to know to look only where they can flag

template <class T>
void GrowTo(std::vector<T>& v, size_t size)
{
    if (v.size() < size) v.resize(size);
}

// The levels that take part, gathered into the working arrays. A missing
// sample gets its flag 9 here. Returns the number of levels that take part.
size_t Gather(const DropLevels& d, Scratch& s, std::vector<unsigned char>& flags)
{
    const size_t size = d.levels.size();
    // Never made smaller: no filling again. Each array is grown on its own,
    // so that one left short when memory ran out is grown by the next drop.
    GrowTo(s.z, size);
    GrowTo(s.t, size);
    GrowTo(s.at, size);
    GrowTo(s.masks, size);
    // Mostly every level takes part: copied as they stand, and gathered
    // again only when some do not.
    const DropLevel* levels = d.levels.data();
    float* z = s.z.data();
    float* t = s.t.data();
    for (size_t i = 0; i < size; ++i) {
        z[i] = levels[i].depth;
        t[i] = levels[i].temp;
    }
    size_t taking = 0;
    for (size_t i = 0; i < size; ++i) taking += levels[i].hasTemp & levels[i].hasDepth;
    if (taking == size) return size;
    size_t n = 0;
    for (size_t i = 0; i < size; ++i) {
        const DropLevel& level = d.levels[i];
        s.z[n] = level.depth;
        s.t[n] = level.temp;
        s.at[n] = static_cast<uint32_t>(i);
        n += level.hasTemp & level.hasDepth;
        if (!level.hasTemp) flags[i] = kFlagMissing;
    }
    return n;
}

// The checks of one level alone, with date and position, which flag every
// level or none.
void CheckEachLevel(const Levels& p, bool neverUp, Masks& m)
{
    const DropLevels& d = *p.drop;
    const uint16_t all = static_cast<uint16_t>((ImpossibleDate(d) ? Bit(kQcDate) : 0) | (ImpossiblePosition(d) ? Bit(kQcPosition) : 0));
    const std::vector<CrudeZone>& zones = CrudeZones();
    const float* z = p.z;
    const float* t = p.t;
    const size_t n = p.n;
    size_t layer = 0, zone = 0;
    auto each = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k) m[k] = static_cast<uint16_t>(all | LevelChecks(z[k], t[k], p.xbt, zones, layer, zone));
    };
    if (!neverUp) {
        each(0, n);
        return;
    }
    // By depth bins: the levels above the first are looked at one by one,
    // and those of a bin whose temperatures lie outside its interval. The
    // levels go in stretches; a stretch within one bin is tested at once.
    // For example, 32 levels from 120 to 140 m at 14 to 15 degrees all lie
    // inside the interval of their bin: no level of the stretch can be
    // flagged by a check of one level, and none is looked at alone. Looking
    // at every level alone took about 280,000 more instructions per drop
    // (callgrind, 300 generated drops of about 3,000 levels, whose checks
    // take about 110,000 in all); the tests compare the flags with the
    // checks as their rules read, over thousands of generated drops.
    const std::vector<DepthBin>& bins = DepthBins();
    size_t k = 0;
    while (k < n && z[k] < bins.front().from) ++k;
    each(0, k);
    size_t bin = 0;  // bins[bin].from <= z[k] < bins[bin + 1].from
    auto test = [&](size_t j) {
        if (!(t[j] > bins[bin].above && t[j] < bins[bin].below))
            m[j] = static_cast<uint16_t>(all | LevelChecks(z[j], t[j], p.xbt, zones, layer, zone));
    };
    const size_t kStretch = 32;
    for (; k < n; k += kStretch) {
        const size_t end = std::min(n, k + kStretch);
        while (z[k] >= bins[bin + 1].from) ++bin;
        if (z[end - 1] >= bins[bin + 1].from) {  // across bins
            for (size_t j = k; j < end; ++j) {
                while (z[j] >= bins[bin + 1].from) ++bin;
                m[j] = all;
                test(j);
            }
            continue;
        }
        const float above = bins[bin].above, below = bins[bin].below;
        size_t odd = 0;
        for (size_t j = k; j < end; ++j) {
            m[j] = all;
            odd += !((t[j] > above) & (t[j] < below));
        }
        if (odd)
            for (size_t j = k; j < end; ++j) test(j);
    }
}

// What the pass over the levels finds out about neighbouring levels, for
// the checks that can flag a level only where it differs enough from its
// neighbours. Its tests are made on the single-precision values, with room
// for their rounding: they may find a step or a rise that is none, never
// miss one.
struct Survey {
    bool increasing = true;  // every depth below the one before
    bool neverUp = true;     // no depth above the one before
    size_t alike = 0;        // neighbours that read the same
    // The levels k (in order) whose temperature differs from level k - 1's
    // by more than about 0.75 degrees; those that lie deeper than level
    // k - 1 and rise from it by about 1 degree in 4 m or more steeply.
    const std::vector<uint32_t>* bigSteps = nullptr;
    const std::vector<uint32_t>* steepRises = nullptr;
};

Survey SurveyNeighbours(const Levels& p)
{
    const float* z = p.z;
    const float* t = p.t;
    const size_t n = p.n;
    std::vector<uint32_t>& big = p.scratch->bigSteps;
    std::vector<uint32_t>& steep = p.scratch->steepRises;
    big.clear();
    steep.clear();
    // The later checks look only at the pairs listed here: listing every
    // pair took about 240,000 more instructions per drop. 0.74f and 0.998f
    // sit a little inside the bounds of the checks, for the rounding of the
    // single-precision values. For example, 14.21 and 14.96 degrees are a
    // big step and 14.21 and 14.90 are not; a level 2 m deeper and 0.5
    // degrees warmer is a steep rise (4 * 0.5 > 0.998 * 2).
    auto isBig = [t](size_t k) { return std::fabs(t[k] - t[k - 1]) > 0.74f; };
    auto isSteep = [z, t](size_t k) {
        const float dz = z[k] - z[k - 1];
        return (dz > 0.0f) & (4.0f * (t[k] - t[k - 1]) > 0.998f * dz);
    };
    // Counted in stretches of pairs; the pairs are listed only in a
    // stretch that has any. The counting has no branch and runs as vector
    // code; of 3,000 pairs that mostly differ by a few hundredths of a
    // degree, a few stretches are listed. Listing pair by pair instead took
    // about 30,000 more instructions per drop (a quarter of the checks).
    const size_t kStretch = 256;
    size_t deeper = 0, alike = 0;
    for (size_t first = 1; first < n; first += kStretch) {
        const size_t end = std::min(n, first + kStretch);
        size_t bigs = 0, steeps = 0;
        for (size_t k = first; k < end; ++k) {
            deeper += z[k] > z[k - 1];
            alike += t[k] == t[k - 1];
            bigs += isBig(k);
            steeps += isSteep(k);
        }
        if (bigs)
            for (size_t k = first; k < end; ++k)
                if (isBig(k)) big.push_back(static_cast<uint32_t>(k));
        if (steeps)
            for (size_t k = first; k < end; ++k)
                if (isSteep(k)) steep.push_back(static_cast<uint32_t>(k));
    }
    Survey s;
    s.increasing = n == 0 || deeper == n - 1;
    for (size_t k = 1; k < n && !s.increasing && s.neverUp; ++k) s.neverUp = z[k] >= z[k - 1];
    s.alike = alike;
    s.bigSteps = &big;
    s.steepRises = &steep;
    return s;
}

// spike: a level beyond both its neighbours by more than 2.0 over what the
// line through them explains. gradient: a level more than 10.0 from the
// mean of its neighbours.
void SpikeAndGradient(const float* t, size_t i, Masks& m)
{
    const double above = t[i - 1], here = t[i], below = t[i + 1];
    const double off = std::fabs(here - (above + below) / 2);
    const bool spike = off - std::fabs((below - above) / 2) > 2.0;
    const bool gradient = off > 10.0;
    m[i] = static_cast<uint16_t>(m[i] | spike << kQcSpike | gradient << kQcGradient);
}

// Spike and gradient can only flag a level that differs from a neighbour
// by more than 2.0: beyond the survey's big steps.
void CheckSpikeAndGradient(const Levels& p, const Survey& survey, Masks& m)
{
    for (size_t k : *survey.bigSteps) {
        if (k >= 2) SpikeAndGradient(p.t, k - 1, m);
        if (k + 1 < p.n) SpikeAndGradient(p.t, k, m);
    }
}

// ---------------------------------------------------------------------------
// wire_break (XBT only)

// Everything below the last level that still reads a plausible sea
// temperature close to both its neighbours.
void CheckWireBreak(const Levels& p, Masks& m)
{
    if (!p.xbt) return;
    const float* t = p.t;
    for (size_t k = p.n; k-- > 0;) {
        const double tk = t[k];
        bool tight = tk >= -2.4 && tk <= 32.0 && (k == 0 || std::fabs(tk - t[k - 1]) < 0.1) &&
                     (k + 1 == p.n || std::fabs(static_cast<double>(t[k + 1]) - tk) < 0.1);
        if (tight) {
            for (size_t j = k + 1; j < p.n; ++j) Mark(m, j, kQcWireBreak);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// spike_and_step, depth_order

// The largest temperature step between neighbouring levels at depth z
// that is no spike; D is the depth to which the upper ocean's steps reach.
double StepTolerance(double z, double D)
{
    if (z <= D) return 5.0;
    if (z <= D + 100.0) return 5.0 * (1.0 - 0.005 * (z - D));
    if (z <= 500.0) return 2.5;
    if (z <= 600.0) return 2.0;
    return 1.5;
}

// The step from level k - 1 to level k, where the levels are close enough
// for a step between them to mean something.
struct Step {
    bool defined = false;
    double dT = 0;   // T_k - T_(k-1)
    double gap = 0;  // z_k - z_(k-1)
    double Gradient() const { return dT / std::max(10.0, gap); }
};

Step StepTo(const Levels& p, size_t k)
{
    Step s;
    double z = p.z[k];
    s.gap = z - p.z[k - 1];
    s.defined = s.gap <= 50.0 || (z >= 350.0 && s.gap <= 100.0);
    if (s.defined) s.dT = static_cast<double>(p.t[k]) - p.t[k - 1];
    return s;
}

// The levels spike_and_step flags: those that stand out from both
// neighbours by more than the tolerance of their depth, or by a smaller
// step where the gradient is large and the steps on either side nearly
// cancel; all levels when four or more, or more than half, do.
struct SpikesAndSteps {
    std::vector<size_t> levels;  // in order, when not all
    bool all = false;
    size_t found = 0;            // the levels its rule found, also when all
};

SpikesAndSteps SpikeAndStep(const Levels& p, const Survey& survey)
{
    SpikesAndSteps out;
    const size_t n = p.n;
    const DropLevels& d = *p.drop;
    if (!d.lat || n < 2 || survey.bigSteps->empty()) return out;
    const float* z = p.z;
    const float* t = p.t;
    const bool tropics = std::fabs(*d.lat) < 20.0;
    const double D = tropics ? 300.0 : 200.0;
    // Cold water in the upper tropical ocean is left to the range checks:
    // the round of level i undefines the step into level i.
    auto cold = [&](size_t above) { return tropics && z[above] < 1000.0f && t[above] < 1.0f; };
    // One round, i: the steps into levels i - 1 (`before`, as the round
    // before left it) and i (`after`).
    auto runRound = [&](size_t i, Step& before, Step& after) {
        after = StepTo(p, i);
        if (cold(i - 1)) {
            after.defined = false;
            return;
        }
        if (!before.defined || !after.defined) return;
        const double tol = StepTolerance(z[i - 1], D);
        const double larger = std::max(std::fabs(before.dT), std::fabs(after.dT));
        if (larger > tol) {
            double w = 0.5;
            if (i >= 2 && static_cast<double>(z[i]) - z[i - 2] >= 5.0)
                w = (static_cast<double>(z[i - 1]) - z[i - 2]) / (static_cast<double>(z[i]) - z[i - 2]);
            if (std::fabs(after.dT + before.dT) < 0.5 * tol) {
                before.defined = after.defined = false;
                out.levels.push_back(i - 1);
            } else if (std::fabs((1.0 - w) * before.dT - w * after.dT) < 0.5 * tol) {
                before.defined = after.defined = false;  // a real gradient
            }
        }
        if (before.defined && after.defined && larger > 0.5 * tol &&
            std::max(std::fabs(before.Gradient()), std::fabs(after.Gradient())) > 0.05 &&
            std::fabs(after.dT + before.dT) < 0.25 * std::fabs(after.dT - before.dT)) {
            before.defined = after.defined = false;
            out.levels.push_back(i - 1);
        }
    };
    // A round flags or undefines nothing but cold water unless a step on
    // either side is larger than half the least tolerance (0.75): the
    // rounds are run where one is, from the step into the level above as
    // the rounds before left it.
    auto big = [t](size_t k) { return std::fabs(static_cast<double>(t[k]) - t[k - 1]) > 0.75; };
    Step before;          // the step into level i - 1 for the next round i
    size_t nextRound = 1;  // the rounds before it have been run
    for (size_t k : *survey.bigSteps) {
        if (!big(k)) continue;
        size_t i = std::max(k, nextRound);  // rounds k and k + 1 have the big step
        if (i > k + 1) continue;
        if (i > nextRound || i == 1) {
            before = i == 1 ? Step() : StepTo(p, i - 1);
            if (i >= 2 && cold(i - 2)) before.defined = false;
        }
        for (; i < n && (big(i) || big(i - 1 > 0 ? i - 1 : i)); ++i) {
            Step after;
            runRound(i, before, after);
            before = after;
        }
        nextRound = i;
    }
    const size_t count = out.levels.size();
    out.found = count;
    out.all = count >= 4 || 2 * count > n;
    if (out.all) out.levels.clear();
    return out;
}

// Depths outside the ocean (marked with the checks of each level), and the
// fewest levels whose removal leaves the rest in increasing depth:
// repeatedly the level out of order with the most others; of two levels
// out of order only with each other, the one spike_and_step flagged, or
// both. Two levels are out of order when the later one is not deeper (two
// equal depths count against the later level only).
//
// A drop with a few stray levels has a handful out of order. When more than
// kMostOutOfOrder levels are out of order with some other, the report is
// corrupt rather than a drop with stray levels, and every one of them is
// flagged: the rounds, whose work grows with the cube of the levels they
// look at, run only below that bound.
constexpr size_t kMostOutOfOrder = 100;

void CheckDepthOrder(const Levels& p, const Survey& survey, const SpikesAndSteps& sas, Masks& m)
{
    const size_t n = p.n;
    if (n <= 1 || survey.increasing) return;
    const float* z = p.z;
    bool allEqual = true;
    for (size_t k = 1; k < n && allEqual; ++k) allEqual = z[k] == z[0];
    if (allEqual) {
        MarkAll(m, n, kQcDepthOrder);
        return;
    }
    // Levels outside the ocean are out of the rounds.
    const uint16_t outside = Bit(kQcDepthOrder);
    auto on = [&m, outside](size_t k) { return !(m[k] & outside); };

    // A level is out of order when a level before it is at least as deep
    // (the deepest before it), or a level after it is shallower (the
    // shallowest after it). Besides those, only a level with an equal depth
    // after it stands against another: it is in the rounds too, and then the
    // shallowest after it is at its own depth.
    std::vector<float>& shallowestAfter = p.scratch->shallowestAfter;
    shallowestAfter.resize(n);
    float shallowest = std::numeric_limits<float>::infinity();
    for (size_t k = n; k-- > 0;) {
        shallowestAfter[k] = shallowest;
        if (on(k)) shallowest = std::min(shallowest, z[k]);
    }
    // Calls visit(k, out) for every level in the ocean, in order; out when
    // it is out of order.
    auto each = [&](auto visit) {
        float deepest = -std::numeric_limits<float>::infinity();
        for (size_t k = 0; k < n; ++k) {
            if (!on(k)) continue;
            visit(k, deepest >= z[k] || shallowestAfter[k] < z[k]);
            deepest = std::max(deepest, z[k]);
        }
    };
    std::vector<uint32_t>& inRounds = p.scratch->inRounds;  // in order
    inRounds.clear();
    size_t outOfOrder = 0;
    each([&](size_t k, bool out) {
        if (out || shallowestAfter[k] == z[k]) inRounds.push_back(static_cast<uint32_t>(k));
        outOfOrder += out;
    });
    if (outOfOrder > kMostOutOfOrder) {
        each([&m](size_t k, bool out) {
            if (out) Mark(m, k, kQcDepthOrder);
        });
        return;
    }

    // The rounds, on the levels in them numbered 0 .. count - 1 in order.
    const size_t count = inRounds.size();
    std::vector<float> zr(count);
    std::vector<char> left(count, 1), spikeAndStep(count, sas.all ? 1 : 0);
    for (size_t a = 0; a < count; ++a) {
        zr[a] = z[inRounds[a]];
        if (std::find(sas.levels.begin(), sas.levels.end(), inRounds[a]) != sas.levels.end()) spikeAndStep[a] = 1;
    }
    // C(i, j): level i stands against level j, that is j comes after i
    // and is not deeper, or j comes before i and is deeper. S_j sums C
    // over i.
    auto against = [&zr](size_t i, size_t j) { return j > i ? zr[j] <= zr[i] : zr[i] < zr[j]; };
    std::vector<long> s(count, 0);
    for (size_t i = 0; i < count; ++i) {
        for (size_t j = i + 1; j < count; ++j) {
            if (zr[j] < zr[i]) {
                ++s[i];
                ++s[j];
            } else if (zr[j] == zr[i]) {
                ++s[j];
            }
        }
    }
    // Flags level x and takes its row and column out of the sums.
    auto take = [&](size_t x) {
        Mark(m, inRounds[x], kQcDepthOrder);
        left[x] = 0;
        s[x] = 0;
        for (size_t j = 0; j < count; ++j)
            if (left[j] && against(x, j)) --s[j];
    };
    for (;;) {
        long most = 0;
        size_t L = 0;
        for (size_t j = 0; j < count; ++j) {
            if (left[j] && s[j] > 0 && s[j] >= most) {
                most = s[j];
                L = j;
            }
        }
        if (most == 0) break;
        if (most > 1) {
            take(L);
            continue;
        }
        size_t O = 0;
        for (size_t i = 0; i < count; ++i)
            if (i != L && left[i] && against(i, L)) O = i;
        bool takeL = spikeAndStep[L] != 0, takeO = spikeAndStep[O] != 0;
        if (!takeL && !takeO) takeL = takeO = true;
        if (takeL) take(L);
        if (takeO) take(O);
    }
}

// ---------------------------------------------------------------------------
// stuck_value, constant_profile

// The first of the longest runs of temperatures within 0.0001 of the first
// of the run, over levels 0 .. N - 1 in depth order, looked for from the
// levels with `least` more below them; `least` is at least 4, as the rows
// below are found from pairs (least - 1) / 3 apart.
template <size_t least>
void LongestRun(const float* t, size_t N, size_t* from, size_t* length)
{
    static_assert(least >= 4, "runs shorter than 4 levels are not found from pairs apart");
    *from = 0;
    *length = 1;
    // Within a run every two levels are within 0.0002 of each other, so a
    // run of `least` levels lies within a row of as many levels whose
    // neighbours (pairs v - 1, v) are that close: least - 1 pairs in a row,
    // three of them pairs whose number is a multiple of (least - 1) / 3.
    // The rows are found from three such pairs close together.
    auto close = [t](size_t v) { return std::fabs(static_cast<double>(t[v]) - t[v - 1]) <= 0.0002; };
    // The same in single precision, with room for its rounding: never
    // false where close() is true.
    auto near = [t](size_t v) { return std::fabs(t[v] - t[v - 1]) <= 0.000201f; };
    const size_t every = (least - 1) / 3;
    bool before = false, last2 = false;  // near() at the two samples before v
    for (size_t v = every; v < N; v += every) {
        const bool now = near(v);
        const size_t start = v - 2 * every;  // the first of three samples in a row
        if (!(before & last2 & now) || !close(start)) {
            before = last2;
            last2 = now;
            continue;
        }
        size_t first = start, last = start;  // the pairs of its row
        while (first > 1 && close(first - 1)) --first;
        while (last + 1 < N && close(last + 1)) ++last;
        // On from the samples after the row.
        v = last - last % every;
        before = last2 = false;
        if (last - first + 2 < least) continue;
        for (size_t a = first - 1; a <= last && a + least < N; ++a) {
            // The run from a level that reads as the one above it is the
            // run from that level less one: never the longest.
            if (a >= first && t[a] == t[a - 1]) continue;
            const double ta = t[a];
            size_t w = a + 1;
            while (w < N && std::fabs(ta - t[w]) <= 0.0001) ++w;
            if (w - a > *length) {
                *length = w - a;
                *from = a;
            }
        }
    }
}

// The longest run of the same temperature down the levels in depth order,
// when it holds at least 20 levels over 200 m or more.
void CheckStuckValue(const Levels& p, const Survey& survey, Masks& m)
{
    constexpr size_t kLeast = 20;
    if (!p.xbt) return;
    const size_t n = p.n;
    // The usable levels (z >= 0) by depth. Depths that never decrease are
    // in order already, those above the surface first.
    const bool sorted = survey.neverUp;
    size_t first = 0;
    const float* z = p.z;
    const float* t = p.t;
    size_t N = n;
    std::vector<uint32_t>& order = p.scratch->order;
    if (sorted) {
        while (first < n && !(z[first] >= 0.0f)) ++first;
        z += first;
        t += first;
        N -= first;
    } else {
        order.clear();
        for (size_t k = 0; k < n; ++k)
            if (z[k] >= 0.0f) order.push_back(static_cast<uint32_t>(k));
        std::stable_sort(order.begin(), order.end(), [z](uint32_t a, uint32_t b) { return z[a] < z[b]; });
        std::vector<float>& sz = p.scratch->sortedZ;
        std::vector<float>& st = p.scratch->sortedT;
        sz.clear();
        st.clear();
        for (uint32_t k : order) {
            sz.push_back(z[k]);
            st.push_back(t[k]);
        }
        z = sz.data();
        t = st.data();
        N = order.size();
    }
    if (N <= kLeast) return;
    size_t from, length;
    LongestRun<kLeast>(t, N, &from, &length);
    if (length < kLeast || static_cast<double>(z[from + length - 1]) - z[from] < 200.0) return;
    for (size_t v = from; v < from + length; ++v) Mark(m, sorted ? first + v : order[v], kQcStuckValue);
}

// Nine in ten levels or more at one temperature over 100 m or more.
void CheckConstantProfile(const Levels& p, const Survey& survey, Masks& m)
{
    const size_t n = p.n;
    if (n == 0) return;
    const float* t = p.t;
    // c levels at one temperature leave at least 2c - n - 1 neighbours
    // reading alike; with c >= 0.9 n, at least 0.8 n - 1.
    if (static_cast<double>(survey.alike) + 2.0 < 0.8 * static_cast<double>(n) - 1.0) return;
    // A temperature that nine in ten levels hold is held by most of them:
    // the majority vote finds the only candidate.
    float candidate = t[0];
    size_t votes = 0;
    for (size_t k = 0; k < n; ++k) {
        if (votes == 0) candidate = t[k];
        if (t[k] == candidate) ++votes;
        else --votes;
    }
    size_t count = 0, firstLevel = 0, lastLevel = 0;
    for (size_t k = 0; k < n; ++k) {
        if (t[k] != candidate) continue;
        if (count++ == 0) firstLevel = k;
        lastLevel = k;
    }
    if (static_cast<double>(count) / static_cast<double>(n) >= 0.9 &&
        static_cast<double>(p.z[lastLevel]) - p.z[firstLevel] >= 100.0)
        MarkAll(m, n, kQcConstantProfile);
}

// ---------------------------------------------------------------------------
// long_gradient, constant_bottom

// An inversion (temperature rising with depth) steeper than 4 m per degree
// from its top to its bottom: its top level is flagged. The pairs of levels
// are taken from the top; a pair above 5 m or of equal temperatures changes
// nothing, a rise enters an inversion, a fall leaves it.
bool SteepInversion(double zs, double ts, double ze, double te)
{
    // An inversion that ends where it began has no gradient.
    return te != ts && std::fabs((ze - zs) / (te - ts)) < 4.0;
}

void CheckLongGradient(const Levels& p, const Survey& survey, Masks& m)
{
    const float* z = p.z;
    const float* t = p.t;
    const size_t n = p.n;
    if (n < 2 || (survey.increasing && survey.steepRises->empty())) return;
    if (!survey.increasing) {
        bool inInversion = false;
        double ts = 0.0, zs = 0.0;
        size_t candidate = 0;
        for (size_t k = 0; k + 1 < n; ++k) {
            if (t[k + 1] == t[k] || z[k] < 5.0f) continue;
            if (t[k + 1] > t[k] && !inInversion) {
                inInversion = true;
                ts = t[k];
                zs = z[k];
                candidate = k;
            } else if (t[k + 1] < t[k] && inInversion) {
                inInversion = false;
                if (SteepInversion(zs, ts, z[k], t[k])) Mark(m, candidate, kQcLongGradient);
            }
        }
        return;
    }
    // With depths that increase, the pairs below 5 m follow those above,
    // and an inversion that rises 1 degree in less than 4 m holds a pair
    // that rises as steeply (with room for rounding: the survey's steep
    // rise). Each such pair is looked at in its inversion: the one that the
    // last fall above it left, entered at the first rise after that fall.
    size_t done = 0;  // the pairs above it lie in inversions looked at
    for (size_t below : *survey.steepRises) {
        const size_t k = below - 1;  // the pair k, k + 1
        if (k < done) continue;
        const double rise = static_cast<double>(t[k + 1]) - t[k];
        if (!(4.0 * rise > 0.999 * (static_cast<double>(z[k + 1]) - z[k])) || z[k] < 5.0f) continue;
        size_t entry = k;  // up over the rises and equal pairs to the fall above
        while (entry > 0 && z[entry - 1] >= 5.0f && t[entry] >= t[entry - 1]) --entry;
        while (t[entry + 1] == t[entry]) ++entry;
        size_t exit = k + 1;  // down to the first fall
        while (exit + 1 < n && t[exit + 1] >= t[exit]) ++exit;
        if (exit + 1 >= n) return;  // still rising at the bottom
        if (SteepInversion(z[entry], t[entry], z[exit], t[exit])) Mark(m, entry, kQcLongGradient);
        done = exit + 1;
    }
}

// The last two levels at one temperature more than 30 m apart, outside the
// Southern Ocean: the recorder repeated a value when the wire broke.
void CheckConstantBottom(const Levels& p, Masks& m)
{
    const size_t n = p.n;
    const DropLevels& d = *p.drop;
    if (!p.xbt || n < 2 || !d.lat || !(*d.lat > -40.0)) return;
    if (p.t[n - 1] == p.t[n - 2] && static_cast<double>(p.z[n - 1]) - p.z[n - 2] > 30.0) Mark(m, n - 1, kQcConstantBottom);
}

// The sea-temperature fields the element holds, least .. most, with the
// temperature of each.
struct SeaTempFields {
    uint32_t least = 0, most = 0;
    std::vector<float> temp;
};

const SeaTempFields& TempOfFields()
{
    static const SeaTempFields fields = [] {
        const FXY22042S element;
        SeaTempFields f;
        f.least = static_cast<uint32_t>(element.GetMinimum());
        f.most = static_cast<uint32_t>(element.GetMaximum());
        f.temp.assign(static_cast<size_t>(f.most) + 1, 0.0f);
        for (uint32_t r = f.least; r <= f.most; ++r) f.temp[r] = JJVV::TempOfRaw(r);
        return f;
    }();
    return fields;
}

}  // namespace

const char* QcCheckName(int check)
{
    return check >= 0 && check < kQcCheckCount ? kCheckName[check] : "";
}

unsigned char FlagOfChecks(uint16_t mask)
{
    unsigned char flag = kFlagGood;
    for (int c = 0; c < kQcCheckCount; ++c)
        if (mask & (1u << c)) flag = std::max(flag, kFlagOfCheck[c]);
    return flag;
}

DropLevels LevelsOfDrop(const JJVV& nodc)
{
    DropLevels d;
    d.dataType = nodc.GetDataType();

    // A sea-temperature field the element cannot hold (all ones) is a
    // missing sample.
    const SeaTempFields& fields = TempOfFields();
    const uint32_t most = fields.most;
    const uint32_t least = fields.least;
    switch (d.dataType) {
    case 1: {
        // Every sample as decoded, its depth from the probe's fall rate; the
        // samples past the equation's deepest point have none.
        double A = 0, b = 0;
        const bool placed = nodc.FallRate(&A, &b);
        const Temps& raw = nodc.GetRawSeaTempFields();
        const float* temps = fields.temp.data();
        const size_t withDepth = placed ? JJVV::SamplesWithDepth(A, b, raw.size()) : 0;
        JJVV::SharedDepths depths;
        if (withDepth > 0) depths = JJVV::DepthsOfSamples(A, b, withDepth);
        d.levels.resize(raw.size());
        for (size_t k = 0; k < raw.size(); ++k) {
            DropLevel& level = d.levels[k];
            const uint32_t r = raw[k];
            level.hasDepth = k < withDepth;
            if (level.hasDepth) level.depth = (*depths)[k];
            level.hasTemp = r >= least && r <= most;
            if (level.hasTemp) level.temp = temps[r];
        }
        break;
    }
    case 2: {
        // The decoded values stand at 2k + 1 and 2k + 2 metres; each is
        // taken once, at the even metre.
        const Temps& raw = nodc.GetRawOneMeterFields();
        int values = nodc.GetLastOMDepth() / 2;
        d.levels.resize(static_cast<size_t>(values));
        for (int k = 0; k < values; ++k) {
            DropLevel& level = d.levels[static_cast<size_t>(k)];
            uint32_t r = raw[static_cast<size_t>(2 * k + 1)];
            level.hasDepth = true;
            level.depth = static_cast<float>(2 * k + 2);
            level.hasTemp = r >= least && r <= most;
            if (level.hasTemp) level.temp = nodc.GetOneMeterValueAt(2 * k + 2);
        }
        break;
    }
    case 3: {
        // A point's missing depth decodes as -1, its missing temperature
        // as a value far beyond the element's range.
        const float coldest = JJVV::TempOfRaw(least), warmest = JJVV::TempOfRaw(most);
        int points = nodc.GetNumInflectPts();
        d.levels.resize(static_cast<size_t>(points));
        for (int i = 0; i < points; ++i) {
            DepTemp pt = nodc.GetInfPointAt(i);
            DropLevel& level = d.levels[static_cast<size_t>(i)];
            level.hasDepth = pt.Depth >= 0;
            if (level.hasDepth) level.depth = static_cast<float>(pt.Depth);
            level.hasTemp = pt.Temp >= coldest && pt.Temp <= warmest;
            if (level.hasTemp) level.temp = pt.Temp;
        }
        break;
    }
    default:
        break;
    }
    return d;
}

QcResult CheckDrop(const DropLevels& drop)
{
    QcResult r;
    const size_t size = drop.levels.size();
    r.flag.assign(size, kFlagNotChecked);
    r.checks.assign(size, 0);

    // A missing sample takes part in no check; nor does a level without a
    // depth, which stays not checked.
    // The thread's buffers, kept from drop to drop: made and cleared for
    // every drop, they took about 31,000 more instructions per drop.
    Scratch& scratch = PerThread<Scratch>([] {});
    Levels p;
    p.drop = &drop;
    p.xbt = drop.instrument && IsXbt(*drop.instrument);
    p.n = Gather(drop, scratch, r.flag);
    p.z = scratch.z.data();
    p.t = scratch.t.data();
    p.scratch = &scratch;
    const size_t n = p.n;
    Masks& m = scratch.masks;

    const Survey survey = SurveyNeighbours(p);
    CheckEachLevel(p, survey.neverUp, m);
    CheckWireBreak(p, m);
    CheckSpikeAndGradient(p, survey, m);
    const SpikesAndSteps spikeAndStep = SpikeAndStep(p, survey);
    CheckDepthOrder(p, survey, spikeAndStep, m);
    CheckStuckValue(p, survey, m);
    CheckConstantProfile(p, survey, m);
    if (spikeAndStep.all) {
        MarkAll(m, n, kQcSpikeAndStep);
        r.spikesAndSteps = static_cast<int>(spikeAndStep.found);
    }
    for (size_t k : spikeAndStep.levels) Mark(m, k, kQcSpikeAndStep);
    CheckLongGradient(p, survey, m);
    CheckConstantBottom(p, m);

    // A level's flag is the highest flag of the checks that flagged it,
    // 1 when none did: 3 or 4, as a check of flag 4 is among them.
    size_t flagged = 0, bad = 0;
    uint16_t fired = 0;
    const uint16_t badChecks = kBadChecks;
    auto flagOf = [badChecks](uint16_t mask) {
        if (mask & badChecks) return kFlagBad;
        return mask ? kFlagProbablyBad : kFlagGood;
    };
    for (size_t k = 0; k < n; ++k) {
        fired = static_cast<uint16_t>(fired | m[k]);
        flagged += m[k] != 0;
        bad += (m[k] & badChecks) != 0;
    }
    if (n == size) {  // level k is the k-th that takes part
        std::copy(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(n), r.checks.begin());
        unsigned char* flags = r.flag.data();
        const uint16_t* masks = m.data();
        for (size_t k = 0; k < n; ++k) flags[k] = flagOf(masks[k]);
    } else {
        const std::vector<uint32_t>& at = scratch.at;
        for (size_t k = 0; k < n; ++k) {
            r.flag[at[k]] = flagOf(m[k]);
            r.checks[at[k]] = m[k];
        }
    }
    r.fired = fired;
    r.flagged4 = static_cast<int>(bad);
    r.flagged3 = static_cast<int>(flagged - bad);
    r.highest = bad ? kFlagBad : (flagged ? kFlagProbablyBad : (n ? kFlagGood : kFlagNotChecked));
    return r;
}

unsigned char ReportQualityFlag(int code)
{
    return code >= 0 && code <= 3 ? static_cast<unsigned char>(code + 1) : kFlagNotChecked;
}

bool IsXbt(int instrument) { return (instrument >= 1 && instrument <= 699) || instrument == 900; }
