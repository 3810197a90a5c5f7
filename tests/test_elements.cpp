// Data elements: range rules, transmitted form, catalogue parameters, code tables.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FM94Elem.h"

namespace {

std::string Hex(const char* p, int n)
{
    std::string s;
    char buf[4];
    for (int i = 0; i < n; ++i) {
        snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(p[i]));
        s += buf;
    }
    return s;
}

TEST(Element, FreshElementIsCleared)
{
    FXY4002 month;
    EXPECT_FALSE(month.IsValid());
    EXPECT_EQ(month.GetValue().Integ, 0xFFFFFFFFu);
    FM94Value v = month.GetValue();
    for (char c : v.StrVal) EXPECT_EQ(static_cast<unsigned char>(c), 0xFF);
}

TEST(Element, RangeRulesOfBothNumericSetters)
{
    FXY4002 month;
    FXY48302 tag;
    FXY1036 agency;

    month.SetValue(0);
    EXPECT_FALSE(month.IsValid());
    month.SetValue(13);
    EXPECT_FALSE(month.IsValid());
    EXPECT_EQ(month.GetRaw(), 0xFFFFFFFFu);
    month.SetValue(1);
    EXPECT_TRUE(month.IsValid());
    month.SetValue(static_cast<unsigned long>(12));
    EXPECT_EQ(month.GetRaw(), 12u);

    // The unique tag's maximum of -3 is an unsigned bound of 4294967293.
    tag.SetValue(static_cast<unsigned long>(4294967293ul));
    EXPECT_TRUE(tag.IsValid());
    EXPECT_EQ(tag.GetRaw(), 4294967293u);
    tag.SetValue(static_cast<unsigned long>(4294967294ul));
    EXPECT_FALSE(tag.IsValid());
    for (int v : {0, 1, 1000, -3, -4}) {
        tag.SetValue(v);
        EXPECT_FALSE(tag.IsValid()) << v;
    }

    // The agency table's missing code is the all-ones pattern, within range.
    agency.SetValue(static_cast<unsigned long>(1048575));
    EXPECT_TRUE(agency.IsValid());
    // A valid value that the field cannot carry transmits its low bits only.
    agency.SetValue(1048576);
    EXPECT_TRUE(agency.IsValid());
    EXPECT_EQ(Hex(agency.GetBufrVal(), 4), "00000000");
}

TEST(Element, NumericValueOnTextElementLeavesItCleared)
{
    FXY1011 call;
    call.SetValue("AB");
    call.SetValue(5);
    EXPECT_TRUE(call.IsValid());  // validity untouched
    EXPECT_EQ(call.GetRaw(), 0xFFFFFFFFu);
}

TEST(Element, TextSetter)
{
    FXY1011 call;  // 72 bits, nine characters
    call.SetValue("ABCDEFGHI");
    EXPECT_EQ(std::string(call.GetValue().StrVal, 9), "ABCDEFGHI");
    EXPECT_EQ(static_cast<unsigned char>(call.GetValue().StrVal[9]), 0xFF);  // no terminator
    EXPECT_STREQ(call.GetBufrVal(), "ABCDEFGHI");

    call.SetValue("ABC");
    EXPECT_EQ(std::string(call.GetValue().StrVal, 9), std::string("ABC\0\0\0\0\0\0", 9));
    call.SetValue("ABCDEFGHIJKL");
    EXPECT_STREQ(call.GetBufrVal(), "ABCDEFGHI");

    // Text on a numeric element is stored as it stands.
    FXY4001 year;
    year.SetValue("20");
    EXPECT_TRUE(year.IsValid());
    EXPECT_EQ(year.GetValue().StrVal[0], '2');
}

TEST(Element, TransmittedForm)
{
    FXY22042S temp;  // 12 bits
    temp.SetValue(2400);
    EXPECT_EQ(Hex(temp.GetBufrVal(), 4), "96000000");
    FXY5001 lat;  // 25 bits
    lat.SetValue(13500000);
    EXPECT_EQ(Hex(lat.GetBufrVal(), 4), "66FF3000");
    temp.SetValue(5000);  // rejected: all ones
    EXPECT_EQ(Hex(temp.GetBufrVal(), 4), "FFF00000");
    FXY48302 tag;  // 32 bits: unshifted
    tag.SetValue(static_cast<unsigned long>(0x12345678ul));
    EXPECT_EQ(Hex(tag.GetBufrVal(), 5), "1234567800");
    FXY1011 call;  // never set: nine bytes 0xFF, then NUL
    EXPECT_EQ(Hex(call.GetBufrVal(), 10), "FFFFFFFFFFFFFFFFFF00");
}

