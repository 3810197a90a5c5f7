// The page of the drops of a run: a map of the drops and a table of them
// with their verdicts, linked to their outputs, in one self-contained HTML
// file; and the same table as CSV.
//
// Divisions, in order:
//   Degrees and links   the cosine of the chart's scale, graticule steps,
//                       the labels of degrees, links to the drops' files
//   The map             an equirectangular chart around the drops: land,
//                       graticule, a track per ship, numbered drops with
//                       their verdicts' marks, legend
//   The page            the summary line, the map and the table
//   The table as CSV    the table's facts, a field each
#include "page/DropsPage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/TULMOB_1.h"
#include "drop/Drop.h"
#include "drop/LongitudeSpan.h"
#include "drop/RunDrops.h"
#include "page/LandOutline.h"
#include "page/ReviewPanel.h"
#include "qc/Qc.h"
#include "text/TextKit.h"

namespace {

// ---------------------------------------------------------------------------
// Degrees and links

// cos of an angle in degrees from its series, the same in every build.
double CosDegrees(double degrees)
{
    double x = degrees * (3.14159265358979323846 / 180.0);
    double x2 = x * x, term = 1.0, sum = 1.0;
    for (int k = 1; k <= 10; ++k) {
        term *= -x2 / ((2.0 * k - 1) * (2.0 * k));
        sum += term;
    }
    return sum;
}

// A graticule spacing in degrees, with the decimals its labels need.
struct Spacing {
    double degrees;
    int decimals;
};

// The finest spacing that draws at most `most` lines over `span` degrees.
Spacing GraticuleSpacing(double span, int most)
{
    static const Spacing kSteps[] = {{0.01, 2}, {0.02, 2}, {0.05, 2}, {0.1, 1}, {0.2, 1}, {0.25, 2}, {0.5, 1}, {1, 0},  {2, 0},
                                     {2.5, 1},  {5, 0},    {10, 0},   {15, 0},  {20, 0},  {30, 0},   {45, 0},  {60, 0}, {90, 0}};
    for (const Spacing& s : kSteps)
        if (span / s.degrees <= most) return s;
    return Spacing{90, 0};
}

// A graticule label: "12.5°N", "0°" for a line within a hundredth of a
// degree of 0.
std::string DegreesText(double v, int decimals, const char* positive, const char* negative)
{
    std::string t = Fixed(std::fabs(v), decimals);
    if (llround(v * 100) == 0) return "0\xC2\xB0";
    return t + "\xC2\xB0" + (v < 0 ? negative : positive);
}

// Characters of a file name that are not safe in a link, as %XX.
std::string LinkTo(const std::string& name)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '~') {
            s.push_back(static_cast<char>(c));
        } else {
            s.push_back('%');
            s.push_back(kHex[c >> 4]);
            s.push_back(kHex[c & 15]);
        }
    }
    return s;
}

// A file name for the page, with a chance to break the line after each
// '_' and '-' of it, so that a long name wraps where it reads best.
std::string BreakableName(const std::string& name)
{
    std::string s;
    for (char ch : XmlEscape(name)) {
        s += ch;
        if (ch == '_' || ch == '-') s += "<wbr/>";
    }
    return s;
}

// The drops in the page's order (the run's order): the table's rows, the
// CSV's rows and the numbers on the map.
typedef std::vector<const DropRecord*> Listed;

Listed ListedDrops(const RunDrops& drops)
{
    Listed listed;
    for (size_t n : drops.InOrder()) listed.push_back(&drops[n]);
    return listed;
}

std::string DropTime(const Drop& d)
{
    return DateTimeText(d.year.value_or(-1), d.month.value_or(-1), d.day.value_or(-1), d.hour.value_or(-1), d.minute.value_or(-1));
}

// ---------------------------------------------------------------------------
// The map

// The largest frame of the chart, about as wide as the page's content in a
// window of 1,366 pixels, so that the map is drawn near its own size there;
// a chart of the whole world, or of all latitudes, is narrower or lower.
const int kMapLeft = 56, kMapTop = 30, kMapMostWidth = 1168, kMapMostHeight = 584;
// The room right of the frame, for the labels of latitude.
const int kMapRightRoom = 56;

// The colours of the ships' tracks, told apart also by readers with a
// colour vision deficiency (Okabe and Ito's palette without its yellow,
// which does not show on the sea, and without the orange and the black of
// the verdicts' marks). The sixth ship and on draw the colours again: the
// sixth to the tenth with dashes, the next five without, and so on.
const char* const kShipColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7", "#56B4E9"};
const size_t kShipColourCount = sizeof kShipColours / sizeof kShipColours[0];
const char* const kNoShipColour = "#8c8c8c";  // drops without a call sign or a time
const char* const kLandFill = "#d9cfb4";
const char* const kSeaFill = "#eef4fa";
// The call signs the legend names at most; the table names every ship.
const size_t kLegendShips = 16;

// The mark of a verdict around a drop's dot, and its words in the legend;
// a good drop has none.
struct VerdictMark {
    VerdictKind kind;
    const char* colour;
    const char* legend;
};
const VerdictMark kVerdictMarks[] = {
    {VerdictKind::kCut, "#e69f00", "cut: usable down to its first fault"},
    {VerdictKind::kRejected, "#000000", "rejected: not usable"},
    {VerdictKind::kNotChecked, "#999999", "not checked"},
};

const VerdictMark* MarkOf(VerdictKind kind)
{
    for (const VerdictMark& m : kVerdictMarks)
        if (m.kind == kind) return &m;
    return nullptr;
}

// The class of a verdict in the page, of a row, a dot and a mark:
// "verdict-good", "verdict-cut", "verdict-rejected", "verdict-not-checked".
std::string VerdictClass(VerdictKind kind)
{
    std::string c = std::string("verdict-") + VerdictName(kind);
    std::replace(c.begin(), c.end(), ' ', '-');
    return c;
}

