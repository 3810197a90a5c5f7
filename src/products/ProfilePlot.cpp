// The temperature-depth plot of one drop.
//
// Divisions, in order:
//   Plausible temperatures   the run of fields the sea can hold
//   Text of a drop           ship and voyage
//   What a plot shows        the picture of a drop, read from the drop, by
//                            its data type
//   Axes and the frame       steps of 1, 2 or 5, the ticks they give, the
//                            samples' depths and the frame round them all
//   The SVG                  text and heading; grid, ticks and legend; dots
//                            of the samples; line, tail and markers; the
//                            whole plot of a drop and that of one without
//                            depths
//
// Coordinates are written to a tenth of a pixel and every number from
// integers (TextKit), so that every build writes the same bytes.
#include "products/ProfilePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "drop/Drop.h"
#include "text/TextKit.h"
#include "core/jjvv_1.h"

namespace {

// ---------------------------------------------------------------------------
// Plausible temperatures
//
// A sample at a temperature the sea cannot hold (JJVV::PlausibleSeaTemp) is
// drawn apart, at the edge of the frame, and does not stretch the
// temperature axis.

// The sea-temperature fields that fit in the element's 12 bits.
const uint32_t kFields = 4096;

// The plausible fields, and the temperature of a field as a straight line:
// atZero + perField * field (the element's reference and scale), from which
// the samples' coordinates are worked out.
struct PlausibleRun {
    uint32_t first = 1, last = 0;
    double atZero = 0, perField = 0;
};

const PlausibleRun& PlausibleFields()
{
    static const PlausibleRun run = [] {
        PlausibleRun r;
        for (uint32_t field = 0; field < kFields; ++field) {
            if (!JJVV::PlausibleSeaTemp(JJVV::TempOfRaw(field))) continue;
            if (r.first > r.last) r.first = field;
            r.last = field;
        }
        r.atZero = JJVV::TempOfRaw(0);
        r.perField = (static_cast<double>(JJVV::TempOfRaw(kFields - 1)) - JJVV::TempOfRaw(0)) / (kFields - 1);
        return r;
    }();
    return run;
}

// ---------------------------------------------------------------------------
// Text of a drop

// "line AX02, transect 12, drop 3", as far as the report gives them.
std::string VoyageText(const Drop& drop)
{
    std::string s;
    if (drop.soopLine) s = "line " + *drop.soopLine;
    if (drop.transect) s += (s.empty() ? "" : ", ") + std::string("transect ") + IntText(*drop.transect);
    if (drop.sequence) s += (s.empty() ? "" : ", ") + std::string("drop ") + IntText(*drop.sequence);
    return s;
}

// ---------------------------------------------------------------------------
// What a plot shows

// A point of the profile: metres down, degrees Celsius.
struct Point {
    float depth;
    float temp;
};

// A profile held as sea-temperature fields: value k is raw[k], and for a
// line at (k + 1) * step metres.
struct FieldSeries {
    const uint32_t* raw = nullptr;
    size_t count = 0;
    float step = 1.0f;
};

// What the plot of a drop shows: its heading lines, the series and points
// it draws and the names the legend gives them, or why it draws none.
struct Picture {
    std::string heading;     // call sign, time, position, verdict
    std::string instrument;  // probe, recorder and GTS CRC
    std::string details;     // ship, voyage, what the report carries
    // The samples: the fields of the drop's levels, at their depths.
    FieldSeries samples;
    const std::vector<DropLevel>* levels = nullptr;
    // The line: fields, or points when lineFields holds none.
    FieldSeries lineFields;
    std::vector<Point> linePoints;
    std::vector<Point> markers;
    std::vector<size_t> markerLevels;  // the level of the drop each marker is
    // The quality control of the drop's levels: level k is sample k of the
    // samples, or point k of the inflection points when there are none.
    const QcResult* qc = nullptr;
    int tail = 0;  // metres; 0: none drawn
    const char* samplesName = "decoded samples";
    const char* lineName = "smoothed profile";
    const char* markersName = "inflection points";
    // Why nothing can be drawn; empty when there is a plot.
    std::string noDepths;
    std::string noDepthsDetail;

