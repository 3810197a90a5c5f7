// Pictures of the drops: the temperature-depth plot of one report and the
// page of a run's drops with their map.
//
// Every number is written here from integers (coordinates in tenths of a
// pixel, temperatures and positions rounded half away from zero), and the
// only functions of the C library used on real numbers are exact ones
// (llround, floor, ceil), so that every build writes the same bytes.
#include "Plot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "PerThread.h"
#include "jjvv_3.h"

namespace {

const float kNoValue = -9999.0f;
// Temperatures a sea sample can hold (the limits of the clean-up); anything
// else is drawn at the edge of the frame.
const double kColdest = -2.5;
const double kHottest = 35.5;

// ---------------------------------------------------------------------------
// Text of numbers

void AppendUInt(std::string& s, unsigned long long v)
{
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) s.push_back(buf[--n]);
}

void AppendInt(std::string& s, long long v)
{
    if (v < 0) {
        s.push_back('-');
        AppendUInt(s, static_cast<unsigned long long>(-(v + 1)) + 1);
    } else {
        AppendUInt(s, static_cast<unsigned long long>(v));
    }
}

std::string IntText(long long v)
{
    std::string s;
    AppendInt(s, v);
    return s;
}

// v with `decimals` (0 to 5) decimals, rounded half away from zero.
std::string Fixed(double v, int decimals)
{
    static const long long kPow[] = {1, 10, 100, 1000, 10000, 100000};
    long long n = llround(v * static_cast<double>(kPow[decimals]));
    std::string s;
    if (n < 0) {
        s.push_back('-');
        n = -n;
    }
    AppendUInt(s, static_cast<unsigned long long>(n / kPow[decimals]));
    if (decimals > 0) {
        std::string frac;
        AppendUInt(frac, static_cast<unsigned long long>(n % kPow[decimals]));
        s.push_back('.');
        s.append(static_cast<size_t>(decimals) - frac.size(), '0');
        s += frac;
    }
    return s;
}

// Two digits with a leading zero.
std::string TwoDigits(int v)
{
    std::string s;
    if (v >= 0 && v < 10) s.push_back('0');
    AppendInt(s, v);
    return s;
}

std::string Hex8(unsigned long v)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s(8, '0');
    for (int i = 7; i >= 0; --i) {
        s[static_cast<size_t>(i)] = kDigits[v & 0xF];
        v >>= 4;
    }
    return s;
}

// Length of the well-formed UTF-8 sequence of a character XML admits that
// starts at text[i] (a byte of 0x80 or more); 0 when there is none.
size_t Utf8Length(const std::string& text, size_t i)
{
    auto byte = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    auto cont = [&](size_t k) { return (byte(k) & 0xC0u) == 0x80u; };
    unsigned c = byte(i);
    if (c >= 0xC2 && c <= 0xDF) return cont(i + 1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        unsigned c1 = byte(i + 1);
        if (!cont(i + 1) || !cont(i + 2)) return 0;
        if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
        if (c == 0xED && c1 >= 0xA0) return 0;  // surrogates
        if (c == 0xEF && c1 == 0xBF && byte(i + 2) >= 0xBE) return 0;  // U+FFFE, U+FFFF
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        unsigned c1 = byte(i + 1);
        if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 >= 0x90)) return 0;
        return 4;
    }
    return 0;
}

// Text for XML and HTML, appended to s (see XmlEscape).
void AppendEscaped(std::string& s, const std::string& text)
{
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&':
            s += "&amp;";
            break;
        case '<':
            s += "&lt;";
            break;
        case '>':
            s += "&gt;";
            break;
        case '"':
            s += "&quot;";
            break;
        case '\'':
            s += "&#39;";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                s += "&#xFFFD;";
            } else if (c < 0x80) {
                s.push_back(static_cast<char>(c));
            } else {
                size_t len = Utf8Length(text, i);
                if (len) {
                    s.append(text, i, len);
                    i += len - 1;
                } else {
                    s += "&#";
                    AppendUInt(s, c);
                    s += ";";
                }
            }
        }
    }
}

// The numbers 0 to 999 as three digits each, for coordinates.
struct Triples {
    char digits[1000][3];
    Triples()
    {
        for (int i = 0; i < 1000; ++i) {
            digits[i][0] = static_cast<char>('0' + i / 100);
            digits[i][1] = static_cast<char>('0' + i / 10 % 10);
            digits[i][2] = static_cast<char>('0' + i % 10);
        }
    }
};
const Triples kTriples;

// A coordinate of at least 0 in tenths of a pixel, rounded.
inline unsigned Tenths(double v)
{
    return static_cast<unsigned>(v * 10.0 + 0.5);
}

// A coordinate given in tenths of a pixel ("12.3", "12" when whole),
// written at p; returns the end.
inline char* PutTenths(char* p, unsigned n)
{
    unsigned whole = n / 10, frac = n - whole * 10;
    if (whole < 1000) {
        const char* d = kTriples.digits[whole];
        if (whole >= 100) *p++ = d[0];
        if (whole >= 10) *p++ = d[1];
        *p++ = d[2];
    } else {
        char buf[12];
        int k = 0;
        do {
            buf[k++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole);
        while (k) *p++ = buf[--k];
    }
    if (frac) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + frac);
    }
    return p;
}

// A difference of coordinates given in tenths of a pixel, as short as it
// goes: "0", ".3", "-.3", "1.2", "-12".
inline char* PutSignedTenths(char* p, int n)
{
    if (n < 0) {
        *p++ = '-';
        n = -n;
    }
    unsigned u = static_cast<unsigned>(n);
    if (u >= 10) return PutTenths(p, u);
    if (u == 0) {
        *p++ = '0';
    } else {
        *p++ = '.';
        *p++ = static_cast<char>('0' + u);
    }
    return p;
}

