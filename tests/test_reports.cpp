// Decoding the three report versions from hand-built messages.
#include <gtest/gtest.h>

#include <ostream>

#include "core/jjvv_3.h"
#include "reports.h"

namespace {

// The element list of each version: its layout is under test.
class V1 : public JJVV {
public:
    using JJVV::MessSize;
    using JJVV::TULM_Elem;
};

// SetMessType is opened up as well, so that a test can switch the element list to the version-1
// reading without decoding a message.
class V2 : public JJVV_2 {
public:
    using JJVV_2::MessSize;
    using JJVV_2::TULM_Elem;
    using JJVV_2::SetMessType;
};

class V3 : public JJVV_3 {
public:
    using JJVV_3::MessSize;
    using JJVV_3::TULM_Elem;
};

// Takes the samples by value and moves them in; all other fields keep the defaults of
// ReportFields. Samples are raw values: 2400 reads as 20.00 degrees and 2399 as 19.99, so the
// reading is (raw - 400) / 100. A sample of -1 is sent as missing.
ReportFields Full(std::vector<int64_t> temps)
{
    ReportFields r;
    r.temps = std::move(temps);
    return r;
}

// The element list of a version: its length, its width in bits, the
// message type it sets, and the descriptor and width of every element.
struct Layout {
    size_t elements;
    int bits;
    int messType;
    std::vector<int> ids, widths;
};

// Needs a class that opens TULM_Elem and MessSize, hence V1 to V3. The report is freshly
// constructed, so this is the layout the constructor builds, before a decode can change it.
template <class Report>
Layout LayoutOf()
{
    Report r;
    Layout l{r.TULM_Elem.size(), r.MessSize, r.GetMessType(), {}, {}};
    for (FM94Elem* e : r.TULM_Elem) {
        l.ids.push_back(e->GetClassId());
        l.widths.push_back(e->GetMaxBits());
    }
    return l;
}

TEST(Layouts, ElementListOfEachVersion)
{
    struct Case {
        const char* what;
        Layout layout;
        size_t elements;
        int bits;
        int messType;
        // Taken from the test's own encoder, so a field that is added or widened on one side alone
        // shows up here.
        size_t encodedBytes;  // of the hand-built report without samples
        std::vector<std::pair<size_t, int>> ids;     // position, descriptor
        std::vector<std::pair<size_t, int>> widths;  // position, bits
    } cases[] = {
        {"version 1", LayoutOf<V1>(), 29, 621, 1, EncodeV1(ReportFields()).size(), {{0, 1011}, {28, 31200}}, {{14, 20}}},
        {"version 2", LayoutOf<V2>(), 35, 731, 2, EncodeV2(ReportFields()).size(), {{5, 1080}, {20, 48305}, {23, 22067}},
         {{17, 24}}},
        {"version 3", LayoutOf<V3>(), 48, 891, 3, EncodeV3(ReportFields()).size(), {{33, 1036}, {47, 31200}}, {{17, 24}}},
    };
    // Positions are looked up with at(), so a list that came out too short throws and fails the
    // test instead of reading past the end.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.layout.elements, c.elements);
        EXPECT_EQ(c.layout.bits, c.bits);
        // Bits are rounded up to whole bytes: 621 gives 78, 731 gives 92 and 891 gives 112.
        EXPECT_EQ(c.layout.messType, c.messType);
        // The hand-built report of the tests has the same fields.
        EXPECT_EQ(c.encodedBytes, static_cast<size_t>((c.bits + 7) / 8));
        for (auto& id : c.ids) EXPECT_EQ(c.layout.ids.at(id.first), id.second) << "position " << id.first;
        for (auto& w : c.widths) EXPECT_EQ(c.layout.widths.at(w.first), w.second) << "position " << w.first;
    }
    // The byte count alone cannot tell 621 bits from, say, 624, as both fill 78 bytes. The
    // writer's own bit count settles it.
    EXPECT_EQ(V1Writer(ReportFields()).Bits(), 621);
}

