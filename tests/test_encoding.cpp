// Building binary reports, and decoding BATHY text and compact reports.
#include <gtest/gtest.h>

#include <cstring>

#include "core/jjvv_3.h"
#include "reports.h"

namespace {

// Inflection points of any temperature can only be placed directly: the
// encoder's rounding of them is under test.
class WithInflection : public JJVV {
public:
    using JJVV::Inflection;
};

std::vector<char> Bytes(const RetMess& m)
{
    return std::vector<char>(m.Mess, m.Mess + m.size);
}

std::vector<char> Bytes(const OwnedMess& m)
{
    return Bytes(m.View());
}

// A report decoded and built again, for the version's own class.
template <class Report>
std::vector<char> Rebuilt(const std::vector<char>& original)
{
    Message m(original);
    Report r;
    EXPECT_TRUE(r.DecodeBinMess(m.get()));
    return Bytes(r.BuildBinMess(1));
}

TEST(Encoding, RoundTripsOfFullResolutionReports)
{
    ReportFields windy;
    windy.temps = RealisticTemps(300);
    windy.windInst = 1;
    windy.windDir = 270;
    windy.windSpeed = 80;
    ReportFields rider = windy;
    rider.nameBlocks = 2;
    rider.instBlocks = 1;
    rider.phoneBlocks = 1;
    rider.blocks = {"Jane ", "Doe", "Ocean", "+0000"};
    ReportFields noProfile;
    noProfile.temps.clear();

    struct Case {
        const char* what;
        std::vector<char> bytes;
        std::vector<char> (*rebuild)(const std::vector<char>&);
    } cases[] = {
        {"version 1, 300 samples", EncodeV1(windy), Rebuilt<JJVV>},
        {"version 1, no samples", EncodeV1(noProfile), Rebuilt<JJVV>},
        // A version-2 object builds a version-2 report through the base build.
        {"version 2, 300 samples", EncodeV2(windy), Rebuilt<JJVV_2>},
        {"version 3 without rider texts", EncodeV3(windy), Rebuilt<JJVV_3>},
        {"version 3 with rider texts", EncodeV3(rider), Rebuilt<JJVV_3>},
    };
    for (const Case& c : cases) EXPECT_EQ(c.rebuild(c.bytes), c.bytes) << c.what;
}

TEST(Encoding, SizesAndTrailingOnes)
{
    ReportFields f;
    f.temps = {2400, 2410, 2420};
    Message m(EncodeV1(f));
    JJVV r;
    r.DecodeBinMess(m.get());
    RetMess built = r.BuildBinMess(1);
    ASSERT_EQ(built.size, 83);  // 621 + 3 * 12 = 657 bits
    EXPECT_EQ(static_cast<unsigned char>(built.Mess[82]) & 0x7F, 0x7F);

    JJVV empty;
    RetMess none = empty.BuildBinMess(1);  // no call sign, position or time
    EXPECT_EQ(none.size, 0);
    EXPECT_EQ(none.Mess, nullptr);
    EXPECT_EQ(r.BuildBinMess(4).size, 0);
}

TEST(Encoding, TwoMetreAndInflectionBuilds)
{
    ReportFields f;
    Message m(EncodeV1(f));
    WithInflection r;
    r.DecodeBinMess(m.get());
    // Five one-metre values: the two-metre values are those of 2 and 4 m.
    for (float t : {20.0f, 19.5f, 19.0f, 18.5f, 18.0f}) r.OneMeterAdd(t);
    RetMess two = r.BuildBinMess(2);
    EXPECT_EQ(two.size, (621 + 24 + 7) / 8);
    EXPECT_EQ(r.GetDataType(), 1);  // restored after the build
    Message back(Bytes(two));
    JJVV decoded;
    decoded.DecodeBinMess(back.get());
    EXPECT_EQ(decoded.GetDataType(), 2);
    EXPECT_EQ(decoded.GetLastOMDepth(), 4);  // two values of two metres each
    EXPECT_FLOAT_EQ(decoded.GetOneMeterValueAt(1), 19.5f);
    EXPECT_FLOAT_EQ(decoded.GetOneMeterValueAt(3), 18.5f);

    r.Inflection = {{150, 16.0f}, {300, -1.234f}};
    RetMess inf = r.BuildBinMess(3);
    EXPECT_EQ(inf.size, (621 + 52 + 7) / 8);
    Message back3(Bytes(inf));
    JJVV decoded3;
    decoded3.DecodeBinMess(back3.get());
    ASSERT_EQ(decoded3.GetNumInflectPts(), 2);
    EXPECT_EQ(decoded3.GetInfPointAt(0).Depth, 150);
    EXPECT_EQ(decoded3.GetInfPointAt(0).Temp, 16.0f);
    EXPECT_FLOAT_EQ(decoded3.GetInfPointAt(1).Temp, -1.22f);  // truncated toward zero
}

// The text of the `n`-th (from 0) five-character block after bit `first`.
std::string BlockAt(const std::vector<char>& bytes, int first, int n)
{
    JJVV codec;
    std::string text;
    for (int i = 0; i < 5; ++i) {
        char c = 0;
        for (int b = 0; b < 8; ++b)
            c = static_cast<char>((c << 1) | (codec.CheckBit(first + 40 * n + 8 * i + b + 1, bytes.data()) ? 1 : 0));
        text += c;
    }
    return text;
}

TEST(Encoding, RiderBlocks)
{
    ReportFields f;
    f.temps = {2400};
    std::vector<char> plain = EncodeV3(f);
    const int profileEnd = 891 + 12;  // the version-3 fields and one sample
    Message m(plain);
    JJVV_3 r;
    r.DecodeBinMess(m.get());
    EXPECT_EQ(Bytes(r.BuildBinMess(1)), plain);  // no rider text: the report without blocks

    r.SetRiderName("Jane Do");  // seven characters: two blocks
    r.SetRiderPhoneNo("12345");
    std::vector<char> built = Bytes(r.BuildBinMess(1));
    ASSERT_EQ(built.size(), static_cast<size_t>((profileEnd + 3 * 40 + 7) / 8));
    EXPECT_EQ(BlockAt(built, profileEnd, 0), "Jane ");
    EXPECT_EQ(BlockAt(built, profileEnd, 1), std::string("Do\0\0\0", 5));  // padded with NUL bytes
    EXPECT_EQ(BlockAt(built, profileEnd, 2), "12345");
    Message back(built);
    JJVV_3 decoded;
    decoded.DecodeBinMess(back.get());
    EXPECT_EQ(decoded.GetRiderName(), "Jane Do");
    EXPECT_EQ(decoded.GetRiderPhoneNo(), "12345");

    // A text too long for its counter: the counter is sent missing and
    // announces no block, and none is written.
    JJVV_3 verbose;
    verbose.DecodeBinMess(m.get());
    verbose.SetRiderName(std::string(311, 'x').c_str());
    std::vector<char> noBlocks = Bytes(verbose.BuildBinMess(1));
    EXPECT_EQ(noBlocks.size(), plain.size());
    Message backVerbose(noBlocks);
    JJVV_3 decodedVerbose;
    EXPECT_TRUE(decodedVerbose.DecodeBinMess(backVerbose.get()));
    EXPECT_EQ(decodedVerbose.GetRiderName(), "");
}

TEST(Encoding, BlockCountersDecideOverTheTexts)
{
    // Received name blocks beyond the text (all NUL bytes) are kept: the
    // counter, not the text, sets how many blocks are built again.
    ReportFields f;
    f.nameBlocks = 4;
    f.blocks = {"Jane ", "Do", "", ""};
    std::vector<char> received = EncodeV3(f);
    Message m(received);
    JJVV_3 r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetRiderName(), "Jane Do");
    EXPECT_EQ(Bytes(r.BuildBinMess(1)), received);

