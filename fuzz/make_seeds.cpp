// Writes the report seeds of the fuzzing harnesses with the encoder: small
// reports of every version and data type, probes with unusual fall rates,
// and a few cut short inside each section; or long reports, up to the
// longest there is, for the run of the report harness with long inputs
// (they are written at run time, not kept).
//
//   fuzz_make_seeds DIR         writes DIR/report_v1, DIR/report_v2, DIR/report_v3
//   fuzz_make_seeds --long DIR  writes the long reports into DIR
//
// The output never changes: the profiles come from a fixed generator.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/jjvv_3.h"
#include "../tools/long_reports.h"

namespace {

struct Lcg {
    uint32_t state;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

struct tm When(int year, int mon, int day, int hour, int minute)
{
    struct tm t;
    memset(&t, 0, sizeof t);
    t.tm_year = year - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// The shape of one drop's samples.
struct Shape {
    int samples;
    double surface;    // degrees C at the top
    double mixed;      // samples of the mixed layer
    double bottom;     // degrees C of deep water
    double decay;      // samples over which the thermocline relaxes
    double noise;      // peak-to-peak sensor noise, degrees C
    int tail;          // samples after the wire break
    float tailTemp;    // what the broken wire reads
    uint32_t seed;
};

// A profile by sample number rather than depth: every probe gets the same
// shape, whatever its fall rate.
std::vector<float> Samples(const Shape& s)
{
    Lcg rng{s.seed};
    std::vector<float> out;
    for (int i = 0; i < s.samples; ++i) {
        double t = i <= s.mixed ? s.surface - 0.002 * i
                                : s.bottom + (s.surface - 0.002 * s.mixed - s.bottom) * std::exp(-(i - s.mixed) / s.decay);
        t += (rng.Next() - 0.5) * s.noise;
        out.push_back(static_cast<float>(std::floor(t * 100 + 0.5) / 100));
    }
    for (int i = 0; i < s.tail; ++i) out.push_back(s.tailTemp);
    return out;
}

void SetShip(JJVV& r, const char* call, int inst, double lat, double lon, const struct tm& when, unsigned long tag)
{
    r.SetWMO_ID(call);
    r.SetShipName("MV SEED");
    r.SetLat(lat);
    r.SetLon(lon);
    r.SetObtime(when);
    r.SetLloyds(9000001);
    r.SetTULMVersion(700);
    r.SetUniqueTag(tag);
    r.SetDataQual(0);
    r.SetRecorderType(6);
    r.SetTypeWindInst(1);
    r.SetWindDir(90);
    r.SetWindSpeed(8.0f);
    r.SetDryBulbTemp(21.5f);
    r.SetCurrMeasMeth(2);
    r.SetCurrentDir(180);
    r.SetCurrentSpeed(0.8f);
    r.SetTotalWaterDepth(3000);
    r.SetInstType(inst);
    r.SetProbeSerial(4242);
}

void SetLaunch(JJVV_2& r)
{
    r.SetProbeSerial(424242);
    r.SetSOOPLine("ZZ01");
    r.SetTransectNo(3);
    r.SetSeqNo(17);
    r.SetLaunchHeight(9.5f);
    r.SetShipDir(270);
    r.SetShipSpeed(14.0f);
}

void SetEquipment(JJVV_3& r, bool rider)
{
    r.SetAgencyOwner(36003);
    r.SetXBTLauncherType(90);
    r.SetRecorderSerialNo("RS0042");
    r.SetXBTRecorderManufDate(When(2020, 1, 15, 0, 0));
    r.SetXBTManufDate(When(2025, 5, 2, 0, 0));
    if (rider) {
        r.SetRiderName("A Rider");
        r.SetRiderEmail("rider@example.org");
        r.SetRiderInst("Example Institute");
        r.SetRiderPhoneNo("+00 0 0000 0000");
    }
}

// Samples into the report for data type 1, one-metre values for type 2,
// inflection points for type 3.
void Fill(JJVV& r, const std::vector<float>& temps, int type)
{
    for (float t : temps) r.AddNewTemp(t);
    if (type == 2) r.CompOneMeterValues();
    if (type == 3) r.ComputeInflectionPoints();
}

bool WriteFile(const std::string& path, const char* bytes, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = fwrite(bytes, 1, size, f) == size;
    ok &= fclose(f) == 0;
    if (!ok) fprintf(stderr, "fuzz_make_seeds: cannot write %s\n", path.c_str());
    return ok;
}

// The report whole, and with `cuts` (byte counts) as reports cut short.
bool Write(const std::string& dir, const std::string& name, const char* bytes, int size, std::vector<int> cuts = {})
{
    if (size <= 0) {
        fprintf(stderr, "fuzz_make_seeds: %s: the encoder wrote nothing\n", name.c_str());
        return false;
    }
    bool ok = WriteFile(dir + "/" + name + ".bin", bytes, static_cast<size_t>(size));
    for (int cut : cuts)
        if (cut < size) ok &= WriteFile(dir + "/" + name + "-cut" + std::to_string(cut) + ".bin", bytes, static_cast<size_t>(cut));
    return ok;
}

// One drop of each kind worth seeding: probe, shape, data type.
struct Seed {
    const char* name;
    int inst;
    Shape shape;
    int type;
};

const Seed kSeeds[] = {
    // Full resolution: a hot wire-break tail, a cold one, none.
    {"t7-hot-tail", 41, {160, 27.5, 20, 6.0, 40, 0.02, 12, 36.9f, 1}, 1},
    {"deepblue-cold-tail", 52, {140, 12.0, 10, 2.5, 50, 0.02, 10, -4.0f, 2}, 1},
    {"fastdeep-no-tail", 21, {120, 22.0, 30, 4.0, 30, 0.0, 0, 0, 3}, 1},
    // A noisy profile: many inflection points, the search widens its band.
    {"t5-noisy", 11, {200, 25.0, 5, 3.0, 20, 1.5, 6, 36.9f, 4}, 1},
    // Probes with unusual fall rates: slow, nearly linear, no B term, fast.
    {"t11-slow", 71, {90, 18.0, 20, 8.0, 25, 0.02, 4, 36.9f, 5}, 1},
    {"xbt3-linear", 411, {90, 18.0, 20, 8.0, 25, 0.02, 4, 36.9f, 6}, 1},
    {"axbt-no-b", 510, {60, 18.0, 20, 8.0, 25, 0.02, 0, 0, 7}, 1},
    {"t12-fast", 900, {60, 18.0, 20, 8.0, 25, 0.02, 4, 36.9f, 8}, 1},
    // A probe without a fall-rate equation.
    {"axbt-none", 261, {40, 18.0, 10, 8.0, 10, 0.02, 0, 0, 9}, 1},
    // A drop too short to give depths.
    {"tiny", 41, {5, 20.0, 5, 10.0, 5, 0.0, 0, 0, 10}, 1},
    // Two-metre values and inflection points.
    {"twometre", 42, {160, 26.0, 30, 6.0, 40, 0.02, 0, 0, 11}, 2},
    {"inflection", 52, {200, 15.0, 20, 3.0, 40, 0.02, 10, 36.9f, 12}, 3},
};

template <class Report>
RetMess Build(Report& r, int type)
{
    return r.BuildBinMess(type);
}

template <>
RetMess Build<JJVV_3>(JJVV_3& r, int type)
{
    // The buffer stays with the caller's holder below.
    static OwnedMess held;
    held = r.BuildBinMess(type);
    return held.View();
}

bool MakeDir(const std::string& dir)
{
    if (mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) return true;
    fprintf(stderr, "fuzz_make_seeds: cannot make %s\n", dir.c_str());
    return false;
}

// The long reports: inflection points at random depths, the most of them
// in versions 1 and 3, and full-resolution drops past the deepest point of
// the fall-rate equation.
int WriteLongSeeds(const std::string& dir)
{
    if (!MakeDir(dir)) return 1;
    using namespace long_reports;
    const struct {
        const char* name;
        std::vector<char> bytes;
    } seeds[] = {
        {"points-v1-65535", PointsAtRandomDepths<JJVV>(kMostLevels, 1)},
        {"points-v3-longest", PointsAtRandomDepths<JJVV_3>(kMostLevels, 2)},
        {"points-v2-3000", PointsAtRandomDepths<JJVV_2>(3000, 3)},
        {"full-v2-26000", LongFullResolution<JJVV_2>(26000, 4)},
        {"full-v1-65535", LongFullResolution<JJVV>(kMostLevels, 5)},
    };
    bool ok = true;
    for (const auto& s : seeds) ok &= Write(dir, s.name, s.bytes.data(), static_cast<int>(s.bytes.size()));
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "--long") == 0) return WriteLongSeeds(argv[2]);
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_make_seeds DIR | fuzz_make_seeds --long DIR\n");
        return 2;
    }
    std::string root = argv[1];
    std::string d1 = root + "/report_v1", d2 = root + "/report_v2", d3 = root + "/report_v3";
    if (!MakeDir(root) || !MakeDir(d1) || !MakeDir(d2) || !MakeDir(d3)) return 1;