// Fields that are not set here come from the defaults of ReportFields, so changing those defaults
// changes what this test must expect.
TEST(Version1, CompleteFullResolutionReport)
{
    ReportFields f = Full({2400, 2399, 2401});
    f.windInst = 1;
    f.windDir = 270;
    f.windSpeed = 100;
    Message m(EncodeV1(f));
    JJVV r;
    // ASSERT rather than EXPECT: after a failed decode the getters below would only add noise.
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetWMO_ID(), "ZZ99");
    EXPECT_EQ(r.GetLat(), -12.3456);
    EXPECT_EQ(r.GetLon(), 45.6789);
    // A southern latitude with an eastern longitude gives quadrant 3.
    EXPECT_EQ(r.GetQuadrant(), 3);
    EXPECT_EQ(r.GetShipName(), "MV OCEAN TEST");
    EXPECT_EQ(r.GetLloyds(), 9123456);
    EXPECT_EQ(r.GetUniqueTag(), 0x1A2B3Cul);
    EXPECT_EQ(r.GetTULMVersion(), 700);
    EXPECT_EQ(r.GetProbeSerial(), 1234);
    EXPECT_EQ(r.GetDataType(), 1);
    EXPECT_EQ(r.GetDataQual(), 0);
    EXPECT_EQ(r.GetInstType(), 52);
    EXPECT_EQ(r.GetRecorderType(), 6);
    EXPECT_EQ(r.GetTypeWindInst(), 1);
    EXPECT_EQ(r.GetWindDir(), 270);
    // The raw 100 is 10.0 m/s, which is 19.44 knots; the getter rounds to one decimal.
    EXPECT_FLOAT_EQ(r.GetWindSpeed(), 19.4f);
    EXPECT_FLOAT_EQ(r.GetDryBulbTemp(), 25.4f);
    EXPECT_EQ(r.GetCurrMeasMeth(), 2);
    EXPECT_EQ(r.GetCurrentDir(), 355);
    EXPECT_FLOAT_EQ(r.GetCurrentSpeed(), 1.94f);
    EXPECT_EQ(r.GetTotalWaterDepth(), 4500);

    EXPECT_EQ(r.GetNoOfPoints(), 3);  // their values: Version1.ReplicatedSection
}

// What the replicated section of a report leaves in the profile.
struct ProfileSeen {
    std::vector<float> samples, raw;  // GetTempAtPos, GetRawTempAt
    // Index 0 holds the value at 1 metre, so the value for depth d is at index d - 1.
    std::vector<float> oneMetre;      // at 1, 2, ... metres
    bool oneMetreComputed;
    std::vector<int> depths;          // of the inflection points
    std::vector<float> temps;
};

// Floats are compared exactly, without a tolerance. The expected values must therefore be the very
// floats the getters return, which is why they are written as float literals.
bool operator==(const ProfileSeen& a, const ProfileSeen& b)
{
    return a.samples == b.samples && a.raw == b.raw && a.oneMetre == b.oneMetre &&
           a.oneMetreComputed == b.oneMetreComputed && a.depths == b.depths && a.temps == b.temps;
}

// Lets a failed EXPECT_EQ print both profiles in readable form. It has to stay in the same
// namespace as ProfileSeen, because googletest finds it by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const ProfileSeen& p)
{
    // Generic, because the lists hold floats in some members and ints in others.
    auto list = [&](const char* name, const auto& v) {
        out << name << " {";
        for (auto x : v) out << " " << x;
        out << " } ";
    };
    list("samples", p.samples);
    list("raw", p.raw);
    list("one-metre", p.oneMetre);
    out << (p.oneMetreComputed ? "computed " : "not computed ");
    list("depths", p.depths);
    list("temps", p.temps);
    return out;
}

// Collects through the public getters whatever the decode left, for each kind of profile. A kind
// the report does not carry has a count of zero, so its loop does not run and its list stays
// empty.
ProfileSeen SeenIn(const JJVV& r)
{
    ProfileSeen p;
    for (int i = 0; i < r.GetNoOfPoints(); ++i) {
        p.samples.push_back(r.GetTempAtPos(i));
        p.raw.push_back(r.GetRawTempAt(i));
    }
    // Depths start at 1 and the last one is included: two values of two metres each give depths 1
    // to 4.
    for (int d = 1; d <= r.GetLastOMDepth(); ++d) p.oneMetre.push_back(r.GetOneMeterValueAt(d));
    p.oneMetreComputed = r.OneMeterComp();
    for (int i = 0; i < r.GetNumInflectPts(); ++i) {
        p.depths.push_back(r.GetInfPointAt(i).Depth);
        p.temps.push_back(r.GetInfPointAt(i).Temp);
    }
    return p;
}

