// The page of a run's drops read back: the table in time order whatever
// order the drops come in, a track per ship and none joining two ships nor
// crossing the map the long way, the land, the chart around the drops with
// nothing written outside it, the verdicts counted, in the table and as
// marks around the drops, the box that shows the drops that need a look,
// the legend's ships, and a crowd of drops whose numbers cover neither each
// other nor a drop; and the table as CSV.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "run/Conversion.h"
#include "drop/RunDrops.h"
#include "page/DropsPage.h"
#include "qc/Qc.h"
#include "text/TextKit.h"
#include "convert.h"
#include "reports.h"
#include "xml_reader.h"

namespace {

XmlNode Parsed(const std::string& doc)
{
    XmlNode root;
    std::string error;
    EXPECT_TRUE(XmlReader::Read(doc, &root, &error)) << error;
    return root;
}

double Number(const std::string& s)
{
    return std::strtod(s.c_str(), nullptr);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The record of a drop as the conversion makes it, from a report built
// with the encoder, with the names of its files.
DropRecord RowOf(int version, const ReportFields& r, const std::string& plot, const std::string& nodc)
{
    Conversion out = Converted(version == 1 ? EncodeV1(r) : (version == 2 ? EncodeV2(r) : EncodeV3(r)), PlotRequest());
    DropRecord record = RecordOf(std::move(out.drop));
    record.plotFile = plot;
    record.nodcFile = nodc;
    return record;
}

// The run of `drops`, each its own (none replaces another).
RunDrops RunOf(const std::vector<DropRecord>& drops)
{
    RunDrops run;
    for (size_t k = 0; k < drops.size(); ++k) run.Add(std::to_string(k), drops[k]);
    return run;
}

std::string Page(const std::vector<DropRecord>& drops) { return DropsPage(RunOf(drops)); }
std::string Table(const std::vector<DropRecord>& drops) { return DropsTable(RunOf(drops)); }

ReportFields At(int day, int hour, int64_t lat, int64_t lon)
{
    ReportFields r;
    r.temps = RealisticTemps(200);
    r.day = day;
    r.hour = hour;
    r.lat = lat;
    r.lon = lon;
    return r;
}

// A drop's record set by hand: call sign ("" for none), day and hour of
// December 2026, position in degrees; the file names follow from the call
// sign and `name`.
DropRecord Row(const std::string& callSign, int day, int hour, double lat, double lon, const std::string& name)
{
    DropRecord r;
    Drop& d = r.drop;
    if (!callSign.empty()) d.callSign = callSign;
    r.plotFile = callSign + "_" + name + ".svg";
    r.nodcFile = callSign + "_" + name + ".ndc";
    d.version = 1;
    d.year = 2026;
    d.month = 12;
    d.day = day;
    d.hour = hour;
    d.minute = 0;
    d.position = Drop::Position{lat, lon};
    d.dataType = 1;
    d.deepest = 760;
    d.tailDepth = 750;
    d.inflections.resize(7);
    d.crc = 0x12345678ul;
    d.qc.highest = 1;
    d.verdict.kind = VerdictKind::kGood;
    d.verdict.usableDepth = 750.0f;
    d.uuid = "00000000-0000-5000-8000-" + std::string(12 - std::min<size_t>(12, name.size()), '0') + name.substr(0, 12);
    return r;
}

std::vector<const XmlNode*> Rows(const XmlNode& page)
{
    std::vector<const XmlNode*> body = page.All("tbody");
    return body.size() == 1 ? body[0]->All("tr") : std::vector<const XmlNode*>();
}

// The place of the column headed `heading`, -1 when there is none.
int Column(const XmlNode& page, const std::string& heading)
{
    std::vector<const XmlNode*> th = page.All("th");
    for (size_t k = 0; k < th.size(); ++k)
        if (th[k]->AllText() == heading) return static_cast<int>(k);
    return -1;
}

std::string Cell(const XmlNode& page, size_t row, const std::string& heading)
{
    int k = Column(page, heading);
    std::vector<const XmlNode*> rows = Rows(page);
    if (k < 0 || row >= rows.size()) return "(no such cell)";
    std::vector<const XmlNode*> cells = rows[row]->All("td");
    return static_cast<size_t>(k) < cells.size() ? cells[static_cast<size_t>(k)]->AllText() : "(no such cell)";
}

const XmlNode* Map(const XmlNode& page)
{
    std::vector<const XmlNode*> maps = page.WithClass("map");
    return maps.size() == 1 ? maps[0] : nullptr;
}

struct Frame {
    double x0, y0, x1, y1;
    bool Holds(double x, double y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

Frame FrameOf(const XmlNode& map)
{
    std::vector<const XmlNode*> f = map.WithClass("frame");
    if (f.size() != 1) return Frame{0, 0, 0, 0};
    double x = Number(f[0]->Attr("x")), y = Number(f[0]->Attr("y"));
    return Frame{x, y, x + Number(f[0]->Attr("width")), y + Number(f[0]->Attr("height"))};
}

// The box of a number on the map (bold 11-pixel digits, at most 7 pixels
// wide each, written from x on the baseline y).
Frame NumberBox(const XmlNode& t)
{
    double x = Number(t.Attr("x")), y = Number(t.Attr("y"));
    return Frame{x, y - 8, x + 6.5 * static_cast<double>(t.AllText().size()), y};
}

// Every text of the map within its view box, every drop and its number
// within the frame.
void ExpectAllInside(const XmlNode& map)
{
    std::vector<double> view;
    const std::string box = map.Attr("viewBox");
    for (const char* p = box.c_str(); *p;) {
        char* end = nullptr;
        view.push_back(std::strtod(p, &end));
        if (end == p) break;
        p = end;
    }
    ASSERT_EQ(view.size(), 4u);
    const Frame frame = FrameOf(map);
    ASSERT_LT(frame.x0, frame.x1);
    ASSERT_LT(frame.y0, frame.y1);
    EXPECT_GE(frame.x0, view[0]);
    EXPECT_LE(frame.x1, view[0] + view[2]);
    EXPECT_LE(frame.y1, view[1] + view[3]);
    for (const XmlNode* d : map.WithClass("drop")) EXPECT_TRUE(frame.Holds(Number(d->Attr("cx")), Number(d->Attr("cy")))) << d->AllText();
    for (const XmlNode* n : map.WithClass("drop-number")) {
        Frame b = NumberBox(*n);
        EXPECT_TRUE(frame.Holds(b.x0, b.y0) && frame.Holds(b.x1, b.y1)) << "number " << n->AllText();
    }
    for (const XmlNode* t : map.WithClass("lat-label")) {
        double x = Number(t->Attr("x")), w = 6.5 * static_cast<double>(t->AllText().size());
        double left = t->Attr("text-anchor") == "end" ? x - w : x;
        EXPECT_GE(left, view[0]) << t->AllText();
        EXPECT_LE(left + w, view[0] + view[2]) << t->AllText();
    }
    std::vector<const XmlNode*> texts;
    for (const char* cls : {"lat-label", "lon-label", "drop-number"})
        for (const XmlNode* t : map.WithClass(cls)) texts.push_back(t);
    for (const XmlNode* t : texts) {
        double y = Number(t->Attr("y"));
        EXPECT_GE(y - 9, view[1]) << t->AllText();
        EXPECT_LE(y, view[1] + view[3]) << t->AllText();
    }
    // The legend's entries, each moved to its place.
    for (const XmlNode* legend : map.WithClass("legend"))
        for (const XmlNode& entry : legend->children) {
            std::string at = entry.Attr("transform");
            ASSERT_EQ(at.compare(0, 10, "translate("), 0) << at;
            char* end = nullptr;
            double x = std::strtod(at.c_str() + 10, &end), y = std::strtod(end, nullptr);
            EXPECT_GE(x, view[0]);
            EXPECT_LE(x + 24 + 6.5 * static_cast<double>(entry.AllText().size()), view[0] + view[2]) << entry.AllText();
            EXPECT_GE(y - 9, view[1] + frame.y1 - frame.y0) << entry.AllText();
            EXPECT_LE(y, view[1] + view[3]) << entry.AllText();
        }
}

// The call sign of each drop on the map by its place, from its title.
std::map<std::pair<double, double>, std::string> CallSignsByPlace(const XmlNode& map)
{
    std::map<std::pair<double, double>, std::string> at;
    for (const XmlNode* d : map.WithClass("drop")) {
        std::string t = d->AllText();
        size_t colon = t.find(": "), comma = t.find(", ");
        at[{Number(d->Attr("cx")), Number(d->Attr("cy"))}] = t.substr(colon + 2, comma - colon - 2);
    }
    return at;
}

// Drops given out of time order, two of ZZ01 at one time, one without a
// position and one without a time.
std::vector<DropRecord> OutOfOrder()
{
    std::vector<DropRecord> drops = {
        Row("ZZ01", 3, 0, 10, 10, "c"), Row("ZZ01", 1, 0, 10, 11, "b"), Row("ZZ02", 1, 0, 11, 10, "a"), Row("ZZ01", 1, 0, 10, 12, "a"),
        Row("ZZ03", 2, 0, 12, 12, "x"), Row("ZZ03", 4, 0, 12, 13, "y"), Row("ZZ04", 2, 0, 13, 13, "z"),
    };
    drops[5].drop.position.reset();
    drops[6].drop.minute.reset();
    return drops;
}

// A drop cut at 312.5 m by spike and gradient, usable to 311.9 m.
void MakeCut(DropRecord& d)
{
    d.drop.verdict.kind = VerdictKind::kCut;
    d.drop.verdict.usableDepth = 311.9f;
    d.drop.verdict.cutDepth = 312.5f;
    d.drop.verdict.cutChecks = (1u << kQcSpike) | (1u << kQcGradient);
    d.drop.qc.fired = (1u << kQcSurface) | (1u << kQcSpike) | (1u << kQcGradient);
    d.drop.qc.highest = 4;
    d.drop.qc.flagged3 = 2;
    d.drop.qc.flagged4 = 17;
}

// The records of a CSV text (RFC 4180): fields split at commas, quoted
// fields with their doubled quotes; *wellFormed false when a record does
// not end in CRLF or a quote is left open.
std::vector<std::vector<std::string>> CsvRecords(const std::string& text, bool* wellFormed)
{
    std::vector<std::vector<std::string>> records;
    *wellFormed = true;
    size_t i = 0;
    while (i < text.size()) {
        std::vector<std::string> record(1);
        for (;;) {
            if (i < text.size() && text[i] == '"') {
                for (++i;; ++i) {
                    if (i >= text.size()) {
                        *wellFormed = false;
                        return records;
                    }
                    if (text[i] == '"' && (i + 1 >= text.size() || text[i + 1] != '"')) break;
                    if (text[i] == '"') ++i;
                    record.back() += text[i];
                }
                ++i;
            }
            while (i < text.size() && text[i] != ',' && text[i] != '\r' && text[i] != '\n') record.back() += text[i++];
            if (i < text.size() && text[i] == ',') {
                record.emplace_back();
                ++i;
                continue;
            }
            break;
        }
        if (text.compare(i, 2, "\r\n") != 0) *wellFormed = false;
        i += 2;
        records.push_back(record);
    }
    return records;
}

// The field of `column` in each record after the header.
std::vector<std::string> CsvColumn(const std::vector<std::vector<std::string>>& records, const std::string& column)
{
    std::vector<std::string> values;
    if (records.empty()) return values;
    auto at = std::find(records[0].begin(), records[0].end(), column);
    const size_t k = static_cast<size_t>(at - records[0].begin());
    for (size_t r = 1; r < records.size(); ++r) values.push_back(k < records[r].size() ? records[r][k] : "(no such field)");
    return values;
}

}  // namespace

TEST(DropsPage, MapTrackAndTableOfConvertedDrops)
{
    // Given out of time order; one without a position, one without a time.
    std::vector<DropRecord> drops;
    drops.push_back(RowOf(1, At(14, 12, 9000000 + 100000, 18000000 + 1000000), "ZZ99_b.svg", "ZZ99_b.ndc"));  // 1.0 N, 10.0 E
    drops.push_back(RowOf(2, At(14, 6, 9000000, 18000000 + 900000), "ZZ99_a.svg", "ZZ99_a.ndc"));            // 0.0, 9.0 E
    ReportFields noPosition = At(15, 0, 0, 0);
    noPosition.lat = noPosition.lon = -1;
    drops.push_back(RowOf(3, noPosition, "ZZ99_c.svg", "ZZ99_c.ndc"));
    ReportFields noHour = At(16, 0, 9000000 + 300000, 18000000 + 1100000);
    noHour.hour = -1;
    drops.push_back(RowOf(1, noHour, "ZZ99 d&e.svg", "ZZ99 d&e.ndc"));
    drops.push_back(RowOf(2, At(14, 18, 9000000 + 200000, 18000000 + 1200000), "ZZ99_f.svg", "ZZ99_f.ndc"));  // 2.0 N, 12.0 E
    drops[4].drop.callSign = "Z<9>";
    drops[0].bufrFile = "ZZ99_b.bufr";

    std::string html = Page(drops);
    XmlNode page = Parsed(html);
    ASSERT_EQ(page.name, "html");

    // Self-contained: scripts of its own (the box of the drops that need a
    // look, the review panel's data and script), nothing fetched; the only
    // reference is the map's own clip.
    std::vector<const XmlNode*> scripts = page.All("script");
    ASSERT_EQ(scripts.size(), 3u);
    for (const XmlNode* script : scripts) EXPECT_EQ(script->Attr("src"), "");
    EXPECT_TRUE(page.All("link").empty());
    EXPECT_TRUE(page.All("img").empty());
    for (size_t at = html.find("url("); at != std::string::npos; at = html.find("url(", at + 1)) EXPECT_EQ(html.compare(at, 5, "url(#"), 0);
    EXPECT_FALSE(Contains(html, "@import"));
    EXPECT_FALSE(Contains(html, " src="));
    for (const XmlNode* a : page.All("a")) EXPECT_FALSE(Contains(a->Attr("href"), ":")) << a->Attr("href");

    // The table in time order, the drops without a time or a position
    // last, numbered in that order.
    std::vector<const XmlNode*> rows = Rows(page);
    ASSERT_EQ(rows.size(), drops.size());
    const size_t given[] = {1, 0, 4, 2, 3};  // the drop of each row: a, b, f, then c (no position) and d&e (no hour)
    for (size_t row = 0; row < rows.size(); ++row) {
        const DropRecord& d = drops[given[row]];
        SCOPED_TRACE(d.nodcFile);
        EXPECT_EQ(Cell(page, row, "No."), std::to_string(row + 1));
        EXPECT_EQ(Cell(page, row, "Call sign"), d.drop.callSign.value_or(""));
        EXPECT_EQ(Cell(page, row, "Tail depth (m)"), d.drop.tailDepth ? std::to_string(*d.drop.tailDepth) : std::string("\xE2\x80\x93"));
        EXPECT_EQ(Cell(page, row, "Deepest sample (m)"), std::to_string(d.drop.deepest.value_or(-1)));
        EXPECT_EQ(Cell(page, row, "Inflection points"), std::to_string(d.drop.inflections.size()));
        EXPECT_EQ(Cell(page, row, "GTS CRC"), d.drop.crc ? CrcText(*d.drop.crc) : std::string("none"));
        EXPECT_EQ(Cell(page, row, "UUID"), d.drop.uuid);
        EXPECT_EQ(Cell(page, row, "NODC file"), d.nodcFile);
        EXPECT_EQ(Cell(page, row, "BUFR"), d.bufrFile.empty() ? std::string("\xE2\x80\x93") : std::string("BUFR"));
    }
    EXPECT_GT(drops[1].drop.tailDepth.value_or(0), 0);
    EXPECT_EQ(Cell(page, 1, "Time (UTC)"), "2026-12-14 12:45 UTC");
    EXPECT_EQ(Cell(page, 1, "Position"), "1.0000\xC2\xB0 N, 10.0000\xC2\xB0 E");
    EXPECT_EQ(Cell(page, 3, "Position"), "missing");
    EXPECT_EQ(Cell(page, 4, "Time (UTC)"), "2026-12-16, time missing");
    EXPECT_TRUE(Contains(Cell(page, 0, "Probe"), "Sippican Deep Blue"));
    auto href = [&](size_t row, const char* heading) {
        std::vector<const XmlNode*> a = rows[row]->All("td")[static_cast<size_t>(Column(page, heading))]->All("a");
        return a.size() == 1 ? a[0]->Attr("href") : std::string("(no link)");
    };
    EXPECT_EQ(href(1, "Plot"), "ZZ99_b.svg");
    EXPECT_EQ(href(1, "BUFR"), "ZZ99_b.bufr");
    EXPECT_EQ(href(0, "BUFR"), "(no link)");
    EXPECT_EQ(href(4, "Plot"), "ZZ99%20d%26e.svg");
    EXPECT_EQ(href(4, "NODC file"), "ZZ99%20d%26e.ndc");
    const XmlNode* summary = page.WithClass("summary").at(0);
    EXPECT_TRUE(Contains(summary->AllText(), "in time order")) << summary->AllText();
    EXPECT_TRUE(Contains(summary->AllText(), "2 drops without a time or a position after the others")) << summary->AllText();

    // The map: the four drops with a position, numbered as in the table;
    // ZZ99's track through its two timed drops, none for Z<9>'s one.
    const XmlNode* map = Map(page);
    ASSERT_NE(map, nullptr);
    std::vector<const XmlNode*> dots = map->WithClass("drop");
    ASSERT_EQ(dots.size(), 4u);
    std::vector<const XmlNode*> numbers = map->WithClass("drop-number");
    ASSERT_EQ(numbers.size(), 4u);
    const char* expected[] = {"1", "2", "3", "5"};
    for (size_t k = 0; k < numbers.size(); ++k) EXPECT_EQ(numbers[k]->AllText(), expected[k]);
    std::vector<const XmlNode*> track = map->WithClass("track");
    ASSERT_EQ(track.size(), 1u);
    EXPECT_EQ(track[0]->Attr("data-call-sign"), "ZZ99");
    auto pts = Points(track[0]->Attr("points"));
    ASSERT_EQ(pts.size(), 2u);
    for (size_t k = 0; k < pts.size(); ++k) {
        EXPECT_DOUBLE_EQ(pts[k].first, Number(dots[k]->Attr("cx")));
        EXPECT_DOUBLE_EQ(pts[k].second, Number(dots[k]->Attr("cy")));
    }
    // At 9 and then 10 degrees east, 0 and then 1 degree north.
    EXPECT_LT(pts[0].first, pts[1].first);
    EXPECT_GT(pts[0].second, pts[1].second);
    EXPECT_FALSE(map->WithClass("graticule").empty());
    EXPECT_GE(map->WithClass("lon-label").size(), 4u);
    EXPECT_GE(map->WithClass("lat-label").size(), 4u);
    for (const XmlNode* l : map->WithClass("lon-label")) EXPECT_TRUE(Contains(l->AllText(), "\xC2\xB0")) << l->AllText();
    std::vector<const XmlNode*> legend = map->WithClass("legend");
    ASSERT_EQ(legend.size(), 1u);
    EXPECT_TRUE(Contains(legend[0]->AllText(), "ZZ99"));
    EXPECT_TRUE(Contains(legend[0]->AllText(), "Z<9>"));
    ExpectAllInside(*map);
}

TEST(DropsPage, PagesOfFewOrOddDropsAreWellFormed)
{
    struct Case {
        const char* name;
        std::vector<DropRecord> drops;
        size_t onMap;
    };
    DropRecord noPosition = Row("ZZ01", 14, 0, 0, 0, "a");
    noPosition.drop.position.reset();
    DropRecord noTime = Row("ZZ01", 14, 0, 10, 10, "b");
    for (std::optional<int>* field : {&noTime.drop.year, &noTime.drop.month, &noTime.drop.day, &noTime.drop.hour, &noTime.drop.minute}) field->reset();
    DropRecord noDepths = Row("", 14, 0, 10, 10, "c");
    noDepths.drop.deepest.reset();
    noDepths.drop.tailDepth.reset();
    noDepths.drop.crc.reset();
    noDepths.drop.qc.highest = 0;
    DropRecord noFiles = Row("ZZ01", 14, 0, 10, 10, "d");
    noFiles.plotFile = noFiles.nodcFile = "";
    const Case cases[] = {
        {"no drops", {}, 0},
        {"one drop", {Row("ZZ01", 14, 0, 10, 10, "a")}, 1},
        {"no position", {noPosition}, 0},
        {"no time", {noTime, Row("ZZ01", 14, 0, 11, 10, "a")}, 2},
        {"no depths, no call sign", {noDepths}, 1},
        {"no file names", {noFiles}, 1},
        {"near the pole", {Row("ZZ01", 14, 0, 89.5, 0, "a"), Row("ZZ01", 15, 0, 80, 0, "b")}, 2},
        {"at the south pole", {Row("ZZ01", 14, 0, -90, 0, "a")}, 1},
        {"on the 180th meridian", {Row("ZZ01", 14, 0, 0, 180, "a"), Row("ZZ01", 15, 0, 0, -180, "b")}, 2},
        {"round the world", {Row("ZZ01", 1, 0, 60, -170, "a"), Row("ZZ01", 5, 0, -60, 0, "b"), Row("ZZ01", 9, 0, 0, 170, "c")}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlNode page = Parsed(Page(c.drops));
        EXPECT_EQ(Rows(page).size(), c.drops.size());
        std::vector<const XmlNode*> maps = page.WithClass("map");
        EXPECT_EQ(maps.size(), c.onMap ? 1u : 0u);
        if (maps.empty()) continue;
        EXPECT_EQ(maps[0]->WithClass("drop").size(), c.onMap);
        EXPECT_EQ(maps[0]->WithClass("land").size(), 1u);
        ExpectAllInside(*maps[0]);
    }
}

// The chart: the drops with a margin, never past 180 degrees east or west
// unless a cruise crosses that meridian, land drawn where there is land.
TEST(DropsPage, TheChartShowsTheCruiseAndItsLand)
{
    struct Case {
        const char* name;
        std::vector<DropRecord> drops;
        bool acrossTheDateLine;
        bool wholeWorld;
        size_t leastLand;  // characters of land drawn at least
        size_t pieces = 1;  // of the track, split where it goes round through the edges
    };
    const Case cases[] = {
        {"the North Sea", {Row("ZZ01", 1, 0, 54, 2, "a"), Row("ZZ01", 2, 0, 57, 4, "b")}, false, false, 500},
        {"the middle of the Pacific", {Row("ZZ01", 1, 0, 0, -140, "a"), Row("ZZ01", 2, 0, 1, -139, "b")}, false, false, 0},
        {"west of the date line", {Row("ZZ01", 1, 0, -40, 175, "a"), Row("ZZ01", 2, 0, -41, 179.5, "b")}, false, false, 0},
        {"across the date line", {Row("ZZ01", 1, 0, -40, 179.5, "a"), Row("ZZ01", 2, 0, -40, -179.5, "b")}, true, false, 0},
        {"Fiji to Hawaii", {Row("ZZ01", 1, 0, -18, 178, "a"), Row("ZZ01", 9, 0, 21, -157, "b")}, true, false, 100},
        // The drops lie closer together across the date line than across
        // the prime meridian: the chart runs on through 180 degrees.
        // From 170 W to 0 the short way runs east, through the chart's edges.
        {"round the world", {Row("ZZ01", 1, 0, 60, -170, "a"), Row("ZZ01", 5, 0, -60, 0, "b"), Row("ZZ01", 9, 0, 0, 170, "c")}, true, true, 10000, 2},
        {"round the world, west to east",
         {Row("ZZ01", 1, 0, 60, -120, "a"), Row("ZZ01", 5, 0, -60, 0, "b"), Row("ZZ01", 9, 0, 0, 120, "c")},
         false,
         true,
         10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlNode page = Parsed(Page(c.drops));
        const XmlNode* map = Map(page);
        ASSERT_NE(map, nullptr);
        std::vector<const XmlNode*> land = map->WithClass("land");
        size_t drawn = land.empty() ? 0 : land[0]->Attr("d").size();
        EXPECT_GE(drawn, c.leastLand);
        // The land is clipped at the frame.
        bool clipped = false;
        for (const XmlNode* g : map->All("g"))
            if (!g->WithClass("land").empty() && g->Attr("clip-path") == "url(#map-frame)") clipped = true;
        if (!land.empty()) {
            EXPECT_TRUE(clipped);
        }
        ASSERT_EQ(map->All("clipPath").size(), 1u);
        EXPECT_EQ(map->All("clipPath")[0]->Attr("id"), "map-frame");

        // The longitudes labelled, west to east along the bottom: east
        // then west across the date line, each once, 180 degrees at most.
        std::vector<std::string> labels;
        for (const XmlNode* l : map->WithClass("lon-label")) labels.push_back(l->AllText());
        ASSERT_GE(labels.size(), 4u);
        bool east = false, westAfterEast = false, eastAfterWest = false;
        for (size_t k = 0; k < labels.size(); k += 2) {
            const std::string& t = labels[k];
            EXPECT_EQ(t, labels[k + 1]) << "top and bottom";
            EXPECT_LE(std::atof(t.c_str()), 180.0) << t;
            bool isEast = t.back() == 'E', isWest = t.back() == 'W';
            if (isWest && east) westAfterEast = true;
            if (isEast && !east && k > 0 && labels[k - 2].back() == 'W') eastAfterWest = true;
            east = east || isEast;
        }
        EXPECT_EQ(westAfterEast, c.acrossTheDateLine) << labels.front() << " .. " << labels.back();
        EXPECT_FALSE(westAfterEast && eastAfterWest);
        std::vector<const XmlNode*> lat = map->WithClass("lat-label");
        ASSERT_GE(lat.size(), 4u);
        if (c.wholeWorld) {
            EXPECT_GE(labels.size() / 2, 6u);
            EXPECT_GE(FrameOf(*map).x1 - FrameOf(*map).x0, 600);
        }
        // Drops on the 180th meridian and far from it lie inside.
        ExpectAllInside(*map);
        std::vector<const XmlNode*> tracks = map->WithClass("track");
        ASSERT_EQ(tracks.size(), c.pieces);
        if (c.pieces > 1) continue;
        auto pts = Points(tracks[0]->Attr("points"));
        ASSERT_EQ(pts.size(), c.drops.size());
        if (c.acrossTheDateLine && !c.wholeWorld) {
            EXPECT_LT(std::abs(pts[1].first - pts[0].first), 400);
        }
    }
}

// A track per ship: each joins the timed drops of one call sign with a
// position, in time order, in a colour of its own named in the legend.
TEST(DropsPage, ATrackPerShipInTimeOrder)
{
    std::vector<DropRecord> drops = {
        Row("ZZ3Q", 1, 0, 47, -52, "a"),  Row("ZZ7X", 1, 6, -33, 151, "a"), Row("ZZ3Q", 2, 0, 44, -40, "b"),
        Row("ZZ99", 1, 3, -12, 45, "a"),  Row("ZZ7X", 2, 6, -34, 155, "b"), Row("ZZ3Q", 3, 0, 42, -30, "c"),
        Row("ZZ99", 5, 3, 10, -30, "b"),  Row("ZZ7X", 3, 6, -35, 160, "c"), Row("ZZ55", 4, 0, 2, 2, "a"),
        Row("ZZ99", 4, 3, 0, 0, "untimed"),  // no time: on no track
        Row("ZZ66", 4, 0, 0, 0, "nowhere"),  // no position
    };
    drops[9].drop.hour.reset();
    drops[10].drop.position.reset();
    drops.push_back(Row("ZZ66", 5, 0, 1, 1, "only"));
    XmlNode page = Parsed(Page(drops));
    const XmlNode* map = Map(page);
    ASSERT_NE(map, nullptr);
    auto callSignAt = CallSignsByPlace(*map);
    std::vector<const XmlNode*> tracks = map->WithClass("track");
    std::vector<std::string> names, colours;
    for (const XmlNode* t : tracks) {
        std::string ship = t->Attr("data-call-sign");
        names.push_back(ship);
        colours.push_back(t->Attr("stroke"));
        auto pts = Points(t->Attr("points"));
        ASSERT_GE(pts.size(), 2u) << ship;
        for (const auto& p : pts) EXPECT_EQ(callSignAt[p], ship) << "a point of " << ship << "'s track at " << p.first << "," << p.second;
        // In time order: these ships sail east, ZZ99 north.
        for (size_t k = 1; k < pts.size(); ++k) {
            if (ship == "ZZ99")
                EXPECT_LT(pts[k].second, pts[k - 1].second);
            else
                EXPECT_GT(pts[k].first, pts[k - 1].first) << ship;
        }
        EXPECT_EQ(pts.size(), ship == "ZZ99" ? 2u : 3u) << ship;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"ZZ3Q", "ZZ7X", "ZZ99"}));
    std::vector<std::string> distinct = colours;
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "a colour for each ship";
    // Each drop of a ship in its ship's colour; the untimed drop in none.
    for (const XmlNode* d : map->WithClass("drop")) {
        std::string ship = callSignAt[{Number(d->Attr("cx")), Number(d->Attr("cy"))}];
        auto it = std::find(names.begin(), names.end(), ship);
        if (Contains(d->AllText(), "time missing")) {
            EXPECT_EQ(std::find(colours.begin(), colours.end(), d->Attr("fill")), colours.end());
        } else if (it != names.end()) {
            EXPECT_EQ(d->Attr("fill"), colours[static_cast<size_t>(it - names.begin())]);
        }
    }
    std::string legend = map->WithClass("legend").at(0)->AllText();
    for (const char* ship : {"ZZ3Q", "ZZ7X", "ZZ99", "ZZ55", "ZZ66"}) EXPECT_TRUE(Contains(legend, ship)) << ship;
    EXPECT_TRUE(Contains(legend, "on no track"));
}

// The rows in time order, drops of one time by output name, numbered as
// on the map; the same page whatever order the drops come in.
TEST(DropsPage, TheSamePageWhateverOrderTheDropsComeIn)
{
    std::vector<DropRecord> drops = OutOfOrder();
    const std::vector<std::string> inOrder = {"ZZ01_a.ndc", "ZZ01_b.ndc", "ZZ02_a.ndc", "ZZ03_x.ndc", "ZZ01_c.ndc", "ZZ03_y.ndc", "ZZ04_z.ndc"};

    const std::string first = Page(drops);
    XmlNode page = Parsed(first);
    std::vector<const XmlNode*> rows = Rows(page);
    ASSERT_EQ(rows.size(), inOrder.size());
    for (size_t row = 0; row < rows.size(); ++row) {
        EXPECT_EQ(Cell(page, row, "NODC file"), inOrder[row]) << row;
        EXPECT_EQ(Cell(page, row, "No."), std::to_string(row + 1));
    }
    // After the others: first the drop with a time and no position, then
    // the one without a time. The numbers on the map are the rows'
    // numbers: the drop without a position has none.
    std::vector<std::string> numbers;
    for (const XmlNode* n : Map(page)->WithClass("drop-number")) numbers.push_back(n->AllText());
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "4", "5", "7"}));

