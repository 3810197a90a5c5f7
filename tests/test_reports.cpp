// Decoding the three report versions from hand-built messages.
#include <gtest/gtest.h>

#include "jjvv_3.h"
#include "reports.h"

namespace {

class V1 : public JJVV {
public:
    using JJVV::MessSize;
    using JJVV::MySeaTemp;
    using JJVV::OneMeter;
    using JJVV::RawSeaTemp;
    using JJVV::TULM_Elem;
    using JJVV::UniqueTag;
    using JJVV::CurrentSpeed;
    using JJVV::WindSpeed;
    using JJVV::DryBulbTemp;
    using JJVV::ShipName;
};

class V2 : public JJVV_2 {
public:
    using JJVV_2::MessSize;
    using JJVV_2::TULM_Elem;
    using JJVV_2::ShipSpeed;
    using JJVV_2::LaunchHeight;
    using JJVV_2::SetMessType;
};

class V3 : public JJVV_3 {
public:
    using JJVV_3::MessSize;
    using JJVV_3::TULM_Elem;
    using JJVV_3::No_RiderBlocks;
    using JJVV_3::NoRiderCommentBlocks;
    using JJVV_3::XBTLauncherType;
};

ReportFields Full(std::vector<int64_t> temps)
{
    ReportFields r;
    r.temps = std::move(temps);
    return r;
}

TEST(Version1, LayoutOfTheList)
{
    V1 r;
    EXPECT_EQ(r.TULM_Elem.size(), 29u);
    EXPECT_EQ(r.MessSize, 621);
    EXPECT_EQ(r.GetMessType(), 1);
    EXPECT_EQ(V1Writer(ReportFields()).Bits(), 621);
}

TEST(Version1, CompleteFullResolutionReport)
{
    ReportFields f = Full({2400, 2399, 2401});
    f.windInst = 1;
    f.windDir = 270;
    f.windSpeed = 100;
    Message m(EncodeV1(f));
    V1 r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetWMO_ID(), "ZZ99");
    EXPECT_EQ(r.GetLat(), -12.3456);
    EXPECT_EQ(r.GetLon(), 45.6789);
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
    EXPECT_FLOAT_EQ(r.GetWindSpeed(), 19.4f);
    EXPECT_FLOAT_EQ(r.GetDryBulbTemp(), 25.4f);
    EXPECT_EQ(r.GetCurrMeasMeth(), 2);
    EXPECT_EQ(r.GetCurrentDir(), 355);
    EXPECT_FLOAT_EQ(r.GetCurrentSpeed(), 1.94f);
    EXPECT_EQ(r.GetTotalWaterDepth(), 4500);

    ASSERT_EQ(r.MySeaTemp.size(), 3u);
    EXPECT_EQ(r.MySeaTemp[1], 2399u);
    ASSERT_EQ(r.RawSeaTemp.size(), 3u);
    EXPECT_EQ(r.RawSeaTemp[0], static_cast<double>(20.00f));
    EXPECT_EQ(r.RawSeaTemp[1], static_cast<double>(19.99f));
    EXPECT_EQ(r.RawSeaTemp[2], static_cast<double>(20.01f));
}