TEST(Version1, ReplicatedSection)
{
    // Works on its own copy of the fields and changes the data type alone, so each case can be
    // written in one expression.
    auto typed = [](int64_t dataType, ReportFields f) {
        f.dataType = dataType;
        return f;
    };
    // With all 32 bits set the raw value is 4294967295; a hundredth of it less 4 is 42949668.95.
    // Floats of this size are 4 apart, so the result is 42949668.
    const float hot = 42949668.0f;  // the cleared raw value read as a temperature
    struct Case {
        const char* what;
        ReportFields fields;
        // Temperatures follow the same raw scale in all three kinds of profile: an inflection
        // point of raw 2000 is 16.0 degrees, a two-metre value of raw 2300 is 19.0.
        ProfileSeen seen;
    } cases[] = {
        {"samples", Full({2400, 2399, 2401}), {{20.0f, 19.99f, 20.01f}, {20.0f, 19.99f, 20.01f}, {}, false, {}, {}}},
        {"a missing sample repeats the one before", Full({2400, -1, 2420}),
         {{20.0f, 20.0f, 20.2f}, {20.0f, 20.0f, 20.2f}, {}, false, {}, {}}},
        {"a missing first sample is the cleared value: very hot", Full({-1, 2400}),
         {{hot, 20.0f}, {hot, 20.0f}, {}, false, {}, {}}},
        {"two-metre values, each for two metres", typed(2, Full({2400, 2300})),
         {{}, {}, {20.0f, 20.0f, 19.0f, 19.0f}, true, {}, {}}},
        {"no two-metre value", typed(2, ReportFields()), {{}, {}, {}, false, {}, {}}},
        {"inflection points in whole metres", InflectionPointReport({{150, 2000}, {300, 1500}}),
         {{}, {}, {}, false, {150, 300}, {16.0f, 11.0f}}},
        {"an inflection point without depth", InflectionPointReport({{-1, 2000}}),
         {{}, {}, {}, false, {-1}, {16.0f}}},
        {"data type 5: no profile", typed(5, Full({2400})), {{}, {}, {}, false, {}, {}}},
        {"data type missing: no profile", typed(-1, Full({2400})), {{}, {}, {}, false, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Message m(EncodeV1(c.fields));
        JJVV r;
        // The decode succeeds in each case, also where the data type yields no profile: an empty
        // profile is not a failed decode.
        EXPECT_TRUE(r.DecodeBinMess(m.get()));
        EXPECT_EQ(SeenIn(r), c.seen);
    }
}

// A sample count of zero is a whole report and must not be taken for a cut one.
TEST(Version1, ReportWithoutSamples)
{
    Message empty(EncodeV1(ReportFields()));
    ASSERT_EQ(empty.bytes.size(), 78u);  // 621 bits
    JJVV r;
    EXPECT_TRUE(r.DecodeBinMess(empty.get()));
    EXPECT_EQ(r.GetNoOfPoints(), 0);
}

// What a decode of a message in the version's own class leaves behind.
struct Decoded {
    bool whole;
    // Tells in which part the message ran out: the fixed fields, the profile or the rider blocks.
    JJVV::DecodeEnd end;
    int points;
    bool shipNamed;
    // Stays -1 when the cut comes before this field, so together with shipNamed it shows how far
    // the fixed fields got.
    int waterDepth;
};

// Gives the three report classes one function type, so that the case table can hold a plain
// pointer to the instance it needs. The result is copied into simple values, because the report
// ends with the function.
template <class Report>
Decoded DecodeAs(const std::vector<char>& bytes)
{
    Message m(bytes);
    Report r;
    bool whole = r.DecodeBinMess(m.get());
    EXPECT_EQ(r.GetWMO_ID(), "ZZ99");  // the first field is always there
    return Decoded{whole, r.GetDecodeEnd(), r.GetNoOfPoints(), !r.GetShipName().empty(), r.GetTotalWaterDepth()};
}

// Takes a copy, so one encoded message can be cut at several places. keep must not exceed the
// length, or resize would append zero bytes instead of cutting.
std::vector<char> Cut(std::vector<char> bytes, size_t keep)
{
    bytes.resize(keep);
    return bytes;
}

// The cuts are in bytes but the fields are packed in bits, so each length follows from the layout:
// 621 or 731 fixed bits and then 12 bits for each sample. Changing a field width moves these
// places.
TEST(ReportCuts, WhereTheDecodeStops)
{
    // 621 + 4 * 12 = 669 bits, hence 84 bytes. Cut to 83 bytes, 664 bits are left: enough for
    // three samples, which end at bit 657, but not for the fourth.
    std::vector<char> four = EncodeV1(Full({2400, 2410, 2420, 2430}));  // 84 bytes
    ReportFields unknownCount = Full({2400, 2410, 2420});
    // The three samples end at bit 657 of 664. The 7 bits of padding are too few for another
    // sample, so reading stops with exactly three points.
    unknownCount.n = -1;
    ReportFields shortOfBlocks;
    // Announces three blocks but supplies one, so the message ends while the second is due.
    shortOfBlocks.nameBlocks = 3;
    shortOfBlocks.blocks = {"ABCDE"};

    struct Case {
        const char* what;
        // Points to a DecodeAs instance, which chooses the class that reads the bytes; this need
        // not be the version that wrote them.
        Decoded (*decode)(const std::vector<char>&);
        std::vector<char> bytes;
        Decoded expected;
    } cases[] = {
        {"inside the ship name", DecodeAs<JJVV>, Cut(four, 15), {false, JJVV::kCutInFixedFields, 0, false, -1}},
        {"after the date", DecodeAs<JJVV>, Cut(four, 50), {false, JJVV::kCutInFixedFields, 0, false, -1}},
        {"after the ship name", DecodeAs<JJVV>, Cut(four, 60), {false, JJVV::kCutInFixedFields, 0, true, -1}},
        {"inside the sample count", DecodeAs<JJVV>, Cut(EncodeV1(ReportFields()), 77),
         {false, JJVV::kCutInFixedFields, 0, true, 4500}},
        {"inside the fourth sample", DecodeAs<JJVV>, Cut(four, 83), {false, JJVV::kCutInProfile, 3, true, 4500}},
        // A missing count reads samples until the message ends.
        {"no sample count", DecodeAs<JJVV>, EncodeV1(unknownCount), {false, JJVV::kCutInProfile, 3, true, 4500}},
        {"version 1 read as version 2", DecodeAs<JJVV_2>, Cut(four, 60), {false, JJVV::kCutInFixedFields, 0, true, -1}},
        {"version 2 inside the samples", DecodeAs<JJVV_2>, Cut(EncodeV2(Full({2400, 2410})), 93),
         {false, JJVV::kCutInProfile, 1, true, 4500}},
        {"version 3 short of its blocks", DecodeAs<JJVV_3>, EncodeV3(shortOfBlocks),
         {false, JJVV::kCutInRiderBlocks, 0, true, 4500}},
        {"version 3 whole", DecodeAs<JJVV_3>, EncodeV3(Full({2400})), {true, JJVV::kDecodedWhole, 1, true, 4500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded d = c.decode(c.bytes);
        // Members are compared one by one, so that a failure names the one that differs.
        EXPECT_EQ(d.whole, c.expected.whole);
        EXPECT_EQ(d.end, c.expected.end);
        EXPECT_EQ(d.points, c.expected.points);
        EXPECT_EQ(d.shipNamed, c.expected.shipNamed);
        EXPECT_EQ(d.waterDepth, c.expected.waterDepth);
    }
}

// Bad values do not make the decode fail. Each one is replaced by the missing value of its own
// getter, which differs between fields: -1, -9999 or an empty text.
TEST(Version1, OutOfRangeValuesReadAsMissing)
{
    ReportFields f;
    f.day = 0;
    f.month = 13;
    f.lat = 18000001;
    f.version = 1000;
    // 8191 has all 13 bits set and means missing; 8190 is still a speed, as
    // PhysicalValuesOfReceivedFields shows.
    f.currSpeed = 8191;
    f.dryBulb = -1;
    f.ship = "";
    Message m(EncodeV1(f));
    JJVV r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetObTime().tm_mday, -1);
    EXPECT_EQ(r.GetObTime().tm_mon, -1);
    EXPECT_EQ(r.GetLat(), -9999);
    // The quadrant needs both coordinates, so it is lost with the latitude although the longitude
    // was sent.
    EXPECT_EQ(r.GetQuadrant(), -1);
    EXPECT_EQ(r.GetTULMVersion(), -1);
    EXPECT_EQ(r.GetCurrentSpeed(), -1.0f);
    EXPECT_EQ(r.GetDryBulbTemp(), -9999.0f);
    EXPECT_EQ(r.GetShipName(), "");
    // A good field in the same message is not disturbed by the rejected ones.
    EXPECT_EQ(r.GetUniqueTag(), 0x1A2B3Cul);

    ReportFields g;
    g.tag = -1;
    Message n(EncodeV1(g));
    JJVV s;
    ASSERT_TRUE(s.DecodeBinMess(n.get()));
    // The tag is unsigned and has no -1: a missing tag reads as 32 set bits.
    EXPECT_EQ(s.GetUniqueTag(), 4294967295ul);
}

TEST(Version1, PhysicalValuesOfReceivedFields)
{
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and each row can
        // name its own field and getter.
        void (*set)(ReportFields&);
        float (*get)(const JJVV&);
        // Speeds turn from m/s into knots and are rounded: 81.90 m/s is 159.2007 knots, read as
        // 159.2. The dry bulb temperature is tenths of a kelvin less 273.1, not 273.15, so raw
        // 2931 is exactly 20.0.
        float expected;
    } cases[] = {
        {"current speed 81.90 m/s", [](ReportFields& f) { f.currSpeed = 8190; },
         [](const JJVV& r) { return r.GetCurrentSpeed(); }, 159.2f},  // knots
        {"dry bulb 0 K", [](ReportFields& f) { f.dryBulb = 0; },
         [](const JJVV& r) { return r.GetDryBulbTemp(); }, -273.1f},
        {"dry bulb 293.1 K", [](ReportFields& f) { f.dryBulb = 2931; },
         [](const JJVV& r) { return r.GetDryBulbTemp(); }, 20.0f},
        {"wind speed 10.0 m/s", [](ReportFields& f) { f.windSpeed = 100; },
         [](const JJVV& r) { return r.GetWindSpeed(); }, 19.4f},  // knots
    };
    for (const Case& c : cases) {
        ReportFields f;
        c.set(f);
        Message m(EncodeV1(f));
        JJVV r;
        ASSERT_TRUE(r.DecodeBinMess(m.get()));
        EXPECT_FLOAT_EQ(c.get(r), c.expected) << c.what;
    }
}

TEST(Version1, UnitConversions)
{
    JJVV r;
    // 1.94 knots is 0.998 m/s, so the raw 100 depends on rounding to the nearest unit; truncation
    // would give 99. The wind speed below works the same way with 99.8.
    r.SetCurrentSpeed(1.94f);  // knots to 0.01 m/s
    EXPECT_EQ(r.GetCurrentSpeedRaw(), 100);
    r.SetWindSpeed(19.4f);  // knots to 0.1 m/s
    EXPECT_EQ(r.GetWindSpeedRaw(), 100);
    r.SetDryBulbTemp(20.0f);
    EXPECT_EQ(r.GetDryBulbTemp(), 20.0f);
    r.SetDryBulbTemp(-5.0f);
    EXPECT_FLOAT_EQ(r.GetDryBulbTemp(), -5.0f);
    r.SetWindSpeed(1e30f);  // no int holds it: rejected
    // The value set before is gone too: a rejected speed reads as missing and does not keep the
    // old 100.
    EXPECT_EQ(r.GetWindSpeed(), -1.0f);

    // The first time equals the base 1893369600 and so adds nothing, which leaves the 5. With two
    // zeros the result falls below the base and wraps around in 32 bits to 2401597696.
    r.SetUniqueTag(static_cast<time_t>(1893369600), static_cast<time_t>(5));
    EXPECT_EQ(r.GetUniqueTag(), 5ul);
    r.SetUniqueTag(static_cast<time_t>(0), static_cast<time_t>(0));
    EXPECT_EQ(r.GetUniqueTag(), static_cast<unsigned long>((0x100000000ull - 1893369600ull)));

    // Codes that are not accepted read back as -1 and are not stored as given.
    r.SetInstType(3);
    EXPECT_EQ(r.GetInstType(), -1);
    r.SetTypeWindInst(6);
    EXPECT_EQ(r.GetTypeWindInst(), -1);

    // 33 characters go in and the last three are dropped.
    r.SetShipName("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG");
    EXPECT_EQ(r.GetShipName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");  // 30 characters
    // A lookup of an unknown code still returns an entry, marked by its text or by the number -1,
    // so callers can read its members.
    EXPECT_STREQ(r.GetRecorderInfo(99).Definition, "Unknown");
    EXPECT_EQ(r.GetInstInfo(7).InstrNo, -1);
    EXPECT_STREQ(r.GetDataTypeInfo(2).Definition, "2 Meter Resolution");
}

TEST(Version2, CompleteReport)
{
    ReportFields f = Full({2400, 2410});
    // Needs the wider serial field of version 2: 20 bits, as in version 1, end at 1048575.
    f.serial = 9876543;
    std::vector<char> bytes = EncodeV2(f);
    // 731 + 2 * 12 = 755 bits, rounded up to 95 bytes.
    EXPECT_EQ(bytes.size(), 95u);
    Message m(bytes);
    JJVV_2 r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetProbeSerial(), 9876543);  // 24 bits
    EXPECT_EQ(r.GetSOOPLine(), "PX30");
    EXPECT_EQ(r.GetTransectNo(), 3);
    EXPECT_EQ(r.GetSeqNo(), 17);
    EXPECT_EQ(r.GetShipDir(), 90);
    EXPECT_FLOAT_EQ(r.GetShipSpeed(), 11.99f);
    EXPECT_FLOAT_EQ(r.GetLaunchHeight(), 15.5f);
    // tm_year counts from 1900, so 126 is 2026.
    EXPECT_EQ(r.GetObTime().tm_year, 126);
    EXPECT_EQ(r.GetInstType(), 52);
    EXPECT_EQ(r.GetTotalWaterDepth(), 4500);
    EXPECT_EQ(r.GetNoOfPoints(), 2);
}

// The version-2 class reads an older message by skipping the fields that version 1 lacks and using
// the narrower serial. Afterwards its own layout must be back, or the object could not be used for
// version 2 again.
TEST(Version2, DecodesAVersion1Message)
{
    ReportFields f = Full({2400, 2410, 2420});
    // Close to the 1048575 that the 20-bit serial of version 1 can hold.
    f.serial = 999999;
    Message m(EncodeV1(f));
    JJVV one;
    V2 two;
    ASSERT_TRUE(one.DecodeBinMess(m.get()));
    ASSERT_TRUE(two.DecodeBinMess(m.get()));
    EXPECT_EQ(two.GetProbeSerial(), 999999);
    // Skipped fields read as missing, while the fields behind them must still match what the
    // version-1 class reads from the same bytes.
    EXPECT_EQ(two.GetSOOPLine(), "Missing");
    EXPECT_EQ(two.GetShipSpeed(), -1.0f);
    EXPECT_EQ(two.GetLaunchHeight(), -1.0f);
    EXPECT_EQ(two.GetMessType(), 2);
    EXPECT_EQ(two.GetTotalWaterDepth(), one.GetTotalWaterDepth());
    EXPECT_EQ(two.GetCurrentDir(), one.GetCurrentDir());
    EXPECT_EQ(two.GetObTime().tm_min, one.GetObTime().tm_min);
    EXPECT_EQ(two.GetNoOfPoints(), 3);
    EXPECT_EQ(two.MessSize, 731);
    // Position 17 is the probe serial: position 14 in version 1, moved on by the three SOOP
    // fields. It was read with 20 bits and must be 24 wide again.
    EXPECT_EQ(two.TULM_Elem[17]->GetMaxBits(), 24);

    // A cut version-1 message still leaves the version-2 list behind.
    std::vector<char> cut(m.bytes.begin(), m.bytes.begin() + 60);
    Message c(cut);
    V2 three;
    // The cut at 60 bytes falls within the fixed fields, so the decode leaves early; the layout
    // has to be restored on that way out as well.
    EXPECT_FALSE(three.DecodeBinMess(c.get()));
    EXPECT_EQ(three.GetMessType(), 2);
    EXPECT_EQ(three.TULM_Elem[17]->GetMaxBits(), 24);
    EXPECT_EQ(three.MessSize, 731);
}

TEST(Version2, ExcludedPositionsAndMissingType)
{
    // The SOOP block (5 to 7) and the launch block (20 to 22) are skipped
    // for a version-1 message only.
    V2 r;
    for (int pos = 0; pos < static_cast<int>(r.TULM_Elem.size()); ++pos) EXPECT_FALSE(r.ExcludeElement(pos)) << pos;
    r.SetMessType(1);
    for (int pos = 0; pos < static_cast<int>(r.TULM_Elem.size()); ++pos) {
        // These six positions are the whole difference in length: 35 elements less 6 leave the 29
        // of version 1.
        bool versionTwoField = (pos >= 5 && pos <= 7) || (pos >= 20 && pos <= 22);
        EXPECT_EQ(r.ExcludeElement(pos), versionTwoField) << pos;
    }

    // A missing message type leaves the constructor's 2: decoded as version 2.
    ReportFields f = Full({2400});
    f.msgType = -1;
    std::vector<char> bytes = EncodeV2(f);
    Message m(bytes);
    JJVV_2 s;
    ASSERT_TRUE(s.DecodeBinMess(m.get()));
    // The SOOP line lies in the block that a version-1 reading skips, so its presence proves the
    // message was read as version 2.
    EXPECT_EQ(s.GetSOOPLine(), "PX30");
}

TEST(Version2, SettersAndTexts)
{
    JJVV_2 r;
    r.SetLaunchHeight(15.5f);
    EXPECT_EQ(r.GetLaunchHeight(), 15.5f);
    r.SetLaunchHeight(15.456f);  // to the centimetre
    EXPECT_FLOAT_EQ(r.GetLaunchHeight(), 15.46f);
    r.SetShipSpeed(11.99f);  // knots to 0.01 m/s
    // 11.99 knots is 6.168 m/s, rounded up to 617 hundredths.
    EXPECT_EQ(r.GetShipSpeedRaw(), 617);
    r.SetSOOPLine("");
    EXPECT_EQ(r.GetSOOPLine(), "");  // NUL bytes: empty, not missing
    r.SetSOOPLine("IX01234");
    // The field holds six characters; the seventh is dropped.
    EXPECT_EQ(r.GetSOOPLine(), "IX0123");
}

// The blocks follow each other without labels. The counters alone decide whose text a block
// belongs to: here the first two make the name, the next the institution and the last the phone
// number. A counter of 0 takes none.
TEST(Version3, RiderBlocksAndCounters)
{
    ReportFields f;
    f.nameBlocks = 2;
    f.instBlocks = 1;
    f.emailBlocks = 0;
    f.phoneBlocks = 1;
    f.blocks = {"ABCDE", "FGHIJ", "KLMNO", "12345"};
    Message m(EncodeV3(f));
    V3 r;
    EXPECT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetRiderName(), "ABCDEFGHIJ");
    EXPECT_EQ(r.GetRiderEmail(), "");
    EXPECT_EQ(r.GetRiderInst(), "KLMNO");
    EXPECT_EQ(r.GetRiderPhoneNo(), "12345");
    EXPECT_EQ(r.TULM_Elem.size(), 48u);  // the blocks are not left in the list
    EXPECT_EQ(r.GetAgencyOwner(840001).Code, 840001);
    EXPECT_STREQ(r.GetXBTLauncherType().Definition, "LM-2A DECK-MOUNTED");
    EXPECT_EQ(r.GetRecorderSerialNo(), "A1234567");
    struct tm probe = r.GetXBTManufDate();
    EXPECT_EQ(probe.tm_year, 105);
    // Months count from 0 in struct tm, so 6 is July.
    EXPECT_EQ(probe.tm_mon, 6);
    EXPECT_EQ(probe.tm_mday, 14);
    EXPECT_EQ(r.GetXBTRecorderManufDate().tm_year, 104);
}

TEST(Version3, BlocksAfterTheProfileAndShortBlocks)
{
    ReportFields f = Full({2400, 2410, 2420});
    f.nameBlocks = 1;
    f.phoneBlocks = 2;
    // The explicit length keeps the three NUL bytes, at which a plain literal would end. Padding
    // in a block must not show in the text: "55512" and "3" join to "555123".
    f.blocks = {std::string("AB\0\0\0", 5), "55512", "3"};
    Message m(EncodeV3(f));
    JJVV_3 r;
    EXPECT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetNoOfPoints(), 3);
    EXPECT_EQ(r.GetRiderName(), "AB");
    EXPECT_EQ(r.GetRiderPhoneNo(), "555123");

    // Blocks that the message does not hold read as 0xFF characters.
    ReportFields g;
    g.nameBlocks = 3;
    g.blocks = {"ABCDE"};
    Message n(EncodeV3(g));
    V3 s;
    EXPECT_FALSE(s.DecodeBinMess(n.get()));
    EXPECT_EQ(s.GetDecodeEnd(), JJVV::kCutInRiderBlocks);
    // Three blocks of five characters are announced and one arrives, so ten of the fifteen are
    // filled in. The text alone does not show the cut; the return value and GetDecodeEnd do.
    EXPECT_EQ(s.GetRiderName(), "ABCDE" + std::string(10, '\xFF'));
    EXPECT_EQ(s.TULM_Elem.size(), 48u);

    // A missing counter keeps the constructor's 0, and is sent as 0 again.
    ReportFields h;
    h.nameBlocks = -1;
    Message o(EncodeV3(h));
    JJVV_3 t;
    EXPECT_TRUE(t.DecodeBinMess(o.get()));
    EXPECT_EQ(t.GetRiderName(), "");
    h.nameBlocks = 0;
    std::vector<char> zero = EncodeV3(h);
    // Building from the decoded report must give the same bytes as encoding an explicit zero, so
    // the missing mark is not passed on.
    OwnedMess rebuilt = t.BuildBinMess(1);
    EXPECT_EQ(std::vector<char>(rebuilt.bytes.get(), rebuilt.bytes.get() + rebuilt.size), zero);
}