    bool ok = true;
    int n = 0;
    for (const Seed& s : kSeeds) {
        std::vector<float> temps = Samples(s.shape);
        struct tm when = When(2026, 1 + n % 12, 1 + n, n % 24, 7 * n % 60);
        double lat = -70 + 11.5 * n, lon = -175 + 29.0 * n;
        // Cuts: inside the fixed fields, and inside the profile.
        std::vector<int> cuts;
        if (n == 0) cuts = {11, 40};
        if (n == 1) cuts = {90};
        {
            JJVV r;
            SetShip(r, "ZZV1", s.inst, lat, lon, when, 0x100000ul * 1 + static_cast<unsigned long>(n));
            Fill(r, temps, s.type);
            RetMess m = Build(r, s.type);
            ok &= Write(d1, s.name, m.Mess, m.size, cuts);
        }
        {
            JJVV_2 r;
            SetShip(r, "ZZV2", s.inst, lat, lon, when, 0x100000ul * 2 + static_cast<unsigned long>(n));
            SetLaunch(r);
            Fill(r, temps, s.type);
            RetMess m = Build(r, s.type);
            ok &= Write(d2, s.name, m.Mess, m.size, cuts);
        }
        {
            JJVV_3 r;
            SetShip(r, "ZZV3", s.inst, lat, lon, when, 0x100000ul * 3 + static_cast<unsigned long>(n));
            SetLaunch(r);
            SetEquipment(r, n % 3 == 0);
            Fill(r, temps, s.type);
            RetMess m = Build(r, s.type);
            // Version 3 also cut inside the rider blocks that end it.
            if (n == 0) cuts.push_back(m.size - 7);
            ok &= Write(d3, s.name, m.Mess, m.size, cuts);
        }
        ++n;
    }
    return ok ? 0 : 1;
}
