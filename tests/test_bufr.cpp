// BUFR messages (template 3 15 004): when a message is written, its
// sections, the golden messages of the samples, and every value of the
// messages of the samples and of a generated set of reports decoded by
// ecCodes (tests/bufr_check.py) against the reports' own values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "run/Conversion.h"
#include "core/jjvv_3.h"
#include "bufr_levels.h"
#include "convert.h"
#include "process.h"
#include "reports.h"

namespace {

// A report of the given version (1, 2 or 3) built from its fields.
std::vector<char> Encode(int version, const ReportFields& r)
{
    return version == 1 ? EncodeV1(r) : (version == 2 ? EncodeV2(r) : EncodeV3(r));
}

ReportFields FullResolution(int samples)
{
    ReportFields r;
    r.temps = RealisticTemps(samples);
    return r;
}

unsigned Octets(const std::vector<unsigned char>& m, size_t at, int n)
{
    unsigned v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | m[at + static_cast<size_t>(i)];
    return v;
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// The sample reports (binary and real-time) with the bytes of each report.
std::vector<std::pair<std::string, std::vector<char>>> Samples()
{
    std::vector<std::pair<std::string, std::vector<char>>> out;
    std::vector<fs::path> paths;
    for (auto& e : fs::directory_iterator(QUORVEX_SAMPLES)) paths.push_back(e.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::string name = path.filename().string();
        bool realTime = name.find(".in") != std::string::npos;
        if (!realTime && name.find(".bin") == std::string::npos) continue;
        std::string bytes = ReadFile(path);
        size_t skip = realTime ? 137 : 0;
        if (bytes.size() <= skip) continue;
        out.emplace_back(name, std::vector<char>(bytes.begin() + static_cast<long>(skip), bytes.end()));
    }
    return out;
}

// The files in `dir` by name, and the .bufr files alone.
std::map<std::string, std::string> FilesIn(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}


std::map<std::string, std::string> BufrFilesIn(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    if (!fs::is_directory(dir)) return files;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".bufr") files[e.path().filename().string()] = ReadFile(e.path());
    return files;
}

}  // namespace

// ---------------------------------------------------------------------------
// When a message is written

TEST(BufrMessage, NoMessageWithoutShipPlaceOrCompleteTime)
{
    struct Case {
        const char* what;
        std::function<void(ReportFields&)> edit;
    } cases[] = {
        {"empty call sign", [](ReportFields& r) { r.callSign = ""; }},
        {"call sign of all ones", [](ReportFields& r) { r.callSign = std::string(9, '\xff'); }},
        {"latitude", [](ReportFields& r) { r.lat = -1; }},
        {"longitude", [](ReportFields& r) { r.lon = -1; }},
        {"latitude out of range", [](ReportFields& r) { r.lat = 18000001; }},
        {"year", [](ReportFields& r) { r.year = -1; }},
        {"month", [](ReportFields& r) { r.month = -1; }},
        {"day", [](ReportFields& r) { r.day = -1; }},
        {"hour", [](ReportFields& r) { r.hour = -1; }},
        {"minute", [](ReportFields& r) { r.minute = -1; }},
        {"month out of range", [](ReportFields& r) { r.month = 13; }},
        // Fields the report holds, but a date or place the quality
        // control's date and position checks reject.
        {"30 February", [](ReportFields& r) { r.month = 2, r.day = 30; }},
        {"29 February of a common year", [](ReportFields& r) { r.year = 2025, r.month = 2, r.day = 29; }},
        {"a year before 1700", [](ReportFields& r) { r.year = 1699; }},
        {"latitude beyond 90 degrees", [](ReportFields& r) { r.lat = 9000000 + 9500000; }},
        {"longitude beyond 180 degrees", [](ReportFields& r) { r.lon = 18000000 + 18500000; }},
    };
    for (int version = 1; version <= 3; ++version) {
        for (const Case& c : cases) {
            ReportFields r = FullResolution(200);
            c.edit(r);
            Conversion out = Converted(Encode(version, r), BufrRequest());
            EXPECT_TRUE(out.bufr.empty()) << c.what << ", version " << version;
            EXPECT_FALSE(out.noBufrReason.empty()) << c.what;
            EXPECT_FALSE(out.nodcText.empty()) << c.what;
        }
    }
}

TEST(BufrMessage, AnyYearTheDateCheckPassesIsAYear)
{
    for (int year : {1700, 1899, 1900, 2026, 4094}) {
        ReportFields r = FullResolution(100);
        r.year = year;
        Conversion out = Converted(EncodeV2(r), BufrRequest());
        ASSERT_FALSE(out.bufr.empty()) << year << ": " << out.noBufrReason;
        EXPECT_TRUE(out.noBufrReason.empty());
        EXPECT_EQ(Octets(out.bufr, 8 + 15, 2), static_cast<unsigned>(year));  // typical year
    }
}

TEST(BufrMessage, Sections)
{
    struct Case {
        BufrOrigin origin;
        unsigned centre, subCentre;
    } cases[] = {{BufrOrigin(), 65535, 0}, {BufrOrigin{74, 0}, 74, 0}, {BufrOrigin{98, 255}, 98, 255}, {BufrOrigin{7, 65535}, 7, 65535}};
    for (const Case& c : cases) {
        ReportFields r = FullResolution(300);
        r.year = 2027, r.month = 1, r.day = 2, r.hour = 3, r.minute = 4;
        std::vector<unsigned char> m = Converted(EncodeV3(r), BufrRequest(c.origin)).bufr;
        ASSERT_GT(m.size(), 8u + 22 + 9 + 4 + 4);
        EXPECT_EQ(std::string(m.begin(), m.begin() + 4), "BUFR");
        EXPECT_EQ(Octets(m, 4, 3), m.size());
        EXPECT_EQ(m[7], 4);  // edition
        const size_t s1 = 8;
        const unsigned char section1[] = {0, 0, 22, 0, static_cast<unsigned char>(c.centre >> 8), static_cast<unsigned char>(c.centre),
                                          static_cast<unsigned char>(c.subCentre >> 8), static_cast<unsigned char>(c.subCentre),
                                          0, 0, 31, 3, 0, 33, 0, 0x07, 0xEB, 1, 2, 3, 4, 0};
        EXPECT_EQ(std::vector<unsigned char>(m.begin() + s1, m.begin() + s1 + 22), std::vector<unsigned char>(std::begin(section1), std::end(section1)));
        const size_t s3 = s1 + 22;
        const unsigned char section3[] = {0, 0, 9, 0, 0, 1, 0x80, 0xCF, 0x04};
        EXPECT_EQ(std::vector<unsigned char>(m.begin() + s3, m.begin() + s3 + 9), std::vector<unsigned char>(std::begin(section3), std::end(section3)));
        const size_t s4 = s3 + 9;
        EXPECT_EQ(s4 + Octets(m, s4, 3) + 4, m.size());
        EXPECT_EQ(std::string(m.end() - 4, m.end()), "7777");
    }
}