    // Fewer blocks than the text needs: the text is cut.
    ReportFields g;
    g.nameBlocks = 1;
    g.blocks = {"Jane "};
    Message n(EncodeV3(g));
    JJVV_3 s;
    ASSERT_TRUE(s.DecodeBinMess(n.get()));
    EXPECT_EQ(s.GetRiderName(), "Jane ");
    Message back(Bytes(s.BuildBinMess(1)));
    JJVV_3 decoded;
    decoded.DecodeBinMess(back.get());
    EXPECT_EQ(decoded.GetRiderName(), "Jane ");
}

// The standard CRC-32, bit by bit.
unsigned long PlainCrc32(const std::vector<char>& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : bytes) {
        crc ^= static_cast<unsigned char>(ch);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? 0xEDB88320u : 0u);
    }
    return ~crc;
}

template <class Report>
unsigned long MessageCrcOf(const std::vector<char>& bytes, unsigned long* tagAfter)
{
    Message m(bytes);
    Report r;
    EXPECT_TRUE(r.DecodeBinMess(m.get()));
    bool flag = false;
    unsigned long crc = r.ComputeMessCRC(&flag);
    *tagAfter = r.GetUniqueTag();
    return crc;
}

// The message CRC identifies a drop whatever unique tag it was given: it is
// the CRC-32 of the full-resolution report as sent with the tag missing
// (all ones), rider blocks included. Other data types have none (0).
TEST(Encoding, MessageCrcIsTheCrcOfTheReportWithoutItsTag)
{
    ReportFields plain;
    plain.temps = RealisticTemps(200);
    ReportFields rider = plain;
    rider.nameBlocks = 1;
    rider.blocks = {"Jane "};
    ReportFields twoMetre = plain;
    twoMetre.dataType = 2;
    struct Case {
        const char* what;
        int version;
        ReportFields fields;
        bool hasCrc;
    } cases[] = {
        {"version 1", 1, plain, true},
        {"version 2", 2, plain, true},
        {"version 3 with a rider block", 3, rider, true},
        {"two-metre data", 1, twoMetre, false},
        {"inflection points", 3, InflectionPointReport({{2, 2400}, {80, 1500}}), false},
    };
    for (const Case& c : cases) {
        for (int64_t tag : {int64_t(0x1A2B3C), int64_t(0), int64_t(-1)}) {
            SCOPED_TRACE(::testing::Message() << c.what << ", tag " << tag);
            ReportFields tagged = c.fields, untagged = c.fields;
            tagged.tag = tag;
            untagged.tag = -1;
            auto encode = [&](const ReportFields& f) {
                return c.version == 1 ? EncodeV1(f) : (c.version == 2 ? EncodeV2(f) : EncodeV3(f));
            };
            std::vector<char> sent = encode(tagged), bare = encode(untagged);
            unsigned long tagAfter = 0;
            unsigned long crc = c.version == 1   ? MessageCrcOf<JJVV>(sent, &tagAfter)
                                : c.version == 2 ? MessageCrcOf<JJVV_2>(sent, &tagAfter)
                                                 : MessageCrcOf<JJVV_3>(sent, &tagAfter);
            EXPECT_EQ(crc, c.hasCrc ? PlainCrc32(bare) : 0ul);
            if (c.hasCrc) {
                EXPECT_EQ(tagAfter, kNoCrc);  // the tag is left missing
            }
        }
    }
}