    size_t LineSize() const { return lineFields.count ? lineFields.count : linePoints.size(); }
};

const char* const kApart = "  \xC2\xB7  ";

// The heading: call sign, time, position and verdict; the instrument line's
// probe and recorder; the details' ship and voyage.
void DescribeHeadings(const Drop& drop, const std::string& probe, Picture* pic)
{
    const std::string recorder = CodeText(drop.recorderCode, drop.recorderName);
    std::string& heading = pic->heading;
    heading += drop.callSign ? *drop.callSign : std::string("call sign missing");
    heading += kApart;
    AppendDateTime(heading, drop.year.value_or(-1), drop.month.value_or(-1), drop.day.value_or(-1), drop.hour.value_or(-1),
                   drop.minute.value_or(-1));
    heading += kApart;
    if (drop.position)
        AppendPosition(heading, drop.position->lat, drop.position->lon);
    else
        heading += "position missing";
    // The verdict, in the words of the page of drops.
    heading += kApart;
    heading += VerdictText(drop.verdict);
    std::string& instrument = pic->instrument;
    instrument += "Probe ";
    instrument += probe.empty() ? std::string("missing") : probe;
    instrument += kApart;
    instrument += "recorder ";
    instrument += recorder.empty() ? std::string("missing") : recorder;

    std::string& details = pic->details;
    details = drop.shipName.value_or(std::string());
    const std::string voyage = VoyageText(drop);
    if (!voyage.empty()) {
        if (!details.empty()) details += kApart;
        details += voyage;
    }
}

// Inflection points as the report object holds them; a point without a
// depth, or without a temperature (a probe whose smoothed profile has no
// depths), is left out.
void AddMarkers(const Drop& drop, Picture* pic)
{
    for (size_t i = 0; i < drop.inflections.size(); ++i) {
        const DropPoint& p = drop.inflections[i];
        if (!p.depth || !p.temp) continue;
        pic->markers.push_back(Point{*p.depth, *p.temp});
        pic->markerLevels.push_back(i);
    }
}

// Full-resolution data: the samples that have a depth, the one-metre line
// of the cleaned profile, the inflection points and the tail; *data gets
// what the report carries.
void DescribeFullResolution(const Drop& drop, const std::string& probe, Picture* pic, std::string* data)
{
    const long long levels = static_cast<long long>(drop.levels.size());
    *data += "full resolution, ";
    AppendPlural(*data, levels, "sample", "samples");
    if (levels == 0) {
        pic->noDepths = "No temperature samples in the report";
    } else if (!drop.fallRate) {
        pic->noDepths = "No depths: the probe has no fall-rate equation";
        pic->noDepthsDetail = "Probe " + (probe.empty() ? std::string("missing") : probe) + "; " +
                              Plural(levels, "temperature", "temperatures") + " without depths.";
    } else {
        // Samples past the deepest point of the fall-rate equation, at the
        // end, have no depth and are not drawn.
        size_t placed = drop.fields.size();
        while (placed > 0 && !drop.levels[placed - 1].hasDepth) --placed;
        pic->samples = FieldSeries{drop.fields.data(), placed, 1.0f};
        pic->lineFields = FieldSeries{drop.oneMetre.data(), drop.oneMetre.size(), 1.0f};
        AddMarkers(drop, pic);
        pic->tail = drop.tailDepth.value_or(0);
    }
}

// Two-metre data: the values at 2, 4, 6, ... metres as dots and as the
// line, the inflection points and the tail.
void DescribeTwoMetre(const Drop& drop, Picture* pic, std::string* data)
{
    AppendPlural(*data, static_cast<long long>(drop.levels.size()), "two-metre value", "two-metre values");
    pic->samplesName = "two-metre values";
    pic->lineName = "two-metre profile";
    if (drop.levels.empty()) {
        pic->noDepths = "No two-metre values in the report";
    } else {
        pic->samples = FieldSeries{drop.fields.data(), drop.fields.size(), 2.0f};
        pic->lineFields = pic->samples;
        AddMarkers(drop, pic);
        pic->tail = drop.tailDepth.value_or(0);
    }
}

// Inflection points only: the points as markers and a line through them.
void DescribeInflectionPoints(const Drop& drop, Picture* pic, std::string* data)
{
    AddMarkers(drop, pic);
    AppendPlural(*data, static_cast<long long>(drop.inflections.size()), "inflection point", "inflection points");
    pic->lineName = "profile through the points";
    if (pic->markers.empty())
        pic->noDepths = "No inflection points in the report";
    else
        pic->linePoints = pic->markers;
}

// Any other data type, or none: nothing to draw.
void DescribeNoProfile(const std::optional<int>& dataType, Picture* pic, std::string* data)
{
    *data += dataType ? "data type " + IntText(*dataType) : std::string("data type missing");
    pic->noDepths = dataType ? "No profile: data type " + IntText(*dataType) + " carries none" : "No profile: the data type is missing";
}

// The GTS CRC, the highest flag of a level and the checks that flagged any,
// at the end of the instrument line.
void DescribeChecks(const Drop& drop, std::string* instrument)
{
    *instrument += kApart;
    if (drop.crc) {
        *instrument += "GTS CRC ";
        *instrument += CrcText(*drop.crc);
    } else {
        *instrument += "no GTS CRC";
    }
    const QcResult& qc = drop.qc;
    *instrument += kApart;
    *instrument += "QC highest flag ";
    AppendInt(*instrument, qc.highest);
    if (qc.highest == kFlagNotChecked) *instrument += " (not checked)";
    bool first = true;
    for (int c = 0; c < kQcCheckCount; ++c) {
        if (!(qc.fired & (1u << c))) continue;
        *instrument += first ? ": " : ", ";
        *instrument += QcCheckName(c);
        first = false;
    }
}

// The picture of a drop: what the report says of it, and its samples, line
// and inflection points by its data type.
void Describe(const Drop& drop, Picture* pic)
{
    pic->qc = &drop.qc;
    pic->levels = &drop.levels;
    const std::string probe = CodeText(drop.probeCode, drop.probeName);
    DescribeHeadings(drop, probe, pic);

    // What the report carries, after the ship and voyage.
    std::string data;
    const std::optional<int>& dataType = drop.dataType;
    if (dataType == 1)
        DescribeFullResolution(drop, probe, pic, &data);
    else if (dataType == 2)
        DescribeTwoMetre(drop, pic, &data);
    else if (dataType == 3)
        DescribeInflectionPoints(drop, pic, &data);
    else
        DescribeNoProfile(dataType, pic, &data);
    if (pic->noDepths.empty()) {
        if (pic->tail > 0) {
            data += kApart;
            data += "tail ";
            AppendInt(data, pic->tail);
            data += " m";
        }
        if (dataType != 3) {
            data += kApart;
            AppendPlural(data, static_cast<long long>(pic->markers.size()), "inflection point", "inflection points");
        }
    }
    if (!pic->details.empty()) pic->details += kApart;
    pic->details += data;
    DescribeChecks(drop, &pic->instrument);
}

// ---------------------------------------------------------------------------
// Axes and the frame

// A step of 1, 2 or 5 times a power of ten (mantissa and exponent).
struct Step {
    int mantissa;
    int exponent;
    double Value() const { return Times(1); }
    int Decimals() const { return exponent < 0 ? -exponent : 0; }
    // k steps, worked out from integers so that tick values are exact.
    double Times(long long k) const
    {
        double v = static_cast<double>(k * mantissa);
        for (int e = 0; e < exponent; ++e) v *= 10;
        for (int e = 0; e > exponent; --e) v /= 10;
        return v;
    }
};

// The smallest step of 1, 2 or 5 times a power of ten (from 0.001 up) that
// divides `span` into at most `target` intervals.
Step NiceStep(double span, int target)
{
    double raw = span / target;
    Step s{1, 0};
    while (s.Value() * 10 <= raw && s.exponent < 6) ++s.exponent;
    while (s.Value() > raw && s.exponent > -3) --s.exponent;
    for (int m : {1, 2, 5}) {
        Step c{m, s.exponent};
        if (c.Value() >= raw) return c;
    }
    return Step{1, s.exponent + 1};
}

// An axis: ticks first to last, in steps, from lo to hi.
struct Axis {
    Step step;
    long long first;
    long long last;
    double lo;
    double hi;
};

// The axis over lo to hi, widened round its middle to `minSpan` at the
// least, with about `target` intervals between ticks on whole steps.
Axis MakeAxis(double lo, double hi, int target, double minSpan)
{
    if (hi - lo < minSpan) {
        double mid = (lo + hi) / 2;
        lo = mid - minSpan / 2;
        hi = mid + minSpan / 2;
    }
    Axis a;
    a.step = NiceStep(hi - lo, target);
    double v = a.step.Value();
    a.first = static_cast<long long>(std::floor(lo / v));
    a.last = static_cast<long long>(std::ceil(hi / v));
    if (a.last <= a.first) a.last = a.first + 1;
    a.lo = a.step.Times(a.first);
    a.hi = a.step.Times(a.last);
    return a;
}

// The picture's size, and the frame's place in it, in pixels.
const int kWidth = 760;
const int kLeft = 84, kRight = 728, kTop = 128, kBottom = 836;
const int kHeight = 920;

// Where temperatures and depths fall in the frame of a plot.
struct Frame {
    Axis ta;    // temperature, across
    Axis da;    // depth, down from the surface
    double sx;  // pixels a degree
    double sy;  // pixels a metre