// The texts of the moves from dot to dot of up to kMostMove tenths of a
// pixel either way: across as "m-1.2", down as " .7h0" (the dot), each
// padded to 8 bytes so that it is copied in one piece; and whether the move
// is within half a pixel.
const int kMostMove = 512;  // a power of two: see DotPath::Add
struct MoveText {
    char across[8];
    char down[8];
    uint32_t acrossLength;
    uint32_t downLength;
    uint32_t near;
};
struct Moves {
    MoveText text[2 * kMostMove];
    Moves()
    {
        for (int n = -kMostMove; n < kMostMove; ++n) {
            MoveText& m = text[n + kMostMove];
            char buf[16];
            std::memset(m.across, 0, sizeof m.across);
            std::memset(m.down, 0, sizeof m.down);
            buf[0] = 'm';
            char* end = PutSignedTenths(buf + 1, n);
            m.acrossLength = static_cast<uint32_t>(end - buf);
            std::memcpy(m.across, buf, m.acrossLength);
            buf[0] = ' ';
            end = PutSignedTenths(buf + 1, n);
            *end++ = 'h';
            *end++ = '0';
            m.downLength = static_cast<uint32_t>(end - buf);
            std::memcpy(m.down, buf, m.downLength);
            m.near = n >= -4 && n <= 4;
        }
    }
};

const Moves& MoveTexts()
{
    static const Moves moves;
    return moves;
}

// A move longer than the table holds, or the first dot of a path, at p;
// returns the end.
char* FarDot(char* p, bool first, unsigned x, unsigned y, int dx, int dy)
{
    if (first) {
        *p++ = 'M';
        p = PutTenths(p, x);
        *p++ = ' ';
        p = PutTenths(p, y);
    } else {
        *p++ = 'm';
        p = PutSignedTenths(p, dx);
        *p++ = ' ';
        p = PutSignedTenths(p, dy);
    }
    *p++ = 'h';
    *p++ = '0';
    return p;
}

// The text of a path of dots, in tenths of a pixel: the first dot where it
// is, each after it as a move from the last one drawn. A dot within half a
// pixel of the last one drawn adds nothing to the picture and is left out.
struct DotPath {
    char* p;
    unsigned lastX = 1u << 30, lastY = 1u << 30;
    bool first = true;

    // Whether a dot is drawn is as good as random from sample to sample: a
    // short move is written from the table whether it is kept or not, and
    // kept by where the text ends, without a branch. Needs room for the
    // longest move after p.
    void Add(unsigned x, unsigned y, const Moves& moves)
    {
        const int dx = static_cast<int>(x - lastX), dy = static_cast<int>(y - lastY);
        const unsigned ix = static_cast<unsigned>(dx + kMostMove), iy = static_cast<unsigned>(dy + kMostMove);
        if ((ix | iy) < 2u * kMostMove) {
            const MoveText& mx = moves.text[ix];
            const MoveText& my = moves.text[iy];
            std::memcpy(p, mx.across, 8);
            std::memcpy(p + mx.acrossLength, my.down, 8);
            const unsigned keep = (mx.near & my.near) - 1;  // all ones when drawn
            p += (mx.acrossLength + my.downLength) & keep;
            lastX ^= (lastX ^ x) & keep;
            lastY ^= (lastY ^ y) & keep;
            return;
        }
        const bool near = (static_cast<unsigned>(dx + 4) <= 8u) & (static_cast<unsigned>(dy + 4) <= 8u);
        if (near) return;
        p = FarDot(p, first, x, y, dx, dy);
        first = false;
        lastX = x;
        lastY = y;
    }
};

// A coordinate of at least 0: callers keep coordinates inside the picture.
inline char* PutTenths(char* p, double v)
{
    return PutTenths(p, Tenths(v));
}

void AppendTenths(std::string& s, double v)
{
    char buf[16];
    if (!(v > 0.0)) v = 0.0;
    if (v > 99999.0) v = 99999.0;
    s.append(buf, PutTenths(buf, v));
}

// ---------------------------------------------------------------------------
// Text of a drop

std::string DateTimeText(int year, int month, int day, int hour, int minute)
{
    bool date = year >= 0 && month >= 0 && day >= 0;
    bool time = hour >= 0 && minute >= 0;
    std::string s;
    if (date) {
        std::string y = IntText(year);
        if (y.size() < 4) s.append(4 - y.size(), '0');
        s += y + "-" + TwoDigits(month) + "-" + TwoDigits(day);
    } else {
        s = "date missing";
    }
    s += time ? " " + TwoDigits(hour) + ":" + TwoDigits(minute) + " UTC" : (date ? ", time missing" : " and time missing");
    return s;
}

std::string PositionText(double lat, double lon)
{
    std::string s = Fixed(std::fabs(lat), 4) + "\xC2\xB0 " + (lat < 0 ? "S" : "N");
    s += ", " + Fixed(std::fabs(lon), 4) + "\xC2\xB0 " + (lon < 0 ? "W" : "E");
    return s;
}

