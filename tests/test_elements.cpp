// Data elements: range rules, transmitted form, catalogue parameters, code tables.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/FM94Elem.h"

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
    const uint32_t missing = FM94Elem::kMissingRaw;
    struct Case {
        const char* what;
        FM94Elem e;
        bool viaUnsigned;  // SetValue(unsigned long), else SetValue(int)
        int64_t value;
        bool valid;
        uint32_t raw;
    } cases[] = {
        {"month 0", FXY4002(), false, 0, false, missing},
        {"month 13", FXY4002(), false, 13, false, missing},
        {"month 1", FXY4002(), false, 1, true, 1},
        {"month 12, unsigned", FXY4002(), true, 12, true, 12},
        // The unique tag's maximum of -3 is an unsigned bound of 4294967293,
        // and as a signed bound below every value.
        {"tag 4294967293, unsigned", FXY48302(), true, 4294967293, true, 4294967293u},
        {"tag 4294967294, unsigned", FXY48302(), true, 4294967294, false, missing},
        {"tag 0", FXY48302(), false, 0, false, missing},
        {"tag 1000", FXY48302(), false, 1000, false, missing},
        {"tag -3", FXY48302(), false, -3, false, missing},
        {"tag -4", FXY48302(), false, -4, false, missing},
        // The agency table's missing code is the all-ones pattern, within range.
        {"agency 1048575, unsigned", FXY1036(), true, 1048575, true, 1048575},
        // A valid value wider than the field (its transmitted form: Element.TransmittedForm).
        {"agency 1048576", FXY1036(), false, 1048576, true, 1048576},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.viaUnsigned) c.e.SetValue(static_cast<unsigned long>(c.value));
        else c.e.SetValue(static_cast<int>(c.value));
        EXPECT_EQ(c.e.IsValid(), c.valid);
        EXPECT_EQ(c.e.GetRaw(), c.raw);
    }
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
    struct Case {
        const char* what;
        FM94Elem e;
        int64_t value;  // set through SetValue(unsigned long); -1: never set
        int bytes;      // of GetBufrVal shown
        const char* hex;
    } cases[] = {
        {"temperature, 12 bits", FXY22042S(), 2400, 4, "96000000"},
        {"latitude, 25 bits", FXY5001(), 13500000, 4, "66FF3000"},
        {"temperature out of range: all ones", FXY22042S(), 5000, 4, "FFF00000"},
        {"tag, 32 bits: unshifted", FXY48302(), 0x12345678, 5, "1234567800"},
        {"agency wider than its 20 bits: the low bits only", FXY1036(), 1048576, 4, "00000000"},
        {"call sign never set: nine bytes 0xFF, then NUL", FXY1011(), -1, 10, "FFFFFFFFFFFFFFFFFF00"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.value >= 0) c.e.SetValue(static_cast<unsigned long>(c.value));
        EXPECT_EQ(Hex(c.e.GetBufrVal(), c.bytes), c.hex);
    }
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
    struct Case {
        const char* what;
        FM94Elem e;
        unsigned long raw;
        bool valid;
    } cases[] = {
        {"temperature 36.94", FXY22042S(), 4094, true},
        {"temperature -4.00", FXY22042S(), 0, true},
        {"temperature raw 4095", FXY22042S(), 4095, false},
        {"latitude 90 N", FXY5001(), 18000000, true},
        {"latitude beyond 90 N", FXY5001(), 18000001, false},
        {"longitude beyond 180 E", FXY6001(), 36000001, false},
        {"replication factor 254", FXY100000(), 254, true},
        {"replication factor 255", FXY100000(), 255, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.e.SetValue(c.raw);
        EXPECT_EQ(c.e.IsValid(), c.valid);
    }
    FXY22042S t;
    t.SetValue(static_cast<unsigned long>(4094));
    EXPECT_NEAR(ElemPhysical(t), 36.94, 1e-12);
    t.SetValue(static_cast<unsigned long>(0));
    EXPECT_EQ(ElemPhysical(t), -4.0);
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

    struct Case {
        int code;
        int instrNo;
        double a, b;
        int maxDepth;
        const char* name;
    } cases[] = {
        {52, 52, 6.691, -2.25, 760, "Sippican Deep Blue"},
        {900, 900, 9.727, -0.0000473, 2000, nullptr},
        {261, 261, -1.0, -1.0, -1, "TSK AXBT"},  // no fall-rate equation
        {5, -1, -1.0, -1.0, -1, ""},             // not in the table
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.code);
        Profiler p = inst.GetInstrument(k.code);
        EXPECT_EQ(p.InstrNo, k.instrNo);
        EXPECT_EQ(p.Acoeff, k.a);
        EXPECT_EQ(p.Bcoeff, k.b);
        EXPECT_EQ(p.MaxDepth, k.maxDepth);
        if (k.name) {
            EXPECT_STREQ(p.Instrument, k.name);
        }
    }

    EXPECT_EQ(inst.GetInstAt(inst.GetNoInst() - 1).InstrNo, 900);  // the last row
    EXPECT_EQ(inst.GetInstAt(inst.GetNoInst()).InstrNo, 0);
    EXPECT_EQ(inst.GetInstAt(inst.GetNoInst()).Instrument, nullptr);
    EXPECT_EQ(inst.GetInstAt(-1).Acoeff, 0.0);
}

}  // namespace
