// Writes binary XBT reports with the encoder: the bundled sample set, or a
// directory of many synthetic full-resolution reports for timing runs.
//
//   mkreport samples DIR        the sample reports of every version
//   mkreport bulk DIR COUNT     COUNT reports of 1,000 to 3,000 samples, each
//                               its own drop (its own time and unique tag)
//   mkreport cases DIR          reports of every version and type of data
//                               with missing fields and extreme lengths
//                               (the netCDF check)
//   mkreport cruises DIR        drops of four ships along their lines, one
//                               across the date line, a few of them with a
//                               fault (the page of drops)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "core/jjvv_3.h"
#include "utc_time.h"

namespace {

// Probes report ten samples a second.
constexpr double kSamplesPerSecond = 10.0;
// Bytes of the header that precedes the report in a real-time file.
constexpr size_t kRealTimeHeaderBytes = 137;
// The recording software's version, 7.00, in hundredths.
constexpr int kTulmVersion = 700;
// Lloyd's (IMO) number of every sample ship; no ship has it, as its check
// digit would be 3.
constexpr int kLloyds = 9123456;

// A small deterministic generator, so that the output never changes: the
// linear congruential generator of Numerical Recipes, whose top 24 bits
// give a fraction in [0, 1).
struct Lcg {
    uint32_t state;
    double Next()
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    }
};

// Sea temperature in degrees Celsius at a depth in metres: a mixed layer
// `mixed` metres deep cooling slightly with depth, then an exponential
// approach to the `bottom` temperature with the scale depth `thermocline`.
double Temperature(double depth, double surface, double mixed, double bottom, double thermocline)
{
    constexpr double kMixedLayerGradient = 0.004;  // degrees per metre
    if (depth <= mixed) return surface - kMixedLayerGradient * depth;
    double below = depth - mixed;
    double t = bottom + (surface - kMixedLayerGradient * mixed - bottom) * std::exp(-below / thermocline);
    return t;
}

// One probe drop: probe code, samples before the wire break, the profile
// of Temperature, the samples after the break, and the noise seed.
struct Drop {
    int inst;
    int samples;
    double surface, mixed, bottom, thermocline;
    int tail;          // samples after the wire break
    float tailTemp;    // the value the broken wire reads
    uint32_t seed;
};

// Samples of a probe drop: depth from the fall-rate equation, a little
// sensor noise, and a wire-break tail.
std::vector<float> Samples(const Drop& d)
{
    FXY22067 inst;
    inst.SetValue(d.inst);
    SingleCoeff c = inst.GetCoeff();
    Lcg rng{d.seed};
    std::vector<float> out;
    for (int i = 0; i < d.samples; ++i) {
        double t = (i + 1) / kSamplesPerSecond;
        double z = c.Acoeff * t + c.Bcoeff * 1e-3 * t * t;
        // Noise of +-0.01 degrees, then the recorder's hundredths.
        double temp = Temperature(z, d.surface, d.mixed, d.bottom, d.thermocline) + (rng.Next() - 0.5) * 0.02;
        out.push_back(static_cast<float>(std::floor(temp * 100 + 0.5) / 100));
    }
    for (int i = 0; i < d.tail; ++i) out.push_back(d.tailTemp);
    return out;
}

void SetShip(JJVV& r, const char* call, const char* ship, double lat, double lon, const struct tm& when)
{
    r.SetWMO_ID(call);
    r.SetShipName(ship);
    r.SetLat(lat);
    r.SetLon(lon);
    r.SetObtime(when);
    r.SetLloyds(kLloyds);
    r.SetTULMVersion(kTulmVersion);
    r.SetUniqueTag(EpochOf(when), static_cast<time_t>(0));
    r.SetDataQual(0);
    r.SetRecorderType(6);
    r.SetTypeWindInst(1);
    r.SetWindDir(270);
    r.SetWindSpeed(15.4f);
    r.SetDryBulbTemp(25.4f);
    r.SetCurrMeasMeth(2);
    r.SetCurrentDir(355);
    r.SetCurrentSpeed(1.94f);
    r.SetTotalWaterDepth(4500);
}