TEST(BufrMessage, RepeatedConversionGivesTheSameBytes)
{
    std::vector<char> report = EncodeV3(FullResolution(500));
    EXPECT_EQ(Converted(report, BufrRequest()).bufr, Converted(report, BufrRequest()).bufr);
    const Conversion out = Converted(report, ConversionRequest());  // not asked for: nothing built
    EXPECT_TRUE(out.bufr.empty());
    EXPECT_TRUE(out.noBufrReason.empty());
}

// ---------------------------------------------------------------------------
// The descriptors the message is written with

// A descriptor that stands at several places of the expansion (the sensor
// heights, the GTSPP qualifier and flag, the serial number, the depth) has
// one width, scale and reference value wherever it stands.
TEST(BufrDescriptors, OneDescriptorIsWrittenOneWay)
{
    std::vector<BufrDescriptor> all = BufrFixedDescriptors();
    std::vector<BufrDescriptor> level = BufrLevelDescriptors();
    all.insert(all.end(), level.begin(), level.end());
    std::map<int, BufrDescriptor> first;
    for (const BufrDescriptor& d : all) {
        SCOPED_TRACE(d.fxy);
        auto seen = first.emplace(d.fxy, d);
        const BufrDescriptor& f = seen.first->second;
        EXPECT_EQ(d.width, f.width);
        EXPECT_EQ(d.scale, f.scale);
        EXPECT_EQ(d.reference, f.reference);
        EXPECT_EQ(d.text, f.text);
        EXPECT_TRUE(!d.text || d.width % 8 == 0) << "text of whole characters";
    }
}

// The descriptors the reports themselves carry in the form of WMO table B
// go into the message as they are: the message writes them with the
// width, scale and reference value of the report's element. (The ship's
// speed and the SOOP line, whose report forms are wider, are converted on
// the way and are not among them.)
TEST(BufrDescriptors, RowsSharedWithTheElementCatalogue)
{
    const FM94Elem shared[] = {
        FXY1011(), FXY1012(), FXY1036(), FXY2002(), FXY2030(), FXY2171(), FXY4001(),  FXY4002(),  FXY4003(),
        FXY4004(), FXY4005(), FXY5001(), FXY5036(), FXY6001(), FXY11001(), FXY11002(), FXY22063(), FXY22067(),
        FXY22068(), FXY22178(),
    };
    std::vector<BufrDescriptor> rows = BufrFixedDescriptors();
    for (const FM94Elem& e : shared) {
        SCOPED_TRACE(e.GetClassId());
        int found = 0;
        for (const BufrDescriptor& d : rows) {
            if (d.fxy != e.GetClassId()) continue;
            ++found;
            EXPECT_EQ(d.width, e.GetMaxBits());
            EXPECT_EQ(d.text, e.IsText());
            if (!e.IsText()) {
                EXPECT_EQ(d.scale, e.GetScale());
                EXPECT_EQ(d.reference, e.GetOffset());
            }
        }
        EXPECT_GE(found, 1) << "no row of the descriptor in the fixed part";
    }
}

// ---------------------------------------------------------------------------
// Reading a message back: the level count and digitization indicator, and
// what is refused.

TEST(BufrSummary, LevelCountAndDigitization)
{
    ReportFields other;
    other.dataType = 5;
    ReportFields twoMetre = FullResolution(250);
    twoMetre.dataType = 2;
    struct Case {
        const char* what;
        std::vector<char> report;
        int levels, digitization;
    } cases[] = {
        {"other data type", EncodeV1(other), 0, -1},
        {"one inflection point", EncodeV2(InflectionPointReport({{7, 2000}})), 1, 1},
        {"three inflection points", EncodeV3(InflectionPointReport({{2, 2000}, {40, 1500}, {90, 900}})), 3, 1},
        {"two-metre values", EncodeV1(twoMetre), 250, 0},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> m = Converted(c.report, BufrRequest()).bufr;
        BufrSummary summary;
        std::string why;
        ASSERT_TRUE(ReadBufrSummary(m.data(), m.size(), &summary, &why)) << c.what << ": " << why;
        EXPECT_EQ(summary.levels, c.levels) << c.what;
        EXPECT_EQ(summary.digitization, c.digitization) << c.what;
    }
}