std::string Trimmed(const std::string& s)
{
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string ProbeText(const JJVV& r)
{
    int code = r.GetInstType();
    if (code == -1) return std::string();
    Profiler p = r.GetInstInfo(code);
    if (p.InstrNo == -1 || !p.Instrument || !*p.Instrument) return "code " + IntText(code);
    return std::string(p.Instrument) + " (" + IntText(code) + ")";
}

std::string RecorderText(const JJVV& r)
{
    int code = r.GetRecorderType();
    if (code == -1) return "missing";
    CodeTable t = r.GetRecorderInfo(code);
    if (t.Code == -1 || !t.Definition || !*t.Definition) return "code " + IntText(code);
    return std::string(t.Definition) + " (" + IntText(code) + ")";
}

std::string Plural(long long n, const char* one, const char* many)
{
    return IntText(n) + " " + (n == 1 ? one : many);
}

// ---------------------------------------------------------------------------
// What a plot shows

struct Point {
    float depth;
    float temp;
};

// Temperatures of the sea-temperature fields that fit in the element's 12
// bits, worked out once: a plot reads its thousands of samples through this
// table instead of converting each. A field's temperature grows with it, so
// the fields of the temperatures a sea can hold are one run, first to last.
struct FieldTable {
    static const uint32_t kSize = 4096;
    float temp[kSize];
    uint32_t first = 1, last = 0;  // the run of plausible fields
    FieldTable()
    {
        for (uint32_t r = 0; r < kSize; ++r) {
            temp[r] = JJVV::TempOfRaw(r);
            if (temp[r] >= kColdest && temp[r] < kHottest) {
                if (first > last) first = r;
                last = r;
            }
        }
    }
    // A sea can hold the temperature of field r (any 32-bit value).
    bool Plausible(uint32_t r) const { return r - first <= last - first; }
};

const FieldTable& Fields()
{
    static const FieldTable table;
    return table;
}

// A profile held as sea-temperature fields: value k is raw[k * stride], at
// (k + 1) * step metres, or at the depth of sample k by the probe's fall
// rate.
struct FieldSeries {
    const uint32_t* raw = nullptr;
    size_t count = 0;
    size_t stride = 1;
    float step = 1.0f;
    bool byFallRate = false;
};

struct Picture {
    std::string heading;     // call sign, time, position
    std::string instrument;  // probe and recorder
    std::string details;     // ship, data, CRC
    FieldSeries samples;
    // The line: fields, or points when lineFields holds none.
    FieldSeries lineFields;
    std::vector<Point> linePoints;
    std::vector<Point> markers;
    int tail = -1;
    double fallA = 0;  // fall rate of samples.byFallRate
    double fallB = 0;
    const char* samplesName = "decoded samples";
    const char* lineName = "smoothed profile";
    const char* markersName = "inflection points";
    // Why nothing can be drawn; empty when there is a plot.
    std::string noDepths;
    std::string noDepthsDetail;

    size_t LineSize() const { return lineFields.count ? lineFields.count : linePoints.size(); }

    // Empty again, keeping the storage of its lists.
    void Clear()
    {
        heading.clear();
        instrument.clear();
        details.clear();
        samples = FieldSeries();
        lineFields = FieldSeries();
        linePoints.clear();
        markers.clear();
        tail = -1;
        samplesName = "decoded samples";
        lineName = "smoothed profile";
        markersName = "inflection points";
        noDepths.clear();
        noDepthsDetail.clear();
    }
};

// The probe's fall-rate equation z(t) = A t + b t^2, as the profile
// processing uses it.
struct FallRate {
    bool usable;
    double A;
    double b;
};

FallRate FallRateOf(const JJVV& r)
{
    Profiler p = r.GetInstInfo(r.GetInstType());
    FallRate f;
    f.usable = !(p.InstrNo == -1 || p.Acoeff == -1.0 || p.Bcoeff == -1.0);
    f.A = p.Acoeff;
    f.b = p.Bcoeff * 0.001;
    return f;
}

// Times of the samples: sample `pos` is taken (pos + 1) / 10 s after the
// launch. Worked out once for the longest drop yet, not for each sample.
const float* SampleTimes(int n)
{
    std::vector<float>& times = PerThread<std::vector<float>>([] {});
    for (size_t pos = times.size(); pos < static_cast<size_t>(n); ++pos)
        times.push_back(static_cast<float>((static_cast<double>(pos) + 1) / 10));
    return times.data();
}

// Depth of a sample taken t seconds after the launch.
inline float SampleDepth(double A, double b, float t)
{
    return static_cast<float>(A * t + b * t * t);
}

// Depths of the samples by one fall-rate equation, and the deepest of the
// samples so far (0 at the least), for the longest drop yet.
struct SampleDepths {
    double A = 0, b = 0;
    std::vector<float> depth;
    std::vector<float> deepest;
};

// The depths for A (m/s) and b (m/s^2) of at least n samples. A run has
// drops of a few probes: the depths of the last ones are kept, not worked
// out again for each drop.
const SampleDepths& DepthsOf(double A, double b, size_t n)
{
    const size_t kKept = 8;
    std::vector<SampleDepths>& kept = PerThread<std::vector<SampleDepths>>([] {});
    thread_local size_t next = 0;
    SampleDepths* d = nullptr;
    for (SampleDepths& k : kept)
        if (k.A == A && k.b == b) d = &k;
    if (!d) {
        if (kept.size() < kKept) {
            kept.emplace_back();
            d = &kept.back();
        } else {
            d = &kept[next++ % kKept];
            d->depth.clear();
            d->deepest.clear();
        }
        d->A = A;
        d->b = b;
    }
    if (d->depth.size() < n) {
        const float* times = SampleTimes(static_cast<int>(n));
        float deepest = d->deepest.empty() ? 0.0f : d->deepest.back();
        for (size_t k = d->depth.size(); k < n; ++k) {
            float z = SampleDepth(A, b, times[k]);
            if (z > deepest) deepest = z;
            d->depth.push_back(z);
            d->deepest.push_back(deepest);
        }
    }
    return *d;
}

void Describe(JJVV& bathy, JJVV& nodc, unsigned long crc, const std::string& voyage, DropSummary* drop, Picture* pic)
{
    TULMOB::ObTimeFields when = nodc.GetObTimeFields();
    std::string call = nodc.GetWMO_ID();
    double lat = nodc.GetLat(), lon = nodc.GetLon();
    bool hasPosition = lat != -9999.0 && lon != -9999.0;
    std::string probe = ProbeText(nodc);
    int dataType = nodc.GetDataType();

    drop->callSign = call;
    drop->version = nodc.GetMessType();
    drop->year = when.Year;
    drop->month = when.Month;
    drop->day = when.Day;
    drop->hour = when.Hour;
    drop->minute = when.Minute;
    drop->hasPosition = hasPosition;
    drop->lat = hasPosition ? lat : 0.0;
    drop->lon = hasPosition ? lon : 0.0;
    drop->probe = probe;
    drop->dataType = dataType;
    drop->deepest = -1;
    drop->tailDepth = -1;
    drop->inflections = nodc.GetNumInflectPts();
    drop->crc = crc;

    pic->heading = (call.empty() ? std::string("call sign missing") : call) + "  \xC2\xB7  " +
                   DateTimeText(when.Year, when.Month, when.Day, when.Hour, when.Minute) + "  \xC2\xB7  " +
                   (hasPosition ? PositionText(lat, lon) : std::string("position missing"));
    pic->instrument = "Probe " + (probe.empty() ? std::string("missing") : probe) + "  \xC2\xB7  recorder " + RecorderText(nodc);

    std::string details = Trimmed(nodc.GetShipName());
    if (!voyage.empty()) details += (details.empty() ? "" : "  \xC2\xB7  ") + voyage;
    std::string data;

    // Inflection points as the report object holds them; a point without
    // a temperature (a probe whose smoothed profile has no depths) is left out.
    auto addMarkers = [&]() {
        for (int i = 0; i < nodc.GetNumInflectPts(); ++i) {
            DepTemp p = nodc.GetInfPointAt(i);
            if (p.Depth < 0 || p.Temp == kNoValue) continue;
            pic->markers.push_back(Point{static_cast<float>(p.Depth), p.Temp});
        }
    };

    if (dataType == 1) {
        int n = nodc.GetNoOfPoints();
        FallRate fall = FallRateOf(nodc);
        data = "full resolution, " + Plural(n, "sample", "samples");
        if (n == 0) {
            pic->noDepths = "No temperature samples in the report";
        } else if (!fall.usable) {
            pic->noDepths = "No depths: the probe has no fall-rate equation";
            pic->noDepthsDetail = "Probe " + (probe.empty() ? std::string("missing") : probe) + "; " +
                                  Plural(n, "temperature", "temperatures") + " without depths.";
        } else {
            const Temps& raw = nodc.GetRawSeaTempFields();
            pic->samples.raw = raw.data();
            pic->samples.count = raw.size();
            pic->samples.byFallRate = true;
            pic->fallA = fall.A;
            pic->fallB = fall.b;
            const Temps& metres = bathy.GetRawOneMeterFields();
            pic->lineFields.raw = metres.data();
            pic->lineFields.count = metres.size();
            addMarkers();
            if (bathy.GetTailDepth() > 0) pic->tail = bathy.GetTailDepth();
            if (bathy.GetNoOfPoints() > 0) drop->deepest = bathy.ComputeLastDepth();
        }
    } else if (dataType == 2) {
        // Each two-metre value is held at both metres it stands for; the
        // value at 2k + 2 metres is the one transmitted.
        int last = nodc.GetLastOMDepth();
        data = Plural(last / 2, "two-metre value", "two-metre values");
        pic->samplesName = "two-metre values";
        pic->lineName = "two-metre profile";
        if (last < 2) {
            pic->noDepths = "No two-metre values in the report";
        } else {
            // The values at 2, 4, 6, ... metres.
            pic->samples.raw = nodc.GetRawOneMeterFields().data() + 1;
            pic->samples.count = static_cast<size_t>(last / 2);
            pic->samples.stride = 2;
            pic->samples.step = 2.0f;
            pic->lineFields = pic->samples;
            addMarkers();
            if (bathy.GetTailDepth() > 0) pic->tail = bathy.GetTailDepth();
            drop->deepest = last;
        }
    } else if (dataType == 3) {
        addMarkers();
        data = Plural(nodc.GetNumInflectPts(), "inflection point", "inflection points");
        pic->lineName = "profile through the points";
        if (pic->markers.empty()) {
            pic->noDepths = "No inflection points in the report";
        } else {
            pic->linePoints = pic->markers;
            for (const Point& p : pic->markers) drop->deepest = std::max(drop->deepest, static_cast<int>(p.depth));
        }
    } else {
        data = dataType == -1 ? std::string("data type missing") : "data type " + IntText(dataType);
        pic->noDepths = dataType == -1 ? "No profile: the data type is missing" : "No profile: data type " + IntText(dataType) + " carries none";
    }
    if (pic->noDepths.empty()) {
        if (pic->tail > 0) data += "  \xC2\xB7  tail " + IntText(pic->tail) + " m";
        drop->tailDepth = pic->tail;
        if (dataType != 3) data += "  \xC2\xB7  " + Plural(static_cast<long long>(pic->markers.size()), "inflection point", "inflection points");
    }
    details += (details.empty() ? "" : "  \xC2\xB7  ") + data;
    pic->instrument += "  \xC2\xB7  " + (crc == 0xFFFFFFFFul ? std::string("no GTS CRC") : "GTS CRC " + Hex8(crc));
    pic->details = details;
}

// ---------------------------------------------------------------------------
// Axes

// A step of 1, 2 or 5 times a power of ten (mantissa and exponent) for
// about `target` intervals over `span`.
struct Step {
    int mantissa;
    int exponent;
    double Value() const
    {
        double v = mantissa;
        for (int e = 0; e < exponent; ++e) v *= 10;
        for (int e = 0; e > exponent; --e) v /= 10;
        return v;
    }
    int Decimals() const { return exponent < 0 ? -exponent : 0; }
    // k steps, computed from integers so that tick values are exact.
    double Times(long long k) const
    {
        double v = static_cast<double>(k * mantissa);
        for (int e = 0; e < exponent; ++e) v *= 10;
        for (int e = 0; e > exponent; --e) v /= 10;
        return v;
    }
};

Step NiceStep(double span, int target)
{
    double raw = span / target;
    Step s{1, 0};
    while (s.Value() * 10 <= raw && s.exponent < 6) ++s.exponent;
    while (s.Value() > raw && s.exponent > -3) --s.exponent;
    for (int m : {1, 2, 5, 10}) {
        Step c{m, s.exponent};
        if (m == 10) c = Step{1, s.exponent + 1};
        if (c.Value() >= raw) return c;
    }
    return Step{1, s.exponent + 1};
}

struct Axis {
    Step step;
    long long first;  // first and last tick in steps
    long long last;
    double lo;
    double hi;
};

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

// ---------------------------------------------------------------------------
// The SVG

const int kWidth = 760;
const int kLeft = 84, kRight = 728, kTop = 128, kBottom = 836;
const int kHeight = 920;
const char* const kFont = "DejaVu Sans, Liberation Sans, Arial, Helvetica, sans-serif";
const char* const kSampleColour = "#9cc3ea";
const char* const kOffColour = "#f28e2b";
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
    s += XmlEscape(title);
    s += "</title>\n<rect width=\"";
    AppendInt(s, kWidth);
    s += "\" height=\"";
    AppendInt(s, height);
    s += "\" fill=\"#fff\"/>\n";
}