    std::mt19937 shuffle(20261216);
    for (int turn = 0; turn < 20; ++turn) {
        std::shuffle(drops.begin(), drops.end(), shuffle);
        EXPECT_EQ(Page(drops), first) << "turn " << turn;
    }
}

// A drop of each verdict: its words in the Verdict column with the checks
// that fired and the levels flagged 3 and 4 beside them, its row's class,
// the count of each verdict in the summary line, and a mark by verdict
// drawn around the drop's dot, under every dot, named in the legend.
TEST(DropsPage, TheVerdictOfEachDrop)
{
    std::vector<DropRecord> drops = {Row("ZZ01", 1, 0, 10, 10, "good"), Row("ZZ01", 2, 0, 10, 11, "cut"), Row("ZZ01", 3, 0, 10, 12, "rejected"),
                                      Row("ZZ01", 4, 0, 10, 13, "unchecked")};
    drops[0].drop.qc.fired = (1u << kQcSurface) | (1u << kQcWireBreak);
    drops[0].drop.qc.highest = 4;
    drops[0].drop.qc.flagged4 = 40;
    drops[1].drop.verdict.kind = VerdictKind::kCut;
    drops[1].drop.verdict.usableDepth = 311.9f;
    drops[1].drop.verdict.cutDepth = 312.4f;
    drops[1].drop.verdict.cutChecks = 1u << kQcSpike;
    drops[1].drop.qc.highest = 4;
    drops[1].drop.qc.fired = (1u << kQcSurface) | (1u << kQcSpike);
    drops[1].drop.qc.flagged3 = 2;
    drops[1].drop.qc.flagged4 = 120;
    drops[2].drop.verdict = Verdict();
    drops[2].drop.verdict.kind = VerdictKind::kRejected;
    drops[2].drop.verdict.rejectChecks = 1u << kQcDate;
    drops[2].drop.qc.highest = 4;
    drops[2].drop.qc.fired = 1u << kQcDate;
    drops[2].drop.qc.flagged4 = 1;
    drops[3].drop.verdict = Verdict();
    drops[3].drop.qc.highest = 0;
    XmlNode page = Parsed(Page(drops));

    struct Expected {
        const char* verdict;
        const char* detail;
        const char* rowClass;
        const char* mark;  // colour of the mark, "" for none
    };
    const Expected expected[] = {
        {"good to 750 m", "surface, wire_break; 40 levels flagged 4", "verdict-good", ""},
        {"cut at 312 m: spike (usable to 311 m)", "surface, spike; 2 levels flagged 3, 120 flagged 4", "verdict-cut", "#e69f00"},
        {"rejected: date", "date; 1 level flagged 4", "verdict-rejected", "#000000"},
        {"not checked", "", "verdict-not-checked", "#999999"},
    };
    std::vector<const XmlNode*> rows = Rows(page);
    ASSERT_EQ(rows.size(), 4u);
    const int column = Column(page, "Verdict");
    ASSERT_GE(column, 0);
    for (size_t row = 0; row < rows.size(); ++row) {
        SCOPED_TRACE(expected[row].verdict);
        const XmlNode* cell = rows[row]->All("td").at(static_cast<size_t>(column));
        ASSERT_EQ(cell->WithClass("verdict").size(), 2u);  // the cell and the words
        EXPECT_EQ(cell->WithClass("verdict")[1]->AllText(), expected[row].verdict);
        std::vector<const XmlNode*> detail = cell->WithClass("qc");
        EXPECT_EQ(detail.empty() ? std::string() : detail[0]->AllText(), expected[row].detail);
        EXPECT_EQ(rows[row]->Attr("class"), expected[row].rowClass);
    }
    EXPECT_TRUE(Contains(page.WithClass("summary").at(0)->AllText(), "4 drops: 1 good, 1 cut, 1 rejected, 1 not checked;"));

    // The marks: around the dots of the drops that are not good, clear of
    // the dot and its white edge, all drawn before the first dot.
    const XmlNode* map = Map(page);
    ASSERT_NE(map, nullptr);
    std::vector<const XmlNode*> dots = map->WithClass("drop"), marks = map->WithClass("mark");
    ASSERT_EQ(dots.size(), 4u);
    ASSERT_EQ(marks.size(), 3u);
    std::vector<const XmlNode*> groups = map->All("g");
    auto groupOf = [&](const char* cls) {
        for (size_t k = 0; k < groups.size(); ++k)
            if (groups[k]->Attr("class") == cls) return k;
        return groups.size();
    };
    EXPECT_LT(groupOf("marks"), groupOf("drops"));
    const double ringWidth = Number(map->WithClass("marks").at(0)->Attr("stroke-width"));
    size_t m = 0;
    for (size_t k = 0; k < dots.size(); ++k) {
        SCOPED_TRACE(expected[k].verdict);
        EXPECT_TRUE(Contains(dots[k]->AllText(), expected[k].verdict)) << dots[k]->AllText();
        EXPECT_EQ(dots[k]->Attr("fill"), map->WithClass("track").at(0)->Attr("stroke")) << "the ship's colour";
        if (!*expected[k].mark) continue;
        const XmlNode* ring = marks[m++];
        EXPECT_EQ(ring->Attr("stroke"), expected[k].mark);
        EXPECT_TRUE(Contains(" " + ring->Attr("class") + " ", std::string(" ") + expected[k].rowClass + " "));
        EXPECT_EQ(ring->Attr("cx"), dots[k]->Attr("cx"));
        EXPECT_EQ(ring->Attr("cy"), dots[k]->Attr("cy"));
        EXPECT_GT(Number(ring->Attr("r")) - ringWidth / 2, Number(dots[k]->Attr("r")) + 0.5);
    }
    std::string legend = map->WithClass("legend").at(0)->AllText();
    for (const char* named : {"cut", "rejected", "not checked"}) EXPECT_TRUE(Contains(legend, named)) << named;

    // Only good drops: no mark, and none in the legend.
    drops.resize(1);
    XmlNode good = Parsed(Page(drops));
    EXPECT_TRUE(Map(good)->WithClass("mark").empty());
    ASSERT_EQ(Map(good)->WithClass("legend").at(0)->children.size(), 1u);
    EXPECT_EQ(Map(good)->WithClass("legend").at(0)->children[0].AllText(), "ZZ01");
    EXPECT_TRUE(Contains(good.WithClass("summary").at(0)->AllText(), "1 drop: 1 good, 0 cut, 0 rejected, 0 not checked;"));
}

