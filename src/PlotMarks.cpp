// Where the samples and the profile line of a drop fall in its plot. A drop
// has thousands of samples and a run thousands of drops, so the work is
// done eight values at a time with the processor's 128-bit integer and
// float instructions where it has them (every x86-64 processor does); the
// one-at-a-time form gives the same results everywhere else and is what
// the other is tested against.
#include "PlotMarks.h"

#include <algorithm>
#include <limits>

#if defined(__SSE2__) && !defined(QUORVEX_NO_VECTORS)
#include <emmintrin.h>
#define QUORVEX_VECTORS 1
#endif

namespace {

const size_t kWord = 64;  // samples of a word of bits

inline uint16_t Across(uint32_t field, const SampleScale& scale)
{
    const float x = scale.xAtZero + scale.xPerField * static_cast<float>(static_cast<int32_t>(field & 0xFFFFu));
    return static_cast<uint16_t>(static_cast<int32_t>(std::min(std::max(x, 0.0f), 32767.0f)));
}

inline uint16_t Down(float depth, const SampleScale& scale)
{
    const float y = scale.yAtSurface + std::max(depth, 0.0f) * scale.yPerMetre;
    return static_cast<uint16_t>(static_cast<int32_t>(std::min(std::max(y, 0.0f), 32767.0f)));
}

inline bool Held(uint32_t field, uint32_t first, uint32_t last)
{
    return field - first <= last - first;
}

// Within 4 tenths either way.
inline bool Close(int a, int b)
{
    return static_cast<unsigned>(b - a + 4) <= 8u;
}

void Prepare(size_t n, SampleMarks& m)
{
    // Coordinates are all written: storage is only ever grown.
    if (m.x.size() < n) {
        m.x.resize(n);
        m.y.resize(n);
    }
    m.held.assign((n + kWord - 1) / kWord, 0);
    m.near.assign(m.held.size(), 0);
}

// Sample k, one at a time (the sample before it marked already).
inline void MarkOne(size_t k, uint32_t field, float depth, const SampleScale& scale, uint32_t first, uint32_t last, SampleMarks& m)
{
    m.x[k] = Across(field, scale);
    m.y[k] = Down(depth, scale);
    const uint64_t bit = 1ull << (k % kWord);
    if (Held(field, first, last)) m.held[k / kWord] |= bit;
    const bool heldBefore = k > 0 && (m.held[(k - 1) / kWord] >> ((k - 1) % kWord) & 1u);
    if ((m.held[k / kWord] & bit) && heldBefore && Close(m.x[k - 1], m.x[k]) && Close(m.y[k - 1], m.y[k])) m.near[k / kWord] |= bit;
}

}  // namespace

void MarkSamplesOneByOne(const uint32_t* raw, size_t stride, const float* depths, size_t n, const SampleScale& scale, uint32_t first,
                         uint32_t last, SampleMarks& marks)
{
    Prepare(n, marks);
    for (size_t k = 0; k < n; ++k) MarkOne(k, raw[k * stride], depths[k], scale, first, last, marks);
}

FieldRange RangeOfFieldsOneByOne(const uint32_t* raw, size_t stride, size_t n, uint32_t first, uint32_t last)
{
    FieldRange range{32767, -32768, 0};
    for (size_t k = 0; k < n; ++k) {
        const uint32_t field = raw[k * stride];
        if (!Held(field, first, last)) {
            ++range.out;
            continue;
        }
        range.lo = std::min(range.lo, static_cast<int32_t>(field));
        range.hi = std::max(range.hi, static_cast<int32_t>(field));
    }
    return range;
}

