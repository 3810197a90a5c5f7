// Where the samples and the profile line of a drop fall in its plot.
//
// Divisions, in order:
//   The samples   their coordinates and which are plausible; the range of
//                 the plausible fields
//   The line      the one simplification of the profile line, for values
//                 one step of depth apart and for points at any depth
#include "products/PlotMarks.h"

#include <algorithm>
#include <limits>

// ---------------------------------------------------------------------------
// The samples

namespace {

uint16_t Across(uint32_t field, const SampleScale& scale)
{
    // Only the low 16 bits of the field count: any larger field is not
    // plausible, and its coordinate is not drawn from.
    const float x = scale.xAtZero + scale.xPerField * static_cast<float>(static_cast<int32_t>(field & 0xFFFFu));
    return static_cast<uint16_t>(static_cast<int32_t>(std::min(std::max(x, 0.0f), 32767.0f)));
}

uint16_t Down(float depth, const SampleScale& scale)
{
    const float y = scale.yAtSurface + std::max(depth, 0.0f) * scale.yPerMetre;
    return static_cast<uint16_t>(static_cast<int32_t>(std::min(std::max(y, 0.0f), 32767.0f)));
}

bool PlausibleField(uint32_t field, uint32_t first, uint32_t last)
{
    return field >= first && field <= last;
}

}  // namespace

void MarkSamples(const uint32_t* raw, const float* depths, size_t n, const SampleScale& scale, uint32_t first, uint32_t last,
                 std::vector<SampleMark>& marks)
{
    marks.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const uint32_t field = raw[k];
        marks[k] = SampleMark{Across(field, scale), Down(depths[k], scale), PlausibleField(field, first, last)};
    }
}

FieldRange RangeOfFields(const uint32_t* raw, size_t n, uint32_t first, uint32_t last)
{
    FieldRange range{32767, -32768, 0};
    for (size_t k = 0; k < n; ++k) {
        const uint32_t field = raw[k];
        if (!PlausibleField(field, first, last)) {
            ++range.out;
            continue;
        }
        range.lo = std::min(range.lo, static_cast<int32_t>(field));
        range.hi = std::max(range.hi, static_cast<int32_t>(field));
    }
    return range;
}

// ---------------------------------------------------------------------------
// The line

namespace {

// The simplification of n points in the number type Real: across(i) is
// point i across, in pixels, and per(a, i) is 1 / the distance down from
// point a to point i (in pixels or in steps: the slopes are across over
// down in the same unit).
template <class Real, class Across, class Per>
void Simplified(size_t n, Real tol, Across across, Per per, std::vector<size_t>& keep)
{
    const Real kAll = std::numeric_limits<Real>::infinity();
    keep.clear();
    if (n == 0) return;
    keep.push_back(0);
    size_t a = 0;           // the point kept last
    Real lo = -kAll, hi = kAll;  // the slopes from it that pass every point since
    for (size_t i = 1; i < n; ++i) {
        Real dx = across(i) - across(a), p = per(a, i);
        const Real slope = dx * p;
        if (slope < lo || slope > hi) {
            // Point i is out of reach: the line bends at the point before.
            a = i - 1;
            keep.push_back(a);
            dx = across(i) - across(a);
            p = per(a, i);
            lo = -kAll;
            hi = kAll;
        }
        lo = std::max(lo, (dx - tol) * p);
        hi = std::min(hi, (dx + tol) * p);
    }
    if (keep.back() != n - 1) keep.push_back(n - 1);
}

}  // namespace

void SimplifiedSteps(const float* x, size_t n, float tol, std::vector<size_t>& keep)
{
    Simplified(
        n, tol, [x](size_t i) { return x[i]; }, [](size_t a, size_t i) { return 1.0f / static_cast<float>(i - a); }, keep);
}

void SimplifiedPoints(const std::vector<double>& x, const std::vector<double>& y, double tol, std::vector<size_t>& keep)
{
    const size_t n = x.size();
    for (size_t i = 1; i < n; ++i) {
        if (!(y[i] > y[i - 1])) {
            keep.clear();
            for (size_t k = 0; k < n; ++k) keep.push_back(k);
            return;
        }
    }
    Simplified(
        n, tol, [&x](size_t i) { return x[i]; }, [&y](size_t a, size_t i) { return 1.0 / (y[i] - y[a]); }, keep);
}