TEST(BufrSummary, RefusesWhatIsNotOneWholeMessage)
{
    const std::vector<unsigned char> good = Converted(EncodeV3(InflectionPointReport({{2, 2000}, {40, 1500}})), BufrRequest()).bufr;
    // The same report with nine levels: the same fixed fields but the count.
    const std::vector<unsigned char> nine =
        Converted(EncodeV3(InflectionPointReport(
                      {{2, 2000}, {40, 1500}, {41, 1400}, {42, 1300}, {43, 1200}, {44, 1100}, {45, 1000}, {46, 900}, {47, 800}})),
                  BufrRequest())
            .bufr;
    const size_t s1 = 8, s3 = s1 + 22, s4 = s3 + 9;
    BufrSummary whole;
    std::string why;
    ASSERT_TRUE(ReadBufrSummary(good.data(), good.size(), &whole, &why)) << why;
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> edit;
    } cases[] = {
        {"one octet short", [](std::vector<unsigned char>& m) { m.pop_back(); }},
        {"one octet more", [](std::vector<unsigned char>& m) { m.push_back(0); }},
        {"empty", [](std::vector<unsigned char>& m) { m.clear(); }},
        {"not BUFR", [](std::vector<unsigned char>& m) { m[3] = 'X'; }},
        {"edition 3", [](std::vector<unsigned char>& m) { m[7] = 3; }},
        {"master table 10", [&](std::vector<unsigned char>& m) { m[s1 + 3] = 10; }},
        {"section 1 longer than the message", [&](std::vector<unsigned char>& m) { m[s1] = 0x7F; }},
        {"two subsets", [&](std::vector<unsigned char>& m) { m[s3 + 5] = 2; }},
        {"compressed", [&](std::vector<unsigned char>& m) { m[s3 + 6] |= 0x40; }},
        {"3 15 005", [&](std::vector<unsigned char>& m) { m[s3 + 8] = 5; }},
        {"section 4 one octet longer", [&](std::vector<unsigned char>& m) { ++m[s4 + 2]; }},
        {"7778", [](std::vector<unsigned char>& m) { m.back() = '8'; }},
        {"more levels than section 4 holds", [&](std::vector<unsigned char>& m) {
             // the fixed fields of the nine-level message, with its count
             std::copy(nine.begin() + static_cast<long>(s4 + 4), nine.begin() + static_cast<long>(m.size() - 4),
                       m.begin() + static_cast<long>(s4 + 4));
         }},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> m = good;
        c.edit(m);
        BufrSummary summary;
        EXPECT_FALSE(ReadBufrSummary(m.data(), m.size(), &summary, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

// ---------------------------------------------------------------------------
// The program: golden messages of the samples, the "no message" line, the
// originating centre, and bufrinfo.

namespace {

// Section 1 octets 5 to 8 of a message: centre and sub-centre.
std::pair<unsigned, unsigned> Origin(const std::string& m)
{
    if (m.size() < 16) return {0, 0};
    auto octet = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(m[i])); };
    return {octet(12) << 8 | octet(13), octet(14) << 8 | octet(15)};
}

// The program run as a process with -b.
class BufrProgram : public Cli {};

}  // namespace

// tests/golden-bufr holds the .bufr files that quorvex -b (and -r -b) wrote
// for the samples, under the names the program gives them.
// QUORVEX_WRITE_GOLDEN=1 writes them instead of comparing.
TEST_F(BufrProgram, GoldenSamples)
{
    const fs::path golden = fs::path(QUORVEX_TESTS_DIR) / "golden-bufr";
    fs::copy(QUORVEX_SAMPLES, dir / "s");
    Outcome bin = Quorvex("-b -d s");
    Outcome rt = Quorvex("-r -b -d s");
    EXPECT_EQ(bin.status, 0) << bin.err;
    EXPECT_EQ(rt.status, 0) << rt.err;
    EXPECT_EQ(bin.err.find("no BUFR message"), std::string::npos) << bin.err;
    EXPECT_EQ(rt.err.find("no BUFR message"), std::string::npos) << rt.err;
    std::map<std::string, std::string> written = BufrFilesIn(dir / "s");
    ASSERT_EQ(written.size(), Samples().size());

    const char* write = getenv("QUORVEX_WRITE_GOLDEN");
    if (write && std::string(write) == "1") {
        fs::create_directories(golden);
        for (auto& f : written) WriteBytes(golden / f.first, f.second);
        GTEST_SKIP() << "golden messages written to " << golden;
    }
    std::map<std::string, std::string> want = BufrFilesIn(golden);
    for (auto& f : written) {
        auto g = want.find(f.first);
        if (g == want.end()) {
            ADD_FAILURE() << "no golden message " << f.first;
            continue;
        }
        EXPECT_TRUE(g->second == f.second) << f.first << " differs from " << golden / f.first;
    }
    EXPECT_EQ(want.size(), written.size()) << "golden messages without their sample";
}

// A report that can have no message: one line on standard error naming the
// input and the reason, the NODC file written, the exit status and the
// standard output as without -b. The centre of -c reaches section 1.
TEST_F(BufrProgram, NoMessageAndOrigin)
{
    ReportFields good;
    good.temps = RealisticTemps(400);
    ReportFields noPlace = good, noTime = good, noShip = good;
    noPlace.lon = -1;
    noTime.minute = -1;
    noShip.callSign = "";
    WriteFile(dir / "good.bin", EncodeV3(good));
    WriteFile(dir / "noplace.bin", EncodeV2(noPlace));
    WriteFile(dir / "notime.bin", EncodeV1(noTime));
    WriteFile(dir / "noship.bin", EncodeV3(noShip));

    Outcome plain = Quorvex("-j 1 -d .");
    std::map<std::string, std::string> nodc = FilesIn(dir);
    Outcome with = Quorvex("-j 1 -b -d .");
    EXPECT_EQ(with.status, plain.status);
    EXPECT_EQ(with.out, plain.out);
    EXPECT_TRUE(FilesIn(dir).size() == nodc.size() + 1);
    for (auto& f : nodc) EXPECT_EQ(ReadFile(dir / f.first), f.second) << f.first;

    std::vector<std::string> lines;
    for (const std::string& line : Lines(with.err))
        if (line.find("no BUFR message") != std::string::npos) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << with.err;
    const std::pair<const char*, const char*> named[] = {
        {"./noplace.bin", "no position"}, {"./notime.bin", "date and time"}, {"./noship.bin", "call sign"}};
    for (auto& n : named) {
        auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(n.first) != std::string::npos; });
        ASSERT_NE(line, lines.end()) << n.first << "\n" << with.err;
        EXPECT_EQ(line->rfind("quorvex: ", 0), 0u) << *line;
        EXPECT_NE(line->find(n.second), std::string::npos) << *line;
    }
    std::map<std::string, std::string> bufr = BufrFilesIn(dir);
    ASSERT_EQ(bufr.size(), 1u);
    EXPECT_EQ(bufr.begin()->first, "ZZ99_good.bufr");
    EXPECT_EQ(Origin(bufr.begin()->second), std::make_pair(65535u, 0u));

    struct Case {
        const char* args;
        unsigned centre, subCentre;
    } cases[] = {{"-b -c 74 -d .", 74, 0}, {"-c 98,255 -b -d .", 98, 255}, {"-b -c 0,65535 -d .", 0, 65535}};
    for (const Case& c : cases) {
        EXPECT_EQ(Quorvex(c.args).status, plain.status) << c.args;
        EXPECT_EQ(Origin(ReadFile(dir / "ZZ99_good.bufr")), std::make_pair(c.centre, c.subCentre)) << c.args;
    }

    // -c alone asks for no message.
    fs::remove(dir / "ZZ99_good.bufr");
    Outcome centreOnly = Quorvex("-c 74 -d .");
    EXPECT_EQ(centreOnly.err.find("BUFR"), std::string::npos) << centreOnly.err;
    EXPECT_TRUE(BufrFilesIn(dir).empty());
}