// The summary line counts the drops of each verdict.
TEST(DropsPage, TheSummaryCountsTheVerdicts)
{
    std::vector<DropRecord> drops;
    const std::pair<VerdictKind, int> counts[] = {{VerdictKind::kGood, 571}, {VerdictKind::kCut, 20}, {VerdictKind::kRejected, 6}, {VerdictKind::kNotChecked, 3}};
    for (const auto& c : counts)
        for (int k = 0; k < c.second; ++k) {
            DropRecord d = Row("ZZ" + std::to_string(k % 15), 1 + k % 28, k % 24, -40 + k % 80, -60 + k % 120, std::to_string(drops.size()));
            d.drop.verdict.kind = c.first;
            drops.push_back(d);
        }
    XmlNode page = Parsed(Page(drops));
    EXPECT_EQ(page.WithClass("summary").at(0)->AllText().rfind("600 drops: 571 good, 20 cut, 6 rejected, 3 not checked; 600 on the map", 0), 0u)
        << page.WithClass("summary").at(0)->AllText();
    EXPECT_TRUE(Contains(page.WithClass("filter").at(0)->AllText(), "(26)"));
}

// The box "needs a look": hidden and without effect unless the page's
// script runs; then it hides every row but those of cut and rejected
// drops. Without the script every row shows.
TEST(DropsPage, NeedsALookShowsOnlyCutAndRejectedDrops)
{
    XmlNode page = Parsed(Page({Row("ZZ01", 1, 0, 10, 10, "a")}));
    std::vector<const XmlNode*> filter = page.WithClass("filter");
    ASSERT_EQ(filter.size(), 1u);
    EXPECT_EQ(filter[0]->Attr("hidden"), "hidden");
    std::vector<const XmlNode*> box = filter[0]->All("input");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0]->Attr("type"), "checkbox");
    EXPECT_EQ(box[0]->Attr("id"), "needs-a-look");
    const std::string script = page.All("script").at(0)->AllText();
    EXPECT_TRUE(Contains(script, "\"needs-a-look\""));
    EXPECT_TRUE(Contains(script, "hidden = false"));

    // The only rule that hides anything applies once the script has marked
    // the body, and hides exactly the good and the unchecked drops' rows.
    const std::string style = page.All("style").at(0)->AllText();
    size_t hides = 0;
    for (size_t at = style.find("display:none"); at != std::string::npos; at = style.find("display:none", at + 1)) ++hides;
    EXPECT_EQ(hides, 1u);
    EXPECT_TRUE(Contains(style, "body.needs-a-look tr.verdict-good,body.needs-a-look tr.verdict-not-checked,"
                                "body.needs-a-look tr.reviewed{display:none}"))
        << style;

    // No drops, no box and no script.
    XmlNode empty = Parsed(Page({}));
    EXPECT_TRUE(empty.WithClass("filter").empty());
    EXPECT_TRUE(empty.All("script").empty());
}