// ---------------------------------------------------------------------------
// BATHY text

TEST(BathyText, TemperatureSection)
{
    JJVV r;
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

    JJVV neg;
    StringVect w2 = {"88888", "05206", "10512", "xyz", "ZZ99="};
    EXPECT_EQ(neg.Proc8Group(0, &k1, &w2), 4);
    EXPECT_EQ(k1, '8');
    ASSERT_EQ(neg.GetNumInflectPts(), 1);
    EXPECT_EQ(neg.GetInfPointAt(0).Temp, -(51.2f - 50));

    // Section starts that are no section leave everything as it was.
    JJVV none;
    StringVect w3 = {"888", "05206"};
    EXPECT_EQ(none.Proc8Group(0, &k1, &w3), 0);
    EXPECT_EQ(none.Proc8Group(5, &k1, &w3), 5);
    EXPECT_EQ(none.Proc8Group(-1, &k1, &w3), -1);
    EXPECT_EQ(none.GetDataType(), -1);
}

TEST(BathyText, SectionSix)
{
    struct Case {
        StringVect words;
        int start;
        int waterDepth;
        const char* callSign;
    } cases[] = {
        {{"66666", "14500", "23619", "ZZ99="}, 0, 4500, "ZZ99"},
        // A call sign straight after 66666 is taken as it stands.
        {{"66666", "ZZ99="}, 0, -1, "ZZ99="},
        // No depth digits; no word after the current group: no call sign.
        {{"66666", "1////", "23619"}, 0, -1, ""},
        // A start past the words changes nothing.
        {{"66666", "14500", "23619", "ZZ99="}, 9, -1, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.words.front() + " ... " + c.words.back());
        JJVV r;
        r.Proc6Group(c.start, &c.words);
        EXPECT_EQ(r.GetTotalWaterDepth(), c.waterDepth);
        EXPECT_EQ(r.GetWMO_ID(), c.callSign);
    }
}