TEST(Element, CopiesAreIndependentValues)
{
    FXY4001 a;
    a.SetValue(2006);
    FXY4001 b = a;
    b.SetValue(1999);
    EXPECT_EQ(a.GetRaw(), 2006u);
    EXPECT_EQ(b.GetRaw(), 1999u);
    FXY22068 rec;
    FXY22068 copy = rec;
    EXPECT_EQ(copy.GetNoElems(), 32);
}

TEST(Catalogue, Parameters)
{
    struct Case {
        FM94Elem e;
        int classid, offset, minimum, bits, maximum, scale;
        const char* desc;
        const char* units;
    } cases[] = {
        {FXY1011(), 1011, 0, 0, 72, 9, 1, "SHIP CALL SIGN", "CCITT IA5"},
        {FXY1036(), 1036, 0, 0, 20, 1048576, 0, "Agency in charge of operating the observing platform", "CODE TABLE"},
        {FXY2171(), 2171, 0, 0, 64, 0, 0, "INSTRUMENT SERIAL NUMBER FOR WATER TEMPERATURE PROFILE MEASUREMENT", "CCITT IA5"},
        {FXY5001(), 5001, -9000000, 0, 25, 18000000, 5, "LATITUDE(HIGH ACCURACY)", "DEGREES"},
        {FXY6001(), 6001, -18000000, 0, 26, 36000000, 5, "LONGITUDE(HIGH ACCURACY)", "DEGREES"},
        {FXY7062S(), 7062, 0, 0, 14, 16382, 2, "DEPTH BELOW SEA SURFACE", "METERS"},
        {FXY22042S(), 22042, -400, 0, 12, 4094, 2, "SEA TEMPERATURE", "DEGREES CELSIUS"},
        {FXY22067(), 22067, 0, 0, 10, 1022, 0, "INSTRUMENT TYPE FOR WATER PROFILE MEASUREMENT", "CODE TABLE"},
        {FXY2002(), 2002, 0, 0, 4, 14, 0, "TYPE OF INSTR. FOR WIND MEASUREMENT", "FLAG TABLE"},
        {FXY48300A(), 48300, 0, 0, 24, 16777214, 0, "TULM2K PROBE SERIAL NUMBER", "NUMERIC"},
        {FXY48302(), 48302, 0, 0, 32, -3, 0, "UNIQUE TAG", "NUMERIC"},
        {FXY48304(), 48304, 0, 0, 16, 65534, 1, "Message Sequence Number", "NUMERIC"},
        {FXY100000(), 100000, 0, 0, 8, 254, 0, "TULM2K Replication factor", "NUMERIC"},
        {FXY205030A(), 205030, 0, 0, 40, 0, 0, "SHORT COMMENTS (Five Characters)", "CCITT IA5"},
        {FXY48604(), 48604, 0, 0, 3, 6, 0, "AVERAGING PERIOD", "CODE TABLE"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.desc);
        EXPECT_EQ(c.e.GetClassId(), c.classid);
        EXPECT_EQ(c.e.GetVersion(), 1);
        EXPECT_EQ(c.e.GetOffset(), c.offset);
        EXPECT_EQ(c.e.GetMinimum(), c.minimum);
        EXPECT_EQ(c.e.GetMaxBits(), c.bits);
        EXPECT_EQ(c.e.GetMaximum(), c.maximum);
        EXPECT_EQ(c.e.GetScale(), c.scale);
        EXPECT_STREQ(c.e.GetDesc(), c.desc);
        EXPECT_STREQ(c.e.GetUnits(), c.units);
    }
}

TEST(Catalogue, LimitsOfDecodedRawValues)
{
    FXY22042S t;
    t.SetValue(static_cast<unsigned long>(4094));
    EXPECT_NEAR(ElemPhysical(t), 36.94, 1e-12);
    t.SetValue(static_cast<unsigned long>(0));
    EXPECT_EQ(ElemPhysical(t), -4.0);
    t.SetValue(static_cast<unsigned long>(4095));
    EXPECT_FALSE(t.IsValid());

    FXY5001 lat;
    lat.SetValue(static_cast<unsigned long>(18000000));
    EXPECT_TRUE(lat.IsValid());
    lat.SetValue(static_cast<unsigned long>(18000001));
    EXPECT_FALSE(lat.IsValid());
    FXY6001 lon;
    lon.SetValue(static_cast<unsigned long>(36000001));
    EXPECT_FALSE(lon.IsValid());
    FXY100000 rep;
    rep.SetValue(static_cast<unsigned long>(254));
    EXPECT_TRUE(rep.IsValid());
    rep.SetValue(static_cast<unsigned long>(255));
    EXPECT_FALSE(rep.IsValid());
}