// bufrinfo: a line per file with its name, size and level count; a file that
// is not a message gets a line on standard error and status 1.
TEST_F(BufrProgram, Bufrinfo)
{
    const fs::path tool = fs::path(QUORVEX_BIN).parent_path() / "bufrinfo";
    if (!fs::exists(tool)) GTEST_SKIP() << tool << " is not built";
    ReportFields r = InflectionPointReport({{2, 2000}, {40, 1500}, {90, 900}});
    std::vector<unsigned char> m = Converted(EncodeV2(r), BufrRequest()).bufr;
    WriteBytes(dir / "three.bufr", std::string(m.begin(), m.end()));
    r.dataType = 5;
    m = Converted(EncodeV2(r), BufrRequest()).bufr;
    WriteBytes(dir / "none.bufr", std::string(m.begin(), m.end()));
    WriteBytes(dir / "text.bufr", "not a message\n");

    std::string run = "cd '" + dir.string() + "' && '" + tool.string() + "' three.bufr text.bufr none.bufr >out.txt 2>err.txt";
    int rc = std::system(run.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "three.bufr  " + std::to_string(fs::file_size(dir / "three.bufr")) +
                                             " bytes  3 levels\nnone.bufr  " +
                                             std::to_string(fs::file_size(dir / "none.bufr")) + " bytes  0 levels\n");
    std::vector<std::string> err = Lines(ReadFile(dir / "err.txt"));
    ASSERT_EQ(err.size(), 1u);
    EXPECT_EQ(err[0].rfind("bufrinfo: text.bufr: ", 0), 0u) << err[0];
}

// ---------------------------------------------------------------------------
// Every value through ecCodes