namespace {

const float kAll = std::numeric_limits<float>::infinity();

// The line on from point i, the point kept last being a and the slopes from
// it that pass every point since being lo to hi, to the last point, kept.
void SimplifiedFrom(const float* x, size_t n, float tol, const float* per, size_t i, size_t a, float lo, float hi, std::vector<size_t>& keep)
{
    for (; i < n; ++i) {
        float dx = x[i] - x[a], p = per[i - a];
        const float slope = dx * p;
        if (slope < lo || slope > hi) {
            a = i - 1;
            keep.push_back(a);
            dx = x[i] - x[a];
            p = per[1];
            lo = -kAll;
            hi = kAll;
        }
        lo = std::max(lo, (dx - tol) * p);
        hi = std::min(hi, (dx + tol) * p);
    }
    if (keep.back() != n - 1) keep.push_back(n - 1);
}

}  // namespace

void SimplifiedStepsOneByOne(const float* x, size_t n, float tol, const float* per, std::vector<size_t>& keep)
{
    keep.clear();
    if (n == 0) return;
    keep.push_back(0);
    SimplifiedFrom(x, n, tol, per, 1, 0, -kAll, kAll, keep);
}

#ifdef QUORVEX_VECTORS

namespace {

// Eight fields as signed 16-bit numbers: those of 0 to 32767 as they are,
// any larger one as 32767, the missing value (all ones) as -1 and the like.
inline __m128i Fields16(const uint32_t* raw)
{
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + 4));
    return _mm_packs_epi32(a, b);
}

// All ones in the lanes of fields a sea holds (first to last, at most 32766).
inline __m128i Held16(__m128i fields, __m128i firstBelow, __m128i lastAbove)
{
    return _mm_and_si128(_mm_cmpgt_epi16(fields, firstBelow), _mm_cmplt_epi16(fields, lastAbove));
}

// Four coordinates, as Across and Down work them out.
inline __m128i Tenths4(__m128 v, __m128 most)
{
    return _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), most));
}

// All ones in the lanes of coordinates within 4 tenths either way of those
// of the lanes before (the lane before the first is the last of `before`).
inline __m128i Close8(__m128i now, __m128i before)
{
    const __m128i previous = _mm_or_si128(_mm_slli_si128(now, 2), _mm_srli_si128(before, 14));
    const __m128i d = _mm_sub_epi16(now, previous);
    return _mm_and_si128(_mm_cmpgt_epi16(d, _mm_set1_epi16(-5)), _mm_cmplt_epi16(d, _mm_set1_epi16(5)));
}

}  // namespace

void MarkSamples(const uint32_t* raw, size_t stride, const float* depths, size_t n, const SampleScale& scale, uint32_t first, uint32_t last,
                 SampleMarks& marks)
{
    if (stride != 1 || last >= 32767) {
        MarkSamplesOneByOne(raw, stride, depths, n, scale, first, last, marks);
        return;
    }
    Prepare(n, marks);
    const __m128 xAtZero = _mm_set1_ps(scale.xAtZero), xPerField = _mm_set1_ps(scale.xPerField);
    const __m128 yAtSurface = _mm_set1_ps(scale.yAtSurface), yPerMetre = _mm_set1_ps(scale.yPerMetre);
    const __m128 most = _mm_set1_ps(32767.0f);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i firstBelow = _mm_set1_epi16(static_cast<int16_t>(first - 1)), lastAbove = _mm_set1_epi16(static_cast<int16_t>(last + 1));
    __m128i xBefore = _mm_setzero_si128(), yBefore = _mm_setzero_si128();
    const size_t whole = n / 8 * 8;
    for (size_t k = 0; k < whole; k += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(raw + k + 4));
        const __m128 fa = _mm_cvtepi32_ps(_mm_and_si128(a, low16)), fb = _mm_cvtepi32_ps(_mm_and_si128(b, low16));
        const __m128i x = _mm_packs_epi32(Tenths4(_mm_add_ps(xAtZero, _mm_mul_ps(xPerField, fa)), most),
                                          Tenths4(_mm_add_ps(xAtZero, _mm_mul_ps(xPerField, fb)), most));
        const __m128 za = _mm_max_ps(_mm_loadu_ps(depths + k), _mm_setzero_ps());
        const __m128 zb = _mm_max_ps(_mm_loadu_ps(depths + k + 4), _mm_setzero_ps());
        const __m128i y = _mm_packs_epi32(Tenths4(_mm_add_ps(yAtSurface, _mm_mul_ps(za, yPerMetre)), most),
                                          Tenths4(_mm_add_ps(yAtSurface, _mm_mul_ps(zb, yPerMetre)), most));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&marks.x[k]), x);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&marks.y[k]), y);
        const __m128i near = _mm_and_si128(Close8(x, xBefore), Close8(y, yBefore));
        const __m128i held = Held16(_mm_packs_epi32(a, b), firstBelow, lastAbove);
        // Bits 0 to 7: near (as to place only), 8 to 15: held.
        const uint64_t bits = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(near, held)));
        marks.near[k / kWord] |= (bits & 0xFFu) << (k % kWord);
        marks.held[k / kWord] |= (bits >> 8) << (k % kWord);
        xBefore = x;
        yBefore = y;
    }
    // Near only where both samples are held (the first sample has none
    // before it).
    for (size_t w = 0; w < marks.near.size(); ++w) {
        const uint64_t heldBefore = (marks.held[w] << 1) | (w > 0 ? marks.held[w - 1] >> 63 : 0u);
        marks.near[w] &= marks.held[w] & heldBefore;
    }
    for (size_t k = whole; k < n; ++k) MarkOne(k, raw[k], depths[k], scale, first, last, marks);
}