TEST(Version3, RiderTextsSetTheirBlockCounters)
{
    // Each text takes as many five-character blocks as it needs, up to the
    // counter's 62; a longer text leaves its counter missing: no block.
    struct Case {
        std::string name, email;
        // Blocks of name and email together: 11 characters need 3 blocks and the 7 of the address
        // need 2, which makes 5.
        int blocks;
        // Whether the name is sent. 310 characters just fill 62 blocks; 311 would need 63, so the
        // name is left out whole rather than shortened.
        bool sent;
    } cases[] = {
        {"", "", 0, true},
        {"Jane", "", 1, true},
        {"Jane Doe Sr", "", 3, true},
        {"Jane Doe Sr", "a@b.org", 5, true},
        {std::string(310, 'x'), "", 62, true},
        {std::string(311, 'x'), "", 0, false},
    };
    const int fixedBits = 891;  // the version-3 fields, no samples
    Message plain(EncodeV3(ReportFields()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.size());
        JJVV_3 r;
        // Starts from a complete decoded report, so that the rider texts are all that can change
        // the size.
        ASSERT_TRUE(r.DecodeBinMess(plain.get()));
        r.SetRiderName(c.name.c_str());
        r.SetRiderEmail(c.email.c_str());
        OwnedMess built = r.BuildBinMess(1);
        // A block is five characters of 8 bits, 40 in all. With three blocks, 891 + 120 = 1011
        // bits round up to 127 bytes.
        EXPECT_EQ(built.size, (fixedBits + 40 * c.blocks + 7) / 8);
        RetMess view = built.View();
        JJVV_3 back;
        // Reading the message back proves that the counters and the blocks agree, which the size
        // alone would not show.
        EXPECT_TRUE(back.DecodeBinMess(&view));
        EXPECT_EQ(back.GetRiderName(), c.sent ? c.name : "");
        EXPECT_EQ(back.GetRiderEmail(), c.email);
    }
}