namespace {

std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Num(double v)
{
    char buf[40];
    snprintf(buf, sizeof buf, "%.6f", v);
    return buf;
}

std::string Int(long long v) { return std::to_string(v); }

const char kNull[] = "null";

// The expected values of one message, as JSON for bufr_check.py.
class Expected {
public:
    void Key(const std::string& key, const std::string& literal) { keys_.push_back(Quote(key) + ": " + literal); }
    void Array(const std::string& key, const std::vector<std::string>& literals)
    {
        std::string a = Quote(key) + ": [";
        for (size_t i = 0; i < literals.size(); ++i) a += (i ? ", " : "") + literals[i];
        arrays_.push_back(a + "]");
    }
    std::string Json() const
    {
        std::string out = "{\"keys\": {";
        for (size_t i = 0; i < keys_.size(); ++i) out += (i ? ", " : "") + keys_[i];
        out += "}, \"arrays\": {";
        for (size_t i = 0; i < arrays_.size(); ++i) out += (i ? ",\n" : "") + arrays_[i];
        return out + "}}\n";
    }

private:
    std::vector<std::string> keys_;
    std::vector<std::string> arrays_;
};

std::string IntOrNull(int v) { return v >= 0 ? Int(v) : kNull; }

// A temperature of the report in kelvin; null for the missing sample.
std::string Kelvin(float celsius) { return celsius > 100.0f ? kNull : Num(static_cast<double>(celsius) + 273.15); }

// What the version-3 fields without accessors hold, when the test knows it.
struct KnownCodes {
    bool known = false;
    int agency = -1;
    int launcher = -1;
    int probeYear = -1, probeMonth = -1, probeDay = -1;
};

// The probe serial number as the NODC file writes it, and so the message.
std::string SerialText(int serial)
{
    char text[16];
    snprintf(text, sizeof text, "%07d", serial);
    return text;
}

template <class Report>
void VersionValues(Report& r, const KnownCodes&, Expected* e, std::vector<std::string>* serial)
{
    serial->push_back(r.GetProbeSerial() >= 0 ? Quote(SerialText(r.GetProbeSerial())) : kNull);
    // Four characters at most once the blanks that fill the field are dropped.
    std::string soop = r.GetSOOPLine();
    while (!soop.empty() && soop.back() == ' ') soop.pop_back();
    e->Key("shipLineNumberAccordingToSoop", soop != "Missing" && !soop.empty() && soop.size() <= 4 ? Quote(soop) : kNull);
    e->Key("shipTransectNumberAccordingToSoop", IntOrNull(r.GetTransectNo()));
    int speed = r.GetShipSpeedRaw();
    e->Key("movingObservingPlatformSpeed", speed >= 0 ? Int(static_cast<long long>(speed / 100.0 + 0.5)) : kNull);
    e->Key("directionOfMotionOfMovingObservingPlatform", IntOrNull(r.GetShipDir()));
    float height = r.GetLaunchHeight();
    long long metres = static_cast<long long>(static_cast<double>(height) + 0.5);
    e->Key("heightOfXbtOrXctdLauncher", height >= 0.0f && metres <= 62 ? Int(metres) : kNull);
}

void VersionValues(JJVV& r, const KnownCodes&, Expected* e, std::vector<std::string>* serial)
{
    serial->push_back(r.GetProbeSerial() >= 0 ? Quote(SerialText(r.GetProbeSerial())) : kNull);
    for (const char* key : {"shipLineNumberAccordingToSoop", "shipTransectNumberAccordingToSoop", "movingObservingPlatformSpeed",
                            "directionOfMotionOfMovingObservingPlatform", "heightOfXbtOrXctdLauncher"})
        e->Key(key, kNull);
}

void ThirdVersionValues(JJVV&, const KnownCodes&, Expected* e, std::vector<std::string>* significance)
{
    e->Key("agencyInChargeOfOperatingObservingPlatform", kNull);
    e->Key("xbtOrXctdLauncherType", kNull);
    significance->push_back(kNull);
    for (const char* key : {"nonCoordinateYear", "nonCoordinateMonth", "nonCoordinateDay"}) e->Key(key, kNull);
}

void ThirdVersionValues(JJVV_3& r, const KnownCodes& codes, Expected* e, std::vector<std::string>* significance)
{
    if (codes.known) {
        e->Key("agencyInChargeOfOperatingObservingPlatform", IntOrNull(codes.agency));
        e->Key("xbtOrXctdLauncherType", codes.launcher >= 0 && codes.launcher < 255 ? Int(codes.launcher) : kNull);
    } else if (r.GetXBTLauncherType().Code >= 0) {
        e->Key("xbtOrXctdLauncherType", Int(r.GetXBTLauncherType().Code));
    }
    // The calendar structure of the accessor holds no year 1899.
    struct tm d = r.GetXBTManufDate();
    int year = codes.known ? codes.probeYear : (d.tm_year != -1 ? d.tm_year + 1900 : -1);
    bool any = year != -1 || d.tm_mon != -1 || d.tm_mday != -1;
    significance->push_back(any ? "13" : kNull);
    e->Key("nonCoordinateYear", IntOrNull(year));
    e->Key("nonCoordinateMonth", d.tm_mon != -1 ? Int(d.tm_mon + 1) : kNull);
    e->Key("nonCoordinateDay", d.tm_mday != -1 ? Int(d.tm_mday) : kNull);
}

// The values a message must carry, from the report decoded the way the
// conversion decodes it: `bathy` cleaned with its tail depth, `nodc` as sent.
template <class Report>
std::string ExpectedValues(RetMess* data, const BufrOrigin& origin, const KnownCodes& codes, int* levels)
{
    Report bathy, nodc;
    bathy.DecodeBinMess(data);
    nodc.DecodeBinMess(data);
    bathy.CleanUpRawData();
    bathy.ComputeTailDepth();
    Conversion converted;
    ConvertReport(data, ConversionRequest(), &converted);
    const QcResult& qc = converted.drop.qc;

    Expected e;
    TULMOB::ObTimeFields t = nodc.GetObTimeFields();
    const std::pair<const char*, long long> section[] = {
        {"edition", 4}, {"masterTableNumber", 0}, {"bufrHeaderCentre", origin.centre}, {"bufrHeaderSubCentre", origin.subCentre},
        {"updateSequenceNumber", 0}, {"dataCategory", 31}, {"internationalDataSubCategory", 3}, {"dataSubCategory", 0},
        {"masterTablesVersionNumber", 33}, {"localTablesVersionNumber", 0}, {"typicalYear", t.Year}, {"typicalMonth", t.Month},
        {"typicalDay", t.Day}, {"typicalHour", t.Hour}, {"typicalMinute", t.Minute}, {"typicalSecond", 0},
        {"numberOfSubsets", 1}, {"observedData", 1}, {"compressedData", 0}, {"unexpandedDescriptors", 315004},
        {"year", t.Year}, {"month", t.Month}, {"day", t.Day}, {"hour", t.Hour}, {"minute", t.Minute}};
    for (auto& kv : section) e.Key(kv.first, Int(kv.second));

    char tag[16];
    snprintf(tag, sizeof tag, "%08lX", nodc.GetUniqueTag());
    e.Key("uniqueIdentifierForProfile", nodc.GetUniqueTag() != 0xFFFFFFFFul ? Quote(tag) : kNull);
    e.Key("shipOrMobileLandStationIdentifier", Quote(nodc.GetWMO_ID()));
    e.Key("imoNumber", IntOrNull(nodc.GetLloyds()));
    e.Key("marineObservingPlatformIdentifier", kNull);
    e.Key("longStationName", nodc.GetShipName().empty() ? kNull : Quote(nodc.GetShipName()));
    e.Key("latitude", Num(nodc.GetLat()));
    e.Key("longitude", Num(nodc.GetLon()));
    e.Array("heightOfSensorAboveLocalGroundOrDeckOfMarinePlatform", {kNull, kNull, kNull});
    e.Array("heightOfSensorAboveWaterSurface", {kNull, kNull, kNull});
    const int windFlags[] = {0, 8, 4, 12, 2, 10};  // m/s, knots, km/h; certified 8
    int wind = nodc.GetTypeWindInst();
    e.Key("instrumentationForWindMeasurement", wind >= 0 && wind <= 5 ? Int(windFlags[wind]) : kNull);
    e.Key("windSpeed", nodc.GetWindSpeedRaw() >= 0 ? Num(nodc.GetWindSpeedRaw() / 10.0) : kNull);
    e.Key("windDirection", IntOrNull(nodc.GetWindDir()));
    e.Key("airTemperature", nodc.GetDryBulbTemp() != kNoTemperature ? Num(static_cast<double>(nodc.GetDryBulbTemp()) + 273.15) : kNull);
    for (const char* key : {"dewpointTemperature", "wavesDirection", "periodOfWaves", "heightOfWaves",
                            "durationAndTimeOfCurrentMeasurement", "methodOfWaterTemperatureAndOrOrSalinityMeasurement"})
        e.Key(key, kNull);
    e.Key("methodOfCurrentMeasurement", IntOrNull(nodc.GetCurrMeasMeth()));
    e.Key("seaSurfaceCurrentDirection", IntOrNull(nodc.GetCurrentDir()));
    e.Key("speedOfSeaSurfaceCurrent", nodc.GetCurrentSpeedRaw() >= 0 ? Num(nodc.GetCurrentSpeedRaw() / 100.0) : kNull);
    int waterDepth = nodc.GetTotalWaterDepth();
    e.Key("totalWaterDepth", IntOrNull(waterDepth));
    e.Key("instrumentTypeForWaterTemperatureOrSalinityProfileMeasurement", IntOrNull(nodc.GetInstType()));
    e.Key("waterTemperatureProfileRecorderTypes", IntOrNull(nodc.GetRecorderType()));
    e.Key("softwareVersionNumber", nodc.GetTULMVersion() >= 0 ? Quote(std::to_string(nodc.GetTULMVersion())) : kNull);

    std::vector<std::string> serial, significance;
    VersionValues(nodc, codes, &e, &serial);
    serial.push_back(kNull);
    ThirdVersionValues(nodc, codes, &e, &significance);
    significance.push_back(kNull);
    e.Array("instrumentSerialNumberForWaterTemperatureProfile", serial);
    e.Array("dataSignificance", significance);

    // The levels, after the depth and temperature of 3 02 090 (missing).
    std::vector<std::string> depth{kNull}, temp{kNull};
    std::vector<std::string> qualifier{waterDepth >= 0 ? "4" : kNull, kNull};
    std::vector<std::string> flag{waterDepth >= 0 ? "0" : kNull};
    int quality = nodc.GetDataQual();
    const int own = quality >= 0 && quality <= 3 ? quality + 1 : 0;
    // Level k of the quality control: its depth flagged 4 where the depths
    // are out of order, 1 elsewhere; its temperature the higher of its
    // flag (a missing sample's 9 counting as not checked) and the report's.
    auto level = [&](size_t k, double metres, bool depthKnown, float celsius) {
        depth.push_back(depthKnown && metres >= 0.0 && metres <= 10485.74 ? Num(metres) : kNull);
        temp.push_back(Kelvin(celsius));
        qualifier.push_back("13");
        qualifier.push_back("11");
        const bool outOfOrder = k < qc.checks.size() && (qc.checks[k] & (1u << kQcDepthOrder));
        flag.push_back(outOfOrder ? "4" : "1");
        const int checked = k < qc.flag.size() && qc.flag[k] <= kFlagBad ? qc.flag[k] : 0;
        // GTSPP flag 15 (missing value) is the all-ones missing value of 0 33 050.
        flag.push_back(celsius > 100.0f ? kNull : Int(std::max(own, checked)));
    };
    int type = nodc.GetDataType();
    if (type == 1 && bathy.GetTailDepth() > 0) {
        // Samples past the deepest point of the fall-rate equation have no
        // depth and are not carried.
        double A = 0, b = 0;
        bathy.FallRate(&A, &b);
        for (int j = 0; j < bathy.GetNoOfPoints() && JJVV::SampleHasDepth(A, b, j); ++j) {
            float z = bathy.GetDepthAtPos(j);
            if (z != kNoDepth && z <= static_cast<float>(bathy.GetTailDepth()))
                level(static_cast<size_t>(j), z, true, bathy.GetTempAtPos(j));
        }
    } else if (type == 2) {
        for (int d = 2; d <= nodc.GetLastOMDepth(); d += 2) level(static_cast<size_t>(d / 2 - 1), d, true, nodc.GetOneMeterValueAt(d));
    } else if (type == 3) {
        for (int i = 0; i < nodc.GetNumInflectPts(); ++i) {
            DepTemp p = nodc.GetInfPointAt(i);
            level(static_cast<size_t>(i), p.Depth, p.Depth >= 0, p.Temp);
        }
    }
    *levels = static_cast<int>(depth.size()) - 1;
    e.Key("extendedDelayedDescriptorReplicationFactor", Int(*levels));
    e.Key("indicatorForDigitization", type == 1 || type == 2 ? "0" : (type == 3 ? "1" : kNull));
    e.Array("depthBelowWaterSurface", depth);
    e.Array("oceanographicWaterTemperature", temp);
    e.Array("qualifierForGtsppQualityFlag", qualifier);
    e.Array("globalGtsppQualityFlag", flag);
    return e.Json();
}

std::string ExpectedFor(std::vector<char> bytes, const BufrOrigin& origin, const KnownCodes& codes, int* levels)
{
    Message m(std::move(bytes));
    switch (ReportVersion(m.bytes.data(), m.bytes.size())) {
    case 1:
        return ExpectedValues<JJVV>(m.get(), origin, codes, levels);
    case 2:
        return ExpectedValues<JJVV_2>(m.get(), origin, codes, levels);
    default:
        return ExpectedValues<JJVV_3>(m.get(), origin, codes, levels);
    }
}

// A Python interpreter with the ecCodes bindings; empty when there is none.
std::string PythonWithEcCodes()
{
    std::vector<std::string> candidates;
    if (const char* p = getenv("QUORVEX_PYTHON")) candidates.push_back(p);
    candidates.push_back("python3");
    candidates.push_back("/usr/bin/python3");
    for (const std::string& p : candidates)
        if (std::system((p + " -c 'import eccodes' >/dev/null 2>&1").c_str()) == 0) return p;
    return "";
}

struct GeneratedCase {
    std::string name;
    int version;
    ReportFields fields;
};

std::vector<GeneratedCase> GeneratedReports()
{
    std::vector<GeneratedCase> cases;
    auto add = [&](const std::string& name, int version, ReportFields r) { cases.push_back({name, version, std::move(r)}); };

    // Every version with every data type.
    for (int v = 1; v <= 3; ++v) {
        std::string p = "v" + std::to_string(v) + "-";
        add(p + "full", v, FullResolution(1200));
        ReportFields two = FullResolution(300);
        two.dataType = 2;
        add(p + "twometre", v, two);
        add(p + "inflection", v, InflectionPointReport({{2, 2500}, {50, 2400}, {120, 1800}, {300, 1200}, {760, 700}}));
        ReportFields other;
        other.dataType = 5;
        add(p + "other-type", v, other);
    }

    // Missing values.
    ReportFields missing = FullResolution(400);
    missing.lloyds = missing.tag = missing.version = missing.serial = -1;
    missing.ship = "";
    missing.windInst = missing.windDir = missing.windSpeed = missing.dryBulb = -1;
    missing.currMethod = missing.currDir = missing.currSpeed = missing.waterDepth = -1;
    missing.quality = missing.recorder = -1;
    missing.soop = "";
    missing.transect = missing.seq = missing.launchHeight = missing.shipDir = missing.shipSpeed = -1;
    missing.agency = missing.launcher = -1;
    missing.recorderSerial = "";
    missing.probeYear = missing.probeMonth = missing.probeDay = -1;
    add("v3-missing-fields", 3, missing);
    add("v2-missing-fields", 2, missing);
    add("v1-missing-fields", 1, missing);
    ReportFields firstMissing = FullResolution(600);
    firstMissing.temps[0] = -1;
    firstMissing.temps[7] = -1;  // repeats the sample before
    add("missing-first-sample", 2, firstMissing);
    add("inflection-missing-first-point", 3, InflectionPointReport({{-1, -1}, {10, 2000}, {20, -1}, {-1, 1900}, {12000, 500}}));
    ReportFields monthOnly = FullResolution(100);
    monthOnly.probeYear = monthOnly.probeDay = -1;
    add("probe-month-only", 3, monthOnly);
    ReportFields year1899 = InflectionPointReport({{2, 2000}});
    year1899.year = 1899;
    year1899.probeYear = 1899;
    add("year-1899", 3, year1899);

    // Text and rounding at the field limits.
    int soopCase = 0;
    for (const char* soop : {"P", "PX30", "PX301", "IX12AB", "PX30  ", "P X ", "      "}) {
        ReportFields r = InflectionPointReport({{5, 2000}});
        r.soop = soop;
        add("soop-" + std::to_string(++soopCase), 2, r);
    }
    struct {
        int speed, height;
    } halves[] = {{649, 1549}, {650, 1550}, {0, 0}, {8190, 6249}, {100, 6250}};
    for (auto& h : halves) {
        ReportFields r = InflectionPointReport({{5, 2000}});
        r.shipSpeed = h.speed;
        r.launchHeight = h.height;
        add("speed-" + std::to_string(h.speed) + "-height-" + std::to_string(h.height), 3, r);
    }
    for (int code = 0; code <= 6; ++code) {
        ReportFields r = InflectionPointReport({{5, 2000}, {9, 1990}});
        r.windInst = code;
        r.quality = code;
        r.windSpeed = 4094 - code;
        add("wind-and-quality-" + std::to_string(code), 1 + code % 3, r);
    }
    struct {
        int64_t lat, lon;
    } corners[] = {{0, 0}, {18000000, 36000000}, {9000000, 18000000}};
    for (auto& c : corners) {
        ReportFields r = InflectionPointReport({{5, 2000}});
        r.lat = c.lat;
        r.lon = c.lon;
        r.tag = 0xFFFFFFFD;
        r.lloyds = 9999999;
        r.ship = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
        add("position-" + std::to_string(c.lat) + "-" + std::to_string(c.lon), 3, r);
    }

    // Depths: probes without a usable fall-rate equation, and profiles at
    // the limits of the clean-up.
    for (int inst : {261, 510, 1023}) {
        ReportFields r = FullResolution(300);
        r.inst = inst;
        add("instrument-" + std::to_string(inst), 3, r);
    }
    ReportFields wireBreak = FullResolution(700);
    for (int i = 600; i < 700; ++i) wireBreak.temps[static_cast<size_t>(i)] = 4050;  // 36.50 degC
    add("wire-break", 2, wireBreak);
    // Levels the quality control flags: a +3 degC spike, a -3 degC point.
    ReportFields spiked = FullResolution(600);
    spiked.temps[300] += 300;
    add("qc-spike", 1, spiked);
    spiked.quality = 1;
    add("qc-spike-slightly-suspect", 3, spiked);
    add("qc-cold-point", 2, InflectionPointReport({{2, 2500}, {50, 2400}, {120, 100}, {300, 1200}}));
    ReportFields cold = FullResolution(500);
    for (int i = 497; i < 500; ++i) cold.temps[static_cast<size_t>(i)] = 100;  // -3.00 degC
    add("cold-tail", 1, cold);
    ReportFields coldEarly = FullResolution(20);
    coldEarly.temps[5] = 100;
    add("twenty-samples-cold", 1, coldEarly);
    add("twenty-one-samples", 1, FullResolution(21));
    add("two-samples", 1, FullResolution(2));

    // The ends of the temperature field, -4.00 and 36.94 degC, inside the
    // profile where the clean-up keeps them.
    ReportFields limits = FullResolution(600);
    limits.temps[100] = 4094;
    limits.temps[101] = 0;
    add("temperature-limits-full", 1, limits);
    limits.dataType = 2;
    add("temperature-limits-twometre", 2, limits);
    add("temperature-limits-inflection", 3, InflectionPointReport({{2, 4094}, {30, 0}, {60, 1200}}));

    // One level and 20,000 levels.
    add("one-level", 1, InflectionPointReport({{3, 2100}}));
    ReportFields one = FullResolution(1);
    one.dataType = 2;
    add("one-two-metre-value", 2, one);
    std::vector<std::pair<int64_t, int64_t>> many;
    for (int i = 0; i < 20000; ++i) many.push_back({i / 2, 300 + (i * 7) % 3700});
    add("levels-20000", 3, InflectionPointReport(many));
    ReportFields deep = FullResolution(20100);
    deep.inst = 71;  // slow probe: 20,100 samples stay above its turning depth
    add("full-resolution-20100-samples", 2, deep);
    ReportFields turning = FullResolution(26000);
    turning.inst = 42;  // T-7: back up past its deepest point, 4,974 m after 1,487 s
    add("full-resolution-past-the-deepest-point", 1, turning);
    return cases;
}

}  // namespace

