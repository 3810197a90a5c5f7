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
#include <cstdint>
#include <cstring>

#include "PerThread.h"
#include "PlotMarks.h"
#include "jjvv_3.h"

namespace {

const float kNoValue = -9999.0f;
// Temperatures a sea sample can hold (the limits of the clean-up); anything
// else is drawn at the edge of the frame.
const double kColdest = -2.5;
const double kHottest = 35.5;

// ---------------------------------------------------------------------------
// Text of numbers

// Numbers and texts written at p, for the parts written for every drop;
// each returns the end.
char* PutUInt(char* p, unsigned long long v)
{
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (n) *p++ = buf[--n];
    return p;
}

char* PutInt(char* p, long long v)
{
    if (v >= 0) return PutUInt(p, static_cast<unsigned long long>(v));
    *p++ = '-';
    return PutUInt(p, static_cast<unsigned long long>(-(v + 1)) + 1);
}

// v with `decimals` (0 to 5) decimals, rounded half away from zero.
char* PutFixed(char* p, double v, int decimals)
{
    static const long long kPow[] = {1, 10, 100, 1000, 10000, 100000};
    long long n = llround(v * static_cast<double>(kPow[decimals]));
    if (n < 0) {
        *p++ = '-';
        n = -n;
    }
    p = PutUInt(p, static_cast<unsigned long long>(n / kPow[decimals]));
    if (decimals > 0) {
        *p++ = '.';
        long long f = n % kPow[decimals];
        for (int i = decimals - 1; i >= 0; --i, f /= 10) p[i] = static_cast<char>('0' + f % 10);
        p += decimals;
    }
    return p;
}

template <size_t N>
inline char* PutText(char* p, const char (&text)[N])
{
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

void AppendUInt(std::string& s, unsigned long long v)
{
    char buf[24];
    s.append(buf, PutUInt(buf, v));
}

void AppendInt(std::string& s, long long v)
{
    char buf[24];
    s.append(buf, PutInt(buf, v));
}

std::string IntText(long long v)
{
    std::string s;
    AppendInt(s, v);
    return s;
}

void AppendFixed(std::string& s, double v, int decimals)
{
    char buf[32];
    s.append(buf, PutFixed(buf, v, decimals));
}

std::string Fixed(double v, int decimals)
{
    std::string s;
    AppendFixed(s, v, decimals);
    return s;
}

// Two digits with a leading zero.
void AppendTwoDigits(std::string& s, int v)
{
    if (v >= 0 && v < 10) s.push_back('0');
    AppendInt(s, v);
}

void AppendHex8(std::string& s, unsigned long v)
{
    static const char kDigits[] = "0123456789ABCDEF";
    char hex[8];
    for (int i = 7; i >= 0; --i) {
        hex[i] = kDigits[v & 0xF];
        v >>= 4;
    }
    s.append(hex, 8);
}

std::string Hex8(unsigned long v)
{
    std::string s;
    AppendHex8(s, v);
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
    // Bytes that stand for themselves: printable ASCII but the markup
    // characters. Runs of them are copied as they are.
    static const struct Plain {
        bool byte[256];
        Plain()
        {
            for (int c = 0; c < 256; ++c) byte[c] = c >= 0x20 && c < 0x7F && !std::strchr("&<>\"'", c);
        }
    } kPlain;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        size_t run = i;
        while (run < n && kPlain.byte[static_cast<unsigned char>(text[run])]) ++run;
        if (run > i) {
            s.append(text, i, run - i);
            i = run;
            if (i == n) break;
        }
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

// The numbers 0 to 999 as text, each padded to 4 bytes so that it is
// copied in one piece, with its length.
struct Wholes {
    struct Number {
        char text[4];
        uint32_t length;
    } number[1000];
    Wholes()
    {
        for (int i = 0; i < 1000; ++i) {
            Number& n = number[i];
            std::memset(n.text, 0, sizeof n.text);
            int k = 0;
            if (i >= 100) n.text[k++] = static_cast<char>('0' + i / 100);
            if (i >= 10) n.text[k++] = static_cast<char>('0' + i / 10 % 10);
            n.text[k++] = static_cast<char>('0' + i % 10);
            n.length = static_cast<uint32_t>(k);
        }
    }
};
const Wholes kWholes;

// A coordinate of at least 0 in tenths of a pixel, rounded.
inline unsigned Tenths(double v)
{
    return static_cast<unsigned>(v * 10.0 + 0.5);
}

// A coordinate given in tenths of a pixel ("12.3", "12" when whole),
// written at p; returns the end. Writes up to two bytes past the end it
// returns: callers leave room.
inline char* PutTenths(char* p, unsigned n)
{
    unsigned whole = n / 10, frac = n - whole * 10;
    if (whole < 1000) {
        const Wholes::Number& w = kWholes.number[whole];
        std::memcpy(p, w.text, 4);
        p += w.length;
    } else {
        char buf[12];
        int k = 0;
        do {
            buf[k++] = static_cast<char>('0' + whole % 10);
            whole /= 10;
        } while (whole);
        while (k) *p++ = buf[--k];
    }
    p[0] = '.';
    p[1] = static_cast<char>('0' + frac);
    return p + (frac ? 2 : 0);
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
// padded to 8 bytes so that it is copied in one piece.
const int kMostMove = 512;
struct MoveText {
    char across[8];
    char down[8];
    uint32_t acrossLength;
    uint32_t downLength;
};
// The moves most dots make, across and down together: up to 3.2 pixels
// either way across and up to 3.1 pixels down, each text padded to 16
// bytes with its length in the last one (a table of 32 KB, of which a drop
// reads a few hundred entries).
const unsigned kPairAcross = 64, kPairDown = 32;  // tenths: -32 to 31, 0 to 31
struct Moves {
    MoveText text[2 * kMostMove];
    char pair[kPairAcross * kPairDown][16];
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
        }
        for (unsigned down = 0; down < kPairDown; ++down) {
            for (unsigned across = 0; across < kPairAcross; ++across) {
                char* t = pair[down * kPairAcross + across];
                std::memset(t, 0, 16);
                const MoveText& a = text[static_cast<int>(across) - static_cast<int>(kPairAcross / 2) + kMostMove];
                const MoveText& d = text[static_cast<int>(down) + kMostMove];
                std::memcpy(t, a.across, a.acrossLength);
                std::memcpy(t + a.acrossLength, d.down, d.downLength);
                t[15] = static_cast<char>(a.acrossLength + d.downLength);
            }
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

// A dot at (x, y) drawn as a move from the last one at (lastX, lastY) (or
// where it is, the first of a path: lastX kNoDot), written at p; returns
// the end.
const unsigned kNoDot = 1u << 30;
__attribute__((noinline)) char* MoveFar(char* p, unsigned x, unsigned y, unsigned lastX, unsigned lastY, const Moves& moves)
{
    const bool first = lastX == kNoDot;
    const unsigned ix = x + kMostMove - lastX, iy = y + kMostMove - lastY;
    if (first || (ix | iy) >= 2u * kMostMove) return FarDot(p, first, x, y, static_cast<int>(x - lastX), static_cast<int>(y - lastY));
    const MoveText& mx = moves.text[ix];
    const MoveText& my = moves.text[iy];
    std::memcpy(p, mx.across, 8);
    std::memcpy(p + mx.acrossLength, my.down, 8);
    return p + mx.acrossLength + my.downLength;
}

inline char* MoveTo(char* p, unsigned x, unsigned y, unsigned lastX, unsigned lastY, const Moves& moves)
{
    // Most moves are short ones down the profile, written from one table.
    const unsigned across = x + kPairAcross / 2 - lastX, down = y - lastY;
    if (__builtin_expect(across < kPairAcross && down < kPairDown, 1)) {
        const char* t = moves.pair[down * kPairAcross + across];
        std::memcpy(p, t, 16);
        return p + t[15];
    }
    return MoveFar(p, x, y, lastX, lastY, moves);
}

// The text of a path of dots, in tenths of a pixel: the first dot where it
// is, each after it as a move from the last one drawn. A dot within half a
// pixel of the last one drawn adds nothing to the picture and is left out.
// (For the few samples no sea holds; those a sea holds are decided by
// SampleDots.)
struct DotPath {
    char* p;
    unsigned lastX = kNoDot, lastY = kNoDot;

    void Add(unsigned x, unsigned y, const Moves& moves)
    {
        const bool near = (x - lastX + 4 <= 8u) & (y - lastY + 4 <= 8u);
        if (near) return;
        p = MoveTo(p, x, y, lastX, lastY, moves);
        lastX = x;
        lastY = y;
    }
};

// The text of the dots of the samples a sea can hold, written at p; the
// places of the other samples go to offScale. A sample within 4 tenths of a
// pixel either way of the one before it is left out when that one is
// drawn: so every sample left out lies within half a pixel of the last dot
// drawn, and at most every other sample is left out. That rule needs no
// state carried from dot to dot, only the parity of a sample's place in a
// run of near ones, so it is decided for 64 samples at a time from bit masks
// and only the dots drawn are written. Needs room for the longest move
// after every dot.
// (A function of its own, out of line: inside the plot's long function its
// loop would not keep the text's end in a register.)
__attribute__((noinline)) char* SampleDots(char* p, const SampleMarks& m, size_t n, std::vector<uint32_t>& offScale, const Moves& moves)
{
    const uint64_t kEven = 0x5555555555555555ull;  // samples 0, 2, 4, ... of a word
    // Kept apart from the marks and the text, which the text could alias.
    const uint16_t* const xs = m.x.data();
    const uint16_t* const ys = m.y.data();
    unsigned lastX = kNoDot, lastY = kNoDot;
    bool running = false;   // the last sample of the word before is near its own one before
    bool leaveOut = false;  // and was drawn: the first of this word, if near, is left out
    for (size_t base = 0; base < n; base += 64) {
        const uint64_t near = m.near[base / 64];
        const uint64_t held = m.held[base / 64];
        // In a run of near samples the first, third, ... are left out (the
        // one before the run is drawn). Runs from an even place are found
        // by adding their first bits: the carry clears each such run.
        const uint64_t starts = near & ~((near << 1) | static_cast<uint64_t>(running));
        const uint64_t evenFirsts = ((starts & kEven) | static_cast<uint64_t>(running && leaveOut)) & near;
        const uint64_t evenRuns = near & ~(near + evenFirsts);
        const uint64_t leftOut = (evenRuns & kEven) | (near & ~evenRuns & ~kEven);
        running = (near >> 63) != 0;
        leaveOut = running && !(leftOut >> 63);

        const uint16_t* const wordX = xs + base;
        const uint16_t* const wordY = ys + base;
        for (uint64_t drawn = held & ~leftOut; drawn; drawn &= drawn - 1) {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(drawn));
            const unsigned x = wordX[k], y = wordY[k];
            p = MoveTo(p, x, y, lastX, lastY, moves);
            lastX = x;
            lastY = y;
        }
        const uint64_t inDrop = n - base >= 64 ? ~0ull : (1ull << (n - base)) - 1;
        for (uint64_t other = ~held & inDrop; other; other &= other - 1)
            offScale.push_back(static_cast<uint32_t>(base + static_cast<size_t>(__builtin_ctzll(other))));
    }
    return p;
}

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

void AppendDateTime(std::string& s, int year, int month, int day, int hour, int minute)
{
    bool date = year >= 0 && month >= 0 && day >= 0;
    bool time = hour >= 0 && minute >= 0;
    if (date) {
        if (year < 1000) s.append(year < 10 ? 3 : year < 100 ? 2 : 1, '0');
        AppendInt(s, year);
        s += '-';
        AppendTwoDigits(s, month);
        s += '-';
        AppendTwoDigits(s, day);
    } else {
        s += "date missing";
    }
    if (time) {
        s += ' ';
        AppendTwoDigits(s, hour);
        s += ':';
        AppendTwoDigits(s, minute);
        s += " UTC";
    } else {
        s += date ? ", time missing" : " and time missing";
    }
}

std::string DateTimeText(int year, int month, int day, int hour, int minute)
{
    std::string s;
    AppendDateTime(s, year, month, day, hour, minute);
    return s;
}

void AppendPosition(std::string& s, double lat, double lon)
{
    AppendFixed(s, std::fabs(lat), 4);
    s += lat < 0 ? "\xC2\xB0 S, " : "\xC2\xB0 N, ";
    AppendFixed(s, std::fabs(lon), 4);
    s += lon < 0 ? "\xC2\xB0 W" : "\xC2\xB0 E";
}

std::string PositionText(double lat, double lon)
{
    std::string s;
    AppendPosition(s, lat, lon);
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

void AppendRecorder(std::string& s, const JJVV& r)
{
    int code = r.GetRecorderType();
    if (code == -1) {
        s += "missing";
        return;
    }
    CodeTable t = r.GetRecorderInfo(code);
    if (t.Code == -1 || !t.Definition || !*t.Definition) {
        s += "code ";
        AppendInt(s, code);
        return;
    }
    s += t.Definition;
    s += " (";
    AppendInt(s, code);
    s += ')';
}

void AppendPlural(std::string& s, long long n, const char* one, const char* many)
{
    AppendInt(s, n);
    s += ' ';
    s += n == 1 ? one : many;
}

std::string Plural(long long n, const char* one, const char* many)
{
    std::string s;
    AppendPlural(s, n, one, many);
    return s;
}

// ---------------------------------------------------------------------------
// What a plot shows

struct Point {
    float depth;
    float temp;
};

// Temperatures of the sea-temperature fields that fit in the element's 12
// bits, worked out once. A field's temperature grows with it, so the fields
// of the temperatures a sea can hold are one run, first to last, and a
// drop's range of temperatures is that of its smallest and largest field.
struct FieldTable {
    static const uint32_t kSize = 4096;
    float temp[kSize];
    uint32_t first = 1, last = 0;  // the run of plausible fields
    // The temperature of field r is atZero + perField * r (the element's
    // reference and scale), for working out thousands of coordinates at once.
    double atZero = 0, perField = 0;
    FieldTable()
    {
        for (uint32_t r = 0; r < kSize; ++r) {
            temp[r] = JJVV::TempOfRaw(r);
            if (temp[r] >= kColdest && temp[r] < kHottest) {
                if (first > last) first = r;
                last = r;
            }
        }
        perField = (static_cast<double>(temp[kSize - 1]) - temp[0]) / (kSize - 1);
        atZero = temp[0];
    }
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
    std::string instrument;  // probe, recorder and GTS CRC
    std::string details;     // ship, voyage, what the report carries
    std::string data;        // what the report carries, the end of details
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
        data.clear();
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

// Depths of the samples by one fall-rate equation, for the longest drop
// yet.
struct SampleDepths {
    double A = 0, b = 0;
    std::vector<float> depth;
    size_t rising = 0;  // the depths of the samples before this one never get shallower

    // The deepest of the first n samples (n at least 1), 0 at the least.
    float Deepest(size_t n) const
    {
        float z = n <= rising ? depth[n - 1] : *std::max_element(depth.begin(), depth.begin() + static_cast<std::ptrdiff_t>(n));
        return std::max(z, 0.0f);
    }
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
            d->rising = 0;
        }
        d->A = A;
        d->b = b;
    }
    if (d->depth.size() < n) {
        const float* times = SampleTimes(static_cast<int>(n));
        for (size_t k = d->depth.size(); k < n; ++k) {
            float z = SampleDepth(A, b, times[k]);
            if (d->rising == k && (k == 0 || z >= d->depth[k - 1])) d->rising = k + 1;
            d->depth.push_back(z);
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

    const char* const kApart = "  \xC2\xB7  ";
    std::string& heading = pic->heading;
    heading += call.empty() ? std::string("call sign missing") : call;
    heading += kApart;
    AppendDateTime(heading, when.Year, when.Month, when.Day, when.Hour, when.Minute);
    heading += kApart;
    if (hasPosition)
        AppendPosition(heading, lat, lon);
    else
        heading += "position missing";
    std::string& instrument = pic->instrument;
    instrument += "Probe ";
    instrument += probe.empty() ? std::string("missing") : probe;
    instrument += kApart;
    instrument += "recorder ";
    AppendRecorder(instrument, nodc);

    std::string& details = pic->details;
    details = Trimmed(nodc.GetShipName());
    if (!voyage.empty()) {
        if (!details.empty()) details += kApart;
        details += voyage;
    }
    // What the report carries, after the ship and voyage.
    std::string& data = pic->data;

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
        data += "full resolution, ";
        AppendPlural(data, n, "sample", "samples");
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
        AppendPlural(data, last / 2, "two-metre value", "two-metre values");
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
        AppendPlural(data, nodc.GetNumInflectPts(), "inflection point", "inflection points");
        pic->lineName = "profile through the points";
        if (pic->markers.empty()) {
            pic->noDepths = "No inflection points in the report";
        } else {
            pic->linePoints = pic->markers;
            for (const Point& p : pic->markers) drop->deepest = std::max(drop->deepest, static_cast<int>(p.depth));
        }
    } else {
        data += dataType == -1 ? std::string("data type missing") : "data type " + IntText(dataType);
        pic->noDepths = dataType == -1 ? "No profile: the data type is missing" : "No profile: data type " + IntText(dataType) + " carries none";
    }
    if (pic->noDepths.empty()) {
        if (pic->tail > 0) {
            data += kApart;
            data += "tail ";
            AppendInt(data, pic->tail);
            data += " m";
        }
        drop->tailDepth = pic->tail;
        if (dataType != 3) {
            data += kApart;
            AppendPlural(data, static_cast<long long>(pic->markers.size()), "inflection point", "inflection points");
        }
    }
    if (!details.empty()) details += kApart;
    details += data;
    instrument += kApart;
    if (crc == 0xFFFFFFFFul) {
        instrument += "no GTS CRC";
    } else {
        instrument += "GTS CRC ";
        AppendHex8(instrument, crc);
    }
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

bool SameAxis(const Axis& a, const Axis& b)
{
    return a.step.mantissa == b.step.mantissa && a.step.exponent == b.step.exponent && a.first == b.first && a.last == b.last;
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
    // A text has no more characters than bytes: most lines fit by that.
    auto over = [&](size_t characters) { return static_cast<double>(characters) * em * fontSize > room; };
    if (!over(text.size()) || !over(Characters(text))) {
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

// The slopes from an anchor point that pass within tol of every point
// after it so far, narrowed point by point: the greedy simplification that
// keeps the point before the first one no such slope reaches.
struct Cone {
    double lo = -1e300, hi = 1e300;
    bool Holds(double slope) const { return slope >= lo && slope <= hi; }
    // dx across, at `per` = 1 / the distance down from the anchor.
    void Narrow(double dx, double per, double tol)
    {
        lo = std::max(lo, (dx - tol) * per);
        hi = std::min(hi, (dx + tol) * per);
    }
};

// The points of a line to draw: those where it bends by more than `tol`
// pixels. Every point left out lies within `tol` pixels, across, of the
// segment drawn past it. Needs depths (y) that increase from point to
// point; otherwise every point is kept.
void Simplified(const std::vector<double>& x, const std::vector<double>& y, double tol, std::vector<size_t>& keep)
{
    const size_t n = x.size();
    keep.clear();
    for (size_t i = 1; i < n; ++i) {
        if (!(y[i] > y[i - 1])) {
            for (size_t k = 0; k < n; ++k) keep.push_back(k);
            return;
        }
    }
    keep.push_back(0);
    size_t a = 0;
    Cone cone;
    for (size_t i = 1; i < n; ++i) {
        double per = 1.0 / (y[i] - y[a]);
        double dx = x[i] - x[a];
        if (!cone.Holds(dx * per)) {
            a = i - 1;
            keep.push_back(a);
            per = 1.0 / (y[i] - y[a]);
            dx = x[i] - x[a];
            cone = Cone();
        }
        cone.Narrow(dx, per, tol);
    }
    if (keep.back() != n - 1) keep.push_back(n - 1);
}

// Across, in pixels, n fields, every kStride-th from raw: x = atZero +
// perField * field, inside the frame; the missing value (all ones) and
// any field beyond the element's 12 bits on the right edge. Without a
// branch, so that the compiler takes several fields at once.
template <size_t kStride>
void FieldsAcross(const uint32_t* raw, size_t n, float atZero, float perField, float* x)
{
    for (size_t i = 0; i < n; ++i) {
        const int32_t r = static_cast<int32_t>(raw[i * kStride]);
        const int32_t beyond = r >> 31;  // all ones for the missing value and the like
        const int32_t field = (r & ~beyond) | (0x10000 & beyond);
        const float v = atZero + perField * static_cast<float>(field);
        x[i] = std::min(std::max(v, static_cast<float>(kLeft)), static_cast<float>(kRight));
    }
}

// 1 / m for m from 1 to at least n - 1, worked out once for the longest
// line yet.
const float* Reciprocals(size_t n)
{
    std::vector<float>& r = PerThread<std::vector<float>>([] {});
    if (r.empty()) r.push_back(0.0f);
    while (r.size() < n) r.push_back(1.0f / static_cast<float>(r.size()));
    return r.data();
}

bool Plausible(float t)
{
    return t >= kColdest && t < kHottest;
}

// The parts of a plot's grid, ticks and tick labels that one axis draws.
struct AxisParts {
    Axis axis;
    std::string grid, ticks, labels;
};

// The parts of an axis, made by make(axis, parts) and kept for the last
// few dozen axes: most drops of a cruise are drawn on the same few.
template <class Tag, class Make>
const AxisParts& KeptParts(Tag tag, const Axis& axis, Make make)
{
    const size_t kKept = 32;
    std::vector<AxisParts>& kept = PerThread<std::vector<AxisParts>>(tag);
    thread_local size_t next = 0;
    for (const AxisParts& k : kept)
        if (SameAxis(k.axis, axis)) return k;
    AxisParts* made;
    if (kept.size() < kKept) {
        kept.emplace_back();
        made = &kept.back();
    } else {
        made = &kept[next++ % kKept];
    }
    made->axis = axis;
    made->grid.clear();
    made->ticks.clear();
    made->labels.clear();
    make(axis, *made);
    return *made;
}

// The temperature axis, across the top: vertical grid lines, ticks upward
// and their labels.
const AxisParts& TemperatureParts(const Axis& ta)
{
    return KeptParts([] {}, ta, [](const Axis& a, AxisParts& parts) {
        const double sx = (kRight - kLeft) / (a.hi - a.lo);
        for (long long k = a.first; k <= a.last; ++k) {
            const double x = kLeft + (a.step.Times(k) - a.lo) * sx;
            parts.grid += 'M';
            AppendTenths(parts.grid, x);
            parts.grid += " " + IntText(kTop) + "V" + IntText(kBottom);
            parts.ticks += 'M';
            AppendTenths(parts.ticks, x);
            parts.ticks += " " + IntText(kTop) + "v-5";
            Text(parts.labels, x, kTop - 9, "", Fixed(a.step.Times(k), a.step.Decimals()));
        }
    });
}

// The depth axis, down the left side: horizontal grid lines, ticks to the
// left and their labels.
const AxisParts& DepthParts(const Axis& da)
{
    return KeptParts([] {}, da, [](const Axis& a, AxisParts& parts) {
        const double sy = (kBottom - kTop) / (a.hi - a.lo);
        for (long long k = a.first; k <= a.last; ++k) {
            const double y = kTop + a.step.Times(k) * sy;
            parts.grid += "M" + IntText(kLeft) + " ";
            AppendTenths(parts.grid, y);
            parts.grid += "H" + IntText(kRight);
            parts.ticks += "M" + IntText(kLeft) + " ";
            AppendTenths(parts.ticks, y);
            parts.ticks += "h-5";
            Text(parts.labels, kLeft - 8, y + 4, "", Fixed(a.step.Times(k), a.step.Decimals()));
        }
    });
}

// The grid, the frame, the ticks and their labels of a plot on the axes
// ta (temperature) and da (depth).
void AppendAxes(std::string& s, const Axis& ta, const Axis& da)
{
    const AxisParts& t = TemperatureParts(ta);
    const AxisParts& d = DepthParts(da);
    s += "<path class=\"grid\" fill=\"none\" stroke=\"#e8e8e8\" d=\"";
    s += t.grid;
    s += d.grid;
    s += "\"/>\n";
    static const std::string kFrame = "<rect class=\"frame\" x=\"" + IntText(kLeft) + "\" y=\"" + IntText(kTop) + "\" width=\"" +
                                      IntText(kRight - kLeft) + "\" height=\"" + IntText(kBottom - kTop) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    s += kFrame;
    s += "<path class=\"ticks\" fill=\"none\" stroke=\"#444\" d=\"";
    s += t.ticks;
    s += d.ticks;
    s += "\"/>\n";
    s += "<g class=\"temperature-axis\" text-anchor=\"middle\">\n";
    s += t.labels;
    static const std::string kAxisLabels = [] {
        std::string labels;
        Text(labels, (kLeft + kRight) / 2.0, kTop - 30, "class=\"axis-label\" font-size=\"13\"", "Temperature (\xC2\xB0" "C)");
        return labels;
    }();
    s += kAxisLabels;
    s += "</g>\n<g class=\"depth-axis\" text-anchor=\"end\">\n";
    s += d.labels;
    static const std::string kDepthLabel = "<text class=\"axis-label\" font-size=\"13\" text-anchor=\"middle\" transform=\"translate(26 " +
                                           IntText((kTop + kBottom) / 2) + ") rotate(-90)\">Depth (m)</text>\n</g>\n";
    s += kDepthLabel;
}

// What a plot's legend shows: the names of the things drawn (null: not
// drawn; each one of a few fixed texts).
struct LegendKey {
    const char* samplesName = nullptr;
    bool offScale = false;
    const char* lineName = nullptr;
    const char* markersName = nullptr;
    bool tail = false;
    bool operator==(const LegendKey& o) const
    {
        return samplesName == o.samplesName && offScale == o.offScale && lineName == o.lineName && markersName == o.markersName && tail == o.tail;
    }
};

// The legend under the frame, one entry per thing drawn; kept for each set
// of things drawn, of which there are few.
const std::string& LegendText(const LegendKey& key)
{
    std::vector<std::pair<LegendKey, std::string>>& kept = PerThread<std::vector<std::pair<LegendKey, std::string>>>([] {});
    for (const auto& k : kept)
        if (k.first == key) return k.second;
    std::string s = "<g class=\"legend\">\n";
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
    if (key.samplesName) {
        room(key.samplesName);
        entry(std::string("<path fill=\"none\" stroke=\"") + kSampleColour + "\" stroke-width=\"3.6\" stroke-linecap=\"round\" d=\"M" + at(4, 0) +
                  "h0M" + at(10, 0) + "h0M" + at(16, 0) + "h0\"/>\n",
              key.samplesName);
    }
    if (key.offScale) {
        room("off the scale");
        entry(std::string("<path fill=\"none\" stroke=\"") + kOffColour + "\" stroke-width=\"3.6\" stroke-linecap=\"round\" d=\"M" + at(10, 0) + "h0\"/>\n",
              "off the scale");
    }
    if (key.lineName) {
        room(key.lineName);
        entry(std::string("<path fill=\"none\" stroke=\"") + kLineColour + "\" stroke-width=\"1.8\" d=\"M" + at(0, 0) + "h20\"/>\n", key.lineName);
    }
    if (key.markersName) {
        room(key.markersName);
        std::string circle = "<circle cx=\"";
        AppendTenths(circle, x + 10);
        circle += "\" cy=\"";
        AppendTenths(circle, y);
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
    kept.emplace_back(key, std::move(s));
    return kept.back().second;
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
            deepest = fall.Deepest(sm.count);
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
        FieldRange range = RangeOfFields(f.raw, f.stride, f.count, table.first, table.last);
        if (range.lo <= range.hi) {
            tmin = std::min(tmin, static_cast<double>(table.temp[range.lo]));
            tmax = std::max(tmax, static_cast<double>(table.temp[range.hi]));
        }
        return range.out;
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

    // Written into storage kept from drop to drop, and returned as a copy
    // of just its size: a fresh buffer of a plot's size for every drop
    // would make the heap grow and shrink back from drop to drop.
    std::string& s = PerThread<std::string>([] {});
    s.clear();
    OpenSvg(s, kHeight, pic.heading);
    // Text of the dots and of the line, written here first: storage kept
    // from drop to drop.
    std::vector<char>& scratch = PerThread<std::vector<char>>([] {});
    Headings(s, pic);

    // Grid, ticks and their labels: the same for every drop on the same
    // axes, as most drops of a cruise are.
    AppendAxes(s, ta, da);

    // Samples as round dots: one zero-length stroke each, every dot after
    // the first a move relative to the one before ("m.3 .7h0"), which keeps
    // the file small for drops of thousands of samples.
    // Room for the longest text of a point: "M1234.5 1234.5h0".
    const size_t kPointText = 18;
    const Moves& moves = MoveTexts();
    if (off < sm.count) {
        SampleMarks& marks = PerThread<SampleMarks>([] {});
        // The samples a sea can hold lie inside the axes, which were drawn
        // round them; depths above the surface, which a fall-rate equation
        // gives for a very long drop, are drawn at the surface.
        const double x0 = kLeft * 10.0 + 0.5 - ta.lo * sx * 10.0, xPerDegree = sx * 10.0;
        SampleScale scale;
        scale.xAtZero = static_cast<float>(x0 + table.atZero * xPerDegree);
        scale.xPerField = static_cast<float>(table.perField * xPerDegree);
        scale.yAtSurface = static_cast<float>(kTop * 10.0 + 0.5);
        scale.yPerMetre = static_cast<float>(sy * 10.0);
        MarkSamples(sm.raw, sm.stride, depths, sm.count, scale, table.first, table.last, marks);
        s += "<path class=\"samples\" fill=\"none\" stroke=\"";
        s += kSampleColour;
        s += "\" stroke-width=\"3.6\" stroke-linecap=\"round\" d=\"";
        // Room for one more move than the dots drawn.
        if (scratch.size() < kPointText * (sm.count + 1)) scratch.resize(kPointText * (sm.count + 1));
        char* const text = scratch.data();
        s.append(text, static_cast<size_t>(SampleDots(text, marks, sm.count, offScale, moves) - text));
        s += "\"/>\n";
    } else {
        for (size_t k = 0; k < sm.count; ++k) offScale.push_back(static_cast<uint32_t>(k));
    }
    if (off) {
        // Samples no sea holds (a broken wire, a missing value), drawn apart
        // at the edge of the frame.
        s += "<path class=\"offscale\" fill=\"none\" stroke=\"";
        s += kOffColour;
        s += "\" stroke-width=\"3.6\" stroke-linecap=\"round\" d=\"";
        if (scratch.size() < kPointText * (off + 1)) scratch.resize(kPointText * (off + 1));
        char* const text = scratch.data();
        DotPath path{text};
        for (uint32_t k : offScale) {
            float temp = JJVV::TempOfRaw(sm.raw[k * sm.stride]);
            path.Add(Tenths(X(temp)), Tenths(Y(depths[k])), moves);
        }
        s.append(text, static_cast<size_t>(path.p - text));
        s += "\"/>\n";
    }

    if (pic.LineSize() >= 2) {
        // Every value lies under the line as drawn: within half its width
        // (1.8 pixels) of its middle. Drawn any closer the line would bend at
        // most of the steps of a hundredth of a degree the values are coded
        // in, which show nothing of the profile.
        const double kLineTolerance = 0.9;
        // Working storage kept from drop to drop: a run plots thousands.
        std::vector<size_t>& keep = PerThread<std::vector<size_t>>([] {});
        const size_t n = pic.LineSize();
        const FieldSeries& lf = pic.lineFields;
        // The points kept, in pixels, in xs and ys.
        std::vector<float>& fieldX = PerThread<std::vector<float>>([] {});
        std::vector<double>& xs = PerThread<std::vector<double>>([] {});
        std::vector<double>& ys = PerThread<std::vector<double>>([] {});
        if (lf.count) {
            // Fields one step of depth apart: across from their temperature
            // (any field beyond the element's 12 bits, as the missing value,
            // drawn on the right edge), down from their place.
            const float atZero = static_cast<float>(kLeft + (table.atZero - ta.lo) * sx);
            const float perField = static_cast<float>(table.perField * sx);
            if (fieldX.size() < n) fieldX.resize(n);
            float* x = fieldX.data();
            if (lf.stride == 1)
                FieldsAcross<1>(lf.raw, n, atZero, perField, x);
            else
                FieldsAcross<2>(lf.raw, n, atZero, perField, x);
            SimplifiedSteps(x, n, static_cast<float>(kLineTolerance), Reciprocals(n), keep);
            xs.clear();
            ys.clear();
            for (size_t i : keep) {
                xs.push_back(x[i]);
                ys.push_back(kTop + static_cast<double>(static_cast<float>(i + 1) * lf.step) * sy);
            }
        } else {
            xs.resize(n);
            ys.resize(n);
            for (size_t i = 0; i < n; ++i) {
                xs[i] = X(pic.linePoints[i].temp);
                ys[i] = Y(pic.linePoints[i].depth);
            }
            Simplified(xs, ys, kLineTolerance, keep);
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
        if (scratch.size() < kPointText * keep.size()) scratch.resize(kPointText * keep.size());
        char* const text = scratch.data();
        char* p = text;
        for (size_t k = 0; k < xs.size(); ++k) {
            if (k) *p++ = ' ';
            p = PutTenths(p, xs[k]);
            *p++ = ',';
            p = PutTenths(p, ys[k]);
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
        static const std::string kOpen = std::string("<g class=\"inflections\" fill=\"#fff\" stroke=\"") + kMarkerColour + "\" stroke-width=\"1.6\">\n";
        s += kOpen;
        // A marker takes under 100 bytes.
        if (scratch.size() < 128 * pic.markers.size()) scratch.resize(128 * pic.markers.size());
        char* const text = scratch.data();
        char* p = text;
        for (const Point& pt : pic.markers) {
            p = PutText(p, "<circle cx=\"");
            p = PutTenths(p, Tenths(X(pt.temp)));
            p = PutText(p, "\" cy=\"");
            p = PutTenths(p, Tenths(Y(pt.depth)));
            p = PutText(p, "\" r=\"3.6\"><title>");
            p = PutInt(p, static_cast<long long>(pt.depth));
            p = PutText(p, " m, ");
            p = PutFixed(p, pt.temp, 2);
            p = PutText(p, " \xC2\xB0" "C</title></circle>\n");
        }
        s.append(text, static_cast<size_t>(p - text));
        s += "</g>\n";
    }

    // Legend under the frame, one entry per thing drawn.
    LegendKey key;
    key.samplesName = sm.count && off < sm.count ? pic.samplesName : nullptr;
    key.offScale = off != 0;
    key.lineName = pic.LineSize() >= 2 ? pic.lineName : nullptr;
    key.markersName = pic.markers.empty() ? nullptr : pic.markersName;
    key.tail = pic.tail > 0;
    s += LegendText(key);
    s += "</svg>\n";
    return std::string(s);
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