TEST(CodeTables, Sizes)
{
    EXPECT_EQ(FXY22068().GetNoElems(), 32);
    EXPECT_EQ(FXY22178().GetNoElems(), 13);
    EXPECT_EQ(FXY1036().GetNoElems(), 35);
    EXPECT_EQ(FXY33003().GetNoElems(), 4);
    EXPECT_EQ(FXY48303().GetNoElems(), 3);
    EXPECT_EQ(FXY2002().GetNoElems(), 6);
    EXPECT_EQ(FXY2030().GetNoElems(), 7);
    EXPECT_EQ(FXY48604().GetNoElems(), 5);
    EXPECT_EQ(FXY22067().GetNoInst(), 55);
}

TEST(CodeTables, Lookups)
{
    FXY22068 rec;
    EXPECT_STREQ(rec.GetTableElem(99).Definition, "Unknown");
    EXPECT_EQ(rec.GetTableElem(7).Code, -1);
    EXPECT_STREQ(rec.GetTableElem(7).Definition, "");
    EXPECT_EQ(rec.GetTableElemAt(31).Code, 99);
    EXPECT_EQ(rec.GetTableElemAt(-1).Code, -1);
    EXPECT_EQ(rec.GetTableElemAt(rec.GetNoElems()).Code, -1);

    FXY22178 launcher;
    EXPECT_STREQ(launcher.GetTableElem(32).Definition,
                 "AOML XBT V8.1 AUTOLAUNCHER (UP TO 8 DEEP BLUE AND FAST DEEP PROBES)");
    EXPECT_STREQ(launcher.GetTableElem(255).Definition, "MISSING VALUE");

    FXY1036 agency;
    EXPECT_TRUE(agency.ValidValue(1048575));
    EXPECT_FALSE(agency.ValidValue(0));
    EXPECT_STREQ(agency.GetTableElem(410002).Definition,
                 "REPUBLIC OF KOREA, KOREA OCEAN RESEARCH AND DEVELOPMENT INSTITUTE  (KORDI)");
    EXPECT_EQ(agency.GetTableElemAt(34).Code, 1048575);
    EXPECT_EQ(agency.GetTableElemAt(35).Code, -1);
}

TEST(CodeTables, TableCheckedSetters)
{
    FXY2002 wind;
    wind.SetValue(6);  // within 0..14 but not in the table
    EXPECT_FALSE(wind.IsValid());
    wind.SetValue(3);
    EXPECT_TRUE(wind.IsValid());

    FXY48604 avg;
    avg.SetValue(9);  // above the maximum, but listed
    EXPECT_TRUE(avg.IsValid());
    EXPECT_EQ(avg.GetRaw(), 9u);

    FXY22067 inst;
    inst.SetValue(3);
    EXPECT_FALSE(inst.IsValid());
    EXPECT_EQ(inst.GetCoeff().InstrNo, -1);
    // Through the base class, as the decoder sets it, only the range counts.
    static_cast<FM94Elem&>(inst).SetValue(static_cast<unsigned long>(3));
    EXPECT_TRUE(inst.IsValid());
    EXPECT_EQ(inst.GetCoeff().InstrNo, -1);
    EXPECT_EQ(inst.GetCoeff().Acoeff, -1.0);
}

TEST(CodeTables, Instruments)
{
    FXY22067 inst;
    inst.SetValue(52);
    SingleCoeff c = inst.GetCoeff();
    EXPECT_EQ(c.InstrNo, 52);
    EXPECT_EQ(c.Acoeff, 6.691);
    EXPECT_EQ(c.Bcoeff, -2.25);
    Profiler p = inst.GetInstrument(52);
    EXPECT_STREQ(p.Instrument, "Sippican Deep Blue");
    EXPECT_EQ(p.MaxDepth, 760);

    p = inst.GetInstrument(900);
    EXPECT_EQ(p.Acoeff, 9.727);
    EXPECT_EQ(p.Bcoeff, -0.0000473);
    EXPECT_EQ(p.MaxDepth, 2000);
    p = inst.GetInstrument(261);
    EXPECT_EQ(p.Acoeff, -1.0);
    EXPECT_EQ(p.MaxDepth, -1);
    EXPECT_STREQ(p.Instrument, "TSK AXBT");
    p = inst.GetInstrument(5);
    EXPECT_EQ(p.InstrNo, -1);
    EXPECT_STREQ(p.Instrument, "");

    EXPECT_EQ(inst.GetInstAt(54).InstrNo, 900);
    EXPECT_EQ(inst.GetInstAt(55).InstrNo, 0);
    EXPECT_EQ(inst.GetInstAt(55).Instrument, nullptr);
    EXPECT_EQ(inst.GetInstAt(-1).Acoeff, 0.0);
}

}  // namespace
