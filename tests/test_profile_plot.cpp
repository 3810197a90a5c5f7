// Pictures of the drops: the profile plot of each sample and of hand-built
// reports (well-formed, with the points, markers, axes and title a data
// manager reads them by, drawn where the axes say), the same with a
// workspace kept from drop to drop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run/Conversion.h"
#include "page/DropsPage.h"
#include "products/ProfilePlot.h"
#include "text/TextKit.h"
#include "core/jjvv_3.h"
#include "convert.h"
#include "reports.h"
#include "plot_reader.h"
#include "process.h"
#include "xml_reader.h"

namespace {

std::vector<char> Encode(int version, const ReportFields& r)
{
    return version == 1 ? EncodeV1(r) : (version == 2 ? EncodeV2(r) : EncodeV3(r));
}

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

std::string TitleOf(const XmlNode& svg)
{
    std::vector<const XmlNode*> t = svg.WithClass("title");
    return t.size() == 1 ? t[0]->AllText() : std::string();
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// ---------------------------------------------------------------------------
// What every plot of a profile must hold, checked against the report's own
// summary: axes with labels and ticks, the title fields, the markers and the
// tail where the axes put them, dots and line inside the frame.
void CheckProfilePlot(const Conversion& c, const std::string& name)
{
    SCOPED_TRACE(name);
    XmlNode svg = Parsed(c.svg);
    ASSERT_EQ(svg.name, "svg");
    EXPECT_EQ(svg.Attr("xmlns"), "http://www.w3.org/2000/svg");

    // Title: call sign, date and time in UTC, position; probe and recorder.
    const Drop& d = c.drop;
    const std::string probe = CodeText(d.probeCode, d.probeName);
    std::string title = TitleOf(svg);
    EXPECT_TRUE(Contains(title, d.callSign.value_or("call sign missing"))) << title;
    EXPECT_TRUE(Contains(title, d.HasTime() ? " UTC" : "missing")) << title;
    EXPECT_TRUE(Contains(title, d.position ? "\xC2\xB0" : "position missing")) << title;
    std::vector<const XmlNode*> instrument = svg.WithClass("instrument");
    ASSERT_EQ(instrument.size(), 1u);
    EXPECT_TRUE(Contains(instrument[0]->AllText(), "Probe " + (probe.empty() ? std::string("missing") : probe))) << instrument[0]->AllText();
    EXPECT_TRUE(Contains(instrument[0]->AllText(), "recorder ")) << instrument[0]->AllText();

    // Axes: labelled, with ticks on both; depth runs downward from 0.
    std::string labels;
    for (const XmlNode* l : svg.WithClass("axis-label")) labels += l->AllText() + "|";
    EXPECT_EQ(labels, "Temperature (\xC2\xB0" "C)|Depth (m)|");
    ReadAxis tx = AxisOf(svg, "temperature-axis", true);
    ReadAxis dy = AxisOf(svg, "depth-axis", false);
    EXPECT_GE(tx.ticks, 3);
    EXPECT_GE(dy.ticks, 3);
    EXPECT_GT(tx.b, 0);
    EXPECT_GT(dy.b, 0) << "depth must grow downward";
    std::vector<const XmlNode*> frame = svg.WithClass("frame");
    ASSERT_EQ(frame.size(), 1u);
    double left = Number(frame[0]->Attr("x")), top = Number(frame[0]->Attr("y"));
    double right = left + Number(frame[0]->Attr("width")), bottom = top + Number(frame[0]->Attr("height"));
    EXPECT_NEAR(dy.At(0), top, 0.11) << "the surface is the top of the frame";

    // Inflection points: one marker each, at its depth and temperature.
    std::vector<const XmlNode*> markers;
    for (const XmlNode* g : svg.WithClass("inflections")) markers = g->All("circle");
    EXPECT_EQ(markers.size(), d.inflections.size());
    for (const XmlNode* m : markers) {
        std::string t = m->AllText();  // "123 m, 12.34 °C"
        double depth = Number(t), temp = Number(t.substr(t.find(", ") + 2));
        // A point at a temperature that is not plausible (a broken wire)
        // sits on the edge of the frame.
        double x = std::min(std::max(tx.At(temp), left), right);
        EXPECT_NEAR(Number(m->Attr("cx")), x, 0.01 * tx.b + 0.11) << t;
        EXPECT_NEAR(Number(m->Attr("cy")), dy.At(depth), 0.11) << t;
    }

    // Tail depth: a dashed line across the frame at its depth.
    std::vector<const XmlNode*> tail = svg.WithClass("tail");
    ASSERT_EQ(tail.size(), d.tailDepth ? 1u : 0u);
    if (d.tailDepth) {
        std::vector<const XmlNode*> line = tail[0]->All("line");
        ASSERT_EQ(line.size(), 1u);
        EXPECT_FALSE(line[0]->Attr("stroke-dasharray").empty());
        EXPECT_NEAR(Number(line[0]->Attr("y1")), dy.At(*d.tailDepth), 0.11);
        EXPECT_LT(Number(line[0]->Attr("y1")), bottom) << "tail drawn on the frame";
        EXPECT_TRUE(Contains(tail[0]->AllText(), std::to_string(*d.tailDepth) + " m"));
    }

    // Dots and line stay inside the frame.
    for (const char* cls : {"samples", "offscale"})
        for (const XmlNode* p : svg.WithClass(cls))
            for (auto& dot : Dots(p->Attr("d"))) {
                EXPECT_GE(dot.first, left - 0.05);
                EXPECT_LE(dot.first, right + 0.05);
                EXPECT_GE(dot.second, top - 0.05);
                EXPECT_LE(dot.second, bottom + 0.05);
            }
    for (const XmlNode* p : svg.WithClass("profile"))
        for (auto& pt : Points(p->Attr("points"))) {
            EXPECT_GE(pt.first, left - 0.05);
            EXPECT_LE(pt.first, right + 0.05);
            EXPECT_GE(pt.second, top - 0.05);
            EXPECT_LE(pt.second, bottom + 0.05);
        }
}

size_t DotCount(const XmlNode& svg, const char* cls)
{
    size_t n = 0;
    for (const XmlNode* p : svg.WithClass(cls)) n += Dots(p->Attr("d")).size();
    return n;
}

// Where the line of the profile crosses depth `y` (pixels); the line runs
// downward. NaN when it does not reach that depth.
double LineXAt(const XmlNode& svg, double y)
{
    std::vector<const XmlNode*> line = svg.WithClass("profile");
    if (line.empty()) return NAN;
    auto pts = Points(line[0]->Attr("points"));
    for (size_t i = 1; i < pts.size(); ++i) {
        if (y < pts[i - 1].second - 0.05 || y > pts[i].second + 0.05) continue;
        double dy = pts[i].second - pts[i - 1].second;
        if (dy <= 0) return pts[i].first;
        double f = std::min(std::max((y - pts[i - 1].second) / dy, 0.0), 1.0);
        return pts[i - 1].first + f * (pts[i].first - pts[i - 1].first);
    }
    return NAN;
}

// Distance in pixels from (x, y) to the nearest segment of the profile line.
double DistanceToLine(const XmlNode& svg, double x, double y)
{
    std::vector<const XmlNode*> line = svg.WithClass("profile");
    if (line.empty()) return NAN;
    auto pts = Points(line[0]->Attr("points"));
    double best = INFINITY;
    for (size_t i = 1; i < pts.size(); ++i) {
        double ax = pts[i - 1].first, ay = pts[i - 1].second;
        double dx = pts[i].first - ax, dy = pts[i].second - ay;
        double len2 = dx * dx + dy * dy;
        double f = len2 > 0 ? std::min(std::max(((x - ax) * dx + (y - ay) * dy) / len2, 0.0), 1.0) : 0.0;
        best = std::min(best, std::hypot(x - (ax + f * dx), y - (ay + f * dy)));
    }
    return best;
}

size_t LinePoints(const XmlNode& svg)
{
    std::vector<const XmlNode*> line = svg.WithClass("profile");
    return line.empty() ? 0 : Points(line[0]->Attr("points")).size();
}

}  // namespace

// ---------------------------------------------------------------------------
// The samples

TEST(ProfilePlot, EverySampleGivesAWellFormedPlotOfItsProfile)
{
    DIR* dir = opendir(QUORVEX_SAMPLES);
    ASSERT_NE(dir, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    int plotted = 0;
    for (const std::string& n : names) {
        std::string bytes = ReadFile(std::string(QUORVEX_SAMPLES) + "/" + n);
        if (bytes.size() < static_cast<size_t>(kRecognitionBytes) || ReportVersion(bytes.data(), bytes.size()) == 0) continue;
        Conversion c = Converted(std::vector<char>(bytes.begin(), bytes.end()), PlotRequest());
        CheckProfilePlot(c, n);
        XmlNode svg = Parsed(c.svg);
        if (c.drop.dataType == 3) {
            EXPECT_EQ(DotCount(svg, "samples"), 0u) << n;
            EXPECT_EQ(LinePoints(svg), c.drop.inflections.size()) << n;
        } else {
            EXPECT_GT(DotCount(svg, "samples"), 0u) << n;
            EXPECT_GE(LinePoints(svg), 2u) << n;
        }
        EXPECT_GT(c.drop.deepest.value_or(-1), 0) << n;
        EXPECT_TRUE(c.drop.crc) << n;
        ++plotted;
    }
    EXPECT_GE(plotted, 5);
}

// ---------------------------------------------------------------------------
// Hand-built reports: what each kind of profile draws, and the reports a
// plot must survive.

namespace {

struct PlotCase {
    const char* name;
    int version;
    ReportFields fields;
    // Expected: dots of the samples (-1: not counted), points of the line
    // (-1: not counted), whether the plot says it has no depths and why.
    int dots;
    int linePoints;
    const char* noDepths;  // nullptr: a profile is drawn
};

ReportFields FullResolution(int samples)
{
    ReportFields r;
    r.temps = RealisticTemps(samples);
    return r;
}

ReportFields TwoMetre(int values)
{
    ReportFields r;
    r.dataType = 2;
    r.temps = RealisticTemps(values);
    return r;
}

template <class F>
ReportFields With(ReportFields r, F change)
{
    change(r);
    return r;
}

std::vector<PlotCase> PlotCases()
{
    // Five points of a bending profile (depth, temperature coded +4.00 °C).
    std::vector<std::pair<int64_t, int64_t>> bend = {{0, 2900}, {40, 2880}, {120, 2100}, {300, 1500}, {650, 1100}};
    return {
        // A short drop: every sample is a dot of its own.
        {"v1 full resolution, 30 samples", 1, FullResolution(30), 30, -1, nullptr},
        {"v1 full resolution, 1500 samples", 1, FullResolution(1500), -1, -1, nullptr},
        {"v2 full resolution", 2, FullResolution(900), -1, -1, nullptr},
        {"v3 full resolution", 3, FullResolution(900), -1, -1, nullptr},
        // Two-metre values: one dot each, the line through them.
        {"v1 two-metre values", 1, TwoMetre(60), 60, -1, nullptr},
        {"v2 two-metre values", 2, TwoMetre(60), 60, -1, nullptr},
        // Inflection points: markers and the line through them, no dots.
        {"v2 inflection points", 2, InflectionPointReport(bend), 0, 5, nullptr},
        {"v3 inflection points", 3, InflectionPointReport(bend), 0, 5, nullptr},
        // Reports with fields missing still plot.
        {"position missing", 1, With(FullResolution(300), [](ReportFields& r) { r.lat = -1; r.lon = -1; }), -1, -1, nullptr},
        {"time missing", 2, With(FullResolution(300), [](ReportFields& r) { r.hour = -1; r.minute = -1; }), -1, -1, nullptr},
        {"date and time missing", 1,
         With(FullResolution(300), [](ReportFields& r) { r.year = r.month = r.day = r.hour = r.minute = -1; }), -1, -1, nullptr},
        {"call sign and ship name blank", 3, With(FullResolution(300), [](ReportFields& r) { r.callSign = "    "; r.ship = ""; }), -1, -1,
         nullptr},
        {"recorder missing", 1, With(FullResolution(300), [](ReportFields& r) { r.recorder = -1; }), -1, -1, nullptr},
        {"a broken wire: samples not plausible", 1,
         With(FullResolution(300), [](ReportFields& r) { for (int i = 200; i < 300; ++i) r.temps[static_cast<size_t>(i)] = 4095 - 1; }), -1, -1,
         nullptr},
        // No usable depths: the plot says so.
        {"no samples", 1, FullResolution(0), -1, -1, "No temperature samples"},
        {"probe without a fall rate", 1, With(FullResolution(300), [](ReportFields& r) { r.inst = 1000 - 1; }), -1, -1, "No depths"},
        {"probe missing", 2, With(FullResolution(300), [](ReportFields& r) { r.inst = -1; }), -1, -1, "No depths"},
        {"no two-metre values", 1, TwoMetre(0), -1, -1, "No two-metre values"},
        {"no inflection points", 3, InflectionPointReport({}), -1, -1, "No inflection points"},
        {"data type missing", 1, With(FullResolution(30), [](ReportFields& r) { r.dataType = -1; }), -1, -1, "data type is missing"},
        {"no depths, no position, no time", 1,
         With(FullResolution(0), [](ReportFields& r) { r.lat = r.lon = r.year = r.month = r.day = r.hour = r.minute = -1; }), -1, -1,
         "No temperature samples"},
    };
}

}  // namespace

TEST(ProfilePlot, EachKindOfProfileDrawsWhatItCarries)
{
    for (const PlotCase& pc : PlotCases()) {
        SCOPED_TRACE(pc.name);
        Conversion c = Converted(Encode(pc.version, pc.fields), PlotRequest());
        XmlNode svg = Parsed(c.svg);
        ASSERT_EQ(svg.name, "svg");
        std::vector<const XmlNode*> note = svg.WithClass("nodepths");
        if (pc.noDepths) {
            // The frame is not drawn empty: the plot says why there is none.
            EXPECT_TRUE(svg.WithClass("frame").empty());
            EXPECT_TRUE(svg.WithClass("samples").empty());
            std::string said;
            for (const XmlNode* n : note) said += n->AllText();
            EXPECT_TRUE(Contains(said, pc.noDepths)) << said;
            EXPECT_FALSE(c.drop.deepest);
            EXPECT_FALSE(TitleOf(svg).empty());
            continue;
        }
        EXPECT_TRUE(note.empty());
        CheckProfilePlot(c, pc.name);
        if (pc.dots >= 0) {
            EXPECT_EQ(DotCount(svg, "samples") + DotCount(svg, "offscale"), static_cast<size_t>(pc.dots));
        }
        if (pc.linePoints >= 0) {
            EXPECT_EQ(LinePoints(svg), static_cast<size_t>(pc.linePoints));
        }
        EXPECT_GT(c.drop.deepest.value_or(-1), 0);
        EXPECT_EQ(c.drop.version, pc.version);
        // Two-metre values and inflection points lie on the line drawn
        // through them, which may leave out points on a straight stretch.
        if (c.drop.dataType == 2) {
            for (const XmlNode* p : svg.WithClass("samples"))
                for (auto& dot : Dots(p->Attr("d"))) EXPECT_NEAR(LineXAt(svg, dot.second), dot.first, 0.4) << dot.second;
        }
        if (c.drop.dataType == 3) {
            for (const XmlNode* g : svg.WithClass("inflections"))
                for (const XmlNode* m : g->All("circle")) {
                    EXPECT_NEAR(LineXAt(svg, Number(m->Attr("cy"))), Number(m->Attr("cx")), 0.2);
                }
        }
    }
}

// The tips of the arrows of a path of "M x y l8 4l-8 4z" (pointing right)
// and "M x y l-8 4l8 4z" (pointing left), and which way each points.
struct Arrow {
    double x, y;
    bool right;
};

std::vector<Arrow> Arrows(const std::string& d)
{
    std::vector<Arrow> out;
    for (size_t at = d.find('M'); at != std::string::npos; at = d.find('M', at + 1)) {
        double x = Number(d.substr(at + 1));
        double y = Number(d.substr(d.find(' ', at) + 1));
        bool right = d.compare(d.find('l', at), 3, "l8 ") == 0;
        out.push_back({right ? x + 8 : x - 8, y + 4, right});
    }
    return out;
}

// Samples off the temperature scale (a broken wire's stuck values, a
// missing value) are arrows on the edge of the frame at their depths,
// pointing out, named in the legend with their range; they do not stretch
// the temperature axis.
TEST(ProfilePlot, SamplesOffTheScaleAreArrowsAtTheEdge)
{
    ReportFields r = FullResolution(300);
    for (int i = 250; i < 300; ++i) r.temps[static_cast<size_t>(i)] = 4090 + i % 5;  // 36.90 to 36.94 °C
    r.temps[5] = 100;                                                                 // -3.00 °C
    XmlNode svg = Parsed(Converted(EncodeV1(r), PlotRequest()).svg);
    std::vector<const XmlNode*> frame = svg.WithClass("frame");
    ASSERT_EQ(frame.size(), 1u);
    const double left = Number(frame[0]->Attr("x")), right = left + Number(frame[0]->Attr("width"));
    ReadAxis dy = AxisOf(svg, "depth-axis", false);
    std::vector<const XmlNode*> off = svg.WithClass("offscale");
    ASSERT_EQ(off.size(), 1u);
    std::vector<Arrow> arrows = Arrows(off[0]->Attr("d"));
    ASSERT_GE(arrows.size(), 2u);
    size_t toRight = 0;
    double last = -1e9;
    for (const Arrow& a : arrows) {
        EXPECT_DOUBLE_EQ(a.x, a.right ? right : left);
        if (!a.right) continue;
        ++toRight;
        EXPECT_GE(a.y - last, 8.0) << "arrows drawn over each other";
        last = a.y;
    }
    EXPECT_EQ(arrows.size() - toRight, 1u) << "the cold sample at the left edge";
    // The stuck run from its first sample down: arrows, not a bar.
    EXPECT_GE(toRight, 2u);
    EXPECT_LT(toRight, 50u);
    EXPECT_GT(arrows.back().y, dy.At(0) + 10);
    std::string legend;
    for (const XmlNode* g : svg.WithClass("legend")) legend += g->AllText();
    EXPECT_TRUE(Contains(legend, "off the scale (-3.00 to 36.94 \xC2\xB0" "C)")) << legend;
    EXPECT_EQ(svg.WithClass("samples").size(), 1u);
    // The hot tail does not stretch the temperature axis.
    ReadAxis tx = AxisOf(svg, "temperature-axis", true);
    EXPECT_LT((right - tx.a) / tx.b, 31.0);
}

// The samples show beside the line: drawn under it and wider than it, in a
// colour of their own; the red line stays whole over them.
TEST(ProfilePlot, SamplesShowBesideTheLine)
{
    Conversion c = Converted(EncodeV1(FullResolution(800)), PlotRequest());
    XmlNode svg = Parsed(c.svg);
    std::vector<const XmlNode*> samples = svg.WithClass("samples"), line = svg.WithClass("profile");
    ASSERT_EQ(samples.size(), 1u);
    ASSERT_EQ(line.size(), 1u);
    EXPECT_LT(c.svg.find("class=\"samples\""), c.svg.find("class=\"profile\""));
    EXPECT_GE(Number(samples[0]->Attr("stroke-width")), 2.5 * Number(line[0]->Attr("stroke-width")));
    EXPECT_NE(samples[0]->Attr("stroke"), line[0]->Attr("stroke"));
    EXPECT_TRUE(line[0]->Attr("stroke-opacity").empty());
    std::string legend;
    for (const XmlNode* g : svg.WithClass("legend")) legend += g->AllText();
    EXPECT_TRUE(Contains(legend, "decoded samples"));
}

// Levels flagged 3 and 4 by the quality control: their samples (or points)
// as dots in the colour of their flag, named in the legend; the heading
// gives the highest flag and the checks that fired.
TEST(ProfilePlot, FlaggedLevelsAndTheHeadingOfTheQualityControl)
{
    ReportFields spike = FullResolution(600);
    spike.temps[300] += 300;  // +3 °C
    struct Case {
        const char* name;
        std::vector<char> report;
        bool flagged3, flagged4;
        const char* heading;
    } cases[] = {
        {"a spike", EncodeV1(spike), true, true, "QC highest flag 4: surface, spike"},
        {"two-metre values", EncodeV2(TwoMetre(200)), false, true, "QC highest flag 4: surface"},
        {"a cold point", EncodeV3(InflectionPointReport({{2, 2500}, {50, 2400}, {120, 100}, {300, 1200}})), true, true, "QC highest flag 4:"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conversion c = Converted(k.report, PlotRequest());
        XmlNode svg = Parsed(c.svg);
        std::string instrument;
        for (const XmlNode* t : svg.WithClass("instrument")) instrument += t->AllText();
        EXPECT_TRUE(Contains(instrument, k.heading)) << instrument;
        // The names after the flag are those of the checks that fired, in
        // the order of their bits.
        std::string names;
        for (int check = 0; check < kQcCheckCount; ++check)
            if (c.drop.qc.fired & (1u << check)) names += std::string(names.empty() ? ": " : ", ") + QcCheckName(check);
        const std::string qc = "QC highest flag " + std::to_string(c.drop.qc.highest) + names;
        ASSERT_GE(instrument.size(), qc.size());
        EXPECT_EQ(instrument.substr(instrument.size() - qc.size()), qc);

        std::string legend;
        for (const XmlNode* g : svg.WithClass("legend")) legend += g->AllText();
        const struct {
            const char* cls;
            const char* colour;
            const char* name;
            bool shown;
        } flags[] = {{"flagged3", "#e69f00", "QC flag 3, probably bad", k.flagged3}, {"flagged4", "#cc79a7", "QC flag 4, bad", k.flagged4}};
        for (const auto& f : flags) {
            std::vector<const XmlNode*> path = svg.WithClass(f.cls);
            ASSERT_EQ(path.size(), f.shown ? 1u : 0u) << f.cls;
            EXPECT_EQ(Contains(legend, f.name), f.shown) << legend;
            if (!f.shown) continue;
            EXPECT_EQ(path[0]->Attr("stroke"), f.colour);
            EXPECT_FALSE(Dots(path[0]->Attr("d")).empty());
            // Drawn after the samples, the line and the markers, over them.
            EXPECT_GT(c.svg.find(std::string("class=\"") + f.cls + "\""), c.svg.find("class=\"profile\""));
        }
    }

    // The spike's dot is where its sample is drawn.
    Conversion c = Converted(EncodeV1(spike), PlotRequest());
    XmlNode svg = Parsed(c.svg);
    ReadAxis tx = AxisOf(svg, "temperature-axis", true);
    ReadAxis dy = AxisOf(svg, "depth-axis", false);
    std::vector<std::pair<double, double>> dots = Dots(svg.WithClass("flagged3")[0]->Attr("d"));
    ASSERT_EQ(c.drop.qc.flag[300], kFlagProbablyBad);
    const double x = tx.At(c.drop.levels[300].temp), y = dy.At(c.drop.levels[300].depth);
    bool found = false;
    for (auto& d : dots) found = found || (std::fabs(d.first - x) < 0.2 && std::fabs(d.second - y) < 0.2);
    EXPECT_TRUE(found) << x << " " << y;
}

// The dots follow the samples in order: each dot is where a sample is, and
// a sample left out lies within half a pixel of the last dot drawn, and no
// two samples in a row are left out. The
// profile mixes flat stretches (most samples left out), a noisy one, cold
// and hot spikes that jump across most of the frame and back, and a sample
// that is not plausible.
TEST(ProfilePlot, DotsStandForEverySampleWithinHalfAPixel)
{
    ReportFields r;
    for (int i = 0; i < 3000; ++i) {
        int64_t raw = i < 1000 ? 2800 : 2800 - (i - 1000);
        if (i >= 1500 && i < 1800) raw += (i % 3) * 9;  // noise of 0.09 °C
        r.temps.push_back(raw);
    }
    r.temps[600] = 420;    // 0.2 °C
    r.temps[601] = 3900;   // 35.0 °C
    r.temps[2000] = 4094;  // 36.94 °C, drawn apart
    Message m(EncodeV1(r));
    JJVV report;
    ASSERT_TRUE(report.DecodeBinMess(m.get()));
    XmlNode svg = Parsed(Converted(m.bytes, PlotRequest()).svg);
    ReadAxis tx = AxisOf(svg, "temperature-axis", true);
    ReadAxis dy = AxisOf(svg, "depth-axis", false);
    std::vector<const XmlNode*> path = svg.WithClass("samples");
    ASSERT_EQ(path.size(), 1u);
    auto dots = Dots(path[0]->Attr("d"));
    ASSERT_FALSE(dots.empty());

    size_t drawn = 0, next = 0;  // dots matched, the dot to match next
    size_t plausible = 0;
    bool beforeLeftOut = false;  // the sample before is plausible and was left out
    for (int i = 0; i < report.GetNoOfPoints(); ++i) {
        double t = report.GetTempAtPos(i);
        if (!(t >= -2.5 && t < 35.5)) {  // drawn apart at the edge
            beforeLeftOut = false;
            continue;
        }
        ++plausible;
        double x = tx.At(t), y = dy.At(report.GetDepthAtPos(i));
        if (next < dots.size() && std::fabs(dots[next].first - x) < 0.12 && std::fabs(dots[next].second - y) < 0.12) {
            ++next;
            ++drawn;
            beforeLeftOut = false;
            continue;
        }
        ASSERT_GT(next, 0u) << "sample " << i << " before the first dot";
        EXPECT_LE(std::fabs(dots[next - 1].first - x), 0.52) << "sample " << i << " left out too far across";
        EXPECT_LE(std::fabs(dots[next - 1].second - y), 0.52) << "sample " << i << " left out too far down";
        EXPECT_FALSE(beforeLeftOut) << "samples " << i - 1 << " and " << i << " both left out";
        beforeLeftOut = true;
    }
    EXPECT_EQ(next, dots.size()) << "dots that stand for no sample";
    EXPECT_EQ(plausible, 2999u);
    std::vector<const XmlNode*> off = svg.WithClass("offscale");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(Dots(off[0]->Attr("d")).size(), 1u);
    EXPECT_GT(drawn, 100u);
    EXPECT_LT(drawn, plausible * 3 / 4) << "samples within half a pixel are left out";
}

// A workspace kept from drop to drop holds nothing that shows in the next
// plot: drops long and short, of every kind, with samples drawn apart and
// without, plot as they do each on its own.
TEST(ProfilePlot, AWorkspaceKeptFromDropToDropChangesNothing)
{
    // Broken wires: samples at 36.94 °C drawn apart.
    ReportFields broken = FullResolution(2500), brokenShort = FullResolution(300);
    for (size_t i = 2000; i < broken.temps.size(); ++i) broken.temps[i] = 4094;
    for (size_t i = 250; i < brokenShort.temps.size(); ++i) brokenShort.temps[i] = 4094;
    std::vector<std::pair<int, ReportFields>> drops = {
        {1, broken},
        {2, brokenShort},
        {1, FullResolution(40)},
        {2, TwoMetre(300)},
        {3, FullResolution(1200)},
        {2, InflectionPointReport({{0, 2900}, {40, 2880}, {120, 2100}, {300, 1500}})},
        {1, TwoMetre(5)},
        {1, FullResolution(0)},
        {3, FullResolution(3000)},
        {1, FullResolution(10)},
    };
    PlotWorkspace kept;
    for (size_t k = 0; k < drops.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "drop " << k);
        const int version = drops[k].first;
        const std::vector<char> bytes = Encode(version, drops[k].second);
        EXPECT_EQ(Converted(bytes, PlotRequest(&kept)).svg, Converted(bytes, PlotRequest()).svg);
    }
}

// The profile line leaves out points on near-straight stretches: every
// value it is drawn through stays under the line as drawn, within half its
// width (a little more for the coordinates written in tenths of a pixel and
// the axes read back from their labels; measured as the nearest distance,
// which a rounded depth on a steep stretch cannot throw off as it would the
// distance across). Profiles of a smooth thermocline, of noise, of steps
// and of a straight run, as two-metre values, which the line is drawn
// through as they are.
TEST(ProfilePlot, EveryValueLiesUnderTheLine)
{
    struct Shape {
        const char* name;
        int64_t (*raw)(int k);  // coded value k, at 2k + 2 metres
        int values;
    };
    const Shape shapes[] = {
        {"thermocline", [](int k) { return static_cast<int64_t>(1500.5 + 1300.0 / (1.0 + std::exp((k - 60) / 9.0))); }, 400},
        {"noise", [](int k) { return static_cast<int64_t>(2000 + (k * 7919) % 23 - (k / 50) * 40); }, 600},
        {"steps", [](int k) { return static_cast<int64_t>(2600 - (k / 25) * 150); }, 300},
        {"straight", [](int k) { return static_cast<int64_t>(2900 - 3 * k); }, 500},
        {"three values", [](int k) { return static_cast<int64_t>(2500 - 400 * (k == 1)); }, 3},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        ReportFields r = TwoMetre(0);
        for (int k = 0; k < shape.values; ++k) r.temps.push_back(shape.raw(k));
        Message m(EncodeV1(r));
        JJVV report;
        ASSERT_TRUE(report.DecodeBinMess(m.get()));
        XmlNode svg = Parsed(Converted(m.bytes, PlotRequest()).svg);
        ReadAxis tx = AxisOf(svg, "temperature-axis", true);
        ReadAxis dy = AxisOf(svg, "depth-axis", false);
        const Temps& fields = report.GetRawOneMeterFields();
        ASSERT_GE(fields.size(), static_cast<size_t>(2 * shape.values));
        std::vector<const XmlNode*> line = svg.WithClass("profile");
        ASSERT_EQ(line.size(), 1u);
        const double halfWidth = Number(line[0]->Attr("stroke-width")) / 2;
        for (int k = 0; k < shape.values; ++k) {
            double x = tx.At(JJVV::TempOfRaw(fields[static_cast<size_t>(2 * k + 1)]));
            double y = dy.At(2.0 * k + 2);
            EXPECT_LE(DistanceToLine(svg, x, y), halfWidth + 0.1) << "value " << k;
        }
        if (shape.values > 100) {
            EXPECT_LT(LinePoints(svg), static_cast<size_t>(shape.values)) << "no point left out";
        }
    }
}

// The heading names the drop by the fields of its report, as they are:
// markup in a call sign or a ship name stays text.
TEST(ProfilePlot, HeadingShowsTheFieldsOfTheReport)
{
    ReportFields named = FullResolution(200);
    named.callSign = "ZZ42";
    named.lat = 9000000 + 1234500;   // 12.3450° N, coded from the south pole
    named.lon = 18000000 - 4567890;  // 45.6789° W
    named.year = 2026;
    named.month = 3;
    named.day = 7;
    named.hour = 4;
    named.minute = 5;
    named.inst = 52;
    named.recorder = 6;
    ReportFields markup = FullResolution(100);
    markup.callSign = "Z<&>";
    markup.ship = "M&V \"<SHIP>\"";
    struct Case {
        const char* name;
        int version;
        ReportFields fields;
        const char* line;  // class of the heading line
        std::string text;  // a part of it
    };
    const Case cases[] = {
        {"call sign", 1, named, "title", "ZZ42"},
        {"time", 1, named, "title", "2026-03-07 04:05 UTC"},
        {"position", 1, named, "title", "12.3450\xC2\xB0 N, 45.6789\xC2\xB0 W"},
        {"probe", 1, named, "instrument", "Probe Sippican Deep Blue (52)"},
        {"recorder", 1, named, "instrument", "recorder Sippican MK-21 (6)"},
        {"voyage", 2, named, "details", "MV OCEAN TEST  \xC2\xB7  line PX30, transect 3, drop 17"},
        {"what the report carries", 1, named, "details", "full resolution, 200 samples"},
        {"markup in the call sign", 3, markup, "title", "Z<&>"},
        {"markup in the ship name", 3, markup, "details", "M&V \"<SHIP>\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Conversion conversion = Converted(Encode(c.version, c.fields), PlotRequest());
        XmlNode svg = Parsed(conversion.svg);
        std::vector<const XmlNode*> line = svg.WithClass(c.line);
        ASSERT_EQ(line.size(), 1u);
        EXPECT_TRUE(Contains(line[0]->AllText(), c.text)) << line[0]->AllText();
        // The document's own title is the first line; the GTS CRC ends
        // the second.
        std::vector<const XmlNode*> own = svg.All("title");
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(own[0]->AllText(), TitleOf(svg));
        ASSERT_TRUE(conversion.drop.crc);
        std::vector<const XmlNode*> instrument = svg.WithClass("instrument");
        ASSERT_EQ(instrument.size(), 1u);
        EXPECT_TRUE(Contains(instrument[0]->AllText(), "GTS CRC " + CrcText(*conversion.drop.crc))) << instrument[0]->AllText();
    }
}

TEST(ProfilePlot, LongHeadingLinesAreNarrowedToTheWidth)
{
    ReportFields shortOne = FullResolution(100);
    shortOne.ship = "MV A";
    ReportFields longOne = FullResolution(100);
    longOne.ship = "MV WWWWWWWWWWWWWWWWWWWWWWWWWWW";
    longOne.soop = "WWWWWW";
    for (const ReportFields* r : {&shortOne, &longOne}) {
        XmlNode svg = Parsed(Converted(EncodeV3(*r), PlotRequest()).svg);
        std::vector<const XmlNode*> details = svg.WithClass("details");
        ASSERT_EQ(details.size(), 1u);
        if (r == &shortOne) {
            EXPECT_FALSE(details[0]->Has("textLength"));
        } else {
            ASSERT_TRUE(details[0]->Has("textLength"));
            EXPECT_LE(Number(details[0]->Attr("x")) + Number(details[0]->Attr("textLength")), Number(svg.Attr("width")));
        }
    }
}