// The legend names at most 16 ships and says how many more there are; the
// table names them all.
TEST(DropsPage, TheLegendNamesSixteenShipsAtMost)
{
    struct Case {
        int ships;
        const char* more;  // "" for none
    };
    const Case cases[] = {{1, ""}, {16, ""}, {17, "and 1 more ship"}, {40, "and 24 more ships"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ships);
        std::vector<DropRecord> drops;
        for (int k = 0; k < c.ships; ++k) {
            const std::string call = std::string("ZZ") + static_cast<char>('0' + k / 10) + static_cast<char>('0' + k % 10);
            drops.push_back(Row(call, 1, 0, k, k, "a"));
            drops.push_back(Row(call, 2, 0, k + 0.5, k + 0.5, "b"));
        }
        XmlNode page = Parsed(Page(drops));
        const XmlNode* map = Map(page);
        ASSERT_NE(map, nullptr);
        std::vector<std::string> entries;
        for (const XmlNode& e : map->WithClass("legend").at(0)->children) entries.push_back(e.AllText());
        const size_t named = static_cast<size_t>(std::min(c.ships, 16));
        ASSERT_EQ(entries.size(), named + (*c.more ? 1 : 0));
        for (size_t k = 0; k < named; ++k) EXPECT_EQ(entries[k], Cell(page, k, "Call sign"));
        if (*c.more) {
            EXPECT_EQ(entries.back(), c.more);
        }
        EXPECT_EQ(map->WithClass("track").size(), static_cast<size_t>(c.ships));
        EXPECT_EQ(Cell(page, 2 * static_cast<size_t>(c.ships) - 1, "Call sign"), drops.back().drop.callSign.value_or(""));
        ExpectAllInside(*map);
    }
}