    Frame(const Axis& temperature, const Axis& depth)
        : ta(temperature), da(depth), sx((kRight - kLeft) / (ta.hi - ta.lo)), sy((kBottom - kTop) / (da.hi - da.lo))
    {
    }
    // Pixels of a temperature and of a depth; those off the axes on the
    // edge of the frame.
    double X(double t) const { return t < ta.lo ? kLeft : (t > ta.hi ? kRight : kLeft + (t - ta.lo) * sx); }
    double Y(double d) const { return d < 0 ? kTop : (d > da.hi ? kBottom : kTop + d * sy); }
};

// The depths of the samples, those of the drop's levels; returns the
// deepest (0 at the least).
float SampleDepths(const Picture& pic, std::vector<float>& depths)
{
    depths.resize(pic.samples.count);
    for (size_t k = 0; k < pic.samples.count; ++k) depths[k] = (*pic.levels)[k].depth;
    float deepest = 0;
    for (const float d : depths) deepest = std::max(deepest, d);
    return deepest;
}

// The frame round what a plot draws: depths from the surface to the
// deepest point, temperatures of the plausible samples and points. Sets
// *off to the number of samples that are not plausible.
Frame FrameOf(const Picture& pic, float deepest, size_t* off)
{
    const PlausibleRun& run = PlausibleFields();
    double tmin = 1e30, tmax = -1e30, dmax = deepest;
    // The range of the plausible fields of a series taken into tmin and
    // tmax (the coldest is the smallest field); returns the number of
    // fields that are not plausible.
    auto takeFields = [&](const FieldSeries& f) {
        FieldRange range = RangeOfFields(f.raw, f.count, run.first, run.last);
        if (range.lo <= range.hi) {
            tmin = std::min(tmin, static_cast<double>(JJVV::TempOfRaw(static_cast<uint32_t>(range.lo))));
            tmax = std::max(tmax, static_cast<double>(JJVV::TempOfRaw(static_cast<uint32_t>(range.hi))));
        }
        return range.out;
    };
    *off = takeFields(pic.samples);
    if (pic.lineFields.count) dmax = std::max(dmax, static_cast<double>(static_cast<float>(pic.lineFields.count) * pic.lineFields.step));
    takeFields(pic.lineFields);
    auto takePoints = [&](const std::vector<Point>& pts) {
        for (const Point& p : pts) {
            if (p.depth > dmax) dmax = p.depth;
            if (!JJVV::PlausibleSeaTemp(p.temp)) continue;
            if (p.temp < tmin) tmin = p.temp;
            if (p.temp > tmax) tmax = p.temp;
        }
    };
    takePoints(pic.linePoints);
    takePoints(pic.markers);
    if (pic.tail > dmax) dmax = pic.tail;
    if (tmin > tmax) {
        tmin = 0;
        tmax = 30;
    }
    // A metre of room below the deepest point, so that a tail or a last
    // sample on a round depth is not drawn on the frame.
    Axis da = MakeAxis(0, dmax + 1, 10, 10.0);
    da.first = 0;
    da.lo = 0;
    return Frame(MakeAxis(tmin, tmax, 7, 1.0), da);
}

// ---------------------------------------------------------------------------
// The SVG: text and heading

const char* const kFont = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";
// Samples: blue dots under the line and wider than it, so that each shows
// on both sides of the line where it lies on it and the red line stays
// whole over them; those of levels
// flagged 3 and 4 in orange and in reddish purple, which read apart from the
// red line, the blue dots and each other also to a reader who confuses red
// and green (the colour-blind safe palette of Okabe and Ito); samples off
// the scale as grey arrows at the edge of the frame.
const char* const kSampleColour = "#0072b2";
const char* const kSampleStyle = "\" stroke-width=\"5.4\" stroke-opacity=\"0.7\" stroke-linecap=\"round\"";
const char* const kFlag3Colour = "#e69f00";
const char* const kFlag4Colour = "#cc79a7";
const char* const kFlaggedStyle = "\" stroke-width=\"4.6\" stroke-linecap=\"round\"";
const char* const kOffColour = "#555";
const char* const kLineColour = "#d62728";
const char* const kMarkerColour = "#1f3b73";
const char* const kTailColour = "#6a3d9a";

void OpenSvg(std::string& s, int height, const std::string& title)
{
    s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    AppendInt(s, kWidth);
    s += "\" height=\"";
    AppendInt(s, height);
    s += "\" viewBox=\"0 0 ";
    AppendInt(s, kWidth);
    s += " ";
    AppendInt(s, height);
    s += "\" font-family=\"";
    s += kFont;
    s += "\" font-size=\"12\" fill=\"#222\">\n<title>";
    AppendEscaped(s, title);
    s += "</title>\n<rect width=\"";
    AppendInt(s, kWidth);
    s += "\" height=\"";
    AppendInt(s, height);
    s += "\" fill=\"#fff\"/>\n";
}

void Text(std::string& s, double x, double y, const char* attrs, const std::string& text)
{
    s += "<text x=\"";
    AppendPixels(s, x);
    s += "\" y=\"";
    AppendPixels(s, y);
    s += "\"";
    if (*attrs) {
        s += " ";
        s += attrs;
    }
    s += ">";
    AppendEscaped(s, text);
    s += "</text>\n";
}

// Characters of UTF-8 text as drawn: a run of spaces shows as one.
size_t Characters(const std::string& text)
{
    size_t n = 0;
    unsigned char before = 0;
    for (unsigned char c : text) {
        n += (c & 0xC0u) != 0x80u && !(c == ' ' && before == ' ');
        before = c;
    }
    return n;
}

// A line of the heading; one that would run past the right edge (a long
// ship name or voyage) is drawn narrower to fit. `em` is the average width
// of a glyph in ems, a little above what the sans-serif fonts take (bold
// ones are wider).
void HeadingLine(std::string& s, double y, const char* attrs, double fontSize, double em, const std::string& text)
{
    const int room = kWidth - 2 * 24;
    if (static_cast<double>(Characters(text)) * em * fontSize <= room) {
        Text(s, 24, y, attrs, text);
        return;
    }
    std::string a = attrs;
    a += " textLength=\"" + IntText(room) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    Text(s, 24, y, a.c_str(), text);
}

void Headings(std::string& s, const Picture& pic)
{
    HeadingLine(s, 34, "class=\"title\" font-size=\"18\" font-weight=\"bold\"", 18, 0.62, pic.heading);
    HeadingLine(s, 58, "class=\"instrument\" font-size=\"13\"", 13, 0.57, pic.instrument);
    HeadingLine(s, 78, "class=\"details\" fill=\"#555\"", 12, 0.57, pic.details);
}

// ---------------------------------------------------------------------------
// The SVG: grid, ticks and legend

// "Mx y": a move to (x, y), in pixels to a tenth.
void AppendMoveTo(std::string& s, double x, double y)
{
    s += 'M';
    AppendPixels(s, x);
    s += ' ';
    AppendPixels(s, y);
}

// The grid lines, ticks and tick labels of one axis.
struct AxisTexts {
    std::string grid, ticks, labels;
};

// The temperature axis, across the top: vertical grid lines, ticks upward
// and their labels.
AxisTexts TemperatureAxis(const Axis& a)
{
    AxisTexts t;
    const double sx = (kRight - kLeft) / (a.hi - a.lo);
    for (long long k = a.first; k <= a.last; ++k) {
        const double x = kLeft + (a.step.Times(k) - a.lo) * sx;
        AppendMoveTo(t.grid, x, kTop);
        t.grid += 'V';
        AppendInt(t.grid, kBottom);
        AppendMoveTo(t.ticks, x, kTop);
        t.ticks += "v-5";
        Text(t.labels, x, kTop - 9, "", Fixed(a.step.Times(k), a.step.Decimals()));
    }
    return t;
}

// The depth axis, down the left side from the surface: horizontal grid
// lines, ticks to the left and their labels.
AxisTexts DepthAxis(const Axis& a)
{
    AxisTexts t;
    const double sy = (kBottom - kTop) / (a.hi - a.lo);
    for (long long k = a.first; k <= a.last; ++k) {
        const double y = kTop + a.step.Times(k) * sy;
        AppendMoveTo(t.grid, kLeft, y);
        t.grid += 'H';
        AppendInt(t.grid, kRight);
        AppendMoveTo(t.ticks, kLeft, y);
        t.ticks += "h-5";
        Text(t.labels, kLeft - 8, y + 4, "", Fixed(a.step.Times(k), a.step.Decimals()));
    }
    return t;
}

// The grid, the frame, the ticks and their labels of a plot on the axes
// ta (temperature) and da (depth).
void AppendAxes(std::string& s, const Axis& ta, const Axis& da)
{
    const AxisTexts t = TemperatureAxis(ta);
    const AxisTexts d = DepthAxis(da);
    s += "<path class=\"grid\" fill=\"none\" stroke=\"#e8e8e8\" d=\"";
    s += t.grid;
    s += d.grid;
    s += "\"/>\n";
    s += "<rect class=\"frame\" x=\"" + IntText(kLeft) + "\" y=\"" + IntText(kTop) + "\" width=\"" + IntText(kRight - kLeft) + "\" height=\"" +
         IntText(kBottom - kTop) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    s += "<path class=\"ticks\" fill=\"none\" stroke=\"#444\" d=\"";
    s += t.ticks;
    s += d.ticks;
    s += "\"/>\n";
    s += "<g class=\"temperature-axis\" text-anchor=\"middle\">\n";
    s += t.labels;
    Text(s, (kLeft + kRight) / 2.0, kTop - 30, "class=\"axis-label\" font-size=\"13\"", "Temperature (\xC2\xB0" "C)");
    s += "</g>\n<g class=\"depth-axis\" text-anchor=\"end\">\n";
    s += d.labels;
    s += "<text class=\"axis-label\" font-size=\"13\" text-anchor=\"middle\" transform=\"translate(26 " + IntText((kTop + kBottom) / 2) +
         ") rotate(-90)\">Depth (m)</text>\n</g>\n";
}

// What a plot's legend shows: the names of the things drawn (null: not
// drawn).
struct LegendKey {
    const char* samplesName = nullptr;
    bool flagged3 = false;
    bool flagged4 = false;
    std::string offScale;  // the name of the samples off the scale; empty: none
    const char* lineName = nullptr;
    const char* markersName = nullptr;
    bool tail = false;
};

// The legend under the frame, one entry per thing drawn, in rows as wide as
// the frame.
void AppendLegend(std::string& s, const LegendKey& key)
{
    s += "<g class=\"legend\">\n";
    double x = kLeft;
    double y = kBottom + 32;
    // An entry's width: its symbol, 7 pixels a character of its label, and
    // the room before the next entry.
    auto entry = [&](const std::string& symbol, const std::string& label) {
        s += symbol;
        Text(s, x + 24, y + 4, "", label);
        x += 24 + 7.0 * static_cast<double>(Characters(label)) + 22;
    };
    // Starts the next entry on a new row when `label` would run past the frame.
    auto room = [&](const std::string& label) {
        if (x > kLeft && x + 24 + 7.0 * static_cast<double>(Characters(label)) > kRight) {
            x = kLeft;
            y += 22;
        }
    };
    auto at = [&](double dx, double dy) {
        std::string t;
        AppendPixels(t, x + dx);
        t += " ";
        AppendPixels(t, y + dy);
        return t;
    };
    if (key.samplesName) {
        room(key.samplesName);
        entry(std::string("<path fill=\"none\" stroke=\"") + kSampleColour + kSampleStyle + " d=\"M" + at(4, 0) + "h0M" + at(10, 0) + "h0M" +
                  at(16, 0) + "h0\"/>\n",
              key.samplesName);
    }
    auto flagged = [&](bool shown, const char* colour, const char* label) {
        if (!shown) return;
        room(label);
        entry(std::string("<path fill=\"none\" stroke=\"") + colour + kFlaggedStyle + " d=\"M" + at(4, 0) + "h0M" + at(16, 0) + "h0\"/>\n", label);
    };
    flagged(key.flagged3, kFlag3Colour, "QC flag 3, probably bad");
    flagged(key.flagged4, kFlag4Colour, "QC flag 4, bad");
    if (!key.offScale.empty()) {
        room(key.offScale);
        entry(std::string("<path fill=\"") + kOffColour + "\" d=\"M" + at(6, -4) + "l8 4l-8 4z\"/>\n", key.offScale);
    }
    if (key.lineName) {
        room(key.lineName);
        entry(std::string("<path fill=\"none\" stroke=\"") + kLineColour + "\" stroke-width=\"1.8\" d=\"M" + at(0, 0) + "h20\"/>\n", key.lineName);
    }
    if (key.markersName) {
        room(key.markersName);
        std::string circle = "<circle cx=\"";
        AppendPixels(circle, x + 10);
        circle += "\" cy=\"";
        AppendPixels(circle, y);
        circle += "\" r=\"3.6\" fill=\"#fff\" stroke=\"";
        circle += kMarkerColour;
        circle += "\" stroke-width=\"1.6\"/>\n";
        entry(circle, key.markersName);
    }
    if (key.tail) {
        room("tail depth");
        entry(std::string("<path fill=\"none\" stroke=\"") + kTailColour + "\" stroke-width=\"1.4\" stroke-dasharray=\"7 4\" d=\"M" + at(0, 0) +
                  "h20\"/>\n",
              "tail depth");
    }
    s += "</g>\n";
}

// ---------------------------------------------------------------------------
// The SVG: dots of the samples

// The text of a path of round dots, in tenths of a pixel: one zero-length
// stroke each, the first where it is ("M12.3 45.6h0") and each after it as
// a move from the last one drawn ("m.3 .7h0"), which keeps the file small
// for drops of thousands of samples. The text goes into the string given
// when the path goes.
//
// The one rule of thinning: a dot within 4 tenths of a pixel either way of
// the last dot drawn adds nothing to the picture and may be left out, so
// every dot left out lies within half a pixel of a dot drawn. The callers
// say when it applies: on the path of a drop's plausible samples only right
// after a dot drawn (never two in a row), so that a slow, steady descent
// keeps its dots; on the paths of the levels the quality control flagged,
// which are few and scattered, whenever it holds.
class DotPath {
public:
    explicit DotPath(std::string& d) : d_(d) {}

