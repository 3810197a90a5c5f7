// The page of the drops of a run: a map of the drops and a table of them
// linked to their outputs, in one self-contained HTML file.
//
// Divisions, in order:
//   Degrees and links   the cosine of the chart's scale, graticule steps,
//                       the labels of degrees, links to the drops' files
//   The map             an equirectangular chart around the drops
//   The page            the summary line, the map and the table
#include "DropsPage.h"

#include <algorithm>
#include <cmath>

#include "TextKit.h"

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

// A number that orders drops by their time (all five fields present).
long long TimeKey(const DropSummary& d)
{
    return ((((static_cast<long long>(d.year) * 13 + d.month) * 32 + d.day) * 25 + d.hour) * 61) + d.minute;
}

std::string DropTime(const DropSummary& d)
{
    return DateTimeText(d.year, d.month, d.day, d.hour, d.minute);
}

// ---------------------------------------------------------------------------
// The map

const int kMapWidth = 760, kMapHeight = 500;
const int kMapLeft = 56, kMapTop = 16, kMapRight = 736, kMapBottom = 460;

// The map: an equirectangular chart around the drops, with a graticule,
// the track in time order and the drops numbered.
void Map(std::string& s, const std::vector<DropSummary>& drops, const std::vector<size_t>& order)
{
    // Longitudes may run on through 180 degrees when that keeps the drops
    // together (a track across the date line).
    double w0 = 1e9, w1 = -1e9, e0 = 1e9, e1 = -1e9, lat0 = 1e9, lat1 = -1e9;
    for (size_t i : order) {
        double lon = drops[i].lon, east = lon < 0 ? lon + 360 : lon;
        w0 = std::min(w0, lon);
        w1 = std::max(w1, lon);
        e0 = std::min(e0, east);
        e1 = std::max(e1, east);
        lat0 = std::min(lat0, drops[i].lat);
        lat1 = std::max(lat1, drops[i].lat);
    }
    bool shift = e1 - e0 < w1 - w0;
    auto lonOf = [&](double lon) { return shift && lon < 0 ? lon + 360 : lon; };
    double lon0 = shift ? e0 : w0, lon1 = shift ? e1 : w1;

    // Margins around the drops, then the chart widened to fill the frame
    // with the scale of the mid latitude.
    const double width = kMapRight - kMapLeft, height = kMapBottom - kMapTop;
    double lonSpan = std::max(lon1 - lon0, 0.5) * 1.3 + 0.5;
    double latSpan = std::max(lat1 - lat0, 0.5) * 1.3 + 0.5;
    double c = std::max(CosDegrees((lat0 + lat1) / 2), 0.2);
    double perDegree = std::min(width / (lonSpan * c), height / latSpan);
    lonSpan = std::min(width / (perDegree * c), 360.0);
    latSpan = std::min(height / perDegree, 180.0);
    double west = (lon0 + lon1) / 2 - lonSpan / 2;
    double north = std::min((lat0 + lat1) / 2 + latSpan / 2, 90.0);
    if (north - latSpan < -90) north = -90 + latSpan;
    const double kx = width / lonSpan, ky = height / latSpan;
    auto X = [&](double lon) { return kMapLeft + (lonOf(lon) - west) * kx; };
    auto Y = [&](double lat) { return kMapTop + (north - lat) * ky; };

    s += "<svg class=\"map\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + IntText(kMapWidth) + "\" height=\"" + IntText(kMapHeight) +
         "\" viewBox=\"0 0 " + IntText(kMapWidth) + " " + IntText(kMapHeight) + "\" font-size=\"11\">\n";
    s += "<rect x=\"" + IntText(kMapLeft) + "\" y=\"" + IntText(kMapTop) + "\" width=\"" + IntText(kMapRight - kMapLeft) + "\" height=\"" +
         IntText(kMapBottom - kMapTop) + "\" fill=\"#eef4fa\" stroke=\"#888\"/>\n";

    std::string grid, labels;
    Spacing ls = GraticuleSpacing(lonSpan, 8);
    for (long long k = static_cast<long long>(std::ceil(west / ls.degrees)); k * ls.degrees <= west + lonSpan; ++k) {
        double v = static_cast<double>(k) * ls.degrees;
        double x = kMapLeft + (v - west) * kx;
        grid += "M";
        AppendPixels(grid, x);
        grid += " " + IntText(kMapTop) + "V" + IntText(kMapBottom);
        double named = v > 180 ? v - 360 : v;
        if (std::fabs(named - 180) < 1e-9 || std::fabs(named + 180) < 1e-9) named = 180;
        std::string t = std::fabs(named) == 180 ? std::string("180\xC2\xB0") : DegreesText(named, ls.decimals, "E", "W");
        std::string at;
        AppendPixels(at, x);
        labels += "<text class=\"lon-label\" x=\"" + at + "\" y=\"" + IntText(kMapBottom + 16) + "\" text-anchor=\"middle\">" + t + "</text>\n";
    }
    Spacing as = GraticuleSpacing(latSpan, 6);
    for (long long k = static_cast<long long>(std::ceil((north - latSpan) / as.degrees)); k * as.degrees <= north; ++k) {
        double v = static_cast<double>(k) * as.degrees;
        double y = Y(v);
        grid += "M" + IntText(kMapLeft) + " ";
        AppendPixels(grid, y);
        grid += "H" + IntText(kMapRight);
        std::string at;
        AppendPixels(at, y + 4);
        labels += "<text class=\"lat-label\" x=\"" + IntText(kMapLeft - 5) + "\" y=\"" + at + "\" text-anchor=\"end\">" +
                  DegreesText(v, as.decimals, "N", "S") + "</text>\n";
    }
    s += "<path class=\"graticule\" fill=\"none\" stroke=\"#c9d6e3\" d=\"" + grid + "\"/>\n";
    s += "<g class=\"graticule-labels\" fill=\"#555\">\n" + labels + "</g>\n";

    // The track joins the drops whose time is known, in time order.
    std::string track;
    size_t timed = 0;
    for (size_t i : order) {
        if (!drops[i].HasTime()) break;
        track += timed++ ? " " : "";
        AppendPixels(track, X(drops[i].lon));
        track += ",";
        AppendPixels(track, Y(drops[i].lat));
    }
    if (timed >= 2) s += "<polyline class=\"track\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" points=\"" + track + "\"/>\n";

    s += "<g class=\"drops\">\n";
    for (size_t n = 0; n < order.size(); ++n) {
        const DropSummary& d = drops[order[n]];
        std::string x, y, lx, ly;
        AppendPixels(x, X(d.lon));
        AppendPixels(y, Y(d.lat));
        AppendPixels(lx, X(d.lon) + 6);
        AppendPixels(ly, Y(d.lat) - 6);
        s += "<circle class=\"drop\" cx=\"" + x + "\" cy=\"" + y + "\" r=\"4.5\" fill=\"" + (d.HasTime() ? "#d62728" : "#ff9896") +
             "\" stroke=\"#fff\" stroke-width=\"1.2\"><title>" + IntText(static_cast<long long>(n + 1)) + ": " +
             XmlEscape(d.callSign.empty() ? std::string("call sign missing") : d.callSign) + ", " + XmlEscape(DropTime(d)) + "</title></circle>\n";
        s += "<text class=\"drop-number\" x=\"" + lx + "\" y=\"" + ly +
             "\" font-weight=\"bold\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\" fill=\"#222\">" + IntText(static_cast<long long>(n + 1)) +
             "</text>\n";
    }
    s += "</g>\n</svg>\n";
}

