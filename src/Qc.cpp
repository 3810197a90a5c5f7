// Automatic quality control of one drop. Each check is a published test of
// the oceanographic community (docs/qc.md names them); every comparison is
// made on the depths and temperatures as the report holds them, widened to
// double.
#include "Qc.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "jjvv_1.h"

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

const char* const kCheckName[kQcCheckCount] = {
    "date",        "position",         "surface", "wire_break", "global_range",   "crude_range",   "envelope",        "depth_order",
    "stuck_value", "constant_profile", "spike",   "gradient",   "spike_and_step", "long_gradient", "constant_bottom",
};

// The levels that take part in the checks: those with a depth and a
// temperature, in the order of the drop, numbered 0 .. n - 1.
struct Levels {
    std::vector<double> z;   // metres, positive down
    std::vector<double> t;   // degrees Celsius
    std::vector<size_t> at;  // the index of each in DropLevels::levels
    size_t n = 0;
    bool xbt = false;
    const DropLevels* drop = nullptr;
};

// The checks that flagged each level that takes part.
typedef std::vector<uint16_t> Masks;

void Mark(Masks& m, size_t k, QcCheck check) { m[k] = static_cast<uint16_t>(m[k] | 1u << check); }

void MarkAll(Masks& m, QcCheck check)
{
    for (size_t k = 0; k < m.size(); ++k) Mark(m, k, check);
}

// WMO common code table C-3 (0 22 067): codes 1 to 699 and 900 are
// expendable bathythermographs.
bool IsXbt(int instrument) { return (instrument >= 1 && instrument <= 699) || instrument == 900; }

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// ---------------------------------------------------------------------------
// date, position

void CheckDate(const Levels& p, Masks& m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const DropLevels& d = *p.drop;
    bool bad = d.year < 1700 || d.month < 1 || d.month > 12;
    if (!bad) {
        int days = kDays[d.month - 1] + (d.month == 2 && LeapYear(d.year) ? 1 : 0);
        bad = d.day < 1 || d.day > days;
    }
    // A missing hour or minute passes: one outside its range decodes as missing.
    if (bad) MarkAll(m, kQcDate);
}

void CheckPosition(const Levels& p, Masks& m)
{
    const DropLevels& d = *p.drop;
    bool good = d.hasLat && d.hasLon && d.lat >= -90.0 && d.lat <= 90.0 && d.lon >= -180.0 && d.lon <= 180.0;
    if (!good) MarkAll(m, kQcPosition);
}

// ---------------------------------------------------------------------------
// surface, wire_break (XBT only)

// The start-up transient: the probe has not reached its fall rate and the
// thermistor its sea temperature.
void CheckSurface(const Levels& p, Masks& m)
{
    if (!p.xbt) return;
    for (size_t k = 0; k < p.n; ++k)
        if (p.z[k] < 3.6) Mark(m, k, kQcSurface);
}