FieldRange RangeOfFields(const uint32_t* raw, size_t stride, size_t n, uint32_t first, uint32_t last)
{
    if (stride != 1 || last >= 32767) return RangeOfFieldsOneByOne(raw, stride, n, first, last);
    const __m128i firstBelow = _mm_set1_epi16(static_cast<int16_t>(first - 1)), lastAbove = _mm_set1_epi16(static_cast<int16_t>(last + 1));
    const __m128i none = _mm_set1_epi16(32767), noneHigh = _mm_set1_epi16(-32768);
    __m128i lo = none, hi = noneHigh;
    size_t held = 0;
    const size_t whole = n / 8 * 8;
    for (size_t start = 0; start < whole;) {
        // Counted per lane in 16 bits: a few thousand fields at a time.
        const size_t end = std::min(whole, start + 8 * 4096);
        __m128i count = _mm_setzero_si128();
        for (size_t k = start; k < end; k += 8) {
            const __m128i f = Fields16(raw + k);
            const __m128i ok = Held16(f, firstBelow, lastAbove);
            lo = _mm_min_epi16(lo, _mm_or_si128(_mm_and_si128(ok, f), _mm_andnot_si128(ok, none)));
            hi = _mm_max_epi16(hi, _mm_or_si128(_mm_and_si128(ok, f), _mm_andnot_si128(ok, noneHigh)));
            count = _mm_sub_epi16(count, ok);
        }
        alignas(16) int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), count);
        for (int16_t c : lanes) held += static_cast<uint16_t>(c);
        start = end;
    }
    alignas(16) int16_t los[8], his[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(los), lo);
    _mm_store_si128(reinterpret_cast<__m128i*>(his), hi);
    FieldRange range{32767, -32768, whole - held};
    for (int i = 0; i < 8; ++i) {
        range.lo = std::min<int32_t>(range.lo, los[i]);
        range.hi = std::max<int32_t>(range.hi, his[i]);
    }
    const FieldRange rest = RangeOfFieldsOneByOne(raw + whole, 1, n - whole, first, last);
    range.lo = std::min(range.lo, rest.lo);
    range.hi = std::max(range.hi, rest.hi);
    range.out += rest.out;
    return range;
}