// A box on the map, in pixels.
struct Box {
    double x0, y0, x1, y1;
    bool Meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

// The chart: its frame in pixels and the degrees it shows.
struct Chart {
    double left, top, right, bottom;
    double west, north, lonSpan, latSpan;
    double kx, ky;  // pixels per degree
    double from;    // the western end of the drops' span: longitudes west of it taken 360 degrees east
    double LonOf(double lon) const { return lon < from ? lon + 360 : lon; }
    // Across, at a longitude of the chart (as LonOf gives it).
    double XAt(double chartLon) const { return left + (chartLon - west) * kx; }
    double X(double lon) const { return XAt(LonOf(lon)); }
    double Y(double lat) const { return top + (north - lat) * ky; }
};

// The chart around the drops on the map: their extent with a margin,
// widened to fill the frame at the scale of their mid latitude, and never
// past 90 degrees north or south nor more than once around the world.
Chart ChartOf(const std::vector<const Drop*>& onMap)
{
    // The drops' span of longitude as the run's netCDF file bounds it: from
    // 180 degrees west to 180 east (a view centred on Greenwich), on through
    // 180 degrees from 0 to 360 (a view centred on the Pacific), or across
    // both where that keeps the drops closest together.
    std::vector<double> lons;
    double lat0 = 1e9, lat1 = -1e9;
    for (const Drop* d : onMap) {
        lons.push_back(d->position->lon);
        lat0 = std::min(lat0, d->position->lat);
        lat1 = std::max(lat1, d->position->lat);
    }
    const LongitudeSpan span = SmallestLongitudeSpan(std::move(lons));
    Chart c;
    c.from = span.west;
    const bool across180 = span.west > span.east;
    double lon0 = span.west, lon1 = across180 ? span.east + 360 : span.east;

    double lonSpan = std::min(std::max(lon1 - lon0, 0.5) * 1.3 + 0.5, 360.0);
    double latSpan = std::min(std::max(lat1 - lat0, 0.5) * 1.3 + 0.5, 180.0);
    double cosine = std::max(CosDegrees((lat0 + lat1) / 2), 0.2);
    double perDegree = std::min(kMapMostWidth / (lonSpan * cosine), kMapMostHeight / latSpan);
    c.lonSpan = std::min(kMapMostWidth / (perDegree * cosine), 360.0);
    c.latSpan = std::min(kMapMostHeight / perDegree, 180.0);
    c.kx = perDegree * cosine;
    c.ky = perDegree;
    c.left = kMapLeft;
    c.top = kMapTop;
    c.right = c.left + std::round(c.lonSpan * c.kx);
    c.bottom = c.top + std::round(c.latSpan * c.ky);
    c.kx = (c.right - c.left) / c.lonSpan;
    c.ky = (c.bottom - c.top) / c.latSpan;

    // The frame stays within one turn of the globe: -180 to 180, 0 to 360,
    // or, for a span across both 0 and 180, the turn centred on it; a
    // frame that holds the whole globe is centred on Greenwich unless the
    // span crosses 180 alone.
    const bool acrossBoth = across180 && (span.west < 0 || span.east > 0);
    double lowest = !across180 ? -180.0 : !acrossBoth ? 0.0 : (lon0 + lon1) / 2 - 180;
    if (acrossBoth && c.lonSpan >= 360) {
        lowest = -180;
        c.from = -180;
    }
    c.west = std::max(lowest, std::min((lon0 + lon1) / 2 - c.lonSpan / 2, lowest + 360 - c.lonSpan));
    c.north = std::min((lat0 + lat1) / 2 + c.latSpan / 2, 90.0);
    if (c.north - c.latSpan < -90) c.north = -90 + c.latSpan;
    return c;
}

// The land, each ring drawn where it falls in the chart (also 360 degrees
// east and west), rings wholly outside it or smaller than a pixel left
// out; relative moves in tenths of a pixel, a point less than 0.8 pixel
// from the one drawn before it left out.
void Land(std::string& s, const Chart& c)
{
    const double east = c.west + c.lonSpan, south = c.north - c.latSpan;
    std::string d;
    for (size_t r = 0; r < kLandRingCount; ++r) {
        const LandRing& ring = kLandRings[r];
        if (ring.count < 3) continue;
        long lonMin = 1L << 30, lonMax = -(1L << 30), latMin = 1L << 30, latMax = -(1L << 30);
        for (size_t k = 0; k < ring.count; ++k) {
            lonMin = std::min<long>(lonMin, ring.points[2 * k]);
            lonMax = std::max<long>(lonMax, ring.points[2 * k]);
            latMin = std::min<long>(latMin, ring.points[2 * k + 1]);
            latMax = std::max<long>(latMax, ring.points[2 * k + 1]);
        }
        if (latMax / 100.0 < south || latMin / 100.0 > c.north) continue;
        if ((lonMax - lonMin) / 100.0 * c.kx < 1 && (latMax - latMin) / 100.0 * c.ky < 1) continue;
        for (int turn = -1; turn <= 1; ++turn) {
            if (lonMax / 100.0 + 360 * turn < c.west || lonMin / 100.0 + 360 * turn > east) continue;
            long long px = 0, py = 0;
            size_t drawn = 0;
            for (size_t k = 0; k < ring.count; ++k) {
                double lon = ring.points[2 * k] / 100.0 + 360 * turn, lat = ring.points[2 * k + 1] / 100.0;
                long long x = llround(c.XAt(lon) * 10), y = llround(c.Y(lat) * 10);
                if (k == 0) {
                    d += "M";
                    AppendSignedTenths(d, static_cast<int>(x));
                    d += " ";
                    AppendSignedTenths(d, static_cast<int>(y));
                } else {
                    if (k + 1 < ring.count && std::llabs(x - px) < 8 && std::llabs(y - py) < 8) continue;
                    d += drawn == 1 ? "l" : " ";
                    AppendSignedTenths(d, static_cast<int>(x - px));
                    d += " ";
                    AppendSignedTenths(d, static_cast<int>(y - py));
                }
                px = x;
                py = y;
                ++drawn;
            }
            d += "z";
        }
    }
    if (!d.empty())
        s += std::string("<path class=\"land\" fill=\"") + kLandFill + "\" stroke=\"#a89c7c\" stroke-width=\".5\" fill-rule=\"evenodd\" d=\"" + d +
             "\"/>\n";
}

// The graticule and its labels on all four edges of the frame.
void Graticule(std::string& s, const Chart& c)
{
    std::string grid, labels;
    Spacing ls = GraticuleSpacing(c.lonSpan, 8);
    for (long long k = static_cast<long long>(std::ceil(c.west / ls.degrees - 1e-9)); k * ls.degrees <= c.west + c.lonSpan + 1e-9; ++k) {
        double v = static_cast<double>(k) * ls.degrees;
        double x = c.XAt(v);
        grid += "M";
        AppendPixels(grid, x);
        grid += " ";
        AppendPixels(grid, c.top);
        grid += "V";
        AppendPixels(grid, c.bottom);
        double named = v > 180 ? v - 360 : v;
        std::string t = std::fabs(std::fabs(named) - 180) < 1e-9 ? std::string("180\xC2\xB0") : DegreesText(named, ls.decimals, "E", "W");
        std::string at;
        AppendPixels(at, x);
        for (double y : {c.top - 7, c.bottom + 15}) {
            labels += "<text class=\"lon-label\" x=\"" + at + "\" y=\"";
            AppendPixels(labels, y);
            labels += "\" text-anchor=\"middle\">" + t + "</text>\n";
        }
    }
    Spacing as = GraticuleSpacing(c.latSpan, 6);
    for (long long k = static_cast<long long>(std::ceil((c.north - c.latSpan) / as.degrees - 1e-9)); k * as.degrees <= c.north + 1e-9; ++k) {
        double v = static_cast<double>(k) * as.degrees;
        double y = c.Y(v);
        grid += "M";
        AppendPixels(grid, c.left);
        grid += " ";
        AppendPixels(grid, y);
        grid += "H";
        AppendPixels(grid, c.right);
        std::string at, t = DegreesText(v, as.decimals, "N", "S");
        AppendPixels(at, y + 4);
        labels += "<text class=\"lat-label\" x=\"";
        AppendPixels(labels, c.left - 5);
        labels += "\" y=\"" + at + "\" text-anchor=\"end\">" + t + "</text>\n";
        labels += "<text class=\"lat-label\" x=\"";
        AppendPixels(labels, c.right + 5);
        labels += "\" y=\"" + at + "\">" + t + "</text>\n";
    }
    s += "<path class=\"graticule\" fill=\"none\" stroke=\"#b7c6d6\" stroke-width=\".6\" d=\"" + grid + "\"/>\n";
    s += "<g class=\"graticule-labels\" fill=\"#555\">\n" + labels + "</g>\n";
}


// Boxes on the map kept in cells of a grid, so that a box is tried only
// against those near it: thousands of drops are placed in a blink.
class Crowd {
public:
    explicit Crowd(const Chart& c)
        : left_(c.left), top_(c.top), cols_(Cells(c.right - c.left)), rows_(Cells(c.bottom - c.top)), cells_(cols_ * rows_)
    {
    }

