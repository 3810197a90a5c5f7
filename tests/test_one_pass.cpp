// The BATHY message and its GTS CRC are written in one stream: the CRC taken
// as the text is written must be the one the finished text gives.
//
// The conversion computes the smoothed and one-metre profile and the
// inflection search once and lets the cleaned report object take them from
// the uncleaned one where they cannot differ. Every product must equal the
// one of two objects that each do all their own work: profiles trimmed at
// the hot and at the cold end, by the forward scan and by the backward trim,
// profiles too short to clean, and probes without a usable fall rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../tools/utc_time.h"

#include "run/Conversion.h"
#include "core/jjvv_1.h"
#include "core/jjvv_2.h"
#include "core/jjvv_3.h"
#include "reports.h"
#include "worked_example.h"

namespace {

// Raw sea-temperature field values (hundredths of a degree above -4.00).
constexpr int64_t kRaw36 = 4000;      // 36.00 C: stuck hot
constexpr int64_t kRawMinus3 = 100;   // -3.00 C: stuck cold
constexpr int64_t kRawMissing = -1;   // all ones: a missing sample

// A realistic profile with a little deterministic noise, so that the median
// filter changes it.
std::vector<int64_t> Noisy(int n)
{
    std::vector<int64_t> t = RealisticTemps(n);
    uint32_t s = 12345;
    for (int64_t& v : t) {
        s = s * 1103515245u + 12345u;
        v += static_cast<int64_t>((s >> 16) % 9) - 4;
    }
    return t;
}

std::vector<int64_t> Then(std::vector<int64_t> t, int count, int64_t raw)
{
    t.insert(t.end(), static_cast<size_t>(count), raw);
    return t;
}

// A profile that alternates between 5 and 30 degrees every ten samples: the
// inflection search gives up after all its tolerances.
std::vector<int64_t> Rough(int n)
{
    std::vector<int64_t> t;
    for (int i = 0; i < n; ++i) t.push_back(i % 20 < 10 ? 900 : 3400);
    return t;
}

struct ProfileCase {
    std::string what;
    std::vector<int64_t> temps;
    int inst = 52;
    int version = 1;
    int dataType = 1;
};

std::vector<ProfileCase> Cases()
{
    std::vector<ProfileCase> c;
    c.push_back({"nothing to clean", Noisy(2000)});
    // Hot and cold ends of many lengths: the windows of the last smoothed
    // values narrow, and the backward trim or the forward scan cuts.
    for (int cut : {1, 2, 3, 5, 6, 7, 10, 11, 12, 19, 20, 21, 22, 30, 100}) {
        c.push_back({"hot end of " + std::to_string(cut), Then(Noisy(1500), cut, kRaw36)});
        c.push_back({"cold end of " + std::to_string(cut), Then(Noisy(1500), cut, kRawMinus3)});
        c.push_back({"missing end of " + std::to_string(cut), Then(Noisy(1500), cut, kRawMissing)});
    }
    {  // a hot sample and another 20 later: the good samples between are cut too
        std::vector<int64_t> t = Noisy(1500);
        t[1000] = kRaw36;
        t[1020] = kRaw36;
        c.push_back({"hot pair inside", t});
    }
    {  // a cold run inside, good samples after it
        std::vector<int64_t> t = Noisy(1500);
        for (int i = 700; i < 760; ++i) t[static_cast<size_t>(i)] = kRawMinus3;
        c.push_back({"cold run inside", t});
    }
    {  // hot values whose smoothed values are stripped but whose run is too short for the scan
        std::vector<int64_t> t = Then(Noisy(1500), 8, kRaw36);
        t.insert(t.end(), {1500, 1500, 1500});
        c.push_back({"hot run above a short good end", t});
    }
    c.push_back({"isothermal, hot end", Then(std::vector<int64_t>(800, 2400), 40, kRaw36)});
    c.push_back({"rough, search gives up, hot end", Then(Rough(1200), 30, kRaw36)});
    c.push_back({"rough, search gives up, cold end", Then(Rough(1200), 4, kRawMinus3)});
    // Too short to clean or to search.
    c.push_back({"no sample", {}});
    c.push_back({"one sample", {2400}});
    c.push_back({"two samples", {2400, kRaw36}});
    c.push_back({"ten samples, cold end", Then(Noisy(8), 2, kRawMinus3)});
    c.push_back({"20 samples, cold at 5", Then(Then(Noisy(5), 1, kRawMinus3), 14, 2000)});
    c.push_back({"21 samples, all hot", std::vector<int64_t>(21, kRaw36)});
    c.push_back({"21 samples, hot end", Then(Noisy(15), 6, kRaw36)});
    c.push_back({"30 samples, cold end", Then(Noisy(25), 5, kRawMinus3)});
    c.push_back({"50 samples, hot end", Then(Noisy(40), 10, kRaw36)});
    // Probes without a usable fall rate.
    c.push_back({"instrument 510, hot end", Then(Noisy(600), 25, kRaw36), 510});
    c.push_back({"unknown probe, cold end", Then(Noisy(600), 25, kRawMinus3), 3});
    // The other report versions and data types.
    c.push_back({"version 2, hot end", Then(Noisy(1500), 50, kRaw36), 52, 2});
    c.push_back({"version 3, cold end", Then(Noisy(1500), 3, kRawMinus3), 52, 3});
    c.push_back({"two-metre values", Noisy(300), 52, 1, 2});
    return c;
}

std::vector<char> Encode(const ProfileCase& c)
{
    ReportFields r;
    r.inst = c.inst;
    r.dataType = c.dataType;
    r.temps = c.temps;
    if (c.version == 2) return EncodeV2(r);
    if (c.version == 3) return EncodeV3(r);
    return EncodeV1(r);
}

// Everything a processed report object shows after the driver's steps.
struct Seen {
    unsigned long crc = 0;
    bool crcFound = false;
    std::string bathy1, bathy2, nodc;
    int tail = 0;
    bool tailsRemoved = false;
    std::vector<float> smooth, oneMetre;
    std::vector<int> infDepths;
    std::vector<float> infTemps;
};

template <class Report>
Seen Look(Report& r, unsigned long crc, bool found, const std::string& message)
{
    Seen s;
    s.crc = crc;
    s.crcFound = found;
    s.bathy1 = message;
    s.tail = r.GetTailDepth();
    s.tailsRemoved = r.TailsRemoved();
    for (int i = 0; i < r.GetNumOfSmoothPoints(); ++i) s.smooth.push_back(r.GetSmoothPointAt(i).Temp);
    for (int d = 1; d <= r.GetLastOMDepth(); ++d) s.oneMetre.push_back(r.GetOneMeterValueAt(d));
    for (int i = 0; i < r.GetNumInflectPts(); ++i) {
        s.infDepths.push_back(r.GetInfPointAt(i).Depth);
        s.infTemps.push_back(r.GetInfPointAt(i).Temp);
    }
    s.nodc = r.NODCform(&s.crc);
    s.bathy2 = r.BuildJJVVMess(2);
    return s;
}

void ExpectSame(const Seen& plain, const Seen& shared, const char* object)
{
    SCOPED_TRACE(object);
    EXPECT_EQ(plain.crcFound, shared.crcFound);
    EXPECT_EQ(plain.crc, shared.crc);
    EXPECT_EQ(plain.bathy1, shared.bathy1);
    EXPECT_EQ(plain.tail, shared.tail);
    EXPECT_EQ(plain.tailsRemoved, shared.tailsRemoved);
    EXPECT_EQ(plain.smooth, shared.smooth);
    EXPECT_EQ(plain.oneMetre, shared.oneMetre);
    EXPECT_EQ(plain.infDepths, shared.infDepths);
    EXPECT_EQ(plain.infTemps, shared.infTemps);
    EXPECT_EQ(plain.nodc, shared.nodc);
    EXPECT_EQ(plain.bathy2, shared.bathy2);
}

// Both routes over one report: each object doing its own work, and the
// cleaned object taking what it can from the uncleaned one.
template <class Report>
void Compare(std::vector<char> bytes)
{
    RetMess data{static_cast<int>(bytes.size()), bytes.data()};
    unsigned long plainCrc = 0xFFFFFFFFul;
    Report plainBathy, plainNodc;
    plainBathy.DecodeBinMess(&data);
    plainNodc.DecodeBinMess(&data);
    plainBathy.CleanUpRawData();
    plainBathy.ComputeTailDepth();
    std::string plainMessage = plainBathy.BuildJJVVMess(1);
    bool plainFound = plainBathy.CalcJJVVCrc(&plainMessage, &plainCrc);
    plainNodc.ComputeInflectionPoints();
    unsigned long nodcCrc = plainFound ? plainCrc : 0xFFFFFFFFul;
    std::string plainText = plainNodc.NODCform(&nodcCrc);

    // The conversion's own work on a pair of objects.
    Report bathy, nodc;
    bathy.DecodeBinMess(&data);
    nodc.DecodeBinMess(&data);
    std::string message;
    unsigned long sharedCrc = ProcessProfiles(bathy, nodc, &message);
    bool found = sharedCrc != kNoCrc;

    ExpectSame(Look(plainBathy, plainCrc, plainFound, plainMessage), Look(bathy, sharedCrc, found, message),
               "cleaned object");
    // The uncleaned object was only read.
    ExpectSame(Look(plainNodc, 0, false, ""), Look(nodc, 0, false, ""), "uncleaned object");

    // The converter's own conversion gives the plain route's CRC and text.
    Conversion conversion;
    ASSERT_TRUE(ConvertReport(&data, ConversionRequest(), &conversion));
    EXPECT_EQ(conversion.crc, nodcCrc);
    EXPECT_EQ(conversion.nodcText, plainText);
    // Its drop carries the cleaned object's one-metre profile and samples,
    // which the BUFR message and the plot read.
    EXPECT_EQ(conversion.drop.oneMetre, plainBathy.GetRawOneMeterFields());
    if (conversion.drop.dataType == 1) {
        const Temps& cleaned = plainBathy.GetRawSeaTempFields();
        ASSERT_EQ(conversion.drop.cleanedSamples, cleaned.size());
        EXPECT_TRUE(std::equal(cleaned.begin(), cleaned.end(), conversion.drop.fields.begin()));
    }
}

TEST(OnePass, CleanedObjectSharesOnlyWhatCannotDiffer)
{
    for (const ProfileCase& c : Cases()) {
        SCOPED_TRACE(c.what);
        std::vector<char> bytes = Encode(c);
        if (c.version == 2) Compare<JJVV_2>(bytes);
        else if (c.version == 3) Compare<JJVV_3>(bytes);
        else Compare<JJVV>(bytes);
    }
}

// An uncleaned object of another report gives nothing away: the outcome is
// that of the cleaned object's own work.
TEST(OnePass, ObjectOfAnotherReportIsOnlyRead)
{
    std::vector<int64_t> other = Then(Noisy(1500), 40, kRaw36);
    other[200] += 30;  // one sample differs near the top
    ReportFields a, b;
    a.temps = Then(Noisy(1500), 40, kRaw36);
    b.temps = other;
    std::vector<char> bytesA = EncodeV1(a), bytesB = EncodeV1(b);
    RetMess dataA{static_cast<int>(bytesA.size()), bytesA.data()};
    RetMess dataB{static_cast<int>(bytesB.size()), bytesB.data()};

    JJVV plain, shared, foreign;
    plain.DecodeBinMess(&dataA);
    shared.DecodeBinMess(&dataA);
    foreign.DecodeBinMess(&dataB);
    foreign.ComputeInflectionPoints();
    plain.CleanUpRawData();
    plain.ComputeTailDepth();
    shared.CleanUpRawData();
    shared.ComputeTailAndInflectionsLike(foreign);
    std::string m1 = plain.BuildJJVVMess(1), m2 = shared.BuildJJVVMess(1);
    unsigned long c1 = 0, c2 = 0;
    bool f1 = plain.CalcJJVVCrc(&m1, &c1), f2 = shared.CalcJJVVCrc(&m2, &c2);
    ExpectSame(Look(plain, c1, f1, m1), Look(shared, c2, f2, m2), "cleaned object");
}

// A report whose inflection points and CRC parameters a case may set.
class Bathy : public JJVV {
public:
    using JJVV::Inflection;
    void Unreflect()
    {
        refin = 0;
        refout = 0;
    }
};

// The report of the worked BATHY example with a one-metre profile of
// `metres` values down to its tail depth.
void SetExample(Bathy& r, int metres)
{
    SetWorkedExample(r);
    for (int m = 1; m <= metres; ++m) r.OneMeterAdd(25.32f - 0.01f * static_cast<float>(m) - (m > 150 ? 27.0f : 0.0f));
    r.SetTailDepth(metres);
}

TEST(BathyStream, CrcAsWrittenIsTheCrcOfTheText)
{
    struct Case {
        const char* what;
        int metres;
        int type;
        std::function<void(Bathy&)> set;
    } cases[] = {
        {"worked example", 6, 1, [](Bathy&) {}},
        {"deep profile with hundreds markers and line ends", 260, 1, [](Bathy&) {}},
        {"call sign as the 10th group", 2, 1,
         [](Bathy& r) {
             r.SetTotalWaterDepth(-1);
             r.SetCurrMeasMeth(-1);
             r.SetCurrentDir(-1);
             r.SetCurrentSpeed(-1.0f);
         }},
        {"call sign as the 20th group", 22, 1,
         [](Bathy& r) {
             r.SetTotalWaterDepth(-1);
             r.SetCurrMeasMeth(-1);
             r.SetCurrentDir(-1);
             r.SetCurrentSpeed(-1.0f);
         }},
        {"current without water depth", 6, 1, [](Bathy& r) { r.SetTotalWaterDepth(-1); }},
        {"wind group", 6, 1,
         [](Bathy& r) {
             r.SetTypeWindInst(1);
             r.SetWindDir(270);
         }},
        {"no call sign", 6, 1, [](Bathy& r) { r.SetWMO_ID(""); }},
        {"blank in the call sign", 6, 1, [](Bathy& r) { r.SetWMO_ID("ZZ 99"); }},
        {"= in the call sign", 6, 1, [](Bathy& r) { r.SetWMO_ID("ZZ=9"); }},
        {"tab in the call sign", 6, 1, [](Bathy& r) { r.SetWMO_ID("ZZ\t9"); }},
        {"line end in the call sign", 6, 1, [](Bathy& r) { r.SetWMO_ID("ZZ9\r"); }},
        {"missing instrument and recorder", 6, 1,
         [](Bathy& r) {
             r.SetInstType(-1);
             r.SetRecorderType(-1);
         }},
        {"inflection points", 0, 2,
         [](Bathy& r) { r.Inflection = {{2, 25.3f}, {57, 21.9f}, {130, -1.2f}, {420, 4.0f}}; }},
        {"no digitisation indicator", 6, 0, [](Bathy&) {}},
        {"another Type", 6, 3, [](Bathy&) {}},
        {"no quadrant", 6, 1, [](Bathy& r) { r.SetLat(-9999); }},
        {"CRC parameters of another model", 6, 1, [](Bathy& r) { r.Unreflect(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bathy twoSteps, oneStream;
        SetExample(twoSteps, c.metres);
        SetExample(oneStream, c.metres);
        c.set(twoSteps);
        c.set(oneStream);

        std::string text = twoSteps.BuildJJVVMess(c.type);
        unsigned long want = 0x12345678ul;
        bool found = twoSteps.CalcJJVVCrc(&text, &want);

        std::string streamed = "left from an earlier report";
        unsigned long got = 0x12345678ul;
        EXPECT_EQ(oneStream.BuildJJVVMessAndCrc(c.type, &streamed, &got), found);
        EXPECT_EQ(streamed, text);
        EXPECT_EQ(got, want);
    }
}

TEST(BathyStream, WorkedExampleCheckValue)
{
    Bathy r;
    SetExample(r, 6);
    std::string text;
    unsigned long crc = 0;
    ASSERT_TRUE(r.BuildJJVVMessAndCrc(1, &text, &crc));
    EXPECT_EQ(text, "JJVV 14126 1645/ 312346 045679 40254 88887 05206 02253 04253\r\n"
                    "06253 66666 14500 23619 ZZ99= ");
    EXPECT_EQ(crc, 0x46DC065Aul);
}

// A tail depth below the deepest one-metre value: the levels without a value
// carry the missing temperature in as many digits as it takes.
TEST(BathyStream, LevelsBelowTheOneMetreProfile)
{
    Bathy r;
    SetExample(r, 6);
    r.SetTailDepth(10);
    std::string text;
    unsigned long crc = 0, want = 0;
    ASSERT_TRUE(r.BuildJJVVMessAndCrc(1, &text, &crc));
    EXPECT_EQ(text, "JJVV 14126 1645/ 312346 045679 40254 88887 05206 02253 04253\r\n"
                    "06253 08100490 10100490 66666 14500 23619 ZZ99= ");
    ASSERT_TRUE(r.CalcJJVVCrc(&text, &want));
    EXPECT_EQ(crc, want);
}

}  // namespace
