// The BATHY message with its GTS CRC, and the NODC text.
#include <gtest/gtest.h>

#include <cstring>

#include "core/jjvv_3.h"
#include "reports.h"
#include "worked_example.h"

namespace {

// Inflection points of any depth and temperature can only be placed
// directly: their groups and lines are under test.
class Report : public JJVV {
public:
    using JJVV::Inflection;
};

// Appends to the values already in the report and sets the tail depth apart from them. The first
// value is the one at 1 m, so the groups, which start at 2 m, begin with the second value. The
// tail may lie above the last value: the levels written stop at the tail.
void SetOneMetre(JJVV& r, const std::vector<float>& om, int tail)
{
    for (float t : om) r.OneMeterAdd(t);
    r.SetTailDepth(tail);
}

// The groups of a message, in order.
std::vector<std::string> Groups(const std::string& m)
{
    // An empty piece between two separators, as in "\r\n" or a double blank, is dropped, so the
    // indexes used in the tests count real groups. The last group needs no separator after it: j
    // then becomes m.size() and i = j + 1 ends the loop.
    std::vector<std::string> g;
    size_t i = 0;
    while (i < m.size()) {
        size_t j = m.find_first_of(" \r\n", i);
        if (j == std::string::npos) j = m.size();
        if (j > i) g.push_back(m.substr(i, j - i));
        i = j + 1;
    }
    return g;
}

TEST(Bathy, WorkedExample)
{
    Report r;
    SetWorkedExample(r);
    SetOneMetre(r, {25.32f, 25.31f, 25.30f, 25.30f, 25.29f, 25.28f}, 6);
    std::string m = r.BuildJJVVMess(1);
    // A line holds ten groups, so the break comes after 04253 and the call sign ends with a blank.
    // A level is two digits of depth and three of temperature in tenths: 25.31 at 2 m gives 02253.
    EXPECT_EQ(m, "JJVV 14126 1645/ 312346 045679 40254 88887 05206 02253 04253\r\n"
                 "06253 66666 14500 23619 ZZ99= ");
    unsigned long crc = 0;
    ASSERT_TRUE(r.CalcJJVVCrc(&m, &crc));
    EXPECT_EQ(crc, 0x46DC065Aul);

    // Line breaks, tabs and extra blanks do not change the CRC.
    std::string loose = "JJVV  14126\t1645/ 312346 045679 40254 88887\r\n05206   02253 04253 06253 66666 14500 23619\nZZ99=";
    unsigned long crc2 = 0;
    ASSERT_TRUE(r.CalcJJVVCrc(&loose, &crc2));
    EXPECT_EQ(crc2, crc);

    // An empty message has no CRC: the call returns false and must leave the caller's variable as
    // it was.
    std::string empty;
    unsigned long untouched = 7;
    EXPECT_FALSE(r.CalcJJVVCrc(&empty, &untouched));
    EXPECT_EQ(untouched, 7ul);
}

TEST(Bathy, WindDryBulbAndMissingParts)
{
    // Expected groups are one instrument digit, the direction in tens of degrees and the whole
    // speed: type 1, 270 degrees and 15.4 give 0, 27, 15. The digit is not the type itself: types
    // 0, 1, 2, 3 are written as 2, 0, 3, 1. A missing direction or speed becomes "//" while the
    // rest of the group stays.
    struct Case {
        int inst, dir;
        float speed;
        const char* group;  // nullptr: no wind group
    } cases[] = {{1, 270, 15.4f, "02715"}, {1, -1, 15.4f, "0//15"}, {0, 270, -1, "227//"},
                 {3, 90, 5.0f, "10905"}, {2, 0, 0.0f, "30000"}, {-1, -1, -1, nullptr}};
    for (const Case& c : cases) {
        Report r;
        SetWorkedExample(r);
        // A negative entry means the setter is not called, so that part keeps the missing value it
        // has after SetWorkedExample.
        if (c.inst >= 0) r.SetTypeWindInst(c.inst);
        if (c.dir >= 0) r.SetWindDir(c.dir);
        if (c.speed >= 0) r.SetWindSpeed(c.speed);
        std::vector<std::string> g = Groups(r.BuildJJVVMess(1));
        ASSERT_GE(g.size(), 7u);
        // Five groups come first: JJVV, date, time, latitude and longitude. Without a wind group
        // the air temperature 40254 moves up to index 5.
        EXPECT_EQ(g[5], c.group ? c.group : "40254");
    }

    Report cold;
    SetWorkedExample(cold);
    cold.SetDryBulbTemp(-5.0f);
    // The digit after the 4 is the sign, 1 for below zero, followed by the tenths without sign:
    // -5.0 gives 4, 1, 050.
    EXPECT_EQ(Groups(cold.BuildJJVVMess(1))[5], "41050");
    Report noAir;
    SetWorkedExample(noAir);
    noAir.SetDryBulbTemp(500.0f);  // above the field's range: missing
    // With neither wind nor air temperature both groups are left out, and the marker 88887 moves
    // up to index 5.
    EXPECT_EQ(Groups(noAir.BuildJJVVMess(1))[5], "88887");

    Report missingDate;
    SetWorkedExample(missingDate);
    missingDate.SetObtime(When(5000, 12, 32, 16, 45));  // year and day out of range
    // The rejected day is held as -1 and printed as "-01", which makes the group six characters
    // long; the month 12 follows unchanged.
    EXPECT_EQ(Groups(missingDate.BuildJJVVMess(1))[1], "-01125");

    Report noPosition;
    noPosition.SetWMO_ID("ZZ99");
    // Without a position no message is built at all, even though the call sign is set.
    EXPECT_EQ(noPosition.BuildJJVVMess(1), "");
    std::string none;
    unsigned long crc;
    EXPECT_FALSE(noPosition.CalcJJVVCrc(&none, &crc));
}

TEST(Bathy, TemperatureGroups)
{
    Report r;
    SetWorkedExample(r);
    // Values at 1 to 4 m, of which only 2 m and 4 m are written. A negative temperature has 50
    // added to its whole degrees: -1.23 at 2 m gives 02 and 512. At 4 m, 0.04 rounds to 000.
    SetOneMetre(r, {1.0f, -1.23f, 0.0f, 0.04f}, 4);
    std::vector<std::string> g = Groups(r.BuildJJVVMess(1));
    EXPECT_EQ(g[7], "05206");
    EXPECT_EQ(g[8], "02512");
    EXPECT_EQ(g[9], "04000");

    Report deep;
    SetWorkedExample(deep);
    // There are 49 levels from 2 to 98 m, at indexes 8 to 56. From 100 m on the two depth digits
    // start again at 00, so the marker 99901 has to stand before the first of them.
    SetOneMetre(deep, std::vector<float>(101, 10.0f), 100);
    std::vector<std::string> d = Groups(deep.BuildJJVVMess(1));
    // 2 ... 98 m, the marker of the first hundred, then 100 m.
    EXPECT_EQ(d[7 + 49], "98100");
    EXPECT_EQ(d[7 + 50], "99901");
    EXPECT_EQ(d[7 + 51], "00100");
}

TEST(Bathy, InflectionPointGroups)
{
    Report r;
    SetWorkedExample(r);
    // Mode 2 replaces 88887 by 88888 and takes its levels from these points. The expected groups
    // carry whole degrees: 18.7 at 56 m is 56180, and -1.5 at 150 m is 50510 behind 99901. The
    // point at 250 m needs a marker of its own, 99902.
    r.Inflection = {{2, 25.3f}, {56, 18.7f}, {150, -1.5f}, {250, 5.0f}};
    std::string m = r.BuildJJVVMess(2);
    EXPECT_EQ(m, "JJVV 14126 1645/ 312346 045679 40254 88888 05206 02250 56180\r\n"
                 "99901 50510 99902 50050 66666 14500 23619 ZZ99= ");
}

TEST(Bathy, SectionSix)
{
    Report r;
    SetWorkedExample(r);
    r.SetTotalWaterDepth(20000);  // rejected: missing
    std::vector<std::string> g = Groups(r.BuildJJVVMess(1));
    // Eight groups up to the recorder, no levels, then 66666, the depth, the current and the call
    // sign. A missing depth keeps its group as 1//// because the current is still there to report.
    ASSERT_EQ(g.size(), 12u);
    EXPECT_EQ(g[8], "66666");
    EXPECT_EQ(g[9], "1////");
    EXPECT_EQ(g[10], "23619");

    Report quiet;
    SetWorkedExample(quiet);
    // With the depth and every part of the current rejected, the section has nothing to hold: its
    // marker 66666 goes too, and the call sign follows the recorder group directly.
    quiet.SetTotalWaterDepth(20000);
    quiet.SetCurrMeasMeth(6);
    quiet.SetCurrentDir(600);
    quiet.SetCurrentSpeed(-1);
    std::vector<std::string> q = Groups(quiet.BuildJJVVMess(1));
    EXPECT_EQ(q.back(), "ZZ99=");
    EXPECT_EQ(q[q.size() - 2], "05206");

    Report fast;
    SetWorkedExample(fast);
    fast.SetCurrentSpeed(12.5f);
    // Only the speed is out of range for the group; the method 2 and the direction 36 are kept.
    EXPECT_EQ(Groups(fast.BuildJJVVMess(1))[10], "236//");
}

TEST(Bathy, TwentyGroupsEndWithALineBreak)
{
    Report r;
    SetWorkedExample(r);
    SetOneMetre(r, std::vector<float>(20, 10.0f), 20);
    std::string m = r.BuildJJVVMess(1);
    // 8 groups to the recorder, 10 levels, 66666, 14500, current, call sign.
    EXPECT_EQ(Groups(m).size(), 22u);
    EXPECT_EQ(m.substr(m.size() - 6), "ZZ99= ");
    Report s;
    SetWorkedExample(s);
    // Sixteen values give eight levels and 8 + 8 + 4 = 20 groups. The call sign is then the tenth
    // group of its line, so the line break takes the place of the closing blank.
    SetOneMetre(s, std::vector<float>(16, 10.0f), 16);
    m = s.BuildJJVVMess(1);
    EXPECT_EQ(Groups(m).size(), 20u);
    EXPECT_EQ(m.substr(m.size() - 7), "ZZ99=\r\n");
}

// ---------------------------------------------------------------------------
// NODC text

TEST(Nodc, GeneralMetadataOfADecodedReport)
{
    ReportFields f;
    f.dataType = 0;
    Message m(EncodeV1(f));
    JJVV r;
    r.DecodeBinMess(m.get());
    unsigned long crc = 0x46DC065A;
    EXPECT_EQ(r.NODCform(&crc), NodcGeneralBlock("46DC065A"));  // data type 0: no profile section
    // All ones stands for "no CRC": the line is left out, and the TULM ID comes straight after the
    // bottom depth.
    unsigned long none = 0xFFFFFFFF;
    std::string text = r.NODCform(&none);
    EXPECT_EQ(text.find("GTS CRC"), std::string::npos);
    EXPECT_NE(text.find(" Bottom Depth: 4500 M\r\n TULM ID:   1A2B3C\r\n"), std::string::npos);
}

TEST(Nodc, MissingValues)
{
    ReportFields f;
    f.dataType = -1;
    f.version = -1;
    f.lat = -1;
    f.lon = -1;
    f.day = -1;
    f.year = -1;
    f.waterDepth = -1;
    f.tag = -1;
    f.ship = "";
    f.currMethod = -1;
    f.windInst = 2;
    Message m(EncodeV1(f));
    JJVV r;
    r.DecodeBinMess(m.get());
    // The CRC is printed in hexadecimal, filled with blanks to eight places, so this six-digit
    // value has two more blanks before it.
    unsigned long crc = 0x1A2B3C;
    std::string t = r.NODCform(&crc);
    EXPECT_NE(t.find(" TULM Version:  6.12\r\n"), std::string::npos);
    EXPECT_NE(t.find(" Ship Name: Not Available\r\n"), std::string::npos);
    // The missing year is -1 counted from 1900, which prints as 1899; the missing day prints as
    // -1.
    EXPECT_NE(t.find(" Date/Time(dd/mm/yyyy): -1/12/1899 16:45 GMT\r\n"), std::string::npos);
    EXPECT_NE(t.find(" Latitude(ddd.ddd): 9999.000 S\r\n"), std::string::npos);
    EXPECT_NE(t.find(" Longitude(ddd.ddd): 9999.000 W\r\n"), std::string::npos);
    EXPECT_NE(t.find(" Wind Instr Type: Uncertified Instruments knots\r\n"), std::string::npos);
    EXPECT_NE(t.find(" Current Measurement Method: Missing\r\n"), std::string::npos);
    EXPECT_NE(t.find(" Bottom Depth: 9999 M\r\n GTS CRC:   1A2B3C\r\n TULM ID: FFFFFFFF\r\n"), std::string::npos);
    EXPECT_EQ(t.substr(t.size() - 2), "\r\n");
}

TEST(Nodc, Hemispheres)
{
    // A value below zero is south or west, zero itself north or east; a
    // missing position prints -9999 as 9999 south and west.
    struct Case {
        double lat, lon;
        const char* lines;
    } cases[] = {
        {-12.3456, 0.0, " Latitude(ddd.ddd): 012.346 S\r\n Longitude(ddd.ddd): 000.000 E\r\n"},
        {12.3456, -45.6789, " Latitude(ddd.ddd): 012.346 N\r\n Longitude(ddd.ddd): 045.679 W\r\n"},
        {0.0, 0.0, " Latitude(ddd.ddd): 000.000 N\r\n Longitude(ddd.ddd): 000.000 E\r\n"},
        {-0.0001, -0.0001, " Latitude(ddd.ddd): 000.000 S\r\n Longitude(ddd.ddd): 000.000 W\r\n"},
        {90.0, 180.0, " Latitude(ddd.ddd): 090.000 N\r\n Longitude(ddd.ddd): 180.000 E\r\n"},
        {-90.0, -180.0, " Latitude(ddd.ddd): 090.000 S\r\n Longitude(ddd.ddd): 180.000 W\r\n"},
        {95.0, 190.0, " Latitude(ddd.ddd): 9999.000 S\r\n Longitude(ddd.ddd): 9999.000 W\r\n"},
    };
    for (const Case& c : cases) {
        JJVV r;
        r.SetLat(c.lat);
        r.SetLon(c.lon);
        unsigned long crc = 0xFFFFFFFF;
        // Both lines are searched for as one string, so they must stand next to each other with
        // the latitude first. The letter follows the sign before rounding, which is why -0.0001
        // prints as 000.000 S.
        EXPECT_NE(r.NODCformMETA_1(&crc).find(c.lines), std::string::npos) << c.lat << " " << c.lon;
    }
}

// The element list without a probe serial number: the number has no element.
class WithoutSerial : public JJVV {
public:
    WithoutSerial()
    {
        for (size_t i = 0; i < TULM_Elem.size(); ++i)
            if (strstr(TULM_Elem[i]->GetDesc(), "PROBE SERIAL NUMBER")) TULM_Elem.erase(TULM_Elem.begin() + static_cast<long>(i));
    }
};

// The general block of the NODC text of a message decoded by `Report`.
template <class Report>
std::string GeneralBlockOf(const std::vector<char>& bytes)
{
    // Report is the template parameter here and hides the class Report declared above, so the
    // caller picks the decoder that fits the encoding of the bytes.
    Message m(bytes);
    Report r;
    r.DecodeBinMess(m.get());
    unsigned long crc = 0xFFFFFFFF;
    return r.NODCformMETA_1(&crc);
}

TEST(Nodc, ProbeSerialNumbers)
{
    // Seven digits with leading zeros; missing prints -1, no element -2.
    ReportFields missing;
    missing.serial = -1;
    ReportFields wide;
    wide.serial = 9876543;  // 24 bits: version 2 only
    WithoutSerial noElement;
    unsigned long noCrc = 0xFFFFFFFF;
    struct Case {
        const char* what;
        std::string text;
        const char* line;
    } cases[] = {
        {"version 1", GeneralBlockOf<JJVV>(EncodeV1(ReportFields())), " Probe Serial No: 0001234\r\n"},
        {"missing", GeneralBlockOf<JJVV>(EncodeV1(missing)), " Probe Serial No: -000001\r\n"},
        {"version 2", GeneralBlockOf<JJVV_2>(EncodeV2(wide)), " Probe Serial No: 9876543\r\n"},
        {"no element", noElement.NODCformMETA_1(&noCrc), " Probe Serial No: -000002\r\n"},
    };
    for (const Case& c : cases) EXPECT_NE(c.text.find(c.line), std::string::npos) << c.what;
}

TEST(Nodc, FullResolutionSections)
{
    Report r;
    r.SetDataType(1);
    for (int i = 0; i < 45; ++i) r.AddNewTemp(12.34f);
    r.AddNewTemp(0.29f);
    // Depths print in tenths of a metre and temperatures in hundredths, cut off rather than
    // rounded: 0.29 is slightly less in single precision and prints 28. The last temperature times
    // 100 exceeds a 32-bit int; the smallest int is expected, wider than its column.
    r.Inflection = {{2, 12.34f}, {4, 12.3f}, {6, 0.29f}, {8, -1.5f}, {12, 42949668.0f}};
    // The tail at 12 m limits the section to six values, 2 to 12 m; those at 13 and 14 m are not
    // printed.
    SetOneMetre(r, std::vector<float>(14, 12.34f), 12);
    std::string expected =
        "\r\n\r\nINFPTS:  5\r\n"
        "   20 1234   40 1230   60   28   80 -150  120-2147483648\r\n"
        "\r\n\r\nTWOMETER:    6\r\n"
        "   20 1234   40 1234   60 1234   80 1234  100 1234  120 1234\r\n"
        "\r\n\r\nXBT:   46\r\n";
    std::string line;
    for (int i = 0; i < 20; ++i) line += "1234";
    // The 46 samples fill two lines of twenty and leave six, each in four places without a
    // separator, so 28 gets two blanks in front.
    expected += line + "\r\n" + line + "\r\n" + "12341234123412341234  28\r\n";
    EXPECT_EQ(r.NODCformProfile(), expected);
}

TEST(Nodc, LineWrapping)
{
    auto infpts = [](int n) {
        Report r;
        r.SetDataType(3);
        // Steps of 3 m keep these points off the two-metre grid. A line holds eight pairs, so
        // seven points stop one short of a full line and eight fill it.
        for (int i = 0; i < n; ++i) r.Inflection.push_back(DepTemp{3 * (i + 1), 10.0f});
        return r.NODCformProfile();
    };
    const std::string pair = "   30 1000";
    std::string seven = infpts(7);
    EXPECT_EQ(seven.substr(seven.size() - 10), "  210 1000");  // no line end of its own
    std::string eight = infpts(8);
    EXPECT_EQ(eight.substr(eight.size() - 14), "  240 1000\r\n\r\n");
    std::string none = infpts(0);
    // With no points at all the section still appears, under the TWOMETER heading with a count of
    // 0.
    EXPECT_EQ(none, "\r\n\r\nTWOMETER:    0\r\n\r\n");

    Report xbt;
    xbt.SetDataType(1);
    for (int i = 0; i < 19; ++i) xbt.AddNewTemp(1.0f);
    std::string x = xbt.NODCformProfile();
    EXPECT_EQ(x.substr(x.size() - 8), " 100 100");
}

TEST(Nodc, TwoMetreAndInflectionReports)
{
    ReportFields f;
    f.dataType = 2;
    // The codes are hundredths of a degree counted from -4: 2400 is 20.00 degrees at 2 m, 2390 is
    // 19.90 at 4 m.
    for (int i = 0; i < 10; ++i) f.temps.push_back(2400 - 10 * i);
    Message m(EncodeV1(f));
    JJVV r;
    r.DecodeBinMess(m.get());
    std::string p = r.NODCformProfile();
    EXPECT_EQ(p, "\r\n\r\nTWOMETER:   10\r\n"
                 // 19.90 is 19.8999996 in single precision: truncated, it prints 1989.
                 "   20 2000   40 1989   60 1979   80 1970  100 1960  120 1950  140 1939  160 1929\r\n"
                 "  180 1920\r\n");

    Report two;
    two.SetDataType(3);
    // The heading follows the depths, not the data type: points at 2, 4 and 6 m are headed
    // TWOMETER although the type is 3, and moving the middle one to 5 m turns it into INFPTS.
    two.Inflection = {{2, 1.0f}, {4, 1.0f}, {6, 1.0f}};
    EXPECT_EQ(two.NODCformProfile().substr(0, 20), "\r\n\r\nTWOMETER:    3\r\n");
    two.Inflection[1].Depth = 5;
    EXPECT_EQ(two.NODCformProfile().substr(0, 16), "\r\n\r\nINFPTS:  3\r\n");
}

TEST(Nodc, LaunchAndEquipmentBlocks)
{
    ReportFields f;
    f.dataType = 0;
    // The counts share out the text blocks in order: the first two join into the name "Jane Doe",
    // the next is the email. The institution and telephone have no block and print empty.
    f.nameBlocks = 2;
    f.emailBlocks = 1;
    f.blocks = {"Jane ", "Doe", "j@x.o"};
    // A missing recorder year turns the whole recorder date into 01/01/1970, while a missing probe
    // month prints as 00 and leaves the day and year of the probe date alone.
    f.recYear = -1;
    f.probeMonth = -1;
    Message m(EncodeV3(f));
    JJVV_3 r;
    r.DecodeBinMess(m.get());
    unsigned long crc = 0xFFFFFFFF;
    std::string t = r.NODCform(&crc);
    const char* tail =
        " TULM ID:   1A2B3C\r\n"
        " Ship Speed at Launch (knots): 11.99\r\n"
        " Ship Direction at Launch (Degrees):   90\r\n"
        " Sequence Number:    17\r\n"
        " Transect Number:    3\r\n"
        " Launch Height (Meters): 15.50\r\n"
        " SOOP Line: PX30\r\n"
        " XBT Launcher Type: LM-2A DECK-MOUNTED\r\n"
        " XBT Recorder Serial Number: A1234567\r\n"
        " XBT Recorder Manufacture Date: 01/01/1970\r\n"
        " Probe Manufacture Date: 00/14/2005\r\n"
        " Agency in charge of Operation: USA, NOAA ATLANTIC OCEANOGRAPHIC AND METEOROLOGICAL LABORATORIES (AOML)\r\n"
        " Ship Rider: Jane Doe\r\n"
        " Ship Rider Institution: \r\n"
        " Ship Rider Email: j@x.o\r\n"
        " Ship Rider Telephone Number: \r\n";
    // Has to stop the test when the text is too short, since the subtraction in the next line
    // would wrap around.
    ASSERT_GE(t.size(), strlen(tail));
    EXPECT_EQ(t.substr(t.size() - strlen(tail)), tail);

    JJVV_3 dated;
    struct tm d = When(2005, 7, 14, 0, 0);
    dated.SetXBTManufDate(d);
    EXPECT_NE(dated.NODCformMETA_3().find(" Probe Manufacture Date: 07/14/2005\r\n"), std::string::npos);

    JJVV_2 v2;
    v2.SetSOOPLine("%s%n");  // report texts never act as formats
    EXPECT_NE(v2.NODCformMETA_2().find(" SOOP Line: %s%n\r\n"), std::string::npos);
}

TEST(Nodc, FormatOfAnyLength)
{
    std::string big(5000, 'x');
    // The result must be as long as the text needs, 5000 characters and the "!", with no cut at a
    // buffer size; a null format gives an empty string.
    EXPECT_EQ(JJVV::format("%s!", big.c_str()).size(), 5001u);
    EXPECT_EQ(JJVV::format(nullptr), "");
}

}  // namespace