    bool Meets(const Box& b) const
    {
        size_t c0, c1, r0, r1;
        Span(b, &c0, &c1, &r0, &r1);
        for (size_t r = r0; r <= r1; ++r)
            for (size_t c = c0; c <= c1; ++c)
                for (const Box& o : cells_[r * cols_ + c])
                    if (o.Meets(b)) return true;
        return false;
    }

    void Add(const Box& b)
    {
        size_t c0, c1, r0, r1;
        Span(b, &c0, &c1, &r0, &r1);
        for (size_t r = r0; r <= r1; ++r)
            for (size_t c = c0; c <= c1; ++c) cells_[r * cols_ + c].push_back(b);
    }

private:
    static constexpr double kCell = 40;  // pixels
    static size_t Cells(double pixels) { return static_cast<size_t>(std::max(pixels, 0.0) / kCell) + 1; }
    static size_t Clamped(double at, size_t count)
    {
        return at <= 0 ? 0 : std::min(static_cast<size_t>(at / kCell), count - 1);
    }
    void Span(const Box& b, size_t* c0, size_t* c1, size_t* r0, size_t* r1) const
    {
        *c0 = Clamped(b.x0 - left_, cols_);
        *c1 = Clamped(b.x1 - left_, cols_);
        *r0 = Clamped(b.y0 - top_, rows_);
        *r1 = Clamped(b.y1 - top_, rows_);
    }