TEST(Version1, ReplicatedSectionForms)
{
    {  // two-metre values: each one stands for two metres
        ReportFields f = Full({2400, 2300});
        f.dataType = 2;
        Message m(EncodeV1(f));
        V1 r;
        ASSERT_TRUE(r.DecodeBinMess(m.get()));
        ASSERT_EQ(r.OneMeter.size(), 4u);
        EXPECT_EQ(r.OneMeter[1], 2400u);
        EXPECT_EQ(r.OneMeter[2], 2300u);
        EXPECT_TRUE(r.OneMeterComp());
    }
    {
        ReportFields f;
        f.dataType = 2;
        Message m(EncodeV1(f));
        V1 r;
        ASSERT_TRUE(r.DecodeBinMess(m.get()));
        EXPECT_FALSE(r.OneMeterComp());
    }
    {  // inflection points: whole metres, scale not applied
        ReportFields f;
        f.dataType = 3;
        f.repFields = 2;
        f.points = {{150, 2000}, {300, 1500}};
        Message m(EncodeV1(f));
        V1 r;
        ASSERT_TRUE(r.DecodeBinMess(m.get()));
        ASSERT_EQ(r.GetNumInflectPts(), 2);
        EXPECT_EQ(r.GetInfPointAt(0).Depth, 150);
        EXPECT_EQ(r.GetInfPointAt(0).Temp, 16.0f);
        EXPECT_EQ(r.GetInfPointAt(1).Depth, 300);
    }
    for (int64_t type : {5, -1}) {  // other data types carry no profile
        ReportFields f = Full({2400});
        f.dataType = type;
        Message m(EncodeV1(f));
        V1 r;
        EXPECT_TRUE(r.DecodeBinMess(m.get()));
        EXPECT_EQ(r.GetNoOfPoints(), 0);
    }
}

TEST(Version1, EmptyAndMissingCounts)
{
    ReportFields f;
    Message empty(EncodeV1(f));
    ASSERT_EQ(empty.bytes.size(), 78u);
    V1 r;
    EXPECT_TRUE(r.DecodeBinMess(empty.get()));
    EXPECT_EQ(r.GetNoOfPoints(), 0);

    std::vector<char> cut = empty.bytes;
    cut.resize(77);
    Message shortMsg(cut);
    V1 s;
    EXPECT_FALSE(s.DecodeBinMess(shortMsg.get()));
    EXPECT_EQ(s.GetTotalWaterDepth(), 4500);  // decoded before the cut

    // A missing count reads groups until the message ends.
    f.temps = {2400, 2410, 2420};
    f.n = -1;
    Message missingN(EncodeV1(f));
    V1 t;
    EXPECT_FALSE(t.DecodeBinMess(missingN.get()));
    EXPECT_EQ(t.GetNoOfPoints(), 3);
}

TEST(Version1, MessagesCutShort)
{
    std::vector<char> full = EncodeV1(Full({2400, 2410, 2420, 2430}));
    struct Case {
        size_t bytes;
        int points;
        bool shipNamed;
    } cases[] = {{15, 0, false}, {50, 0, false}, {60, 0, true}, {83, 3, true}};
    for (const Case& c : cases) {
        std::vector<char> b(full.begin(), full.begin() + static_cast<long>(c.bytes));
        Message m(b);
        V1 r;
        EXPECT_FALSE(r.DecodeBinMess(m.get())) << c.bytes;
        EXPECT_EQ(r.GetNoOfPoints(), c.points) << c.bytes;
        EXPECT_EQ(r.GetWMO_ID(), "ZZ99");
        EXPECT_EQ(r.GetShipName().empty(), !c.shipNamed) << c.bytes;
    }
}

TEST(Version1, MissingTemperaturesRepeatThePreviousOne)
{
    Message m(EncodeV1(Full({2400, -1, 2420})));
    V1 r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.MySeaTemp[1], 2400u);
    EXPECT_FLOAT_EQ(r.GetTempAtPos(1), 20.0f);

    // A missing first sample carries the cleared raw value: a very hot sample.
    Message first(EncodeV1(Full({-1, 2400})));
    V1 s;
    ASSERT_TRUE(s.DecodeBinMess(first.get()));
    EXPECT_EQ(s.GetTempAtPos(0), 42949668.0f);
    EXPECT_EQ(s.RawSeaTemp[0], static_cast<double>(42949668.0f));

    ReportFields f;
    f.dataType = 3;
    f.points = {{-1, 2000}};
    Message inf(EncodeV1(f));
    V1 u;
    ASSERT_TRUE(u.DecodeBinMess(inf.get()));
    EXPECT_EQ(u.GetInfPointAt(0).Depth, -1);
}

