// Data elements: range rules, transmitted form, catalogue parameters, code tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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
    ASSERT_EQ(copy.GetNoElems(), rec.GetNoElems());
    for (int i = 0; i < rec.GetNoElems(); ++i) EXPECT_STREQ(copy.GetTableElemAt(i).Definition, rec.GetTableElemAt(i).Definition);
}

TEST(Catalogue, DescriptorsOfWmoTableB)
{
    // Scale, reference value and width of the numeric descriptors the
    // reports share with WMO BUFR table B, written out from that table.
    struct Row {
        FM94Elem e;
        int descriptor, scale, reference, width;
    } rows[] = {
        {FXY1012(), 1012, 0, 0, 9},     // direction of motion of the platform, degree true
        {FXY1036(), 1036, 0, 0, 20},    // agency in charge of operating the platform
        {FXY2002(), 2002, 0, 0, 4},     // type of instrumentation for wind measurement
        {FXY2030(), 2030, 0, 0, 3},     // method of current measurement
        {FXY4001(), 4001, 0, 0, 12},    // year
        {FXY4002(), 4002, 0, 0, 4},     // month
        {FXY4003(), 4003, 0, 0, 6},     // day
        {FXY4004(), 4004, 0, 0, 5},     // hour
        {FXY4005(), 4005, 0, 0, 6},     // minute
        {FXY5001(), 5001, 5, -9000000, 25},   // latitude (high accuracy), degree
        {FXY5036(), 5036, 0, 0, 7},           // ship transect number
        {FXY6001(), 6001, 5, -18000000, 26},  // longitude (high accuracy), degree
        {FXY11001(), 11001, 0, 0, 9},   // wind direction, degree true
        {FXY11002(), 11002, 1, 0, 12},  // wind speed, m/s
        {FXY12004(), 12004, 1, 0, 12},  // dry-bulb temperature at 2 m, K
        {FXY22004(), 22004, 0, 0, 9},   // direction of current, degree true
        {FXY22031(), 22031, 2, 0, 13},  // speed of current, m/s
        {FXY22063(), 22063, 0, 0, 14},  // total water depth, m
        {FXY22067(), 22067, 0, 0, 10},  // instrument type for water temperature profile
        {FXY22068(), 22068, 0, 0, 7},   // water temperature profile recorder type
        {FXY22178(), 22178, 0, 0, 8},   // XBT/XCTD launcher type
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.descriptor);
        EXPECT_EQ(r.e.GetClassId(), r.descriptor);
        EXPECT_EQ(r.e.GetScale(), r.scale);
        EXPECT_EQ(r.e.GetOffset(), r.reference);
        EXPECT_EQ(r.e.GetMaxBits(), r.width);
        EXPECT_FALSE(r.e.IsText());
    }

    // Character descriptors of table B: width in bits.
    EXPECT_EQ(FXY1011().GetMaxBits(), 72);  // ship call sign, 9 characters
    EXPECT_EQ(FXY2171().GetMaxBits(), 64);  // instrument serial number, 8 characters
}

TEST(Catalogue, CharacterElements)
{
    struct Case {
        FM94Elem e;
        const char* what;
        bool text;
    } cases[] = {
        {FXY1011(), "call sign", true},          {FXY1080(), "SOOP line", true},
        {FXY1200(), "ship name", true},          {FXY2171(), "recorder serial number", true},
        {FXY205030A(), "comment block", true},   {FXY1201(), "Lloyd's number", false},
        {FXY48300(), "probe serial number", false}, {FXY48302(), "unique tag", false},
        {FXY22042S(), "sea temperature", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.e.IsText(), c.text) << c.what;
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

// The rows of one table of the code-table listing kept beside the tests
// (tab-separated: table, code, text).
std::vector<std::pair<int, std::string>> ListedRows(int table)
{
    std::ifstream in(QUORVEX_TESTS_DIR "/code-tables.tsv");
    EXPECT_TRUE(in.good()) << "code-tables.tsv is missing";
    std::vector<std::pair<int, std::string>> rows;
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string t, code, text;
        std::getline(fields, t, '\t');
        std::getline(fields, code, '\t');
        std::getline(fields, text);
        if (std::stoi(t) == table) rows.emplace_back(std::stoi(code), text);
    }
    return rows;
}

template <class Table>
void ExpectListedRows(const Table& table, int number)
{
    std::vector<std::pair<int, std::string>> rows = ListedRows(number);
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(table.GetNoElems(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].first);
        EXPECT_EQ(table.GetTableElemAt(static_cast<int>(i)).Code, rows[i].first);
        EXPECT_EQ(table.GetTableElemAt(static_cast<int>(i)).Definition, rows[i].second);
        EXPECT_EQ(table.GetTableElem(rows[i].first).Definition, rows[i].second);
    }
}

TEST(CodeTables, LauncherAndAgencyTablesAsListed)
{
    ExpectListedRows(FXY22178(), 22178);
    ExpectListedRows(FXY1036(), 1036);
}

// Every row can be found by its code: the codes are unique and ascending,
// and the position past the last row holds none.
template <class Table>
void ExpectWellFormed(const Table& table, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_GT(table.GetNoElems(), 0);
    for (int i = 0; i < table.GetNoElems(); ++i) {
        auto row = table.GetTableElemAt(i);
        if (i > 0) {
            EXPECT_GT(row.Code, table.GetTableElemAt(i - 1).Code);
        }
        EXPECT_TRUE(table.ValidValue(row.Code));
        EXPECT_STREQ(table.GetTableElem(row.Code).Definition, row.Definition);
        EXPECT_GT(strlen(row.Definition), 0u);
    }
    EXPECT_EQ(table.GetTableElemAt(table.GetNoElems()).Code, -1);
}

TEST(CodeTables, EveryRowFoundByItsCode)
{
    ExpectWellFormed(FXY22068(), "recorders");
    ExpectWellFormed(FXY33003(), "data quality");
    ExpectWellFormed(FXY48303(), "data type");
    ExpectWellFormed(FXY2002(), "wind instruments");
    ExpectWellFormed(FXY2030(), "current measurement");
    ExpectWellFormed(FXY48604(), "averaging period");

    FXY22067 probes;
    std::set<int> codes;
    for (int i = 0; i < probes.GetNoInst(); ++i) {
        Profiler row = probes.GetInstAt(i);
        EXPECT_TRUE(codes.insert(row.InstrNo).second) << row.InstrNo;
        EXPECT_STREQ(probes.GetInstrument(row.InstrNo).Instrument, row.Instrument);
    }
    EXPECT_EQ(probes.GetInstAt(probes.GetNoInst()).Instrument, nullptr);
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

    EXPECT_EQ(inst.GetInstAt(inst.GetNoInst() - 1).InstrNo, 900);  // the last row
    EXPECT_EQ(inst.GetInstAt(inst.GetNoInst()).InstrNo, 0);
    EXPECT_EQ(inst.GetInstAt(inst.GetNoInst()).Instrument, nullptr);
    EXPECT_EQ(inst.GetInstAt(-1).Acoeff, 0.0);
}

}  // namespace