// A track goes the short way round: where two drops of a ship lie more
// than 180 degrees of longitude apart, it leaves the frame at one edge and
// comes in at the other, at the latitude where the short way crosses, in
// a view centred on Greenwich as in one centred on the Pacific.
TEST(DropsPage, TracksGoTheShortWayRound)
{
    struct Case {
        const char* name;
        std::vector<DropRecord> drops;
        bool pacific;                  // 180 degrees within the frame
        std::map<std::string, size_t> pieces;  // by call sign
    };
    auto ship = [](const std::string& call, std::vector<std::pair<double, double>> at) {
        std::vector<DropRecord> d;
        for (size_t k = 0; k < at.size(); ++k) d.push_back(Row(call, 1 + static_cast<int>(k), 0, at[k].first, at[k].second, std::to_string(k)));
        return d;
    };
    auto join = [](std::vector<std::vector<DropRecord>> parts) {
        std::vector<DropRecord> all;
        for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    // The frame holds the drops' shortest span of longitude (as the run's
    // netCDF file bounds it), so a track between neighbouring drops stays
    // whole.
    const Case cases[] = {
        {"150E to 150W with drops around Greenwich: a span across both",
         join({ship("ZZ01", {{35, 150}, {35, 162}, {36, 174}, {35, -174}, {35, -162}, {35, -150}}), ship("ZZ02", {{48, -6}, {50, -1}, {51, 3}}),
               ship("ZZ03", {{-34, 18}, {-32, 115}})}),
         true,
         {{"ZZ01", 1}, {"ZZ02", 1}, {"ZZ03", 1}}},
        {"150W to 150E, westward", join({ship("ZZ01", {{-20, -150}, {-25, 150}}), ship("ZZ02", {{48, -6}, {51, 3}})}), true, {{"ZZ01", 1}, {"ZZ02", 1}}},
        {"across the date line and back",
         join({ship("ZZ01", {{10, 170}, {12, -170}, {14, 170}}), ship("ZZ02", {{48, -6}, {51, 3}})}),
         true,
         {{"ZZ01", 1}, {"ZZ02", 1}}},
        {"across Greenwich, the rest around the Pacific",
         join({ship("ZZ01", {{0, -10}, {2, 10}}), ship("ZZ02", {{20, 175}, {22, -175}})}),
         true,
         {{"ZZ01", 1}, {"ZZ02", 1}}},
        {"only across the date line", ship("ZZ01", {{35, 150}, {35, 174}, {35, -174}, {35, -150}}), true, {{"ZZ01", 1}}},
        {"within one hemisphere", join({ship("ZZ01", {{0, -10}, {2, 10}}), ship("ZZ02", {{20, 60}, {22, 65}})}), false,
         {{"ZZ01", 1}, {"ZZ02", 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmlNode page = Parsed(Page(c.drops));
        const XmlNode* map = Map(page);
        ASSERT_NE(map, nullptr);
        const Frame frame = FrameOf(*map);
        // The view: 180 degrees within the frame, or at its edges.
        bool inside180 = false;
        for (const XmlNode* l : map->WithClass("lon-label"))
            if (l->AllText() == "180\xC2\xB0" && Number(l->Attr("x")) > frame.x0 + 1 && Number(l->Attr("x")) < frame.x1 - 1) inside180 = true;
        EXPECT_EQ(inside180, c.pacific);

        auto callSignAt = CallSignsByPlace(*map);
        std::map<std::string, std::vector<std::vector<std::pair<double, double>>>> tracks;
        for (const XmlNode* t : map->WithClass("track")) tracks[t->Attr("data-call-sign")].push_back(Points(t->Attr("points")));
        ASSERT_EQ(tracks.size(), c.pieces.size());
        for (const auto& [call, pieces] : tracks) {
            SCOPED_TRACE(call);
            ASSERT_EQ(pieces.size(), c.pieces.at(call));
            size_t drops = 0;
            for (size_t k = 0; k < pieces.size(); ++k) {
                const auto& piece = pieces[k];
                ASSERT_GE(piece.size(), 2u);
                for (size_t j = 1; j < piece.size(); ++j) EXPECT_LE(std::abs(piece[j].first - piece[j - 1].first), (frame.x1 - frame.x0) / 2);
                for (const auto& p : piece) {
                    EXPECT_TRUE(frame.Holds(p.first, p.second)) << p.first << "," << p.second;
                    drops += callSignAt.count(p) && callSignAt[p] == call;
                }
                if (k + 1 == pieces.size()) continue;
                // Out at one edge, in at the other, at one latitude.
                const auto& out = piece.back();
                const auto& in = pieces[k + 1].front();
                EXPECT_TRUE((out.first == frame.x1 && in.first == frame.x0) || (out.first == frame.x0 && in.first == frame.x1)) << out.first << " " << in.first;
                EXPECT_NEAR(out.second, in.second, 0.1);
            }
            size_t ofShip = 0;
            for (const DropRecord& d : c.drops) ofShip += d.drop.callSign == call;
            EXPECT_EQ(drops, ofShip) << "every drop on its track once";
        }
    }
}

// 2,000 drops of four ships: every drop on the map and in the table, the
// numbers that are drawn inside the frame and clear of each other, thin
// tracks.
TEST(DropsPage, ManyDropsKeepTheirNumbersApart)
{
    std::vector<DropRecord> drops;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> step(-0.4, 0.6);
    const char* ships[] = {"ZZ01", "ZZ02", "ZZ03", "ZZ04"};
    for (int s = 0; s < 4; ++s) {
        double lat = -30 + 12 * s, lon = -40 + 5 * s;
        for (int k = 0; k < 500; ++k) {
            lat += step(random) * 0.3;
            lon += step(random);
            DropRecord d = Row(ships[s], 1 + k / 24 % 28, k % 24, lat, lon, std::to_string(k));
            d.drop.month = 1 + k / (24 * 28);
            drops.push_back(d);
        }
    }
    XmlNode page = Parsed(Page(drops));
    EXPECT_EQ(Rows(page).size(), 2000u);
    const XmlNode* map = Map(page);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->WithClass("drop").size(), 2000u);
    std::vector<const XmlNode*> numbers = map->WithClass("drop-number");
    EXPECT_GT(numbers.size(), 20u);
    EXPECT_LT(numbers.size(), 2000u);
    std::vector<Frame> boxes;
    for (const XmlNode* n : numbers) boxes.push_back(NumberBox(*n));
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b) {
            bool meet = boxes[a].x0 < boxes[b].x1 && boxes[b].x0 < boxes[a].x1 && boxes[a].y0 < boxes[b].y1 && boxes[b].y0 < boxes[a].y1;
            EXPECT_FALSE(meet) << numbers[a]->AllText() << " and " << numbers[b]->AllText();
        }
    // Nor does a number cover a drop.
    for (const XmlNode* d : map->WithClass("drop")) {
        const double x = Number(d->Attr("cx")), y = Number(d->Attr("cy")), r = Number(d->Attr("r"));
        for (size_t k = 0; k < boxes.size(); ++k) {
            const double dx = std::max({boxes[k].x0 - x, 0.0, x - boxes[k].x1}), dy = std::max({boxes[k].y0 - y, 0.0, y - boxes[k].y1});
            EXPECT_GT(dx * dx + dy * dy, r * r) << "number " << numbers[k]->AllText() << " over the drop " << d->AllText();
        }
    }
    ExpectAllInside(*map);
    EXPECT_EQ(map->WithClass("track").size(), 4u);
    EXPECT_LE(Number(map->WithClass("tracks").at(0)->Attr("stroke-width")), 1.0);
}

// The record of a converted drop: every fact of it but its levels, the
// names of its outputs left to the run.
TEST(DropsPage, TheRecordOfAConvertedDrop)
{
    ReportFields r = At(14, 12, 7765440, 22567890);
    r.temps = RealisticTemps(1200);
    r.ship = "MV OCEAN TEST   ";
    const Drop drop = Converted(EncodeV2(r), PlotRequest()).drop;
    ASSERT_FALSE(drop.levels.empty());
    const DropRecord record = RecordOf(Drop(drop));
    const Drop& d = record.drop;
    EXPECT_EQ(d.callSign, "ZZ99");
    EXPECT_EQ(d.shipName, "MV OCEAN TEST") << "without the blanks that pad it";
    EXPECT_EQ(d.version, 2);
    EXPECT_EQ(d.probeCode, 52);
    EXPECT_EQ(d.uniqueTag, 0x1A2B3Cul);
    EXPECT_EQ(d.crc, drop.crc);
    EXPECT_EQ(d.tailDepth, drop.tailDepth);
    EXPECT_EQ(d.deepest, drop.deepest);
    EXPECT_EQ(d.inflections.size(), drop.inflections.size());
    EXPECT_EQ(VerdictText(d.verdict), VerdictText(drop.verdict));
    EXPECT_EQ(d.qc.fired, drop.qc.fired);
    EXPECT_EQ(d.qc.flagged3, drop.qc.flagged3);
    EXPECT_EQ(d.uuid, drop.uuid);
    EXPECT_TRUE(d.levels.empty() && d.qc.flag.empty() && d.qc.checks.empty() && d.fields.empty());
    EXPECT_TRUE(record.plotFile.empty() && record.nodcFile.empty() && record.bufrFile.empty() && record.netcdfFile.empty());
}

// The CSV: a header row, then a row per drop in the page's order with the
// page's numbers, whatever order the drops come in; every record ends in
// CRLF.
TEST(DropsTable, ARowPerDropInThePagesOrder)
{
    std::vector<DropRecord> drops = OutOfOrder();
    const std::string csv = Table(drops);
    bool wellFormed = false;
    auto records = CsvRecords(csv, &wellFormed);
    EXPECT_TRUE(wellFormed);
    ASSERT_EQ(records.size(), drops.size() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"number", "uuid", "call_sign", "ship_name", "time", "latitude", "longitude", "probe_code", "probe_name",
                                                    "tail_depth_m", "deepest_m", "inflection_points", "verdict", "verdict_text", "usable_depth_m",
                                                    "cut_depth_m", "cut_checks", "checks_fired", "levels_flagged_3", "levels_flagged_4", "gts_crc", "unique_tag",
                                                    "nodc_file", "bufr_file", "plot_file", "netcdf_file"}));
    for (const auto& r : records) EXPECT_EQ(r.size(), records[0].size());
    // No line end but CRLF.
    size_t lineEnds = 0;
    for (size_t at = csv.find('\n'); at != std::string::npos; at = csv.find('\n', at + 1)) {
        EXPECT_TRUE(at > 0 && csv[at - 1] == '\r') << at;
        ++lineEnds;
    }
    EXPECT_EQ(lineEnds, records.size());

    XmlNode page = Parsed(Page(drops));
    const std::vector<std::string> numbers = CsvColumn(records, "number"), nodc = CsvColumn(records, "nodc_file");
    for (size_t row = 0; row < drops.size(); ++row) {
        EXPECT_EQ(numbers[row], Cell(page, row, "No."));
        EXPECT_EQ(nodc[row], Cell(page, row, "NODC file"));
    }
    std::mt19937 shuffle(20261217);
    for (int turn = 0; turn < 10; ++turn) {
        std::shuffle(drops.begin(), drops.end(), shuffle);
        EXPECT_EQ(Table(drops), csv) << "turn " << turn;
    }
    EXPECT_EQ(Table({}), csv.substr(0, csv.find("\r\n") + 2)) << "no drops: the header alone";
}