TEST(Version3, SettersAndLookups)
{
    JJVV_3 r;
    EXPECT_FALSE(r.SetXBTLauncherType(4));  // not in the table
    // No launcher has been stored yet, so the lookup gives the entry with code -1.
    EXPECT_EQ(r.GetXBTLauncherType().Code, -1);
    EXPECT_TRUE(r.SetXBTLauncherType(255));
    EXPECT_FALSE(r.SetXBTLauncherType(4));  // leaves the code as it was
    EXPECT_EQ(r.GetXBTLauncherType().Code, 255);
    EXPECT_FALSE(r.SetAgencyOwner(0));
    EXPECT_TRUE(r.SetAgencyOwner(36001));

    EXPECT_EQ(r.GetRecorderSerialNo(), "Missing");
    r.SetRecorderSerialNo("A1234567");
    EXPECT_EQ(r.GetRecorderSerialNo(), "A1234567");

    // All members start at zero, so the -1 expected for the hour below cannot come from the input.
    struct tm d = {};
    d.tm_year = 105;
    d.tm_mon = -1;
    d.tm_mday = 14;
    r.SetXBTManufDate(d);
    struct tm back = r.GetXBTManufDate();
    EXPECT_EQ(back.tm_year, 105);
    // A missing month stays missing and does not take the year and the day with it. The hour reads
    // -1 because the date is kept without a time.
    EXPECT_EQ(back.tm_mon, -1);
    EXPECT_EQ(back.tm_hour, -1);
}

}  // namespace