TEST(Version1, OutOfRangeValuesReadAsMissing)
{
    ReportFields f;
    f.day = 0;
    f.month = 13;
    f.lat = 18000001;
    f.version = 1000;
    f.currSpeed = 8191;
    f.dryBulb = -1;
    f.ship = "";
    Message m(EncodeV1(f));
    V1 r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetObTime().tm_mday, -1);
    EXPECT_EQ(r.GetObTime().tm_mon, -1);
    EXPECT_EQ(r.GetLat(), -9999);
    EXPECT_EQ(r.GetQuadrant(), -1);
    EXPECT_EQ(r.GetTULMVersion(), -1);
    EXPECT_EQ(r.GetCurrentSpeed(), -1.0f);
    EXPECT_EQ(r.GetDryBulbTemp(), -9999.0f);
    EXPECT_EQ(r.GetShipName(), "");
    EXPECT_EQ(r.GetUniqueTag(), 0x1A2B3Cul);

    ReportFields g;
    g.tag = -1;
    Message n(EncodeV1(g));
    V1 s;
    ASSERT_TRUE(s.DecodeBinMess(n.get()));
    EXPECT_EQ(s.GetUniqueTag(), 4294967295ul);
}

TEST(Version1, UnitConversions)
{
    V1 r;
    r.CurrentSpeed.SetValue(8190);
    EXPECT_FLOAT_EQ(r.GetCurrentSpeed(), 159.2f);
    r.DryBulbTemp.SetValue(0);
    EXPECT_FLOAT_EQ(r.GetDryBulbTemp(), -273.1f);
    r.DryBulbTemp.SetValue(2931);
    EXPECT_EQ(r.GetDryBulbTemp(), 20.0f);

    r.SetCurrentSpeed(1.94f);
    EXPECT_EQ(r.CurrentSpeed.GetRaw(), 100u);
    r.SetWindSpeed(19.4f);
    EXPECT_EQ(r.WindSpeed.GetRaw(), 100u);
    r.SetDryBulbTemp(20.0f);
    EXPECT_EQ(r.DryBulbTemp.GetRaw(), 2931u);
    r.SetDryBulbTemp(-5.0f);
    EXPECT_EQ(r.DryBulbTemp.GetRaw(), 2681u);
    r.SetWindSpeed(1e30f);  // no int holds it: rejected
    EXPECT_EQ(r.GetWindSpeed(), -1.0f);

    r.SetUniqueTag(static_cast<time_t>(1893369600), static_cast<time_t>(5));
    EXPECT_EQ(r.GetUniqueTag(), 5ul);
    r.SetUniqueTag(static_cast<time_t>(0), static_cast<time_t>(0));
    EXPECT_EQ(r.GetUniqueTag(), static_cast<unsigned long>((0x100000000ull - 1893369600ull)));

    r.SetInstType(3);
    EXPECT_EQ(r.GetInstType(), -1);
    r.SetTypeWindInst(6);
    EXPECT_EQ(r.GetTypeWindInst(), -1);

    r.ShipName.SetValue("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG");
    EXPECT_EQ(r.GetShipName(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
    EXPECT_STREQ(r.GetRecorderInfo(99).Definition, "Unknown");
    EXPECT_EQ(r.GetInstInfo(7).InstrNo, -1);
    EXPECT_STREQ(r.GetDataTypeInfo(2).Definition, "2 Meter Resolution");
}

TEST(Version2, LayoutOfTheList)
{
    V2 r;
    EXPECT_EQ(r.TULM_Elem.size(), 35u);
    EXPECT_EQ(r.MessSize, 731);
    EXPECT_EQ(r.GetMessType(), 2);
    EXPECT_EQ(r.TULM_Elem[17]->GetMaxBits(), 24);
    EXPECT_EQ(r.TULM_Elem[5]->GetClassId(), 1080);
    EXPECT_EQ(r.TULM_Elem[20]->GetClassId(), 48305);
    EXPECT_EQ(r.TULM_Elem[23]->GetClassId(), 22067);
}

TEST(Version2, CompleteReport)
{
    ReportFields f = Full({2400, 2410});
    f.serial = 9876543;
    std::vector<char> bytes = EncodeV2(f);
    EXPECT_EQ(bytes.size(), 95u);
    Message m(bytes);
    V2 r;
    ASSERT_TRUE(r.DecodeBinMess(m.get()));
    EXPECT_EQ(r.GetProbeSerial(), 9876543);
    EXPECT_EQ(r.GetSOOPLine(), "PX30");
    EXPECT_EQ(r.GetTransectNo(), 3);
    EXPECT_EQ(r.GetSeqNo(), 17);
    EXPECT_EQ(r.GetShipDir(), 90);
    EXPECT_FLOAT_EQ(r.GetShipSpeed(), 11.99f);
    EXPECT_FLOAT_EQ(r.GetLaunchHeight(), 15.5f);
    EXPECT_EQ(r.GetObTime().tm_year, 126);
    EXPECT_EQ(r.GetInstType(), 52);
    EXPECT_EQ(r.GetTotalWaterDepth(), 4500);
    EXPECT_EQ(r.GetNoOfPoints(), 2);
}

TEST(Version2, DecodesAVersion1Message)
{
    ReportFields f = Full({2400, 2410, 2420});
    f.serial = 999999;
    Message m(EncodeV1(f));
    V1 one;
    V2 two;
    ASSERT_TRUE(one.DecodeBinMess(m.get()));
    ASSERT_TRUE(two.DecodeBinMess(m.get()));
    EXPECT_EQ(two.GetProbeSerial(), 999999);
    EXPECT_EQ(two.GetSOOPLine(), "Missing");
    EXPECT_EQ(two.GetShipSpeed(), -1.0f);
    EXPECT_EQ(two.GetLaunchHeight(), -1.0f);
    EXPECT_EQ(two.GetMessType(), 2);
    EXPECT_EQ(two.GetTotalWaterDepth(), one.GetTotalWaterDepth());
    EXPECT_EQ(two.GetCurrentDir(), one.GetCurrentDir());
    EXPECT_EQ(two.GetObTime().tm_min, one.GetObTime().tm_min);
    EXPECT_EQ(two.GetNoOfPoints(), 3);
    EXPECT_EQ(two.MessSize, 731);
    EXPECT_EQ(two.TULM_Elem[17]->GetMaxBits(), 24);

    // A cut version-1 message still leaves the version-2 list behind.
    std::vector<char> cut(m.bytes.begin(), m.bytes.begin() + 60);
    Message c(cut);
    V2 three;
    EXPECT_FALSE(three.DecodeBinMess(c.get()));
    EXPECT_EQ(three.GetMessType(), 2);
    EXPECT_EQ(three.TULM_Elem[17]->GetMaxBits(), 24);
    EXPECT_EQ(three.MessSize, 731);
}

TEST(Version2, ExcludedPositionsAndMissingType)
{
    V2 r;
    EXPECT_FALSE(r.ExcludeElement(5));
    r.SetMessType(1);
    EXPECT_TRUE(r.ExcludeElement(5));
    EXPECT_TRUE(r.ExcludeElement(22));
    EXPECT_FALSE(r.ExcludeElement(8));

    // A missing message type leaves the constructor's 2: decoded as version 2.
    ReportFields f = Full({2400});
    f.msgType = -1;
    std::vector<char> bytes = EncodeV2(f);
    Message m(bytes);
    V2 s;
    ASSERT_TRUE(s.DecodeBinMess(m.get()));
    EXPECT_EQ(s.GetSOOPLine(), "PX30");
}

TEST(Version2, SettersAndTexts)
{
    V2 r;
    r.LaunchHeight.SetValue(1550);
    EXPECT_FLOAT_EQ(r.GetLaunchHeight(), 15.5f);
    r.SetLaunchHeight(15.5f);
    EXPECT_EQ(r.LaunchHeight.GetRaw(), 1550u);
    r.SetShipSpeed(11.99f);
    EXPECT_EQ(r.ShipSpeed.GetRaw(), 617u);
    r.SetSOOPLine("");
    EXPECT_EQ(r.GetSOOPLine(), "");  // NUL bytes: empty, not missing
    r.SetSOOPLine("IX01234");
    EXPECT_EQ(r.GetSOOPLine(), "IX0123");
}

TEST(Version3, LayoutOfTheList)
{
    V3 r;
    EXPECT_EQ(r.TULM_Elem.size(), 48u);
    EXPECT_EQ(r.MessSize, 891);
    EXPECT_EQ(r.GetMessType(), 3);
    EXPECT_EQ(r.TULM_Elem[33]->GetClassId(), 1036);
    EXPECT_EQ(r.TULM_Elem[47]->GetClassId(), 31200);
}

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
    EXPECT_EQ(r.TULM_Elem.size(), 48u);
    EXPECT_EQ(r.GetAgencyOwner(840001).Code, 840001);
    EXPECT_STREQ(r.GetXBTLauncherType().Definition, "LM-2A DECK-MOUNTED");
    EXPECT_EQ(r.GetRecorderSerialNo(), "A1234567");
    struct tm probe = r.GetXBTManufDate();
    EXPECT_EQ(probe.tm_year, 105);
    EXPECT_EQ(probe.tm_mon, 6);
    EXPECT_EQ(probe.tm_mday, 14);
    EXPECT_EQ(r.GetXBTRecorderManufDate().tm_year, 104);
}

TEST(Version3, BlocksAfterTheProfileAndShortBlocks)
{
    ReportFields f = Full({2400, 2410, 2420});
    f.nameBlocks = 1;
    f.phoneBlocks = 2;
    f.blocks = {std::string("AB\0\0\0", 5), "55512", "3"};
    Message m(EncodeV3(f));
    V3 r;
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
    s.DecodeBinMess(n.get());
    EXPECT_EQ(s.GetRiderName(), "ABCDE" + std::string(10, '\xFF'));
    EXPECT_EQ(s.TULM_Elem.size(), 48u);

    // A missing counter keeps the constructor's 0.
    ReportFields h;
    h.nameBlocks = -1;
    Message o(EncodeV3(h));
    V3 t;
    EXPECT_TRUE(t.DecodeBinMess(o.get()));
    EXPECT_EQ(t.GetRiderName(), "");
    EXPECT_EQ(t.No_RiderBlocks.GetRaw(), 0u);
}

TEST(Version3, SettersAndLookups)
{
    V3 r;
    r.SetRiderName("Jane Doe Sr");  // 11 characters
    EXPECT_EQ(r.No_RiderBlocks.GetRaw(), 3u);
    r.SetRiderName(std::string(310, 'x').c_str());
    EXPECT_EQ(r.No_RiderBlocks.GetRaw(), 62u);
    r.SetRiderName(std::string(311, 'x').c_str());
    EXPECT_FALSE(r.No_RiderBlocks.IsValid());
    r.SetRiderEmail("a@b.org");
    r.ComputeNoCommentBlocks();
    EXPECT_EQ(r.NoRiderCommentBlocks, 2);

    EXPECT_FALSE(r.SetXBTLauncherType(4));
    EXPECT_FALSE(r.XBTLauncherType.IsValid());
    EXPECT_TRUE(r.SetXBTLauncherType(255));
    EXPECT_FALSE(r.SetXBTLauncherType(4));
    EXPECT_EQ(r.XBTLauncherType.GetRaw(), 255u);
    EXPECT_FALSE(r.SetAgencyOwner(0));
    EXPECT_TRUE(r.SetAgencyOwner(36001));

    EXPECT_EQ(r.GetRecorderSerialNo(), "Missing");
    r.SetRecorderSerialNo("A1234567");
    EXPECT_EQ(r.GetRecorderSerialNo(), "A1234567");

    struct tm d = {};
    d.tm_year = 105;
    d.tm_mon = -1;
    d.tm_mday = 14;
    r.SetXBTManufDate(d);
    struct tm back = r.GetXBTManufDate();
    EXPECT_EQ(back.tm_year, 105);
    EXPECT_EQ(back.tm_mon, -1);
    EXPECT_EQ(back.tm_hour, -1);
}

}  // namespace