void SimplifiedSteps(const float* x, size_t n, float tol, const float* per, std::vector<size_t>& keep)
{
    // Eight points at a time: their slopes and the bounds each adds, the
    // bounds up to each (the running ones and those the eight add up to it;
    // a point's own bounds always hold its slope, so they may be counted
    // in), and whether any slope falls outside them. The line runs on for
    // a dozen points or more between bends, so that is mostly once a bend.
    keep.clear();
    if (n == 0) return;
    keep.push_back(0);
    const __m128 tolerance = _mm_set1_ps(tol);
    const __m128 lowest = _mm_set_ps(0.0f, 0.0f, 0.0f, -kAll), highest = _mm_set_ps(0.0f, 0.0f, 0.0f, kAll);
    const __m128 lowest2 = _mm_set_ps(0.0f, 0.0f, -kAll, -kAll), highest2 = _mm_set_ps(0.0f, 0.0f, kAll, kAll);
    // Lanes one or two places up, the lanes left empty filled from `fill`.
    auto up1 = [](__m128 v, __m128 fill) { return _mm_or_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), fill); };
    auto up2 = [](__m128 v, __m128 fill) { return _mm_or_ps(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 8)), fill); };
    auto last = [](__m128 v) { return _mm_shuffle_ps(v, v, 0xFF); };
    // The slopes of four points and whether each is outside the bounds up
    // to it, the running bounds lo and hi taken on to the fourth.
    auto four = [&](const float* xi, const float* pi, __m128 xa, __m128& lo, __m128& hi) {
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(xi), xa);
        const __m128 p = _mm_loadu_ps(pi);
        const __m128 slope = _mm_mul_ps(dx, p);
        __m128 l = _mm_mul_ps(_mm_sub_ps(dx, tolerance), p);
        __m128 h = _mm_mul_ps(_mm_add_ps(dx, tolerance), p);
        l = _mm_max_ps(l, up1(l, lowest));
        l = _mm_max_ps(lo, _mm_max_ps(l, up2(l, lowest2)));
        h = _mm_min_ps(h, up1(h, highest));
        h = _mm_min_ps(hi, _mm_min_ps(h, up2(h, highest2)));
        lo = last(l);
        hi = last(h);
        return _mm_movemask_ps(_mm_or_ps(_mm_cmplt_ps(slope, l), _mm_cmpgt_ps(slope, h)));
    };
    size_t a = 0;
    // The running bounds in every lane.
    __m128 lo = _mm_set1_ps(-kAll), hi = _mm_set1_ps(kAll);
    size_t i = 1;
    while (i + 8 <= n) {
        const __m128 xa = _mm_set1_ps(x[a]);
        __m128 lo4 = lo, hi4 = hi;
        const int outside = four(x + i, per + (i - a), xa, lo4, hi4);
        const int outside8 = outside | four(x + i + 4, per + (i - a) + 4, xa, lo4, hi4) << 4;
        if (!outside8) {
            lo = lo4;
            hi = hi4;
            i += 8;
            continue;
        }
        // Start again from the point before the first one out of reach,
        // at that one.
        const size_t stop = i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(outside8)));
        a = stop - 1;
        keep.push_back(a);
        lo = _mm_set1_ps(-kAll);
        hi = _mm_set1_ps(kAll);
        i = stop;
    }
    SimplifiedFrom(x, n, tol, per, i, a, _mm_cvtss_f32(lo), _mm_cvtss_f32(hi), keep);
}

#else

void SimplifiedSteps(const float* x, size_t n, float tol, const float* per, std::vector<size_t>& keep)
{
    SimplifiedStepsOneByOne(x, n, tol, per, keep);
}

void MarkSamples(const uint32_t* raw, size_t stride, const float* depths, size_t n, const SampleScale& scale, uint32_t first, uint32_t last,
                 SampleMarks& marks)
{
    MarkSamplesOneByOne(raw, stride, depths, n, scale, first, last, marks);
}

FieldRange RangeOfFields(const uint32_t* raw, size_t stride, size_t n, uint32_t first, uint32_t last)
{
    return RangeOfFieldsOneByOne(raw, stride, n, first, last);
}

#endif
