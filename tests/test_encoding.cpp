// Building binary reports, and decoding BATHY text and compact reports.
#include <gtest/gtest.h>

#include <cstring>

#include "jjvv_3.h"
#include "reports.h"

namespace {

class Report : public JJVV {
public:
    using JJVV::Inflection;
    using JJVV::TimesReplicated;
    using JJVV::UniqueTag;
    using JJVV::ThisDataIs;
    using JJVV::Tokens;
};

class Report3 : public JJVV_3 {
public:
    using JJVV_3::No_RiderBlocks;
};

std::vector<char> Bytes(const RetMess& m)
{
    return std::vector<char>(m.Mess, m.Mess + m.size);
}

std::vector<char> Bytes(const OwnedMess& m)
{
    return Bytes(m.View());
}

TEST(Encoding, RoundTripOfAVersion1Report)
{
    ReportFields f;
    f.temps = RealisticTemps(300);
    f.windInst = 1;
    f.windDir = 270;
    f.windSpeed = 80;
    std::vector<char> original = EncodeV1(f);
    Message m(original);
    JJVV r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    RetMess built = r.BuildBinMess(1);
    EXPECT_EQ(Bytes(built), original);

    // A version-2 object builds a version-2 report through the same operation.
    std::vector<char> v2 = EncodeV2(f);
    Message m2(v2);
    JJVV_2 r2;
    ASSERT_TRUE(r2.DecodeBinMess(m2.get()));
    EXPECT_EQ(Bytes(r2.BuildBinMess(1)), v2);
}

TEST(Encoding, SizesAndTrailingOnes)
{
    ReportFields f;
    f.temps = {2400, 2410, 2420};
    Message m(EncodeV1(f));
    Report r;
    r.DecodeBinMess(m.get());
    RetMess built = r.BuildBinMess(1);
    ASSERT_EQ(built.size, 83);  // 657 bits
    EXPECT_EQ(static_cast<unsigned char>(built.Mess[82]) & 0x7F, 0x7F);

    Report empty;
    RetMess none = empty.BuildBinMess(1);  // no call sign, position or time
    EXPECT_EQ(none.size, 0);
    EXPECT_EQ(none.Mess, nullptr);
    EXPECT_EQ(r.BuildBinMess(4).size, 0);
}

TEST(Encoding, TwoMetreAndInflectionBuilds)
{
    ReportFields f;
    Message m(EncodeV1(f));
    Report r;
    r.DecodeBinMess(m.get());
    for (float t : {20.0f, 19.5f, 19.0f, 18.5f, 18.0f}) r.OneMeterAdd(t);
    RetMess two = r.BuildBinMess(2);
    EXPECT_EQ(two.size, (621 + 24 + 7) / 8);
    EXPECT_EQ(r.TimesReplicated.GetRaw(), 2u);
    EXPECT_EQ(r.GetDataType(), 1);  // restored after the build
    Message back(Bytes(two));
    Report decoded;
    decoded.DecodeBinMess(back.get());
    EXPECT_EQ(decoded.GetDataType(), 2);
    EXPECT_FLOAT_EQ(decoded.GetOneMeterValueAt(1), 19.5f);
    EXPECT_FLOAT_EQ(decoded.GetOneMeterValueAt(3), 18.5f);

    r.Inflection = {{150, 16.0f}, {300, -1.234f}};
    RetMess inf = r.BuildBinMess(3);
    EXPECT_EQ(inf.size, (621 + 52 + 7) / 8);
    Message back3(Bytes(inf));
    Report decoded3;
    decoded3.DecodeBinMess(back3.get());
    ASSERT_EQ(decoded3.GetNumInflectPts(), 2);
    EXPECT_EQ(decoded3.GetInfPointAt(0).Depth, 150);
    EXPECT_EQ(decoded3.GetInfPointAt(0).Temp, 16.0f);
    EXPECT_FLOAT_EQ(decoded3.GetInfPointAt(1).Temp, -1.22f);  // truncated toward zero
}

TEST(Encoding, RiderBlocks)
{
    ReportFields f;
    f.temps = {2400};
    Message m(EncodeV3(f));
    Report3 r;
    r.DecodeBinMess(m.get());
    EXPECT_EQ(Bytes(r.BuildBinMess(1)), m.bytes);  // no rider text: the report without blocks

    r.SetRiderName("Jane Do");  // seven characters: two blocks
    r.SetRiderPhoneNo("12345");
    OwnedMess built = r.BuildBinMess(1);
    ASSERT_EQ(built.size, (891 + 12 + 120 + 7) / 8);
    Message back(Bytes(built));
    JJVV_3 decoded;
    decoded.DecodeBinMess(back.get());
    EXPECT_EQ(decoded.GetRiderName(), "Jane Do");
    EXPECT_EQ(decoded.GetRiderPhoneNo(), "12345");
    // The second block holds "Do" and three NUL bytes.
    int second = 891 + 12 + 40;
    for (int i = 0; i < 5; ++i) {
        char c = 0;
        for (int b = 0; b < 8; ++b) c = static_cast<char>((c << 1) | (decoded.CheckBit(second + 8 * i + b + 1, back.bytes.data()) ? 1 : 0));
        EXPECT_EQ(c, "Do\0\0\0"[i]) << i;
    }

    // A counter that disagrees with its text: the counter decides.
    r.No_RiderBlocks.SetValue(1);
    Message backCut(Bytes(r.BuildBinMess(1)));
    JJVV_3 decodedCut;
    decodedCut.DecodeBinMess(backCut.get());
    EXPECT_EQ(decodedCut.GetRiderName(), "Jane ");
    r.No_RiderBlocks.SetValue(4);
    Message backPad(Bytes(r.BuildBinMess(1)));
    JJVV_3 decodedPad;
    decodedPad.DecodeBinMess(backPad.get());
    EXPECT_EQ(decodedPad.GetRiderName(), "Jane Do");
    EXPECT_EQ(decodedPad.GetRiderPhoneNo(), "12345");
}

TEST(Encoding, MessageCrc)
{
    ReportFields f;
    f.temps = RealisticTemps(200);
    Message m(EncodeV1(f));
    Report r;
    r.DecodeBinMess(m.get());
    bool flag = false;
    unsigned long crc = r.ComputeMessCRC(&flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(r.GetUniqueTag(), 0xFFFFFFFFul);
    RetMess again = r.BuildBinMess(1);
    EXPECT_EQ(crc, r.CalcCRC32(again.Mess, again.size));

    Report two;
    two.SetDataType(2);
    flag = false;
    EXPECT_EQ(two.ComputeMessCRC(&flag), 0ul);
    EXPECT_TRUE(flag);

    Message m3(EncodeV3(f));
    JJVV_3 r3;
    r3.DecodeBinMess(m3.get());
    EXPECT_NE(r3.ComputeMessCRC(&flag), 0ul);
}

// ---------------------------------------------------------------------------
// BATHY text

TEST(BathyText, TemperatureSection)
{
    Report r;
    StringVect words = {"88887", "05206", "02253", "04253", "99901", "00012", "66666", "14500"};
    char k1 = ' ';
    EXPECT_EQ(r.Proc8Group(0, &k1, &words), 6);
    EXPECT_EQ(k1, '7');
    EXPECT_EQ(r.GetInstType(), 52);
    EXPECT_EQ(r.GetRecorderType(), 6);
    EXPECT_EQ(r.GetDataType(), 3);
    ASSERT_EQ(r.GetNumInflectPts(), 3);
    EXPECT_EQ(r.GetInfPointAt(0).Depth, 2);
    EXPECT_FLOAT_EQ(r.GetInfPointAt(0).Temp, 25.3f);
    EXPECT_EQ(r.GetInfPointAt(2).Depth, 100);
    EXPECT_FLOAT_EQ(r.GetInfPointAt(2).Temp, 1.2f);

    Report neg;
    StringVect w2 = {"88888", "05206", "10512", "xyz", "ZZ99="};
    EXPECT_EQ(neg.Proc8Group(0, &k1, &w2), 4);
    EXPECT_EQ(k1, '8');
    ASSERT_EQ(neg.GetNumInflectPts(), 1);
    EXPECT_EQ(neg.GetInfPointAt(0).Temp, -(51.2f - 50));

    // Section starts that are no section leave everything as it was.
    Report none;
    StringVect w3 = {"888", "05206"};
    EXPECT_EQ(none.Proc8Group(0, &k1, &w3), 0);
    EXPECT_EQ(none.Proc8Group(5, &k1, &w3), 5);
    EXPECT_EQ(none.Proc8Group(-1, &k1, &w3), -1);
    EXPECT_EQ(none.GetDataType(), -1);
}

TEST(BathyText, SectionSix)
{
    Report r;
    StringVect words = {"66666", "14500", "23619", "ZZ99="};
    r.Proc6Group(0, &words);
    EXPECT_EQ(r.GetTotalWaterDepth(), 4500);
    EXPECT_EQ(r.GetWMO_ID(), "ZZ99");

    Report s;
    StringVect w2 = {"66666", "ZZ99="};
    s.Proc6Group(0, &w2);
    EXPECT_EQ(s.GetWMO_ID(), "ZZ99=");

    Report t;
    StringVect w3 = {"66666", "1////", "23619"};
    t.Proc6Group(0, &w3);
    EXPECT_EQ(t.GetTotalWaterDepth(), -1);
    EXPECT_EQ(t.GetWMO_ID(), "");
    t.Proc6Group(9, &w3);
}

TEST(BathyText, RoundTripOfTheMessage)
{
    ReportFields f;
    f.windInst = 1;
    f.windDir = 270;
    f.windSpeed = 80;
    Message m(EncodeV1(f));
    Report r;
    r.DecodeBinMess(m.get());
    r.Inflection = {{2, 25.3f}, {56, 18.7f}, {150, -1.5f}, {250, 5.0f}};
    std::string text = r.BuildJJVVMess(2);

    Report back;
    ASSERT_TRUE(back.DecodeJJVV("ZCZC 123\r\n" + text));
    struct tm ob = back.GetObTime();
    EXPECT_EQ(ob.tm_mday, 14);
    EXPECT_EQ(ob.tm_mon, 11);
    EXPECT_EQ(ob.tm_year % 10, 6);
    EXPECT_LE(ob.tm_year, 2026 - 1900 + 10);
    EXPECT_EQ(ob.tm_hour, 16);
    EXPECT_EQ(ob.tm_min, 45);
    EXPECT_NEAR(back.GetLat(), -12.346, 1e-9);
    EXPECT_NEAR(back.GetLon(), 45.679, 1e-9);
    EXPECT_EQ(back.GetInstType(), 52);
    EXPECT_EQ(back.GetRecorderType(), 6);
    EXPECT_EQ(back.GetTotalWaterDepth(), 4500);
    EXPECT_EQ(back.GetWMO_ID(), "ZZ99");
    EXPECT_EQ(back.GetTypeWindInst(), 1);
    EXPECT_EQ(back.GetWindDir(), 270);
    EXPECT_FLOAT_EQ(back.GetDryBulbTemp(), 25.4f);
    ASSERT_EQ(back.GetNumInflectPts(), 4);
    const int depths[] = {2, 56, 150, 250};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.GetInfPointAt(i).Depth, depths[i]);
    EXPECT_EQ(back.GetDataType(), 3);

    // Without section 6 the call sign comes from the last group.
    Report plain;
    ASSERT_TRUE(plain.DecodeJJVV("JJVV 14126 1645/ 312346 045679 88888 05206 02250 ZZ98="));
    EXPECT_EQ(plain.GetWMO_ID(), "ZZ98");
}

TEST(BathyText, MalformedTexts)
{
    const char* texts[] = {"", "no bathy here", "JJVV", "JJVV 1412", "JJVV 14126 1645/ 912346 045679 ZZ99=",
                           "JJVV 14126 1645/ 312346", "JJVV ab126 1645/ 312346 045679 8888",
                           "JJVV 14126 1645/ 312346 045679 8888", "JJVV 14126 1645/ 312346 045679 88887 999",
                           "JJVV 14126 1645/ 312346 045679 88887 05206 9999999999 66666",
                           "JJVV 14126 1645/ 312346 045679 66666", "JJVV\t\r\n\x01\xff 1 2 3 4 5 6 7 8"};
    for (const char* t : texts) {
        Report r;
        r.DecodeJJVV(t);
        r.NODCformProfile();  // still usable
    }
    Report r;
    EXPECT_FALSE(r.DecodeJJVV("no bathy here"));
    EXPECT_FALSE(r.DecodeJJVV("JJVV 14126 1645/ 912346 045679 ZZ99="));  // quadrant 9
}

// ---------------------------------------------------------------------------
// Compact binary reports

std::vector<char> Compact(int64_t minute, int64_t lat, int64_t lon, int64_t inst, int64_t rec, int64_t n)
{
    BitWriter w;
    w.Text("ZZ99     ", 9).Ones(6).Field(minute, 16).Field(lat, 15).Field(lon, 16).Field(inst, 10).Field(rec, 7).Field(n, 5);
    for (int64_t i = 0; i < n; ++i) w.Put(static_cast<uint64_t>(10 * i), 11).Put(300, 9);
    return w.Bytes();
}

TEST(CompactReport, Fields)
{
    Message m(Compact(1000, 10234, 22567, 52, 6, 2));
    Report r;
    ASSERT_TRUE(r.DecodeTULMIVJJ(m.get(), 0, 0, 0));
    EXPECT_NEAR(r.GetLat(), 12.34, 1e-9);
    EXPECT_NEAR(r.GetLon(), 45.67, 1e-9);
    EXPECT_EQ(r.GetInstType(), 52);
    EXPECT_EQ(r.GetRecorderType(), 6);
    EXPECT_EQ(r.GetWMO_ID(), "ZZ99");
    EXPECT_EQ(r.GetMessType(), 1);
}

TEST(CompactReport, Failures)
{
    struct Case {
        std::vector<char> bytes;
    } cases[] = {
        {Compact(44641, 10234, 22567, 52, 6, 0)},
        {Compact(1000, -1, 22567, 52, 6, 0)},
        {Compact(1000, 10234, -1, 52, 6, 0)},
        {Compact(1000, 10234, 22567, -1, 6, 0)},
        {Compact(1000, 10234, 22567, 52, -1, 0)},
        {Compact(1000, 10234, 22567, 52, 6, 30)},
        {std::vector<char>(17, 'A')},
        {std::vector<char>(18, 'A')},  // too short for the fields it announces
    };
    for (Case& c : cases) {
        Message m(c.bytes);
        Report r;
        EXPECT_FALSE(r.DecodeTULMIVJJ(m.get(), 0, 0, 0));
    }
    // Points that the message does not hold.
    std::vector<char> b = Compact(1000, 10234, 22567, 52, 6, 3);
    b.resize(24);
    Message m(b);
    Report r;
    EXPECT_FALSE(r.DecodeTULMIVJJ(m.get(), 0, 0, 0));
}

}  // namespace