TEST(BufrEcCodes, EveryValueDecodes)
{
    std::string python = PythonWithEcCodes();
    if (python.empty()) GTEST_SKIP() << "python3 with the ecCodes bindings is missing (Debian: python3-eccodes)";
    if (std::system("bufr_dump -V >/dev/null 2>&1") != 0) GTEST_SKIP() << "bufr_dump is missing (Debian: libeccodes-tools)";

    ScratchDir scratch("bufr");
    const std::string dir = scratch.Path().string();
    ASSERT_FALSE(dir.empty());

    std::vector<std::string> written;
    auto write = [&](const std::string& name, const std::vector<char>& report, const BufrOrigin& origin, const KnownCodes& codes) {
        Conversion out = Converted(report, BufrRequest(origin));
        ASSERT_FALSE(out.bufr.empty()) << name << ": " << out.noBufrReason;
        int levels = 0;
        std::string json = ExpectedFor(report, origin, codes, &levels);
        // The library reads back the level count that ecCodes checks.
        BufrSummary summary;
        std::string why;
        EXPECT_TRUE(ReadBufrSummary(out.bufr.data(), out.bufr.size(), &summary, &why)) << name << ": " << why;
        EXPECT_EQ(summary.levels, levels) << name;
        WriteBytes(dir + "/" + name + ".bufr", std::string(out.bufr.begin(), out.bufr.end()));
        WriteBytes(dir + "/" + name + ".json", json);
        written.push_back(name);
    };
    for (auto& s : Samples()) write("sample-" + s.first, s.second, BufrOrigin(), KnownCodes());
    int n = 0;
    for (GeneratedCase& c : GeneratedReports()) {
        KnownCodes codes;
        codes.known = true;
        codes.agency = static_cast<int>(c.fields.agency);
        codes.launcher = static_cast<int>(c.fields.launcher);
        codes.probeYear = static_cast<int>(c.fields.probeYear);
        BufrOrigin origin = ++n % 2 ? BufrOrigin() : BufrOrigin{74, n};
        write(c.name, Encode(c.version, c.fields), origin, codes);
    }

    std::string check = python + " " + QUORVEX_TESTS_DIR + "/bufr_check.py " + dir + " > " + dir + "/check.txt 2>&1";
    int status = std::system(check.c_str());
    EXPECT_EQ(status, 0) << ReadFile(dir + "/check.txt");

    // bufr_dump reads every message without a word on standard error; one
    // run for all (each run loads the tables), each file alone on a failure.
    auto dump = [&](const std::vector<std::string>& names, const std::string& out) {
        std::string cmd = "bufr_dump -jf";
        for (const std::string& name : names) cmd += " " + dir + "/" + name + ".bufr";
        cmd += " > " + out + ".json 2> " + out + ".err";
        return std::system(cmd.c_str()) == 0 && ReadFile(out + ".err").empty() &&
               ReadFile(out + ".json").find("\"messages\"") != std::string::npos;
    };
    if (!dump(written, dir + "/all")) {
        for (const std::string& name : written)
            EXPECT_TRUE(dump({name}, dir + "/" + name)) << name << ": " << ReadFile(dir + "/" + name + ".err");
    }
    // QUORVEX_KEEP_BUFR=1 keeps the messages and their expected values.
    const char* keep = getenv("QUORVEX_KEEP_BUFR");
    if (HasFailure() || (keep && std::string(keep) == "1")) {
        scratch.Keep();
        std::cout << "messages and expected values kept in " << dir << "\n";
    }
}