// Writes a report, after `header` bytes of filler text for a real-time file.
bool Write(const std::string& path, const RetMess& m, size_t header = 0)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string lead(header, '\0');
    for (size_t i = 0; i < header; ++i) lead[i] = static_cast<char>("RT-HEADER "[i % 10]);
    out.write(lead.data(), static_cast<std::streamsize>(lead.size()));
    out.write(m.Mess, m.size);
    out.close();
    if (!out || m.size == 0) {
        fprintf(stderr, "mkreport: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

void AddSamples(JJVV& r, const std::vector<float>& temps)
{
    for (float t : temps) r.AddNewTemp(t);
}

int WriteSamples(const std::string& dir)
{
    bool ok = true;
    {  // Version 1, full resolution, T-7 probe, hot wire-break tail.
        JJVV r;
        SetShip(r, "ZZ99", "MV OCEAN SAMPLE", -12.3456, 45.6789, When(2026, 12, 14, 16, 45));
        r.SetInstType(41);
        r.SetProbeSerial(123456);
        AddSamples(r, Samples({41, 1100, 27.8, 55, 8.0, 120, 40, 36.9f, 1}));
        ok &= Write(dir + "/ZZ99-v1-full.bin", r.BuildBinMess(1));
    }
    {  // Version 2, full resolution, Deep Blue probe, cold wire-break tail.
        JJVV_2 r;
        SetShip(r, "ZZ3Q", "RV EXAMPLE TIDE", 47.5612, -52.7133, When(2025, 6, 3, 4, 10));
        r.SetInstType(52);
        r.SetProbeSerial(7654321);
        r.SetSOOPLine("AX02");
        r.SetTransectNo(12);
        r.SetSeqNo(3);
        r.SetLaunchHeight(12.5f);
        r.SetShipDir(85);
        r.SetShipSpeed(16.2f);
        AddSamples(r, Samples({52, 1150, 12.4, 25, 2.5, 200, 30, -4.0f, 2}));
        ok &= Write(dir + "/ZZ3Q-v2-full.bin", r.BuildBinMess(1));
    }
    {  // Version 3, full resolution, Fast Deep probe, rider details.
        JJVV_3 r;
        SetShip(r, "ZZ7X", "FICTIA LINES SAMPLE", -33.8651, 151.2099, When(2026, 2, 28, 23, 59));
        r.SetInstType(21);
        r.SetProbeSerial(1002003);
        r.SetSOOPLine("PX30");
        r.SetTransectNo(4);
        r.SetSeqNo(41);
        r.SetLaunchHeight(18.0f);
        r.SetShipDir(40);
        r.SetShipSpeed(19.5f);
        r.SetAgencyOwner(36003);
        r.SetXBTLauncherType(90);
        r.SetRecorderSerialNo("DV123456");
        r.SetXBTRecorderManufDate(When(2019, 11, 5, 0, 0));
        r.SetXBTManufDate(When(2025, 7, 14, 0, 0));
        r.SetRiderName("Alex Marlow");
        r.SetRiderEmail("alex.marlow@example.org");
        r.SetRiderInst("Example Ocean Institute");
        r.SetRiderPhoneNo("+00 0000 0000");
        AddSamples(r, Samples({21, 1600, 22.1, 80, 4.2, 260, 25, 36.9f, 3}));
        ok &= Write(dir + "/ZZ7X-v3-full.bin", r.BuildBinMess(1).View());
    }
    {  // Version 1, two-metre values.
        JJVV r;
        SetShip(r, "ZZ99", "MV OCEAN SAMPLE", 10.5, -30.25, When(2026, 12, 15, 2, 5));
        r.SetInstType(42);
        r.SetProbeSerial(123457);
        std::vector<float> s = Samples({42, 1000, 26.5, 40, 6.0, 150, 0, 0, 4});
        for (float t : s) {
            r.AddNewTemp(t);
        }
        r.CompOneMeterValues();
        ok &= Write(dir + "/ZZ99-v1-twometre.bin", r.BuildBinMess(2));
    }
    {  // Version 2, inflection points.
        JJVV_2 r;
        SetShip(r, "ZZ3Q", "RV EXAMPLE TIDE", 44.05, -40.5, When(2025, 6, 4, 12, 0));
        r.SetInstType(52);
        r.SetProbeSerial(7654322);
        r.SetSOOPLine("AX02");
        AddSamples(r, Samples({52, 1100, 14.8, 30, 3.1, 180, 20, 36.9f, 5}));
        r.ComputeInflectionPoints();
        ok &= Write(dir + "/ZZ3Q-v2-inflection.bin", r.BuildBinMess(3));
    }
    {  // Version 3 in a real-time file: a header before the report.
        JJVV_3 r;
        SetShip(r, "ZZ7X", "FICTIA LINES SAMPLE", -40.1, 150.0, When(2026, 3, 1, 6, 30));
        r.SetInstType(51);
        r.SetProbeSerial(1002004);
        r.SetSOOPLine("PX30");
        r.SetAgencyOwner(36001);
        r.SetXBTLauncherType(0);
        r.SetRiderName("Alex Marlow");
        AddSamples(r, Samples({51, 1050, 18.3, 60, 5.0, 220, 30, 36.9f, 6}));
        ok &= Write(dir + "/ZZ7X-v3-realtime.in", r.BuildBinMess(1).View(), kRealTimeHeaderBytes);
    }
    return ok ? 0 : 1;
}

// The time of the drop `minutes` minutes after 1 January 2026, 00:00 UTC.
struct tm MinutesInto2026(long minutes)
{
    static const int kDaysInMonth[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long days = minutes / (24 * 60);
    int year = 2026, month = 0;
    for (;;) {
        bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        int length = kDaysInMonth[month] + (month == 1 && leap);
        if (days < length) break;
        days -= length;
        if (++month == 12) month = 0, ++year;
    }
    return When(year, month + 1, static_cast<int>(days) + 1, static_cast<int>(minutes / 60 % 24),
                static_cast<int>(minutes % 60));
}

int WriteBulk(const std::string& dir, int count)
{
    static const int kProbes[] = {41, 42, 51, 52, 21, 11, 221, 252};
    // A drop every 37 minutes: every report has a time, and so a unique
    // tag, of its own, as the drops of a real run do.
    constexpr long kMinutesApart = 37;
    Lcg rng{12345};
    for (int i = 0; i < count; ++i) {
        JJVV r;
        char call[16];
        snprintf(call, sizeof call, "B%04d", i % 10000);
        SetShip(r, call, "MV BULK", -60 + 120 * rng.Next(), -180 + 360 * rng.Next(), MinutesInto2026(kMinutesApart * i));
        int inst = kProbes[i % 8];
        r.SetInstType(inst);
        r.SetProbeSerial(i % 999999);
        Drop d{inst, 1000 + static_cast<int>(2000 * rng.Next()), 10 + 18 * rng.Next(), 10 + 80 * rng.Next(),
               2 + 4 * rng.Next(), 80 + 200 * rng.Next(), static_cast<int>(60 * rng.Next()), 36.9f, static_cast<uint32_t>(i)};
        AddSamples(r, Samples(d));
        char name[64];
        snprintf(name, sizeof name, "/report%05d.bin", i);
        if (!Write(dir + name, r.BuildBinMess(1))) return 1;
    }
    return 0;
}

// Sets `width` bits of a report from bit `from` (from 0) to ones: the
// field is missing. For the fields the encoder will not leave missing.
void ClearField(RetMess m, int from, int width)
{
    for (int bit = from; bit < from + width; ++bit) m.Mess[bit / 8] |= static_cast<char>(0x80 >> (bit % 8));
}

// Where the header fields lie, in bits from the start of a report.
constexpr int kCallSignBit = 0, kCallSignBits = 72;
constexpr int kLatBit = 88, kLatBits = 25, kLonBits = 26;
// The date follows the longitude in version 1; versions 2 and 3 put the
// SOOP line (48 bits), transect (7) and sequence number (16) between.
int HourBit(int version) { return kLatBit + kLatBits + kLonBits + (version == 1 ? 0 : 48 + 7 + 16) + 12 + 4 + 6; }
constexpr int kHourBits = 5;

// A report of the netCDF cases: `type` 1 full resolution, 2 two-metre
// values, 3 inflection points, from the samples of `d`.
template <class Report>
auto CaseReport(Report& r, int type, const Drop& d, int quality)
{
    r.SetDataQual(quality);
    FXY22067 probe;
    probe.SetValue(d.inst);
    // Two-metre values and inflection points come from the profile, which
    // needs a fall-rate equation: a probe without one borrows the T-7's.
    Drop shape = d;
    if (type != 1 && probe.GetCoeff().Acoeff == -1.0) shape.inst = 42;
    r.SetInstType(shape.inst);
    AddSamples(r, Samples(shape));
    if (type == 2) r.CompOneMeterValues();
    if (type == 3) r.ComputeInflectionPoints();
    r.SetInstType(d.inst);
    return r.BuildBinMess(type);
}

int WriteCases(const std::string& dir)
{
    bool ok = true;
    struct tm when = When(2026, 5, 17, 9, 30);
    unsigned long tag = 0xC0DE0000ul;  // a unique tag of its own for each case
    auto ship = [&](JJVV& r, const char* call) {
        SetShip(r, call, "MV CASE SAMPLE", 21.98765, -158.12345, when);
        r.SetUniqueTag(++tag);
    };
    auto write = [&](const char* name, RetMess m) { ok &= Write(dir + "/" + name + ".bin", m); };

    for (int type = 1; type <= 3; ++type) {
        static const char* const kTypeNames[] = {"", "full", "twometre", "inflection"};
        std::string t = kTypeNames[type];
        {  // Version 1, old-equation T-7.
            JJVV r;
            ship(r, "ZZ01");
            r.SetProbeSerial(1001);
            write(("v1-" + t + "-t7old").c_str(), CaseReport(r, type, {41, 900, 25.5, 40, 5.0, 150, 0, 0, 11}, 0));
        }
        {  // Version 2, new-equation Deep Blue, highly suspect data.
            JJVV_2 r;
            ship(r, "ZZ02");
            r.SetSOOPLine("AX07");
            r.SetTransectNo(9);
            r.SetShipSpeed(15.0f);
            r.SetShipDir(120);
            r.SetLaunchHeight(9.5f);
            write(("v2-" + t + "-deepblue").c_str(), CaseReport(r, type, {52, 1200, 18.0, 60, 4.0, 200, 20, 36.9f, 12}, 2));
        }
        {  // Version 3, old-equation TSK T-4, rider and equipment details.
            JJVV_3 r;
            ship(r, "ZZ03");
            r.SetSOOPLine("IX21");
            r.SetAgencyOwner(36003);
            r.SetXBTLauncherType(90);
            r.SetRecorderSerialNo("DV000777");
            r.SetXBTRecorderManufDate(When(2018, 4, 2, 0, 0));
            r.SetXBTManufDate(When(2025, 9, 30, 0, 0));
            r.SetRiderName("Sam Sample");
            OwnedMess m = CaseReport(r, type, {201, 700, 28.0, 30, 8.0, 120, 0, 0, 13}, 1);
            write(("v3-" + t + "-t4old").c_str(), m.View());
        }
        {  // An instrument without fall-rate coefficients (a CTD).
            JJVV_2 r;
            ship(r, "ZZ04");
            write(("v2-" + t + "-nocoefficients").c_str(), CaseReport(r, type, {830, 600, 20.0, 50, 6.0, 150, 0, 0, 14}, 0));
        }
    }
    {  // No position.
        JJVV r;
        ship(r, "ZZ05");
        RetMess m = CaseReport(r, 1, {42, 500, 15.0, 20, 3.0, 100, 0, 0, 15}, 0);
        ClearField(m, kLatBit, kLatBits + kLonBits);
        write("v1-full-noposition", m);
    }
    {  // No hour: no observation time.
        JJVV_2 r;
        ship(r, "ZZ06");
        RetMess m = CaseReport(r, 1, {41, 500, 15.0, 20, 3.0, 100, 0, 0, 16}, 0);
        ClearField(m, HourBit(2), kHourBits);
        write("v2-full-nohour", m);
    }
    {  // An impossible date, 30 February.
        JJVV_3 r;
        SetShip(r, "ZZ07", "MV CASE SAMPLE", -5.5, 100.25, When(2026, 2, 30, 12, 0));
        r.SetUniqueTag(++tag);
        OwnedMess m = CaseReport(r, 1, {52, 500, 29.0, 40, 6.0, 120, 0, 0, 17}, 0);
        write("v3-full-february30", m.View());
    }
    {  // No call sign.
        JJVV r;
        ship(r, "ZZ08");
        RetMess m = CaseReport(r, 1, {52, 300, 22.0, 30, 6.0, 120, 0, 0, 18}, 0);
        ClearField(m, kCallSignBit, kCallSignBits);
        write("v1-full-nocallsign", m);
    }
    {  // Missing samples: three before the first one sent, and two later,
       // which read as the sample before them.
        JJVV r;
        ship(r, "ZZ09");
        r.SetInstType(41);
        std::vector<float> s = Samples({41, 400, 24.0, 30, 5.0, 100, 0, 0, 19});
        for (int i : {0, 1, 2, 100, 101}) s[static_cast<size_t>(i)] = -99.0f;
        AddSamples(r, s);
        write("v1-full-missingsamples", r.BuildBinMess(1));
    }
    {  // One sample.
        JJVV r;
        ship(r, "ZZ10");
        r.SetInstType(52);
        r.AddNewTemp(26.25f);
        write("v1-full-onesample", r.BuildBinMess(1));
    }
    {  // 20,000 samples, past the deepest point of the old equation.
        JJVV_2 r;
        ship(r, "ZZ11");
        write("v2-full-20000", CaseReport(r, 1, {41, 20000, 16.0, 50, 2.0, 300, 0, 0, 20}, 3));
    }
    return ok ? 0 : 1;
}

// The place of the first sample of probe `inst` at `depth` metres or below.
size_t SampleAtDepth(int inst, double depth)
{
    FXY22067 probe;
    probe.SetValue(inst);
    SingleCoeff c = probe.GetCoeff();
    for (size_t i = 0;; ++i) {
        double t = static_cast<double>(i + 1) / kSamplesPerSecond;
        if (c.Acoeff * t + c.Bcoeff * 1e-3 * t * t >= depth) return i;
    }
}

int WriteCruises(const std::string& dir)
{
    // Each ship sails from one point to another at a drop every 12 hours.
    struct Line {
        const char* call;
        const char* ship;
        double lat0, lon0, lat1, lon1;  // the line's ends; lon1 may run past 180
        struct tm start;
    };
    const Line kLines[] = {
        {"ZZA1", "MV ATLANTIC LINE", 40.5, -70.0, 50.0, -5.0, When(2026, 3, 2, 6, 0)},
        {"ZZI2", "MV INDIAN LINE", -34.5, 18.5, -32.0, 115.0, When(2026, 2, 27, 0, 0)},
        {"ZZP3", "MV PACIFIC LINE", 35.0, 150.0, 35.0, 210.0, When(2026, 3, 1, 0, 0)},
        {"ZZS4", "MV SOUTH ATLANTIC", -20.0, -10.0, -30.0, 15.0, When(2026, 3, 3, 18, 0)},
    };
    constexpr int kDrops = 11;
    bool ok = true;
    for (size_t s = 0; s < sizeof kLines / sizeof kLines[0]; ++s) {
        const Line& line = kLines[s];
        for (int k = 0; k < kDrops; ++k) {
            const double f = static_cast<double>(k) / (kDrops - 1);
            double lon = line.lon0 + (line.lon1 - line.lon0) * f;
            if (lon > 180) lon -= 360;
            struct tm when = MinutesInto2026(static_cast<long>((EpochOf(line.start) - EpochOf(When(2026, 1, 1, 0, 0))) / 60) + 720L * k);
            int inst = 41 + static_cast<int>(s % 2);
            // The faults: a 3-degree spike at 312 m, an impossible date (the
            // drop of 1 March 00:00 given as 30 February), a probe without a
            // fall-rate equation, a spike at 500 m.
            const bool spike312 = s == 0 && k == 4, dated30 = s == 1 && k == 4, noFallRate = s == 2 && k == 7, spike500 = s == 2 && k == 3;
            if (dated30) when = When(2026, 2, 30, 0, 0);
            JJVV r;
            SetShip(r, line.call, line.ship, line.lat0 + (line.lat1 - line.lat0) * f, lon, when);
            r.SetUniqueTag(0xC0A50000ul + 0x100ul * s + static_cast<unsigned long>(k));  // ships drop at one time
            r.SetProbeSerial(static_cast<int>(1000 * s) + k);
            Drop d{inst, 1150, 24.0 - 6 * f, 40.0 + 5 * k, 4.0, 200, 30, 36.9f, static_cast<uint32_t>(100 * s + k)};
            std::vector<float> samples = Samples(d);
            if (spike312) samples[SampleAtDepth(inst, 312)] += 3.0f;
            if (spike500) samples[SampleAtDepth(inst, 500)] += 3.0f;
            r.SetInstType(noFallRate ? 830 : inst);
            AddSamples(r, samples);
            char name[64];
            snprintf(name, sizeof name, "/%s-%02d.bin", line.call, k + 1);
            ok &= Write(dir + name, r.BuildBinMess(1));
        }
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && strcmp(argv[1], "samples") == 0) return WriteSamples(argv[2]);
    if (argc == 4 && strcmp(argv[1], "bulk") == 0) return WriteBulk(argv[2], atoi(argv[3]));
    if (argc == 3 && strcmp(argv[1], "cases") == 0) return WriteCases(argv[2]);
    if (argc == 3 && strcmp(argv[1], "cruises") == 0) return WriteCruises(argv[2]);
    fprintf(stderr, "usage: mkreport samples DIR | mkreport bulk DIR COUNT | mkreport cases DIR | mkreport cruises DIR\n");
    return 2;
}