// Everything below the last level that still reads a plausible sea
// temperature close to both its neighbours.
void CheckWireBreak(const Levels& p, Masks& m)
{
    if (!p.xbt) return;
    const std::vector<double>& t = p.t;
    for (size_t k = p.n; k-- > 0;) {
        bool tight = t[k] >= -2.4 && t[k] <= 32.0 && (k == 0 || std::fabs(t[k] - t[k - 1]) < 0.1) &&
                     (k + 1 == p.n || std::fabs(t[k + 1] - t[k]) < 0.1);
        if (tight) {
            for (size_t j = k + 1; j < p.n; ++j) Mark(m, j, kQcWireBreak);
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// global_range, crude_range, envelope

void CheckGlobalRange(const Levels& p, Masks& m)
{
    for (size_t k = 0; k < p.n; ++k)
        if (p.t[k] < -2.0 || p.t[k] > 40.0) Mark(m, k, kQcGlobalRange);
}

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

void CheckCrudeRange(const Levels& p, Masks& m)
{
    for (size_t k = 0; k < p.n; ++k) {
        double z = p.z[k], t = p.t[k];
        if (!(z >= 0.0)) continue;
        bool bad = t < -2.3 || t > 33.0;
        for (const CrudeBand& b : kCrudeBands) {
            if (bad || b.t1 > t) break;
            bad = t <= b.t2 && z >= b.zmin && z <= 9000.0;
        }
        if (bad) Mark(m, k, kQcCrudeRange);
    }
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

void CheckEnvelope(const Levels& p, Masks& m)
{
    for (size_t k = 0; k < p.n; ++k) {
        double z = p.z[k], t = p.t[k];
        if (!(z > 0.0)) continue;
        for (const EnvelopeLayer& layer : kEnvelope) {
            if (z <= layer.hi) {
                if (!(t > layer.tmin && t < layer.tmax)) Mark(m, k, kQcEnvelope);
                break;
            }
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

// The levels that stand out from both neighbours by more than the
// tolerance of their depth, or by a smaller step where the gradient is
// large and the steps on either side nearly cancel; all levels when four
// or more, or more than half, do.
std::vector<char> SpikeAndStep(const Levels& p)
{
    const size_t n = p.n;
    std::vector<char> flagged(n, 0);
    const DropLevels& d = *p.drop;
    if (!d.hasLat || n < 2) return flagged;
    const std::vector<double>& z = p.z;
    const std::vector<double>& t = p.t;
    const bool tropics = std::fabs(d.lat) < 20.0;
    const double D = tropics ? 300.0 : 200.0;

    // dT_k = T_k - T_(k-1) and its gradient, where the levels are close
    // enough for a step between them to mean something.
    std::vector<char> def(n, 0);
    std::vector<double> dT(n, 0.0), G(n, 0.0);
    for (size_t k = 1; k < n; ++k) {
        double gap = z[k] - z[k - 1];
        if (gap <= 50.0 || (z[k] >= 350.0 && gap <= 100.0)) {
            def[k] = 1;
            dT[k] = t[k] - t[k - 1];
            G[k] = dT[k] / std::max(10.0, gap);
        }
    }

    for (size_t i = 1; i < n; ++i) {
        double w = 0.5;
        if (i >= 2 && z[i] - z[i - 2] >= 5.0) w = (z[i - 1] - z[i - 2]) / (z[i] - z[i - 2]);
        double tol = StepTolerance(z[i - 1], D);
        // Cold water in the upper tropical ocean is left to the range checks.
        if (tropics && z[i - 1] < 1000.0 && t[i - 1] < 1.0) {
            def[i] = 0;
            continue;
        }
        if (def[i - 1] && def[i] && std::max(std::fabs(dT[i - 1]), std::fabs(dT[i])) > tol) {
            if (std::fabs(dT[i] + dT[i - 1]) < 0.5 * tol) {
                def[i - 1] = def[i] = 0;
                flagged[i - 1] = 1;
            } else if (std::fabs((1.0 - w) * dT[i - 1] - w * dT[i]) < 0.5 * tol) {
                def[i - 1] = def[i] = 0;  // a real gradient
            }
        }
        if (def[i - 1] && def[i] && std::max(std::fabs(dT[i - 1]), std::fabs(dT[i])) > 0.5 * tol &&
            std::max(std::fabs(G[i - 1]), std::fabs(G[i])) > 0.05 &&
            std::fabs(dT[i] + dT[i - 1]) < 0.25 * std::fabs(dT[i] - dT[i - 1])) {
            def[i - 1] = def[i] = 0;
            flagged[i - 1] = 1;
        }
    }
    size_t count = static_cast<size_t>(std::count(flagged.begin(), flagged.end(), 1));
    if (count >= 4 || 2 * count > n) std::fill(flagged.begin(), flagged.end(), 1);
    return flagged;
}

// Depths outside the ocean, and the fewest levels whose removal leaves the
// rest in increasing depth: repeatedly the level out of order with the
// most others; of two levels out of order only with each other, the one
// spike_and_step flagged, or both.
void CheckDepthOrder(const Levels& p, const std::vector<char>& spikeAndStep, Masks& m)
{
    const size_t n = p.n;
    const std::vector<double>& z = p.z;
    std::vector<char> active(n, 1);
    for (size_t k = 0; k < n; ++k) {
        if (z[k] < 0.0 || z[k] > 11000.0) {
            Mark(m, k, kQcDepthOrder);
            active[k] = 0;
        }
    }
    if (n <= 1) return;
    bool allEqual = true;
    for (size_t k = 1; k < n && allEqual; ++k) allEqual = z[k] == z[0];
    if (allEqual) {
        MarkAll(m, kQcDepthOrder);
        return;
    }
    // Strictly increasing depths: no pair is out of order.
    bool increasing = true;
    bool any = false;
    double last = 0.0;
    for (size_t k = 0; k < n && increasing; ++k) {
        if (!active[k]) continue;
        increasing = !any || z[k] > last;
        last = z[k];
        any = true;
    }
    if (increasing) return;

    // C(i, j): level i stands against level j, that is j comes after i
    // and is not deeper, or j comes before i and is deeper (two equal
    // depths stand against the later level only). S_j sums C over i.
    auto against = [&z](size_t i, size_t j) { return j > i ? z[j] <= z[i] : z[i] < z[j]; };
    std::vector<long> s(n, 0);
    for (size_t i = 0; i < n; ++i) {
        if (!active[i]) continue;
        for (size_t j = i + 1; j < n; ++j) {
            if (!active[j]) continue;
            if (z[j] < z[i]) {
                ++s[i];
                ++s[j];
            } else if (z[j] == z[i]) {
                ++s[j];
            }
        }
    }
    // Flags level x and takes its row and column out of the sums.
    auto take = [&](size_t x) {
        Mark(m, x, kQcDepthOrder);
        active[x] = 0;
        s[x] = 0;
        for (size_t j = 0; j < n; ++j)
            if (active[j] && against(x, j)) --s[j];
    };
    for (;;) {
        long most = 0;
        size_t L = 0;
        for (size_t j = 0; j < n; ++j) {
            if (active[j] && s[j] > 0 && s[j] >= most) {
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
        for (size_t i = 0; i < n; ++i)
            if (i != L && active[i] && against(i, L)) O = i;
        bool takeL = spikeAndStep[L] != 0, takeO = spikeAndStep[O] != 0;
        if (!takeL && !takeO) takeL = takeO = true;
        if (takeL) take(L);
        if (takeO) take(O);
    }
}

// ---------------------------------------------------------------------------
// stuck_value, constant_profile

// The longest run of the same temperature (within 0.0001) down the levels
// in depth order, when it holds at least 20 levels over 200 m or more.
void CheckStuckValue(const Levels& p, Masks& m)
{
    const size_t kLeast = 20;
    if (!p.xbt) return;
    std::vector<size_t> u;  // the usable levels (z >= 0), by depth
    u.reserve(p.n);
    bool sorted = true;
    for (size_t k = 0; k < p.n; ++k) {
        if (!(p.z[k] >= 0.0)) continue;
        if (!u.empty() && p.z[k] < p.z[u.back()]) sorted = false;
        u.push_back(k);
    }
    if (!sorted) std::stable_sort(u.begin(), u.end(), [&p](size_t a, size_t b) { return p.z[a] < p.z[b]; });
    const size_t N = u.size();
    if (N <= kLeast) return;
    // next[v]: the first position after v whose temperature is not that of
    // v. Within 0.0001 of one level of such a stretch is within it of all.
    std::vector<size_t> next(N);
    next[N - 1] = N;
    for (size_t v = N - 1; v-- > 0;) next[v] = p.t[u[v + 1]] == p.t[u[v]] ? next[v + 1] : v + 1;
    size_t best = 1, from = 0;
    for (size_t a = 0; a < N - kLeast; ++a) {
        double ta = p.t[u[a]];
        size_t v = a + 1;
        while (v < N && std::fabs(ta - p.t[u[v]]) <= 0.0001) v = next[v];
        if (v - a > best) {
            best = v - a;
            from = a;
        }
    }
    if (best < kLeast) return;
    if (p.z[u[from + best - 1]] - p.z[u[from]] >= 200.0)
        for (size_t v = from; v < from + best; ++v) Mark(m, u[v], kQcStuckValue);
}

// Nine in ten levels or more at one temperature over 100 m or more.
void CheckConstantProfile(const Levels& p, Masks& m)
{
    const size_t n = p.n;
    if (n == 0) return;
    // A temperature that nine in ten levels hold is held by most of them:
    // the majority vote finds the only candidate.
    double candidate = p.t[0];
    size_t votes = 0;
    for (size_t k = 0; k < n; ++k) {
        if (votes == 0) candidate = p.t[k];
        if (p.t[k] == candidate) ++votes;
        else --votes;
    }
    size_t count = 0, first = 0, last = 0;
    for (size_t k = 0; k < n; ++k) {
        if (p.t[k] != candidate) continue;
        if (count++ == 0) first = k;
        last = k;
    }
    if (static_cast<double>(count) / static_cast<double>(n) >= 0.9 && p.z[last] - p.z[first] >= 100.0)
        MarkAll(m, kQcConstantProfile);
}

// ---------------------------------------------------------------------------
// spike, gradient, long_gradient, constant_bottom

// A level beyond both its neighbours by more than 2.0 over what the line
// through them explains.
void CheckSpike(const Levels& p, Masks& m)
{
    const std::vector<double>& t = p.t;
    for (size_t i = 1; i + 1 < p.n; ++i) {
        double s = std::fabs(t[i] - (t[i - 1] + t[i + 1]) / 2) - std::fabs((t[i + 1] - t[i - 1]) / 2);
        if (s > 2.0) Mark(m, i, kQcSpike);
    }
}

void CheckGradient(const Levels& p, Masks& m)
{
    const std::vector<double>& t = p.t;
    for (size_t i = 1; i + 1 < p.n; ++i)
        if (std::fabs(t[i] - (t[i - 1] + t[i + 1]) / 2) > 10.0) Mark(m, i, kQcGradient);
}

// An inversion (temperature rising with depth) steeper than 4 m per degree
// from its top to its bottom: its top level is flagged.
void CheckLongGradient(const Levels& p, Masks& m)
{
    const std::vector<double>& z = p.z;
    const std::vector<double>& t = p.t;
    bool inInversion = false;
    double ts = 0.0, zs = 0.0;
    size_t candidate = 0;
    for (size_t k = 0; k + 1 < p.n; ++k) {
        if (z[k] < 5.0) continue;
        if (t[k + 1] > t[k] && !inInversion) {
            inInversion = true;
            ts = t[k];
            zs = z[k];
            candidate = k;
        } else if (t[k + 1] < t[k] && inInversion) {
            inInversion = false;
            // An inversion that ends where it began has no gradient.
            if (t[k] != ts && std::fabs((z[k] - zs) / (t[k] - ts)) < 4.0) Mark(m, candidate, kQcLongGradient);
        }
    }
}

// The last two levels at one temperature more than 30 m apart, outside the
// Southern Ocean: the recorder repeated a value when the wire broke.
void CheckConstantBottom(const Levels& p, Masks& m)
{
    const size_t n = p.n;
    const DropLevels& d = *p.drop;
    if (!p.xbt || n < 2 || !d.hasLat || !(d.lat > -40.0)) return;
    if (p.t[n - 1] == p.t[n - 2] && p.z[n - 1] - p.z[n - 2] > 30.0) Mark(m, n - 1, kQcConstantBottom);
}

}  // namespace

const char* QcCheckName(int check)
{
    return check >= 0 && check < kQcCheckCount ? kCheckName[check] : "";
}

DropLevels LevelsOfDrop(const JJVV& nodc)
{
    DropLevels d;
    d.dataType = nodc.GetDataType();
    d.instrument = nodc.GetInstType();
    TULMOB::ObTimeFields when = nodc.GetObTimeFields();
    d.year = when.Year;
    d.month = when.Month;
    d.day = when.Day;
    d.hour = when.Hour;
    d.minute = when.Minute;
    d.lat = nodc.GetLat();
    d.lon = nodc.GetLon();
    d.hasLat = d.lat != -9999.0;
    d.hasLon = d.lon != -9999.0;
    if (!d.hasLat) d.lat = 0;
    if (!d.hasLon) d.lon = 0;

    // A sea-temperature field the element cannot hold (all ones) is a
    // missing sample.
    const FXY22042S element;
    const uint32_t most = static_cast<uint32_t>(element.GetMaximum());
    const uint32_t least = static_cast<uint32_t>(element.GetMinimum());
    switch (d.dataType) {
    case 1: {
        // Every sample as decoded, its depth from the probe's fall rate.
        double A = 0, b = 0;
        bool depths = nodc.FallRate(&A, &b);
        const Temps& raw = nodc.GetRawSeaTempFields();
        d.levels.resize(raw.size());
        for (size_t k = 0; k < raw.size(); ++k) {
            DropLevel& level = d.levels[k];
            level.hasTemp = raw[k] >= least && raw[k] <= most;
            if (level.hasTemp) level.temp = JJVV::TempOfRaw(raw[k]);
            level.hasDepth = depths;
            if (depths) level.depth = JJVV::DepthOfSample(A, b, static_cast<int>(k));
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
    Levels p;
    p.drop = &drop;
    p.xbt = IsXbt(drop.instrument);
    p.z.reserve(size);
    p.t.reserve(size);
    p.at.reserve(size);
    for (size_t i = 0; i < size; ++i) {
        const DropLevel& level = drop.levels[i];
        if (!level.hasTemp) {
            r.flag[i] = kFlagMissing;
        } else if (level.hasDepth) {
            p.z.push_back(static_cast<double>(level.depth));
            p.t.push_back(static_cast<double>(level.temp));
            p.at.push_back(i);
        }
    }
    p.n = p.at.size();

    Masks m(p.n, 0);
    CheckDate(p, m);
    CheckPosition(p, m);
    CheckSurface(p, m);
    CheckWireBreak(p, m);
    CheckGlobalRange(p, m);
    CheckCrudeRange(p, m);
    CheckEnvelope(p, m);
    std::vector<char> spikeAndStep = SpikeAndStep(p);
    CheckDepthOrder(p, spikeAndStep, m);
    CheckStuckValue(p, m);
    CheckConstantProfile(p, m);
    CheckSpike(p, m);
    CheckGradient(p, m);
    for (size_t k = 0; k < p.n; ++k)
        if (spikeAndStep[k]) Mark(m, k, kQcSpikeAndStep);
    CheckLongGradient(p, m);
    CheckConstantBottom(p, m);

    // A level's flag is the highest flag of the checks that flagged it.
    for (size_t k = 0; k < p.n; ++k) {
        unsigned char flag = kFlagGood;
        for (int c = 0; c < kQcCheckCount; ++c)
            if (m[k] >> c & 1u) flag = std::max(flag, kFlagOfCheck[c]);
        r.flag[p.at[k]] = flag;
        r.checks[p.at[k]] = m[k];
        r.fired = static_cast<uint16_t>(r.fired | m[k]);
    }
    for (unsigned char flag : r.flag) {
        if (flag == kFlagMissing) continue;
        r.highest = std::max(r.highest, static_cast<int>(flag));
        if (flag == kFlagProbablyBad) ++r.flagged3;
        if (flag == kFlagBad) ++r.flagged4;
    }
    return r;
}
