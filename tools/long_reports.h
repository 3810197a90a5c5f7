// Long reports made with the encoder, for the benchmark and the fuzzing
// seeds: the longest report there is, 65,535 inflection points at
// pseudo-random depths (213 kB), as a corrupt or hostile file may hold; and
// full-resolution drops of tens of thousands of samples, which run past the
// deepest point of the probe's fall-rate equation. The same arguments give
// the same bytes.
#ifndef QUORVEX_TOOLS_LONG_REPORTS_H
#define QUORVEX_TOOLS_LONG_REPORTS_H

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/jjvv_3.h"

namespace long_reports {

// The most points or samples a report counts (a 16-bit field).
constexpr int kMostLevels = 65535;

// A report whose inflection points are given one by one.
template <class Report>
class PointsReport : public Report {
public:
    void AddPoint(int depth, float temp) { this->Inflection.push_back(DepTemp{depth, temp}); }
};

inline std::vector<char> BytesOf(const RetMess& m) { return std::vector<char>(m.Mess, m.Mess + (m.size > 0 ? m.size : 0)); }
inline std::vector<char> BytesOf(const OwnedMess& m) { return BytesOf(m.View()); }

// The fields every report needs, and a few more.
inline void SetShip(JJVV& r, const char* call)
{
    struct tm when;
    memset(&when, 0, sizeof when);
    when.tm_year = 2026 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 9;
    when.tm_hour = 4;
    when.tm_min = 20;
    r.SetWMO_ID(call);
    r.SetShipName("MV LONG REPORT");
    r.SetLat(-33.75);
    r.SetLon(151.5);
    r.SetObtime(when);
    r.SetDataQual(0);
}

// The pseudo-random numbers 0 .. m - 1 of a fixed generator.
struct Lcg {
    uint32_t state;
    uint32_t Next(uint32_t m)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % m;
    }
};

// The rider's texts of version 3 at their longest, 62 blocks of five
// characters each; the other versions have none.
inline void SetLongestRider(JJVV&) {}
inline void SetLongestRider(JJVV_3& r)
{
    const std::string text(310, 'R');
    r.SetRiderName(text.c_str());
    r.SetRiderEmail(text.c_str());
    r.SetRiderInst(text.c_str());
    r.SetRiderPhoneNo(text.c_str());
}

// `count` inflection points at pseudo-random depths from 0 to 10,999 m and
// temperatures from -1 to 31 degC. With the most points, version 3 gives
// the longest report there is.
template <class Report>
std::vector<char> PointsAtRandomDepths(int count, uint32_t seed)
{
    PointsReport<Report> r;
    SetShip(r, "ZZLONG");
    r.SetInstType(52);
    SetLongestRider(r);
    Lcg random{seed};
    for (int k = 0; k < count; ++k) r.AddPoint(static_cast<int>(random.Next(11000)), static_cast<float>(random.Next(3200)) / 100.0f - 1.0f);
    return BytesOf(r.BuildBinMess(3));
}

// A T-7 drop of `count` samples: a thermocline down to 4 degC with noise
// of a hundredth of a degree.
template <class Report>
std::vector<char> LongFullResolution(int count, uint32_t seed)
{
    Report r;
    SetShip(r, "ZZDEEP");
    r.SetInstType(42);
    Lcg random{seed};
    for (int k = 0; k < count; ++k) {
        const double t = 4.0 + 22.0 * std::exp(-k / 2500.0) + (static_cast<double>(random.Next(3)) - 1.0) / 100.0;
        r.AddNewTemp(static_cast<float>(std::floor(t * 100 + 0.5) / 100));
    }
    return BytesOf(r.BuildBinMess(1));
}

}  // namespace long_reports

#endif