TEST(BathyText, RoundTripOfTheMessage)
{
    ReportFields f;
    f.windInst = 1;
    f.windDir = 270;
    f.windSpeed = 80;
    f.dataType = 3;  // inflection points of 25.3, 18.7, -1.5 and 5.0 degrees
    f.points = {{2, 2930}, {56, 2270}, {150, 250}, {250, 900}};
    Message m(EncodeV1(f));
    JJVV r;
    r.DecodeBinMess(m.get());
    std::string text = r.BuildJJVVMess(2);

    JJVV back;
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
    JJVV plain;
    ASSERT_TRUE(plain.DecodeJJVV("JJVV 14126 1645/ 312346 045679 88888 05206 02250 ZZ98="));
    EXPECT_EQ(plain.GetWMO_ID(), "ZZ98");
}

TEST(BathyText, TextsThatAreNoWholeMessage)
{
    // What is decoded from each text: nothing at all, or the date and
    // position with whatever follows. Without section 6 the last group is
    // taken for the call sign, whatever it holds.
    struct Case {
        const char* text;
        bool decoded;
        const char* callSign;
        double lat;
        int inst, dataType;
    } cases[] = {
        {"", false, "", -9999, -1, -1},
        {"no bathy here", false, "", -9999, -1, -1},
        {"JJVV", false, "", -9999, -1, -1},
        {"JJVV 1412", false, "", -9999, -1, -1},
        {"JJVV 14126 1645/ 912346 045679 ZZ99=", false, "", -9999, -1, -1},  // quadrant 9
        {"JJVV 14126 1645/ 312346", false, "", -9999, -1, -1},                 // no longitude
        {"JJVV ab126 1645/ 312346 045679 8888", false, "", -9999, -1, -1},     // no date
        {"JJVV\t\r\n\x01\xff 1 2 3 4 5 6 7 8", false, "", -9999, -1, -1},
        {"JJVV 14126 1645/ 312346 045679 8888", true, "8888", -12.346, -1, -1},
        {"JJVV 14126 1645/ 312346 045679 88887 999", true, "999", -12.346, -1, 3},
        {"JJVV 14126 1645/ 312346 045679 88887 05206 9999999999 66666", true, "66666", -12.346, 52, 3},
        {"JJVV 14126 1645/ 312346 045679 66666", true, "66666", -12.346, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JJVV r;
        EXPECT_EQ(r.DecodeJJVV(c.text), c.decoded);
        EXPECT_EQ(r.GetWMO_ID(), c.callSign);
        EXPECT_NEAR(r.GetLat(), c.lat, 1e-9);
        EXPECT_EQ(r.GetInstType(), c.inst);
        EXPECT_EQ(r.GetDataType(), c.dataType);
        EXPECT_EQ(r.GetNumInflectPts(), 0);
        EXPECT_EQ(r.GetTotalWaterDepth(), -1);
        // The object stays usable.
        EXPECT_EQ(r.NODCformProfile(), c.dataType == 3 ? "\r\n\r\nTWOMETER:    0\r\n\r\n" : "");
    }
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
    JJVV r;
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
        JJVV r;
        EXPECT_FALSE(r.DecodeTULMIVJJ(m.get(), 0, 0, 0));
    }
    // Points that the message does not hold.
    std::vector<char> b = Compact(1000, 10234, 22567, 52, 6, 3);
    b.resize(24);
    Message m(b);
    JJVV r;
    EXPECT_FALSE(r.DecodeTULMIVJJ(m.get(), 0, 0, 0));
}

}  // namespace