// Each field of a drop's row: written, quoted or empty as the drop gives it.
TEST(DropsTable, EachFieldOfADrop)
{
    struct Case {
        const char* name;
        std::function<void(DropRecord&)> change;
        const char* column;
        std::string field;  // as read back
        std::string raw;    // in the text, when it differs
    };
    const Case cases[] = {
        {"a call sign", [](DropRecord&) {}, "call_sign", "ZZ01", ""},
        {"a comma and a quote", [](DropRecord& d) { d.drop.callSign = "Z,\"9"; }, "call_sign", "Z,\"9", "\"Z,\"\"9\""},
        {"Latin-1 and a control byte", [](DropRecord& d) { d.drop.shipName = "MV \xC9T\xE9\nX"; }, "ship_name", "MV \xC3\x89T\xC3\xA9\xEF\xBF\xBDX", ""},
        {"UTF-8 kept", [](DropRecord& d) { d.drop.shipName = "MV \xC3\x89T\xC3\xA9"; }, "ship_name", "MV \xC3\x89T\xC3\xA9", ""},
        {"no ship name", [](DropRecord&) {}, "ship_name", "", ""},
        {"a time", [](DropRecord& d) { d.drop.minute = 5; }, "time", "2026-12-01T06:05Z", ""},
        {"no minute", [](DropRecord& d) { d.drop.minute.reset(); }, "time", "", ""},
        {"a latitude", [](DropRecord& d) { d.drop.position->lat = -12.34567; }, "latitude", "-12.3457", ""},
        {"a longitude", [](DropRecord& d) { d.drop.position->lon = -0.00001; }, "longitude", "0.0000", ""},
        {"no position", [](DropRecord& d) { d.drop.position.reset(); }, "latitude", "", ""},
        {"no position", [](DropRecord& d) { d.drop.position.reset(); }, "longitude", "", ""},
        {"a probe", [](DropRecord& d) { d.drop.probeCode = 42, d.drop.probeName = "Sippican T-7"; }, "probe_code", "42", ""},
        {"a probe", [](DropRecord& d) { d.drop.probeCode = 42, d.drop.probeName = "Sippican T-7"; }, "probe_name", "Sippican T-7", ""},
        {"no probe", [](DropRecord&) {}, "probe_code", "", ""},
        {"a tail depth", [](DropRecord&) {}, "tail_depth_m", "750", ""},
        {"no tail depth", [](DropRecord& d) { d.drop.tailDepth.reset(); }, "tail_depth_m", "", ""},
        {"no deepest sample", [](DropRecord& d) { d.drop.deepest.reset(); }, "deepest_m", "", ""},
        {"inflection points", [](DropRecord&) {}, "inflection_points", "7", ""},
        {"the UUID", [](DropRecord&) {}, "uuid", "00000000-0000-5000-8000-00000000000a", ""},
        {"good", [](DropRecord&) {}, "verdict", "good", ""},
        {"good", [](DropRecord&) {}, "verdict_text", "good to 750 m", ""},
        {"good", [](DropRecord&) {}, "usable_depth_m", "750", ""},
        {"good", [](DropRecord&) {}, "cut_depth_m", "", ""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "verdict", "cut", ""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "verdict_text", "cut at 312 m: spike, gradient (usable to 311 m)", "\"cut at 312 m: spike, gradient (usable to 311 m)\""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "usable_depth_m", "311", ""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "cut_depth_m", "312", ""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "cut_checks", "spike, gradient", "\"spike, gradient\""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "checks_fired", "surface, spike, gradient", ""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "levels_flagged_3", "2", ""},
        {"cut", [](DropRecord& d) { MakeCut(d); }, "levels_flagged_4", "17", ""},
        {"rejected", [](DropRecord& d) { d.drop.verdict = Verdict(), d.drop.verdict.kind = VerdictKind::kRejected, d.drop.verdict.rejectChecks = 1; }, "verdict", "rejected", ""},
        {"rejected", [](DropRecord& d) { d.drop.verdict = Verdict(), d.drop.verdict.kind = VerdictKind::kRejected, d.drop.verdict.rejectChecks = 1; }, "verdict_text", "rejected: date", ""},
        {"rejected", [](DropRecord& d) { d.drop.verdict = Verdict(), d.drop.verdict.kind = VerdictKind::kRejected; }, "usable_depth_m", "", ""},
        {"not checked", [](DropRecord& d) { d.drop.verdict = Verdict(); }, "verdict", "not checked", ""},
        {"not checked", [](DropRecord& d) { d.drop.verdict = Verdict(); }, "verdict_text", "not checked", ""},
        {"no check fired", [](DropRecord&) {}, "checks_fired", "", ""},
        {"a GTS CRC", [](DropRecord& d) { d.drop.crc = 0xABul; }, "gts_crc", "000000AB", ""},
        {"no GTS CRC", [](DropRecord& d) { d.drop.crc.reset(); }, "gts_crc", "", ""},
        {"a unique tag", [](DropRecord& d) { d.drop.uniqueTag = 0xFA45960Cul; }, "unique_tag", "FA45960C", ""},
        {"no unique tag", [](DropRecord&) {}, "unique_tag", "", ""},
        {"the NODC file", [](DropRecord&) {}, "nodc_file", "ZZ01_a.ndc", ""},
        {"the plot", [](DropRecord&) {}, "plot_file", "ZZ01_a.svg", ""},
        {"no BUFR message", [](DropRecord&) {}, "bufr_file", "", ""},
        {"a BUFR message", [](DropRecord& d) { d.bufrFile = "ZZ01_a.bufr"; }, "bufr_file", "ZZ01_a.bufr", ""},
        {"a netCDF file", [](DropRecord& d) { d.netcdfFile = "ZZ01_a.nc"; }, "netcdf_file", "ZZ01_a.nc", ""},
        {"no netCDF file", [](DropRecord&) {}, "netcdf_file", "", ""},
        // Texts a spreadsheet would run as formulas start with a quote;
        // numbers keep their minus sign.
        {"a formula", [](DropRecord& d) { d.drop.callSign = "=1+2"; }, "call_sign", "'=1+2", ""},
        {"a formula", [](DropRecord& d) { d.drop.shipName = "=HYPERLINK(\"x\")"; }, "ship_name", "'=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"a plus", [](DropRecord& d) { d.drop.shipName = "+SUM(A1)"; }, "ship_name", "'+SUM(A1)", ""},
        {"a minus", [](DropRecord& d) { d.drop.shipName = "-2+3"; }, "ship_name", "'-2+3", ""},
        {"an at sign", [](DropRecord& d) { d.drop.probeName = "@SUM(A1)"; }, "probe_name", "'@SUM(A1)", ""},
        // A tab or a carriage return is shown as U+FFFD, as on the page.
        {"a tab", [](DropRecord& d) { d.drop.shipName = "\t=1"; }, "ship_name", "\xEF\xBF\xBD=1", ""},
        {"a carriage return", [](DropRecord& d) { d.drop.shipName = "\r=1"; }, "ship_name", "\xEF\xBF\xBD=1", ""},
        {"a formula in a file name", [](DropRecord& d) { d.nodcFile = "=1+2_a.ndc"; }, "nodc_file", "'=1+2_a.ndc", ""},
        {"a formula inside", [](DropRecord& d) { d.drop.callSign = "Z=9"; }, "call_sign", "Z=9", ""},
        {"a negative latitude", [](DropRecord& d) { d.drop.position->lat = -12.5; }, "latitude", "-12.5000", ""},
        {"a negative longitude", [](DropRecord& d) { d.drop.position->lon = -0.5; }, "longitude", "-0.5000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + c.column);
        DropRecord d = Row("ZZ01", 1, 6, 10, 10, "a");
        c.change(d);
        const std::string csv = Table({d});
        bool wellFormed = false;
        auto records = CsvRecords(csv, &wellFormed);
        EXPECT_TRUE(wellFormed);
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(CsvColumn(records, c.column).at(0), c.field);
        if (!c.raw.empty()) {
            EXPECT_TRUE(Contains(csv, "," + c.raw + ",")) << csv;
        }
    }
}