    // Adds a dot at (x, y), unless `mayLeaveOut` and it lies within 4
    // tenths either way of the last dot drawn; returns whether it was drawn.
    bool Add(unsigned x, unsigned y, bool mayLeaveOut)
    {
        const int dx = static_cast<int>(x) - static_cast<int>(lastX_);
        const int dy = static_cast<int>(y) - static_cast<int>(lastY_);
        if (!any_) {
            TextCursor dot = d_.Next(kMostText);
            dot.Put('M');
            dot.PutTenths(x);
            dot.Put(' ');
            dot.PutTenths(y);
            dot.Put('h');
            dot.Put('0');
            d_.Keep(dot);
        } else if (mayLeaveOut && std::abs(dx) <= 4 && std::abs(dy) <= 4) {
            return false;
        } else {
            TextCursor dot = d_.Next(kMostText);
            dot.Put('m');
            dot.PutSignedTenths(dx);
            dot.Put(' ');
            dot.PutSignedTenths(dy);
            dot.Put('h');
            dot.Put('0');
            d_.Keep(dot);
        }
        any_ = true;
        lastX_ = x;
        lastY_ = y;
        return true;
    }

private:
    // The longest text of a dot: "m", two differences of ints in tenths
    // ("-214748364.8"), " " and "h0".
    static constexpr size_t kMostText = 32;