// ---------------------------------------------------------------------------
// The page

const char* const kPageStyle =
    "body{font-family:\"DejaVu Sans\",\"Liberation Sans\",Arial,Helvetica,sans-serif;margin:24px;color:#222;background:#fff}\n"
    "h1{font-size:22px;margin:0 0 6px}\n"
    "p.summary{color:#555;margin:0 0 16px}\n"
    "svg.map{display:block;margin:0 0 20px}\n"
    "table{border-collapse:collapse;font-size:13px}\n"
    "th{background:#eef1f5;text-align:left}\n"
    "th,td{padding:5px 10px;border-bottom:1px solid #dde;white-space:nowrap}\n"
    "td.n{text-align:right}\n"
    "td.crc{font-family:\"DejaVu Sans Mono\",monospace}\n"
    "td.missing{color:#999}\n"
    "a{color:#1f5fa8}\n";

}  // namespace

std::string DropsPage(const std::vector<DropSummary>& drops)
{
    // Drops with a position, numbered in time order; those without a time
    // follow in the order given.
    std::vector<size_t> order;
    for (size_t i = 0; i < drops.size(); ++i)
        if (drops[i].hasPosition) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const DropSummary &x = drops[a], &y = drops[b];
        if (x.HasTime() != y.HasTime()) return x.HasTime();
        return x.HasTime() && TimeKey(x) < TimeKey(y);
    });
    std::vector<size_t> number(drops.size(), 0);
    for (size_t n = 0; n < order.size(); ++n) number[order[n]] = n + 1;

    std::string s;
    s.reserve(4096 + 600 * drops.size());
    s += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n<meta charset=\"utf-8\"/>\n<title>XBT drops</title>\n<style>\n";
    s += kPageStyle;
    s += "</style>\n</head>\n<body>\n<h1>XBT drops</h1>\n<p class=\"summary\">";
    s += Plural(static_cast<long long>(drops.size()), "drop", "drops");
    if (!drops.empty()) {
        s += ", " + IntText(static_cast<long long>(order.size())) + " on the map";
        if (!order.empty()) s += ", numbered in time order";
    }
    s += ".</p>\n";
    if (!order.empty()) Map(s, drops, order);

    s += "<table class=\"drops\">\n<thead><tr><th>No.</th><th>Call sign</th><th>Time (UTC)</th><th>Position</th><th>Probe</th>"
         "<th>Deepest (m)</th><th>Inflection points</th><th>GTS CRC</th><th>Plot</th><th>NODC file</th></tr></thead>\n<tbody>\n";
    for (size_t i = 0; i < drops.size(); ++i) {
        const DropSummary& d = drops[i];
        auto cell = [&](const char* cls, bool missing, const std::string& html) {
            s += "<td";
            if (*cls || missing) s += std::string(" class=\"") + cls + (*cls && missing ? " " : "") + (missing ? "missing" : "") + "\"";
            s += ">" + html + "</td>";
        };
        auto link = [&](const std::string& file, const char* text) {
            if (file.empty()) return std::string("\xE2\x80\x93");
            return "<a href=\"" + XmlEscape(LinkTo(file)) + "\">" + text + "</a>";
        };
        s += "<tr>";
        cell("n", number[i] == 0, number[i] ? IntText(static_cast<long long>(number[i])) : std::string("\xE2\x80\x93"));
        cell("", d.callSign.empty(), d.callSign.empty() ? std::string("missing") : XmlEscape(d.callSign));
        cell("", !d.HasTime(), XmlEscape(DropTime(d)));
        cell("", !d.hasPosition, d.hasPosition ? PositionText(d.lat, d.lon) : std::string("missing"));
        cell("", d.probe.empty(), d.probe.empty() ? std::string("missing") : XmlEscape(d.probe));
        cell("n", d.deepest < 0, d.deepest < 0 ? std::string("\xE2\x80\x93") : IntText(d.deepest));
        cell("n", false, IntText(d.inflections));
        cell("crc", d.crc == kNoCrc, d.crc == kNoCrc ? std::string("none") : CrcText(d.crc));
        cell("", d.plotFile.empty(), link(d.plotFile, "plot"));
        cell("", d.nodcFile.empty(), d.nodcFile.empty() ? link(d.nodcFile, "") : link(d.nodcFile, XmlEscape(d.nodcFile).c_str()));
        s += "</tr>\n";
    }
    s += "</tbody>\n</table>\n</body>\n</html>\n";
    return s;
}