// ---------------------------------------------------------------------------
// The flags of the levels

// Whole drops built with the encoder: the flags of their levels as the
// message carries them.
TEST(BufrQualityFlags, WholeDrops)
{
    // A thermocline with a +3 degC spike at sample 300.
    ReportFields spike = FullResolution(600);
    spike.temps[300] += 300;
    Conversion out = Converted(EncodeV1(spike), BufrRequest());
    ASSERT_FALSE(out.bufr.empty()) << out.noBufrReason;
    BufrLevelsRead f = LevelsOfMessage(out.bufr);
    ASSERT_GT(f.tempFlag.size(), 400u);
    EXPECT_EQ(f.tempFlag[300], 3) << "the spike";
    EXPECT_TRUE(out.drop.qc.checks[300] & (1u << kQcSpike));
    for (size_t k : {size_t{100}, size_t{200}, size_t{400}, size_t{500}}) EXPECT_EQ(f.tempFlag[k], 1) << "level " << k;
    for (size_t k = 0; k < f.tempFlag.size(); ++k) {
        if (out.drop.levels[k].depth < 3.6f) {
            EXPECT_EQ(f.tempFlag[k], 4) << "surface level " << k;
        }
        EXPECT_EQ(f.tempFlag[k], std::max(1, static_cast<int>(out.drop.qc.flag[k]))) << "level " << k;
    }
    EXPECT_EQ(std::count(f.depthFlag.begin(), f.depthFlag.end(), 1), static_cast<long>(f.depthFlag.size())) << "depths in order";

    // The report's own code, "highly suspect" (3), lifts every level
    // checked good to its flag; the spike and the surface keep theirs.
    spike.quality = 2;
    f = LevelsOfMessage(Converted(EncodeV1(spike), BufrRequest()).bufr);
    ASSERT_GT(f.tempFlag.size(), 400u);
    EXPECT_EQ(f.tempFlag[100], 3);
    EXPECT_EQ(f.tempFlag[300], 3);
    EXPECT_EQ(f.tempFlag[0], 4);


    // A wire break: the temperatures jump to 36 degC from sample 500. The
    // clean-up ends the levels above the break; the levels kept are good.
    ReportFields broken = FullResolution(700);
    for (size_t i = 500; i < 700; ++i) broken.temps[i] = 4000;
    out = Converted(EncodeV3(broken), BufrRequest());
    ASSERT_FALSE(out.bufr.empty()) << out.noBufrReason;
    EXPECT_TRUE(out.drop.qc.fired & (1u << kQcWireBreak));
    EXPECT_EQ(out.drop.qc.flag[550], kFlagBad);
    f = LevelsOfMessage(out.bufr);
    ASSERT_GT(f.tempFlag.size(), 300u);
    ASSERT_LE(f.tempFlag.size(), 500u);
    EXPECT_EQ(f.tempFlag[300], 1);

    // Two-metre values and inflection points: level k is value k and point
    // k; a cold point of -3 degC flagged by the range checks.
    ReportFields points = InflectionPointReport({{2, 2500}, {50, 2400}, {120, 100}, {300, 1200}, {760, 700}});
    out = Converted(EncodeV2(points), BufrRequest());
    f = LevelsOfMessage(out.bufr);
    ASSERT_EQ(f.tempFlag.size(), 5u);
    EXPECT_EQ(f.tempFlag[2], out.drop.qc.flag[2]);
    EXPECT_GE(f.tempFlag[2], 3);
    EXPECT_EQ(f.tempFlag[4], 1);
    EXPECT_EQ(f.tempFlag[0], 4) << "at 2 m, the surface";

    // Without a position there is no message; the checks flag every level.
    ReportFields lost = FullResolution(300);
    lost.lat = -1;
    out = Converted(EncodeV1(lost), BufrRequest());
    EXPECT_TRUE(out.bufr.empty());
    EXPECT_TRUE(out.drop.qc.fired & (1u << kQcPosition));
    EXPECT_EQ(out.drop.qc.highest, kFlagBad);
}