    TextBuffer d_;
    bool any_ = false;
    unsigned lastX_ = 0, lastY_ = 0;
};

// The dots of the plausible samples, marked already, as the text of a
// path; the places of the other samples go to `apart`. A dot is left out
// only right after a dot drawn, so no two samples in a row are left out.
void AppendSampleDots(std::string& s, const std::vector<SampleMark>& marks, std::vector<uint32_t>& apart)
{
    DotPath dots(s);
    bool beforeDrawn = false;  // the sample before was drawn on this path
    for (size_t k = 0; k < marks.size(); ++k) {
        const SampleMark& m = marks[k];
        if (m.plausible) {
            beforeDrawn = dots.Add(m.x, m.y, beforeDrawn);
        } else {
            apart.push_back(static_cast<uint32_t>(k));
            beforeDrawn = false;
        }
    }
}

// Arrows at the edge of the frame for the samples at the places `apart`,
// which are not plausible, pointing out of it: at the right edge for those
// warmer than the sea can be and the missing ones, at the left for those
// colder, each at its depth. An arrow less than its height below the last
// one drawn on its edge is left out. Returns the name of the arrows for the
// legend: "off the scale (36.90 to 36.94 °C)", with the missing values.
std::string AppendOffScale(std::string& s, const FieldSeries& sm, const std::vector<uint32_t>& apart, const std::vector<float>& depths,
                           const Frame& f)
{
    const uint32_t kMissingField = kFields - 1;  // all ones
    const unsigned kArrow = 80;                  // its height, in tenths of a pixel
    bool drawn[2] = {false, false};
    unsigned last[2] = {0, 0};
    uint32_t lo = kFields, hi = 0;
    bool missing = false;
    s += "<path class=\"offscale\" fill=\"";
    s += kOffColour;
    s += "\" d=\"";
    for (uint32_t k : apart) {
        const uint32_t field = sm.raw[k];
        const bool known = field < kMissingField;
        if (known) {
            lo = std::min(lo, field);
            hi = std::max(hi, field);
        } else {
            missing = true;
        }
        const int side = known && JJVV::TempOfRaw(field) < JJVV::kColdestSea ? 0 : 1;
        const unsigned y = Tenths(f.Y(depths[k]));
        if (drawn[side] && (y > last[side] ? y - last[side] : last[side] - y) < kArrow) continue;
        drawn[side] = true;
        last[side] = y;
        // A triangle inside the frame, its point on the edge.
        s += 'M';
        AppendTenths(s, Tenths(side ? kRight - 8.0 : kLeft + 8.0));
        s += ' ';
        AppendTenths(s, y - kArrow / 2);
        s += side ? "l8 4l-8 4z" : "l-8 4l8 4z";
    }
    s += "\"/>\n";
    std::string name = "off the scale (";
    if (lo <= hi) {
        AppendFixed(name, JJVV::TempOfRaw(lo), 2);
        if (hi != lo) {
            name += " to ";
            AppendFixed(name, JJVV::TempOfRaw(hi), 2);
        }
        name += " \xC2\xB0" "C";
        if (missing) name += "; missing";
    } else {
        name += "missing";
    }
    name += ")";
    return name;
}

// The samples: the plausible ones as dots, inside the axes, which were drawn
// round them (depths above the surface, which a fall-rate equation gives
// for a very long drop, at the surface); the others (a broken wire, a
// missing value) as arrows at the edge of the frame. Returns the name of
// the arrows, empty when there are none.
std::string AppendSamples(std::string& s, const FieldSeries& sm, size_t off, const Frame& f, PlotWorkspace& work)
{
    const PlausibleRun& run = PlausibleFields();
    std::vector<uint32_t>& apart = work.apart;
    apart.clear();
    work.marks.clear();
    if (off < sm.count) {
        const double x0 = kLeft * 10.0 + 0.5 - f.ta.lo * f.sx * 10.0, xPerDegree = f.sx * 10.0;
        SampleScale scale;
        scale.xAtZero = static_cast<float>(x0 + run.atZero * xPerDegree);
        scale.xPerField = static_cast<float>(run.perField * xPerDegree);
        scale.yAtSurface = static_cast<float>(kTop * 10.0 + 0.5);
        scale.yPerMetre = static_cast<float>(f.sy * 10.0);
        MarkSamples(sm.raw, work.depths.data(), sm.count, scale, run.first, run.last, work.marks);
        s += "<path class=\"samples\" fill=\"none\" stroke=\"";
        s += kSampleColour;
        s += kSampleStyle;
        s += " d=\"";
        AppendSampleDots(s, work.marks, apart);
        s += "\"/>\n";
    } else {
        for (size_t k = 0; k < sm.count; ++k) apart.push_back(static_cast<uint32_t>(k));
    }
    if (!off) return std::string();
    return AppendOffScale(s, sm, apart, work.depths, f);
}

// The dots of the samples, or of the inflection points of a drop without
// samples, of the levels that the quality control flagged `flag`, as the
// text of a path into `d`; those off the scale keep their arrows. Returns
// whether there is any.
bool FlaggedDots(std::string& d, const Picture& pic, const Frame& f, const PlotWorkspace& work, unsigned char flag)
{
    const std::vector<unsigned char>& flags = pic.qc->flag;
    DotPath dots(d);
    bool any = false;
    if (pic.samples.count) {
        const size_t n = std::min(work.marks.size(), flags.size());
        for (size_t k = 0; k < n; ++k)
            if (flags[k] == flag && work.marks[k].plausible) any = dots.Add(work.marks[k].x, work.marks[k].y, true) || any;
        return any;
    }
    for (size_t i = 0; i < pic.markers.size(); ++i) {
        const size_t level = pic.markerLevels[i];
        const Point& pt = pic.markers[i];
        if (level < flags.size() && flags[level] == flag && JJVV::PlausibleSeaTemp(pt.temp))
            any = dots.Add(Tenths(f.X(pt.temp)), Tenths(f.Y(pt.depth)), true) || any;
    }
    return any;
}

// The levels flagged `flag` (3 or 4) as dots of that flag's colour over
// everything else in the frame. Returns whether any dot was drawn.
bool AppendFlagged(std::string& s, const Picture& pic, const Frame& f, const PlotWorkspace& work, unsigned char flag)
{
    if ((flag == kFlagBad ? pic.qc->flagged4 : pic.qc->flagged3) == 0) return false;  // most drops
    std::string d;
    if (!FlaggedDots(d, pic, f, work, flag)) return false;
    s += flag == kFlagBad ? "<path class=\"flagged4\" fill=\"none\" stroke=\"" : "<path class=\"flagged3\" fill=\"none\" stroke=\"";
    s += flag == kFlagBad ? kFlag4Colour : kFlag3Colour;
    s += kFlaggedStyle;
    s += " d=\"";
    s += d;
    s += "\"/>\n";
    return true;
}

// ---------------------------------------------------------------------------
// The SVG: line, tail and markers

// Across, in pixels, of a field of the line, its temperature being atZero +
// perField * field pixels across, held inside the frame. A field of 2^31 or
// more (the missing value, all ones, among them) goes on the right edge.
float FieldAcross(uint32_t raw, float atZero, float perField)
{
    const int32_t field = raw >= 0x80000000u ? 0x10000 : static_cast<int32_t>(raw);
    const float x = atZero + perField * static_cast<float>(field);
    return std::min(std::max(x, static_cast<float>(kLeft)), static_cast<float>(kRight));
}

// The profile line, through the fields of the line or through its points.
// Every value lies under the line as drawn: within half its width (1.8
// pixels) of its middle. Drawn any closer the line would bend at most of
// the steps of a hundredth of a degree the values are coded in, which show
// nothing of the profile.
void AppendLine(std::string& s, const Picture& pic, const Frame& f, PlotWorkspace& work)
{
    const double kLineTolerance = 0.9;
    const size_t n = pic.LineSize();
    const FieldSeries& lf = pic.lineFields;
    std::vector<size_t>& keep = work.keep;
    std::vector<double>& xs = work.pointX;  // the points kept, in pixels
    std::vector<double>& ys = work.pointY;
    if (lf.count) {
        // Fields one step of depth apart: across from their temperature,
        // down from their place.
        const PlausibleRun& run = PlausibleFields();
        const float atZero = static_cast<float>(kLeft + (run.atZero - f.ta.lo) * f.sx);
        const float perField = static_cast<float>(run.perField * f.sx);
        std::vector<float>& x = work.lineX;
        x.resize(n);
        for (size_t i = 0; i < n; ++i) x[i] = FieldAcross(lf.raw[i], atZero, perField);
        SimplifiedSteps(x.data(), n, static_cast<float>(kLineTolerance), keep);
        xs.clear();
        ys.clear();
        for (size_t i : keep) {
            xs.push_back(x[i]);
            ys.push_back(kTop + static_cast<double>(static_cast<float>(i + 1) * lf.step) * f.sy);
        }
    } else {
        xs.resize(n);
        ys.resize(n);
        for (size_t i = 0; i < n; ++i) {
            xs[i] = f.X(pic.linePoints[i].temp);
            ys[i] = f.Y(pic.linePoints[i].depth);
        }
        SimplifiedPoints(xs, ys, kLineTolerance, keep);
        for (size_t k = 0; k < keep.size(); ++k) {
            xs[k] = xs[keep[k]];
            ys[k] = ys[keep[k]];
        }
        xs.resize(keep.size());
        ys.resize(keep.size());
    }
    s += "<polyline class=\"profile\" fill=\"none\" stroke=\"";
    s += kLineColour;
    s += "\" stroke-width=\"1.8\" stroke-linejoin=\"round\" points=\"";
    for (size_t k = 0; k < xs.size(); ++k) {
        if (k) s += ' ';
        AppendPixels(s, xs[k]);
        s += ',';
        AppendPixels(s, ys[k]);
    }
    s += "\"/>\n";
}

// The tail depth: a dashed line across the frame, named at its right end
// (below the line when it runs close under the top of the frame).
void AppendTail(std::string& s, int tail, const Frame& f)
{
    double y = f.Y(tail);
    s += "<g class=\"tail\">\n<line x1=\"" + IntText(kLeft) + "\" y1=\"";
    AppendPixels(s, y);
    s += "\" x2=\"" + IntText(kRight) + "\" y2=\"";
    AppendPixels(s, y);
    s += "\" stroke=\"";
    s += kTailColour;
    s += "\" stroke-width=\"1.4\" stroke-dasharray=\"7 4\"/>\n";
    std::string fill = std::string("text-anchor=\"end\" fill=\"") + kTailColour + "\"";
    Text(s, kRight - 6, y - 5 < kTop + 12 ? y + 15 : y - 5, fill.c_str(), "tail " + IntText(tail) + " m");
    s += "</g>\n";
}

// The inflection points as round markers, each titled with its depth and
// temperature.
void AppendMarkers(std::string& s, const std::vector<Point>& markers, const Frame& f)
{
    s += "<g class=\"inflections\" fill=\"#fff\" stroke=\"";
    s += kMarkerColour;
    s += "\" stroke-width=\"1.6\">\n";
    for (const Point& pt : markers) {
        s += "<circle cx=\"";
        AppendTenths(s, Tenths(f.X(pt.temp)));
        s += "\" cy=\"";
        AppendTenths(s, Tenths(f.Y(pt.depth)));
        s += "\" r=\"3.6\"><title>";
        AppendInt(s, static_cast<long long>(pt.depth));
        s += " m, ";
        AppendFixed(s, pt.temp, 2);
        s += " \xC2\xB0" "C</title></circle>\n";
    }
    s += "</g>\n";
}

// ---------------------------------------------------------------------------
// The SVG: whole plots

// The plot of a drop that has nothing to draw, saying why.
std::string NoDepthsSvg(const Picture& pic)
{
    std::string s;
    OpenSvg(s, 300, pic.heading);
    Headings(s, pic);
    s += "<rect class=\"nodepths\" x=\"84\" y=\"110\" width=\"592\" height=\"150\" rx=\"10\" fill=\"#f5f5f5\" stroke=\"#c8c8c8\"/>\n";
    Text(s, 380, 176, "class=\"nodepths\" text-anchor=\"middle\" font-size=\"17\" font-weight=\"bold\" fill=\"#444\"", pic.noDepths);
    if (!pic.noDepthsDetail.empty())
        Text(s, 380, 204, "class=\"nodepths-detail\" text-anchor=\"middle\" font-size=\"13\" fill=\"#666\"", pic.noDepthsDetail);
    s += "</svg>\n";
    return s;
}

// The plot of a drop: heading, grid and axes, the samples, the line, the
// tail, the markers and the legend, in that order.
std::string PlotSvg(const Picture& pic, PlotWorkspace& work)
{
    const float deepest = SampleDepths(pic, work.depths);
    size_t off = 0;  // samples that are not plausible
    const Frame f = FrameOf(pic, deepest, &off);

    std::string s;
    s.reserve(16384 + 10 * (pic.samples.count + pic.LineSize()));
    OpenSvg(s, kHeight, pic.heading);
    Headings(s, pic);
    AppendAxes(s, f.ta, f.da);
    LegendKey key;
    key.offScale = AppendSamples(s, pic.samples, off, f, work);
    if (pic.LineSize() >= 2) AppendLine(s, pic, f, work);
    if (pic.tail > 0) AppendTail(s, pic.tail, f);
    if (!pic.markers.empty()) AppendMarkers(s, pic.markers, f);
    key.flagged3 = AppendFlagged(s, pic, f, work, kFlagProbablyBad);
    key.flagged4 = AppendFlagged(s, pic, f, work, kFlagBad);

    key.samplesName = off < pic.samples.count ? pic.samplesName : nullptr;
    key.lineName = pic.LineSize() >= 2 ? pic.lineName : nullptr;
    key.markersName = pic.markers.empty() ? nullptr : pic.markersName;
    key.tail = pic.tail > 0;
    AppendLegend(s, key);
    s += "</svg>\n";
    return s;
}

}  // namespace

std::string PlotDrop(const Drop& drop, PlotWorkspace* work)
{
    Picture pic;
    Describe(drop, &pic);
    if (!pic.noDepths.empty()) return NoDepthsSvg(pic);
    if (work) return PlotSvg(pic, *work);
    PlotWorkspace own;
    return PlotSvg(pic, own);
}