void Text(std::string& s, double x, double y, const char* attrs, const std::string& text)
{
    s += "<text x=\"";
    AppendTenths(s, x);
    s += "\" y=\"";
    AppendTenths(s, y);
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
// ship name or voyage) is drawn narrower to fit.
// `em` is the average width of a glyph in ems, a little above what the
// sans-serif fonts take (bold ones are wider).
void HeadingLine(std::string& s, double y, const char* attrs, double fontSize, double em, const std::string& text)
{
    const int room = kWidth - 2 * 24;
    std::string a = attrs;
    if (static_cast<double>(Characters(text)) * em * fontSize > room)
        a += " textLength=\"" + IntText(room) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    Text(s, 24, y, a.c_str(), text);
}

void Headings(std::string& s, const Picture& pic)
{
    HeadingLine(s, 34, "class=\"title\" font-size=\"18\" font-weight=\"bold\"", 18, 0.62, pic.heading);
    HeadingLine(s, 58, "class=\"instrument\" font-size=\"13\"", 13, 0.57, pic.instrument);
    HeadingLine(s, 78, "class=\"details\" fill=\"#555\"", 12, 0.57, pic.details);
}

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

// The points of a line to draw: those where it bends by more than `tol`
// pixels. Every point left out lies within `tol` pixels, across, of the
// segment drawn past it. Needs depths (y) that increase from point to
// point (`increasing`: known to); otherwise every point is kept.
void Simplified(const std::vector<double>& x, const std::vector<double>& y, double tol, std::vector<size_t>& keep, bool increasing)
{
    const size_t n = x.size();
    keep.clear();
    for (size_t i = 1; i < n && !increasing; ++i) {
        if (!(y[i] > y[i - 1])) {
            for (size_t k = 0; k < n; ++k) keep.push_back(k);
            return;
        }
    }
    keep.push_back(0);
    size_t a = 0;
    double lo = -1e300, hi = 1e300;  // slopes dx/dy from point a that pass every point so far
    for (size_t i = 1; i < n; ++i) {
        double per = 1.0 / (y[i] - y[a]);  // one division a point
        double dx = x[i] - x[a];
        double slope = dx * per;
        if (slope < lo || slope > hi) {
            a = i - 1;
            keep.push_back(a);
            per = 1.0 / (y[i] - y[a]);
            dx = x[i] - x[a];
            lo = -1e300;
            hi = 1e300;
        }
        lo = std::max(lo, (dx - tol) * per);
        hi = std::min(hi, (dx + tol) * per);
    }
    if (keep.back() != n - 1) keep.push_back(n - 1);
}

bool Plausible(float t)
{
    return t >= kColdest && t < kHottest;
}

std::string PlotSvg(const Picture& pic)
{
    // Ranges: depths from the surface to the deepest point; temperatures of
    // the samples a sea can hold.
    double tmin = 1e30, tmax = -1e30, dmax = 0;
    size_t off = 0;  // samples no sea holds
    const FieldTable& table = Fields();
    // Depths of the samples: those of the fall rate, or of the fields' steps
    // (storage kept from drop to drop).
    std::vector<float>& stepDepths = PerThread<std::vector<float>>([] {});
    const FieldSeries& sm = pic.samples;
    const float* depths = nullptr;
    float deepest = 0;
    if (sm.byFallRate) {
        if (sm.count) {
            const SampleDepths& fall = DepthsOf(pic.fallA, pic.fallB, sm.count);
            depths = fall.depth.data();
            deepest = fall.deepest[sm.count - 1];
        }
    } else {
        stepDepths.resize(sm.count);
        for (size_t k = 0; k < sm.count; ++k) stepDepths[k] = static_cast<float>(k + 1) * sm.step;
        if (sm.count) deepest = stepDepths[sm.count - 1];
        depths = stepDepths.data();
    }
    // Samples no sea holds, by their place.
    std::vector<uint32_t>& offScale = PerThread<std::vector<uint32_t>>([] {});
    offScale.clear();
    // The range of the temperatures a sea can hold among some fields, taken
    // into tmin and tmax (the coldest is the smallest field); returns the
    // number of fields no sea holds.
    auto takeFields = [&](const FieldSeries& f) {
        const uint32_t first = table.first, span = table.last - table.first;
        // Taken as u = field - first, plausible when at most span: the
        // smallest u, and the smallest span - u, which for a field beyond the
        // run wraps round to more than span; without a branch, so that the
        // compiler takes several fields at once.
        uint32_t least = 0xFFFFFFFFu, below = 0xFFFFFFFFu, out = 0;
        const uint32_t* raw = f.raw;
        if (f.stride == 1) {
            for (size_t k = 0; k < f.count; ++k) {
                uint32_t u = raw[k] - first;
                least = least < u ? least : u;
                uint32_t w = span - u;
                below = below < w ? below : w;
                out += u > span;
            }
        } else {
            for (size_t k = 0; k < f.count; ++k) {
                uint32_t u = raw[k * f.stride] - first;
                least = least < u ? least : u;
                uint32_t w = span - u;
                below = below < w ? below : w;
                out += u > span;
            }
        }
        const uint32_t lo = least <= span ? first + least : 0xFFFFFFFFu;
        const uint32_t hi = least <= span ? first + (span - below) : 0u;
        if (lo <= hi) {
            tmin = std::min(tmin, static_cast<double>(table.temp[lo]));
            tmax = std::max(tmax, static_cast<double>(table.temp[hi]));
        }
        return static_cast<size_t>(out);
    };
    if (deepest > dmax) dmax = deepest;
    off = takeFields(sm);
    if (pic.lineFields.count) dmax = std::max(dmax, static_cast<double>(static_cast<float>(pic.lineFields.count) * pic.lineFields.step));
    takeFields(pic.lineFields);
    auto take = [&](const std::vector<Point>& pts) {
        size_t outside = 0;
        for (const Point& p : pts) {
            if (p.depth > dmax) dmax = p.depth;
            if (Plausible(p.temp)) {
                if (p.temp < tmin) tmin = p.temp;
                if (p.temp > tmax) tmax = p.temp;
            } else {
                ++outside;
            }
        }
        return outside;
    };
    take(pic.linePoints);
    take(pic.markers);
    if (pic.tail > dmax) dmax = pic.tail;
    if (tmin > tmax) {
        tmin = 0;
        tmax = 30;
    }
    Axis ta = MakeAxis(tmin, tmax, 7, 1.0);
    // A metre of room below the deepest point, so that a tail or a last
    // sample on a round depth is not drawn on the frame.
    Axis da = MakeAxis(0, dmax + 1, 10, 10.0);
    da.first = 0;
    da.lo = 0;

    const double sx = (kRight - kLeft) / (ta.hi - ta.lo);
    const double sy = (kBottom - kTop) / (da.hi - da.lo);
    auto X = [&](double t) { return t < ta.lo ? kLeft : (t > ta.hi ? kRight : kLeft + (t - ta.lo) * sx); };
    auto Y = [&](double d) { return d < 0 ? kTop : (d > da.hi ? kBottom : kTop + d * sy); };

    std::string s;
    // About what a plot takes: a dot of a sample in some 8 characters, a
    // point of the line that is kept in some 12.
    s.reserve(4096 + 10 * pic.samples.count + 8 * pic.LineSize());
    OpenSvg(s, kHeight, pic.heading);
    // Text of the dots and of the line, written here first: storage kept
    // from drop to drop.
    std::vector<char>& scratch = PerThread<std::vector<char>>([] {});
    Headings(s, pic);

    // Grid and ticks.
    // The parts of the paths that every line shares, and the paths'
    // storage, kept from drop to drop.
    static const std::string kDown = " " + IntText(kTop) + "V" + IntText(kBottom);
    static const std::string kTickDown = " " + IntText(kTop) + "v-5";
    static const std::string kFromLeft = "M" + IntText(kLeft) + " ";
    static const std::string kAcross = "H" + IntText(kRight);
    std::string& grid = PerThread<std::string>([] {});
    std::string& ticks = PerThread<std::string>([] {});
    grid.clear();
    ticks.clear();
    for (long long k = ta.first; k <= ta.last; ++k) {
        double x = X(ta.step.Times(k));
        grid += 'M';
        AppendTenths(grid, x);
        grid += kDown;
        ticks += 'M';
        AppendTenths(ticks, x);
        ticks += kTickDown;
    }
    for (long long k = da.first; k <= da.last; ++k) {
        double y = Y(da.step.Times(k));
        grid += kFromLeft;
        AppendTenths(grid, y);
        grid += kAcross;
        ticks += kFromLeft;
        AppendTenths(ticks, y);
        ticks += "h-5";
    }
    static const std::string kFrame = "<rect class=\"frame\" x=\"" + IntText(kLeft) + "\" y=\"" + IntText(kTop) + "\" width=\"" +
                                      IntText(kRight - kLeft) + "\" height=\"" + IntText(kBottom - kTop) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    s += "<path class=\"grid\" fill=\"none\" stroke=\"#e8e8e8\" d=\"";
    s += grid;
    s += "\"/>\n";
    s += kFrame;
    s += "<path class=\"ticks\" fill=\"none\" stroke=\"#444\" d=\"";
    s += ticks;
    s += "\"/>\n";
    s += "<g class=\"temperature-axis\" text-anchor=\"middle\">\n";
    for (long long k = ta.first; k <= ta.last; ++k) Text(s, X(ta.step.Times(k)), kTop - 9, "", Fixed(ta.step.Times(k), ta.step.Decimals()));
    Text(s, (kLeft + kRight) / 2.0, kTop - 30, "class=\"axis-label\" font-size=\"13\"", "Temperature (\xC2\xB0" "C)");
    s += "</g>\n<g class=\"depth-axis\" text-anchor=\"end\">\n";
    for (long long k = da.first; k <= da.last; ++k) Text(s, kLeft - 8, Y(da.step.Times(k)) + 4, "", Fixed(da.step.Times(k), da.step.Decimals()));
    s += "<text class=\"axis-label\" font-size=\"13\" text-anchor=\"middle\" transform=\"translate(26 " + IntText((kTop + kBottom) / 2) +
         ") rotate(-90)\">Depth (m)</text>\n</g>\n";

    // Samples as round dots: one zero-length stroke each, every dot after
    // the first a move relative to the one before ("m.3 .7h0"), which keeps
    // the file small for drops of thousands of samples.
    // Room for the longest text of a point: "M1234.5 1234.5h0".
    const size_t kPointText = 18;
    // The samples a sea can hold lie inside the axes, which were drawn
    // round them: their coordinates need no clamping, only the depths above
    // the surface that a fall-rate equation gives for a very long drop.
    const double x0 = kLeft * 10.0 + 0.5 - ta.lo * sx * 10.0, xPerDegree = sx * 10.0;
    const double y0 = kTop * 10.0 + 0.5, yPerMetre = sy * 10.0;
    const Moves& moves = MoveTexts();
    // The places of the samples no sea holds, found as the others are drawn.
    if (off == sm.count)
        for (size_t k = 0; k < sm.count; ++k) offScale.push_back(static_cast<uint32_t>(k));
    for (int pass = 0; pass < 2; ++pass) {
        // The samples a sea can hold, then those it cannot (a broken wire,
        // a missing value), drawn at the edge of the frame.
        size_t count = pass == 0 ? sm.count - off : off;
        if (count == 0) continue;
        s += pass == 0 ? "<path class=\"samples\" fill=\"none\" stroke=\"" : "<path class=\"offscale\" fill=\"none\" stroke=\"";
        s += pass == 0 ? kSampleColour : kOffColour;
        s += "\" stroke-width=\"3.6\" stroke-linecap=\"round\" d=\"";
        // Room for one more move, written before it is known to be kept.
        if (scratch.size() < kPointText * (count + 1)) scratch.resize(kPointText * (count + 1));
        char* const text = scratch.data();
        char* p = text;
        DotPath path{p};
        if (pass == 0) {
            const uint32_t* raw = sm.raw;
            const uint32_t first = table.first, span = table.last - table.first;
            for (size_t k = 0; k < sm.count; ++k, raw += sm.stride) {
                uint32_t r = *raw;
                if (r - first > span) {
                    offScale.push_back(static_cast<uint32_t>(k));
                    continue;
                }
                const float temp = table.temp[r];
                const float depth = depths[k];
                unsigned x = static_cast<unsigned>(x0 + temp * xPerDegree);
                unsigned y = depth > 0 ? static_cast<unsigned>(y0 + depth * yPerMetre) : kTop * 10;
                path.Add(x, y, moves);
            }
        } else {
            for (uint32_t k : offScale) {
                float temp = JJVV::TempOfRaw(sm.raw[k * sm.stride]);
                path.Add(Tenths(X(temp)), Tenths(Y(depths[k])), moves);
            }
        }
        p = path.p;
        s.append(text, static_cast<size_t>(p - text));
        s += "\"/>\n";
    }

    if (pic.LineSize() >= 2) {
        // Working storage kept from drop to drop: a run plots thousands.
        std::vector<double>& xs = PerThread<std::vector<double>>([] {});
        std::vector<double>& ys = PerThread<std::vector<double>>([] {});
        std::vector<size_t>& keep = PerThread<std::vector<size_t>>([] {});
        const size_t n = pic.LineSize();
        xs.resize(n);
        ys.resize(n);
        const FieldSeries& lf = pic.lineFields;
        if (lf.count) {
            const uint32_t* raw = lf.raw;
            for (size_t i = 0; i < n; ++i, raw += lf.stride) {
                uint32_t r = *raw;
                xs[i] = X(r < FieldTable::kSize ? table.temp[r] : JJVV::TempOfRaw(r));
                // Inside the depth axis, drawn below the deepest field.
                ys[i] = kTop + static_cast<double>(static_cast<float>(i + 1) * lf.step) * sy;
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                xs[i] = X(pic.linePoints[i].temp);
                ys[i] = Y(pic.linePoints[i].depth);
            }
        }
        // The depths of fields grow from one to the next.
        Simplified(xs, ys, 0.25, keep, lf.count != 0);
        s += "<polyline class=\"profile\" fill=\"none\" stroke=\"";
        s += kLineColour;
        s += "\" stroke-width=\"1.8\" stroke-linejoin=\"round\" points=\"";
        if (scratch.size() < kPointText * keep.size()) scratch.resize(kPointText * keep.size());
        char* const text = scratch.data();
        char* p = text;
        for (size_t k = 0; k < keep.size(); ++k) {
            if (k) *p++ = ' ';
            p = PutTenths(p, xs[keep[k]]);
            *p++ = ',';
            p = PutTenths(p, ys[keep[k]]);
        }
        s.append(text, static_cast<size_t>(p - text));
        s += "\"/>\n";
    }

    if (pic.tail > 0) {
        double y = Y(pic.tail);
        s += "<g class=\"tail\">\n<line x1=\"" + IntText(kLeft) + "\" y1=\"";
        AppendTenths(s, y);
        s += "\" x2=\"" + IntText(kRight) + "\" y2=\"";
        AppendTenths(s, y);
        s += "\" stroke=\"";
        s += kTailColour;
        s += "\" stroke-width=\"1.4\" stroke-dasharray=\"7 4\"/>\n";
        std::string fill = std::string("text-anchor=\"end\" fill=\"") + kTailColour + "\"";
        Text(s, kRight - 6, y - 5 < kTop + 12 ? y + 15 : y - 5, fill.c_str(), "tail " + IntText(pic.tail) + " m");
        s += "</g>\n";
    }

    if (!pic.markers.empty()) {
        s += "<g class=\"inflections\" fill=\"#fff\" stroke=\"";
        s += kMarkerColour;
        s += "\" stroke-width=\"1.6\">\n";
        for (const Point& pt : pic.markers) {
            s += "<circle cx=\"";
            AppendTenths(s, X(pt.temp));
            s += "\" cy=\"";
            AppendTenths(s, Y(pt.depth));
            s += "\" r=\"3.6\"><title>";
            s += IntText(static_cast<long long>(pt.depth)) + " m, " + Fixed(pt.temp, 2) + " \xC2\xB0" "C";
            s += "</title></circle>\n";
        }
        s += "</g>\n";
    }

    // Legend under the frame, one entry per thing drawn.
    s += "<g class=\"legend\">\n";
    double x = kLeft;
    double y = kBottom + 32;
    auto entry = [&](const std::string& symbol, const char* label) {
        s += symbol;
        Text(s, x + 24, y + 4, "", label);
        x += 24 + 7.0 * static_cast<double>(strlen(label)) + 22;
    };
    // Starts the next entry on a new row when `label` would run past the frame.
    auto room = [&](const char* label) {
        if (x > kLeft && x + 24 + 7.0 * static_cast<double>(strlen(label)) > kRight) {
            x = kLeft;
            y += 22;
        }
    };
    auto at = [&](double dx, double dy) {
        std::string t;
        AppendTenths(t, x + dx);
        t += " ";
        AppendTenths(t, y + dy);
        return t;
    };
    if (sm.count && off < sm.count) {
        room(pic.samplesName);
        entry(std::string("<path fill=\"none\" stroke=\"") + kSampleColour + "\" stroke-width=\"3.6\" stroke-linecap=\"round\" d=\"M" + at(4, 0) +
                  "h0M" + at(10, 0) + "h0M" + at(16, 0) + "h0\"/>\n",
              pic.samplesName);
    }
    if (off) {
        room("off the scale");
        entry(std::string("<path fill=\"none\" stroke=\"") + kOffColour + "\" stroke-width=\"3.6\" stroke-linecap=\"round\" d=\"M" + at(10, 0) + "h0\"/>\n",
              "off the scale");
    }
    if (pic.LineSize() >= 2) {
        room(pic.lineName);
        entry(std::string("<path fill=\"none\" stroke=\"") + kLineColour + "\" stroke-width=\"1.8\" d=\"M" + at(0, 0) + "h20\"/>\n", pic.lineName);
    }
    if (!pic.markers.empty()) {
        room(pic.markersName);
        std::string circle = "<circle cx=\"";
        AppendTenths(circle, x + 10);
        circle += "\" cy=\"";
        AppendTenths(circle, y);
        circle += "\" r=\"3.6\" fill=\"#fff\" stroke=\"";
        circle += kMarkerColour;
        circle += "\" stroke-width=\"1.6\"/>\n";
        entry(circle, pic.markersName);
    }
    if (pic.tail > 0) {
        room("tail depth");
        entry(std::string("<path fill=\"none\" stroke=\"") + kTailColour + "\" stroke-width=\"1.4\" stroke-dasharray=\"7 4\" d=\"M" + at(0, 0) +
                  "h20\"/>\n",
              "tail depth");
    }
    s += "</g>\n</svg>\n";
    return s;
}

std::string PlotOf(JJVV& bathy, JJVV& nodc, unsigned long crc, const std::string& voyage, DropSummary* drop)
{
    // One picture per thread, its storage kept from drop to drop.
    Picture& pic = PerThread<Picture>([] {});
    pic.Clear();
    Describe(bathy, nodc, crc, voyage, drop, &pic);
    return pic.noDepths.empty() ? PlotSvg(pic) : NoDepthsSvg(pic);
}

std::string VoyageText(JJVV_2& r)
{
    std::string s;
    std::string line = Trimmed(r.GetSOOPLine());
    if (!line.empty() && line != "Missing") s = "line " + line;
    if (r.GetTransectNo() != -1) s += (s.empty() ? "" : ", ") + std::string("transect ") + IntText(r.GetTransectNo());
    if (r.GetSeqNo() != -1) s += (s.empty() ? "" : ", ") + std::string("drop ") + IntText(r.GetSeqNo());
    return s;
}

}  // namespace