    double left_, top_;
    size_t cols_, rows_;
    std::vector<std::vector<Box>> cells_;
};

// A point of a track: a longitude of the chart (as Chart::LonOf gives it)
// and a latitude.
struct TrackPoint {
    double lon, lat;
};

// The pieces of a ship's track through `points` in time order. A step of
// more than 180 degrees of longitude goes the short way round, through the
// meridian where the chart's longitudes wrap: the piece ends where that
// line leaves the frame and the next begins where it comes in again at
// the other edge.
std::vector<std::vector<TrackPoint>> TrackPieces(const Chart& c, const std::vector<TrackPoint>& points)
{
    const double west = c.west, east = c.west + c.lonSpan;
    std::vector<std::vector<TrackPoint>> pieces(1);
    for (size_t k = 0; k < points.size(); ++k) {
        const TrackPoint& p = points[k];
        if (k > 0 && std::fabs(p.lon - points[k - 1].lon) > 180) {
            const TrackPoint& q = points[k - 1];
            // Eastward across the wrap when the longitude drops.
            const bool eastward = p.lon < q.lon;
            const double toward = eastward ? p.lon + 360 : p.lon - 360;
            auto latAt = [&](double lon) { return q.lat + (p.lat - q.lat) * (lon - q.lon) / (toward - q.lon); };
            const double out = eastward ? east : west;
            const double in = eastward ? west : east;
            // A drop on the edge itself is the piece's end, or its start.
            if (q.lon != out) pieces.back().push_back(TrackPoint{out, latAt(out)});
            pieces.emplace_back();
            if (p.lon != in) pieces.back().push_back(TrackPoint{in, latAt(eastward ? in + 360 : in - 360)});
        }
        pieces.back().push_back(p);
    }
    return pieces;
}

// A name from a report (a call sign) may carry right-to-left or
// direction-overriding characters, which would turn the text around it;
// only a name of ASCII alone cannot. On the page such a name is isolated:
// in the table by <bdi>, in the map's texts (SVG) between the marks that
// isolate a direction (U+2068, U+2069). Either way it is escaped.
bool MayTurnText(const std::string& name)
{
    return std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}
std::string IsolatedInTable(const std::string& name)
{
    return MayTurnText(name) ? "<bdi>" + XmlEscape(name) + "</bdi>" : XmlEscape(name);
}
std::string IsolatedInMap(const std::string& name)
{
    return MayTurnText(name) ? "\xE2\x81\xA8" + XmlEscape(name) + "\xE2\x81\xA9" : XmlEscape(name);
}

// The ships of the drops on the map, in the order of their call signs,
// each with its place in that order, which gives its colour and dashes.
class ShipsOnMap {
public:
    explicit ShipsOnMap(const std::vector<const Drop*>& onMapDrops)
    {
        for (const Drop* d : onMapDrops)
            if (d->callSign) number_.emplace(*d->callSign, 0);
        size_t count = 0;
        for (auto& ship : number_) ship.second = count++;
    }
    const std::map<std::string, size_t>& Numbers() const { return number_; }
    static const char* Colour(size_t number) { return kShipColours[number % kShipColourCount]; }
    static const char* Dash(size_t number) { return number / kShipColourCount % 2 ? " stroke-dasharray=\"6 3\"" : ""; }
    // The colour of a drop's dot: its ship's, grey without a call sign.
    const char* ColourOf(const Drop& d) const
    {
        if (!d.callSign) return kNoShipColour;
        auto ship = number_.find(*d.callSign);
        return ship == number_.end() ? kNoShipColour : Colour(ship->second);
    }

private:
    std::map<std::string, size_t> number_;
};

// The legend below the chart `c`: a line and dot for each ship (up to
// kLegendShips), the grey dot of the drops on no track and the marks of
// the verdicts that `onMapDrops` show, laid out in rows. *height gets the
// height of the whole map.
std::string MapLegend(const Chart& c, const ShipsOnMap& ships, const std::vector<const Drop*>& onMapDrops, int* height)
{
    const int legendTop = static_cast<int>(c.bottom) + 34;
    // The legend's entries: a mark and a text each, the text as wide as
    // `length` characters (the marks that isolate a name take no room).
    struct Entry {
        Entry(std::string m, std::string t, size_t l = 0) : mark(std::move(m)), text(std::move(t)), length(l ? l : text.size()) {}
        std::string mark, text;
        size_t length;
    };
    std::vector<Entry> entries;
    for (const auto& ship : ships.Numbers()) {
        if (ship.second == kLegendShips) break;
        const char* colour = ShipsOnMap::Colour(ship.second);
        std::string mark = "<path stroke=\"" + std::string(colour) + "\" stroke-width=\"2\"" + ShipsOnMap::Dash(ship.second) +
                           " d=\"M0 -4h18\"/><circle cx=\"9\" cy=\"-4\" r=\"3.5\" fill=\"" + colour + "\" stroke=\"#fff\"/>";
        entries.emplace_back(mark, IsolatedInMap(ship.first), XmlEscape(ship.first).size());
    }
    const size_t shipCount = ships.Numbers().size();
    if (shipCount > kLegendShips)
        entries.emplace_back(std::string(), "and " + Plural(static_cast<long long>(shipCount - kLegendShips), "more ship", "more ships"));
    bool untracked = false;
    bool marked[sizeof kVerdictMarks / sizeof kVerdictMarks[0]] = {};
    for (const Drop* d : onMapDrops) {
        untracked = untracked || !d->callSign || !d->HasTime();
        if (const VerdictMark* m = MarkOf(d->verdict.kind)) marked[m - kVerdictMarks] = true;
    }
    if (untracked)
        entries.emplace_back(std::string("<circle cx=\"9\" cy=\"-4\" r=\"3.5\" fill=\"") + kNoShipColour + "\" stroke=\"#fff\"/>",
                             "call sign or time missing, on no track");
    for (const VerdictMark& m : kVerdictMarks)
        if (marked[&m - kVerdictMarks])
            entries.emplace_back(std::string("<circle cx=\"9\" cy=\"-4\" r=\"3.5\" fill=\"#fff\" stroke=\"#555\"/><circle cx=\"9\" cy=\"-4\" r=\"6\" "
                                             "fill=\"none\" stroke=\"") +
                                     m.colour + "\" stroke-width=\"2\"/>",
                                 m.legend);
    std::string legend;
    const int width = static_cast<int>(c.right) + kMapRightRoom;
    int x = kMapLeft, y = legendTop;
    for (const Entry& e : entries) {
        int w = 26 + 7 * static_cast<int>(e.length) + 18;
        if (x > kMapLeft && x + w > width) {
            x = kMapLeft;
            y += 18;
        }
        legend += "<g transform=\"translate(" + IntText(x) + " " + IntText(y) + ")\">" + e.mark + "<text x=\"24\" y=\"0\">" + e.text + "</text></g>\n";
        x += w;
    }
    *height = entries.empty() ? static_cast<int>(c.bottom) + 24 : y + 10;
    return legend;
}

// A track per ship through its drops with a time, in time order (the
// order of `onMapDrops`), in pieces where it goes round through the
// chart's edges. The drops are sorted to their ships in one pass.
void MapTracks(std::string& s, const Chart& c, const ShipsOnMap& ships, const std::vector<const Drop*>& onMapDrops)
{
    const char* trackWidth = onMapDrops.size() > 100 ? ".8" : "1.5";
    std::vector<std::vector<TrackPoint>> tracks(ships.Numbers().size());
    for (const Drop* d : onMapDrops) {
        if (!d->callSign || !d->HasTime()) continue;
        tracks[ships.Numbers().find(*d->callSign)->second].push_back(TrackPoint{c.LonOf(d->position->lon), d->position->lat});
    }
    s += "<g class=\"tracks\" fill=\"none\" stroke-width=\"" + std::string(trackWidth) + "\" stroke-linejoin=\"round\">\n";
    for (const auto& ship : ships.Numbers()) {
        const std::vector<TrackPoint>& points = tracks[ship.second];
        if (points.size() < 2) continue;
        for (const std::vector<TrackPoint>& piece : TrackPieces(c, points)) {
            if (piece.size() < 2) continue;
            std::string line;
            for (const TrackPoint& p : piece) {
                line += line.empty() ? "" : " ";
                AppendPixels(line, c.XAt(p.lon));
                line += ",";
                AppendPixels(line, c.Y(p.lat));
            }
            s += "<polyline class=\"track\" data-call-sign=\"" + XmlEscape(ship.first) + "\" stroke=\"" + ShipsOnMap::Colour(ship.second) +
                 "\"" + ShipsOnMap::Dash(ship.second) + " points=\"" + line + "\"/>\n";
        }
    }
    s += "</g>\n";
}

// The drops, each with the mark of its verdict around it, drawn under
// every dot so that no mark covers a drop's colour; then their numbers
// where they fit: each takes the first of four places around its drop
// that stays inside the frame and covers no number placed before it and
// no drop. `onMap` are the places in `listed` (the page's order) of the
// drops on the map; a drop's number is its place.
void MapDots(std::string& s, const Chart& c, const ShipsOnMap& ships, const Listed& listed, const std::vector<size_t>& onMap)
{
    const bool crowded = onMap.size() > 200;
    const double radius = crowded ? 2.5 : 4.5;
    // A mark's ring lies clear of the dot and its white edge.
    const double ringRadius = radius + 2, ringWidth = 2;

    std::string marks, dots, numbers;
    Crowd placed(c);
    for (size_t n : onMap) {
        const Drop& d = listed[n]->drop;
        const double reach = MarkOf(d.verdict.kind) ? ringRadius + ringWidth / 2 : radius + 0.5;
        const double px = c.X(d.position->lon), py = c.Y(d.position->lat);
        placed.Add(Box{px - reach, py - reach, px + reach, py + reach});
    }
    for (size_t n : onMap) {
        const Drop& d = listed[n]->drop;
        const VerdictMark* mark = MarkOf(d.verdict.kind);
        const double px = c.X(d.position->lon), py = c.Y(d.position->lat);
        std::string cx, cy;
        AppendPixels(cx, px);
        AppendPixels(cy, py);
        std::string number = IntText(static_cast<long long>(n + 1));
        const char* colour = d.HasTime() ? ships.ColourOf(d) : kNoShipColour;
        dots += std::string("<circle class=\"drop ") + VerdictClass(d.verdict.kind) + "\" cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"" + Fixed(radius, 1) +
                "\" fill=\"" + colour + "\"><title>" + number + ": " + (d.callSign ? IsolatedInMap(*d.callSign) : std::string("call sign missing")) +
                ", " + XmlEscape(DropTime(d)) + ", " + VerdictText(d.verdict) + "</title></circle>\n";
        if (mark)
            marks += std::string("<circle class=\"mark ") + VerdictClass(d.verdict.kind) + "\" cx=\"" + cx + "\" cy=\"" + cy + "\" r=\"" +
                     Fixed(ringRadius, 1) + "\" stroke=\"" + mark->colour + "\"/>\n";

        const double off = (mark ? ringRadius + ringWidth / 2 : radius + 0.5) + 1;
        const double w = 7.0 * static_cast<double>(number.size()) + 2, h = 12;
        const double places[4][2] = {{px + off, py - off}, {px + off, py + off + h}, {px - off - w, py - off}, {px - off - w, py + off + h}};
        for (const auto& at : places) {
            Box b{at[0] - 1, at[1] - h + 2, at[0] + w - 1, at[1] + 2};
            if (b.x0 < c.left || b.x1 > c.right || b.y0 < c.top || b.y1 > c.bottom || placed.Meets(b)) continue;
            placed.Add(b);
            numbers += "<text class=\"drop-number\" x=\"";
            AppendPixels(numbers, at[0]);
            numbers += "\" y=\"";
            AppendPixels(numbers, at[1]);
            numbers += "\">" + number + "</text>\n";
            break;
        }
    }
    if (!marks.empty()) s += "<g class=\"marks\" fill=\"none\" stroke-width=\"" + Fixed(ringWidth, 1) + "\">\n" + marks + "</g>\n";
    s += "<g class=\"drops\" stroke=\"#fff\" stroke-width=\"1\">\n" + dots + "</g>\n";
    s += "<g class=\"drop-numbers\" font-weight=\"bold\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\" fill=\"#222\">\n" + numbers + "</g>\n";
}

// The map: an equirectangular chart around the drops with the land, a
// graticule, the track of each ship in time order, the drops with a mark
// around those that are not good, numbered where their numbers cover
// neither another number nor a drop, and a legend. `listed` is the page's
// order; a drop's number is its place in it. Its work grows with the
// number of drops, not their square.
void Map(std::string& s, const Listed& listed)
{
    std::vector<size_t> onMap;  // places in `listed`
    for (size_t n = 0; n < listed.size(); ++n)
        if (listed[n]->drop.position) onMap.push_back(n);
    std::vector<const Drop*> onMapDrops;
    for (size_t n : onMap) onMapDrops.push_back(&listed[n]->drop);
    const Chart c = ChartOf(onMapDrops);
    const ShipsOnMap ships(onMapDrops);

    int height = 0;
    const std::string legend = MapLegend(c, ships, onMapDrops, &height);
    const int width = static_cast<int>(c.right) + kMapRightRoom;
    s += "<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + IntText(width) + "\" height=\"" + IntText(height) + "\" viewBox=\"0 0 " +
         IntText(width) + " " + IntText(height) + "\" font-size=\"11\">\n";
    std::string frame = "x=\"" + IntText(kMapLeft) + "\" y=\"" + IntText(kMapTop) + "\" width=\"" + IntText(static_cast<long long>(c.right - c.left)) +
                        "\" height=\"" + IntText(static_cast<long long>(c.bottom - c.top)) + "\"";
    s += "<defs><clipPath id=\"map-frame\"><rect " + frame + "/></clipPath></defs>\n";
    s += "<rect class=\"frame\" " + frame + " fill=\"" + kSeaFill + "\" stroke=\"#888\"/>\n";
    s += "<g clip-path=\"url(#map-frame)\">\n";
    Land(s, c);
    s += "</g>\n";
    Graticule(s, c);
    MapTracks(s, c, ships, onMapDrops);
    MapDots(s, c, ships, listed, onMap);
    if (!legend.empty()) s += "<g class=\"legend\" fill=\"#333\">\n" + legend + "</g>\n";
    s += "</svg>\n";
}

// The verdict in words; a reviewed drop's names who reviewed it and the
// codes of the decisions.
std::string VerdictWords(const Drop& d)
{
    std::string s = VerdictText(d.verdict);
    if (d.Reviewed()) s += " by " + d.Reviewers() + " (" + ReviewCodeNames(d.DecisionCodes()) + ")";
    return s;
}

// The quality control of a drop beside its verdict: the checks that
// flagged levels and the numbers of levels flagged 3 and 4.
std::string QcText(const QcResult& qc)
{
    std::string t = CheckNames(qc.fired);
    std::string counts;
    if (qc.flagged3) counts = Plural(qc.flagged3, "level", "levels") + " flagged 3";
    if (qc.flagged4) counts += std::string(qc.flagged3 ? ", " : "") + (qc.flagged3 ? IntText(qc.flagged4) : Plural(qc.flagged4, "level", "levels")) + " flagged 4";
    if (!t.empty() && !counts.empty()) t += "; ";
    return t + counts;
}

// ---------------------------------------------------------------------------
// The page

const char* const kPageStyle =
    "body{font-family:\"DejaVu Sans\",\"Liberation Sans\",Arial,Helvetica,sans-serif;margin:24px;color:#222;background:#fff}\n"
    "h1{font-size:22px;margin:0 0 6px}\n"
    "p.summary{color:#555;margin:0 0 16px}\n"
    "svg.map{display:block;width:100%;height:auto;margin:0 0 20px}\n"
    "p.filter{margin:0 0 10px}\n"
    "table{border-collapse:collapse;font-size:13px;width:100%}\n"
    "th{background:#eef1f5;text-align:left}\n"
    "th,td{padding:5px 8px;border-bottom:1px solid #dde;vertical-align:top}\n"
    "td.n{text-align:right;white-space:nowrap}\n"
    "td.crc{font-family:\"DejaVu Sans Mono\",monospace}\n"
    "td.file{overflow-wrap:anywhere}\n"
    "td.uuid{font-family:\"DejaVu Sans Mono\",monospace;font-size:11px;overflow-wrap:anywhere}\n"
    "td.missing{color:#999}\n"
    "span.qc{display:block;font-size:11px;color:#666}\n"
    "tr.verdict-cut td{background:#fcefd6}\n"
    "tr.verdict-cut td:first-child{box-shadow:inset 4px 0 #e69f00}\n"
    "tr.verdict-rejected td{background:#e4e4e4}\n"
    "tr.verdict-rejected td:first-child{box-shadow:inset 4px 0 #000}\n"
    "tr.verdict-not-checked td{background:#f4f4f4}\n"
    "tr.verdict-not-checked td:first-child{box-shadow:inset 4px 0 #999}\n"
    "body.needs-a-look tr.verdict-good,body.needs-a-look tr.verdict-not-checked,body.needs-a-look tr.reviewed{display:none}\n"
    "a{color:#1f5fa8}\n";

// The box that shows only the drops that need a look, hidden until the
// script below makes it work: without script every row shows.
const char* const kFilterScript =
    "<script>\n"
    "(function () {\n"
    "  var box = document.getElementById(\"needs-a-look\");\n"
    "  function show() { document.body.classList.toggle(\"needs-a-look\", box.checked); }\n"
    "  box.addEventListener(\"change\", show);\n"
    "  box.parentNode.parentNode.hidden = false;\n"
    "  show();\n"
    "})();\n"
    "</script>\n";

// ---------------------------------------------------------------------------
// The table as CSV

// A character by its number in UTF-8 (below U+10000).
void AppendUtf8(std::string& s, unsigned long code)
{
    if (code < 0x80) {
        s += static_cast<char>(code);
    } else if (code < 0x800) {
        s += static_cast<char>(0xC0 | (code >> 6));
        s += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | ((code >> 12) & 0x0F));
        s += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A text as the page shows it, in UTF-8: the page's escaping (well-formed
// UTF-8 as it is, control bytes as U+FFFD, any other byte read as
// Latin-1) with its references written out as characters.
std::string ShownText(const std::string& text)
{
    const std::string escaped = XmlEscape(text);
    std::string s;
    s.reserve(escaped.size());
    for (size_t i = 0; i < escaped.size(); ++i) {
        const size_t end = escaped[i] == '&' ? escaped.find(';', i) : std::string::npos;
        if (end == std::string::npos) {
            s += escaped[i];
            continue;
        }
        const std::string name = escaped.substr(i + 1, end - i - 1);
        i = end;
        if (name == "amp") s += '&';
        else if (name == "lt") s += '<';
        else if (name == "gt") s += '>';
        else if (name == "quot") s += '"';
        else if (name.size() > 1 && name[1] == 'x') AppendUtf8(s, std::strtoul(name.c_str() + 2, nullptr, 16));
        else AppendUtf8(s, std::strtoul(name.c_str() + 1, nullptr, 10));
    }
    return s;
}

// A field that a spreadsheet would take for a formula (one that starts
// with '=', '+', '-', '@', a tab or a carriage return), with a leading
// quote, so that it reads as the text it is.
std::string Inert(std::string text)
{
    if (!text.empty() && std::strchr("=+-@\t\r", text[0])) text.insert(0, 1, '\'');
    return text;
}

// A text of the report or a file name as a field: as the page shows it,
// never a formula.
std::string TextField(const std::string& text) { return Inert(ShownText(text)); }
std::string TextField(const std::optional<std::string>& text) { return text ? TextField(*text) : std::string(); }

std::string WholeField(const std::optional<int>& v) { return v ? IntText(*v) : std::string(); }
std::string HexField(const std::optional<unsigned long>& v) { return v ? CrcText(*v) : std::string(); }

// A depth of the verdict in whole metres, cut short as its words give it;
// empty for none.
std::string MetresField(const std::optional<float>& depth)
{
    return depth ? IntText(static_cast<long long>(std::floor(static_cast<double>(*depth)))) : std::string();
}

// A row of the CSV: the drop and its number in the page's order.
struct TableRow {
    const DropRecord& r;
    size_t number;
};

// The columns of the CSV: each column's name and its field of a drop's
// row. Numbers are written as numbers (a minus sign kept); every text is a
// TextField.
struct TableColumn {
    const char* name;
    std::string (*field)(const TableRow& row);
};
const TableColumn kTableColumns[] = {
    {"number", [](const TableRow& t) { return IntText(static_cast<long long>(t.number)); }},
    {"uuid", [](const TableRow& t) { return t.r.drop.uuid; }},
    {"call_sign", [](const TableRow& t) { return TextField(t.r.drop.callSign); }},
    {"ship_name", [](const TableRow& t) { return TextField(t.r.drop.shipName); }},
    {"time",
     [](const TableRow& t) {
         const Drop& d = t.r.drop;
         std::string time;
         if (!d.HasTime()) return time;
         AppendDate(time, *d.year, *d.month, *d.day);
         time += 'T';
         AppendPadded(time, *d.hour, 2);
         time += ':';
         AppendPadded(time, *d.minute, 2);
         return time + 'Z';
     }},
    {"latitude", [](const TableRow& t) { return t.r.drop.position ? Fixed(t.r.drop.position->lat, 4) : std::string(); }},
    {"longitude", [](const TableRow& t) { return t.r.drop.position ? Fixed(t.r.drop.position->lon, 4) : std::string(); }},
    {"probe_code", [](const TableRow& t) { return WholeField(t.r.drop.probeCode); }},
    {"probe_name", [](const TableRow& t) { return TextField(t.r.drop.probeName); }},
    {"tail_depth_m", [](const TableRow& t) { return WholeField(t.r.drop.tailDepth); }},
    {"deepest_m", [](const TableRow& t) { return WholeField(t.r.drop.deepest); }},
    {"inflection_points", [](const TableRow& t) { return IntText(static_cast<long long>(t.r.drop.inflections.size())); }},
    {"verdict", [](const TableRow& t) { return std::string(VerdictName(t.r.drop.verdict.kind)); }},
    {"verdict_text", [](const TableRow& t) { return VerdictText(t.r.drop.verdict); }},
    {"usable_depth_m", [](const TableRow& t) { return MetresField(t.r.drop.verdict.usableDepth); }},
    {"cut_depth_m", [](const TableRow& t) { return MetresField(t.r.drop.verdict.cutDepth); }},
    {"cut_checks", [](const TableRow& t) { return CheckNames(t.r.drop.verdict.cutChecks); }},
    {"checks_fired", [](const TableRow& t) { return CheckNames(t.r.drop.qc.fired); }},
    {"levels_flagged_3", [](const TableRow& t) { return IntText(t.r.drop.qc.flagged3); }},
    {"levels_flagged_4", [](const TableRow& t) { return IntText(t.r.drop.qc.flagged4); }},
    {"gts_crc", [](const TableRow& t) { return HexField(t.r.drop.crc); }},
    {"unique_tag", [](const TableRow& t) { return HexField(t.r.drop.uniqueTag); }},
    {"nodc_file", [](const TableRow& t) { return TextField(t.r.nodcFile); }},
    {"bufr_file", [](const TableRow& t) { return TextField(t.r.bufrFile); }},
    {"plot_file", [](const TableRow& t) { return TextField(t.r.plotFile); }},
    {"netcdf_file", [](const TableRow& t) { return TextField(t.r.netcdfFile); }},
};

// A field of the CSV, in quotes (a quote doubled) when it holds a comma, a
// quote or a line end.
void AppendField(std::string& s, const std::string& field)
{
    if (field.find_first_of(",\"\r\n") == std::string::npos) {
        s += field;
        return;
    }
    s += '"';
    for (char ch : field) {
        if (ch == '"') s += '"';
        s += ch;
    }
    s += '"';
}

}  // namespace

std::string DropsPage(const RunDrops& runDrops)
{
    const Listed listed = ListedDrops(runDrops);
    size_t onMap = 0, last = 0, withBufr = 0, withNetcdf = 0, needLook = 0, reviewed = 0;
    size_t verdicts[4] = {};  // good, cut, rejected, not checked
    for (const DropRecord* r : listed) {
        const Drop& d = r->drop;
        onMap += d.position.has_value();
        last += !(d.HasTime() && d.position);
        withBufr += !r->bufrFile.empty();
        withNetcdf += !r->netcdfFile.empty();
        const VerdictKind k = d.verdict.kind;
        ++verdicts[k == VerdictKind::kGood ? 0 : k == VerdictKind::kCut ? 1 : k == VerdictKind::kRejected ? 2 : 3];
        needLook += (k == VerdictKind::kCut || k == VerdictKind::kRejected) && !d.Reviewed();
        reviewed += d.Reviewed();
    }

    std::string s;
    s.reserve(4096 + 1000 * listed.size());
    s += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>XBT drops</title>\n<style>\n";
    s += kPageStyle;
    s += "</style>\n</head>\n<body>\n<h1>XBT drops</h1>\n<p class=\"summary\">";
    s += Plural(static_cast<long long>(listed.size()), "drop", "drops");
    if (!listed.empty()) {
        s += ": " + IntText(static_cast<long long>(verdicts[0])) + " good, " + IntText(static_cast<long long>(verdicts[1])) + " cut, " +
             IntText(static_cast<long long>(verdicts[2])) + " rejected, " + IntText(static_cast<long long>(verdicts[3])) + " not checked";
        if (reviewed) s += " (" + IntText(static_cast<long long>(reviewed)) + " reviewed)";
        s += "; ";
        s += IntText(static_cast<long long>(onMap)) + " on the map, listed and numbered in time order";
        if (listed.size() > 1) s += " (drops of one time by the name of their NODC file)";
        if (last) s += ", the " + Plural(static_cast<long long>(last), "drop", "drops") + " without a time or a position after the others";
    }
    s += ".</p>\n";
    if (onMap) Map(s, listed);
    if (!listed.empty())
        s += "<p class=\"filter\" hidden=\"hidden\"><label><input type=\"checkbox\" id=\"needs-a-look\"/> Needs a look: only the cut and rejected drops not reviewed (" +
             IntText(static_cast<long long>(needLook)) + ")</label></p>\n";

    s += "<table class=\"drops\">\n<thead><tr><th>No.</th><th>Call sign</th><th>Time (UTC)</th><th>Position</th><th>Verdict</th><th>Probe</th>"
         "<th>Tail depth (m)</th><th>Deepest sample (m)</th><th>Inflection points</th><th>GTS CRC</th><th>Plot</th>";
    if (withBufr) s += "<th>BUFR</th>";
    if (withNetcdf) s += "<th>netCDF</th>";
    s += "<th>NODC file</th><th>UUID</th></tr></thead>\n<tbody>\n";
    for (size_t n = 0; n < listed.size(); ++n) {
        const DropRecord& r = *listed[n];
        const Drop& d = r.drop;
        auto cell = [&](const char* cls, bool missing, const std::string& html) {
            s += "<td";
            if (*cls || missing) s += std::string(" class=\"") + cls + (*cls && missing ? " " : "") + (missing ? "missing" : "") + "\"";
            s += ">" + html + "</td>";
        };
        auto link = [&](const std::string& file, const std::string& text) {
            if (file.empty()) return std::string("\xE2\x80\x93");
            return "<a href=\"" + XmlEscape(LinkTo(file)) + "\">" + text + "</a>";
        };
        auto depth = [&](const std::optional<int>& metres) { return metres ? IntText(*metres) : std::string("\xE2\x80\x93"); };
        const std::string qc = QcText(d.qc);
        const std::string probe = CodeText(d.probeCode, d.probeName);
        s += "<tr class=\"" + VerdictClass(d.verdict.kind) + (d.Reviewed() ? " reviewed" : "") + "\">";
        cell("n", false, IntText(static_cast<long long>(n + 1)));
        cell("", !d.callSign, d.callSign ? IsolatedInTable(*d.callSign) : std::string("missing"));
        cell("", !d.HasTime(), XmlEscape(DropTime(d)));
        cell("", !d.position, d.position ? PositionText(d.position->lat, d.position->lon) : std::string("missing"));
        cell("verdict", false, "<span class=\"verdict\">" + XmlEscape(VerdictWords(d)) + "</span>" + (qc.empty() ? std::string() : "<span class=\"qc\">" + qc + "</span>"));
        cell("", probe.empty(), probe.empty() ? std::string("missing") : XmlEscape(probe));
        cell("n", !d.tailDepth, depth(d.tailDepth));
        cell("n", !d.deepest, depth(d.deepest));
        cell("n", false, IntText(static_cast<long long>(d.inflections.size())));
        cell("crc", !d.crc, d.crc ? CrcText(*d.crc) : std::string("none"));
        cell("", r.plotFile.empty(), link(r.plotFile, "plot"));
        if (withBufr) cell("", r.bufrFile.empty(), link(r.bufrFile, "BUFR"));
        if (withNetcdf) cell("", r.netcdfFile.empty(), link(r.netcdfFile, "netCDF"));
        cell("file", r.nodcFile.empty(), link(r.nodcFile, BreakableName(r.nodcFile)));
        cell("uuid", false, d.uuid);
        s += "</tr>\n";
    }
    s += "</tbody>\n</table>\n";
    if (!listed.empty()) {
        s += kFilterScript;
        std::vector<ReviewEntry> entries;
        for (const DropRecord* r : listed) {
            const Drop& d = r->drop;
            entries.push_back({d.uuid, r->plotFile.empty() ? std::string() : LinkTo(r->plotFile),
                               VerdictText(d.Reviewed() ? d.automaticVerdict : d.verdict), CheckNames(d.qc.fired), d.firstCut,
                               d.decisions});
        }
        s += ReviewPanel(entries);
    }
    s += "</body>\n</html>\n";
    return s;
}

std::string DropsTable(const RunDrops& drops)
{
    // A run with reviewed drops has two more columns: the operators and
    // the codes of each drop's decisions, empty for a drop not reviewed.
    const Listed listed = ListedDrops(drops);
    const bool reviewed = std::any_of(listed.begin(), listed.end(), [](const DropRecord* r) { return r->drop.Reviewed(); });
    std::string s;
    for (const TableColumn& column : kTableColumns) {
        if (&column != kTableColumns) s += ',';
        s += column.name;
    }
    if (reviewed) s += ",reviewed,decisions";
    s += "\r\n";
    for (size_t n = 0; n < listed.size(); ++n) {
        const TableRow row{*listed[n], n + 1};
        for (const TableColumn& column : kTableColumns) {
            if (&column != kTableColumns) s += ',';
            AppendField(s, column.field(row));
        }
        if (reviewed) {
            const Drop& d = listed[n]->drop;
            s += ',';
            AppendField(s, TextField(d.Reviewers()));
            s += ',';
            AppendField(s, ReviewCodeNames(d.DecisionCodes()));
        }
        s += "\r\n";
    }
    return s;
}