std::string XmlEscape(const std::string& text)
{
    std::string s;
    s.reserve(text.size());
    AppendEscaped(s, text);
    return s;
}

std::string PlotDrop(JJVV& bathy, JJVV& nodc, unsigned long crc, DropSummary* drop)
{
    return PlotOf(bathy, nodc, crc, std::string(), drop);
}

std::string PlotDrop(JJVV_2& bathy, JJVV_2& nodc, unsigned long crc, DropSummary* drop)
{
    return PlotOf(bathy, nodc, crc, VoyageText(nodc), drop);
}

std::string PlotDrop(JJVV_3& bathy, JJVV_3& nodc, unsigned long crc, DropSummary* drop)
{
    return PlotOf(bathy, nodc, crc, VoyageText(nodc), drop);
}

// ---------------------------------------------------------------------------
// The page of drops

namespace {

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

Spacing GraticuleSpacing(double span, int most)
{
    static const Spacing kSteps[] = {{0.01, 2}, {0.02, 2}, {0.05, 2}, {0.1, 1}, {0.2, 1}, {0.25, 2}, {0.5, 1}, {1, 0},  {2, 0},
                                     {2.5, 1},  {5, 0},    {10, 0},   {15, 0},  {20, 0},  {30, 0},   {45, 0},  {60, 0}, {90, 0}};
    for (const Spacing& s : kSteps)
        if (span / s.degrees <= most) return s;
    return Spacing{90, 0};
}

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

long long TimeKey(const DropSummary& d)
{
    return ((((static_cast<long long>(d.year) * 13 + d.month) * 32 + d.day) * 25 + d.hour) * 61) + d.minute;
}

std::string DropTime(const DropSummary& d)
{
    return DateTimeText(d.year, d.month, d.day, d.hour, d.minute);
}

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
        AppendTenths(grid, x);
        grid += " " + IntText(kMapTop) + "V" + IntText(kMapBottom);
        double named = v > 180 ? v - 360 : v;
        if (std::fabs(named - 180) < 1e-9 || std::fabs(named + 180) < 1e-9) named = 180;
        std::string t = std::fabs(named) == 180 ? std::string("180\xC2\xB0") : DegreesText(named, ls.decimals, "E", "W");
        std::string at;
        AppendTenths(at, x);
        labels += "<text class=\"lon-label\" x=\"" + at + "\" y=\"" + IntText(kMapBottom + 16) + "\" text-anchor=\"middle\">" + t + "</text>\n";
    }
    Spacing as = GraticuleSpacing(latSpan, 6);
    for (long long k = static_cast<long long>(std::ceil((north - latSpan) / as.degrees)); k * as.degrees <= north; ++k) {
        double v = static_cast<double>(k) * as.degrees;
        double y = Y(v);
        grid += "M" + IntText(kMapLeft) + " ";
        AppendTenths(grid, y);
        grid += "H" + IntText(kMapRight);
        std::string at;
        AppendTenths(at, y + 4);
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
        AppendTenths(track, X(drops[i].lon));
        track += ",";
        AppendTenths(track, Y(drops[i].lat));
    }
    if (timed >= 2) s += "<polyline class=\"track\" fill=\"none\" stroke=\"#1f77b4\" stroke-width=\"1.5\" points=\"" + track + "\"/>\n";

    s += "<g class=\"drops\">\n";
    for (size_t n = 0; n < order.size(); ++n) {
        const DropSummary& d = drops[order[n]];
        std::string x, y, lx, ly;
        AppendTenths(x, X(d.lon));
        AppendTenths(y, Y(d.lat));
        AppendTenths(lx, X(d.lon) + 6);
        AppendTenths(ly, Y(d.lat) - 6);
        s += "<circle class=\"drop\" cx=\"" + x + "\" cy=\"" + y + "\" r=\"4.5\" fill=\"" + (d.HasTime() ? "#d62728" : "#ff9896") +
             "\" stroke=\"#fff\" stroke-width=\"1.2\"><title>" + IntText(static_cast<long long>(n + 1)) + ": " +
             XmlEscape(d.callSign.empty() ? std::string("call sign missing") : d.callSign) + ", " + XmlEscape(DropTime(d)) + "</title></circle>\n";
        s += "<text class=\"drop-number\" x=\"" + lx + "\" y=\"" + ly +
             "\" font-weight=\"bold\" stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\" fill=\"#222\">" + IntText(static_cast<long long>(n + 1)) +
             "</text>\n";
    }
    s += "</g>\n</svg>\n";
}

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
        cell("crc", d.crc == 0xFFFFFFFFul, d.crc == 0xFFFFFFFFul ? std::string("none") : Hex8(d.crc));
        cell("", d.plotFile.empty(), link(d.plotFile, "plot"));
        cell("", d.nodcFile.empty(), d.nodcFile.empty() ? link(d.nodcFile, "") : link(d.nodcFile, XmlEscape(d.nodcFile).c_str()));
        s += "</tr>\n";
    }
    s += "</tbody>\n</table>\n</body>\n</html>\n";
    return s;
}
