// Where the samples and the profile line of a drop fall in its plot: the
// samples' coordinates in tenths of a pixel and which of them are
// plausible, the range of the plausible ones, and the points the line can
// leave out. Each works through its values one at a time, in order.
//
// Plausible: a temperature the sea can hold. The temperature of a
// sea-temperature field grows with the field, so the plausible fields are
// one run, `first` to `last`.
#ifndef QUORVEX_PLOTMARKS_H
#define QUORVEX_PLOTMARKS_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Tenths of a pixel: x = xAtZero + xPerField * field, y = yAtSurface +
// yPerMetre * depth (the half for rounding included), worked in single
// precision.
struct SampleScale {
    float xAtZero, xPerField, yAtSurface, yPerMetre;
};

// Where one sample falls.
struct SampleMark {
    // Coordinates, each cut into 0 to 32767 and truncated (those of samples
    // that are not plausible are not drawn from).
    uint16_t x, y;
    bool plausible;  // its field is one of first to last
};

// The marks of n samples, field raw[k] at depths[k] metres (a negative
// depth is taken as the surface), the fields first to last plausible.
void MarkSamples(const uint32_t* raw, const float* depths, size_t n, const SampleScale& scale, uint32_t first, uint32_t last,
                 std::vector<SampleMark>& marks);

// The smallest and the largest of some fields that are plausible (lo > hi
// when there is none), and how many fields are not.
struct FieldRange {
    int32_t lo;
    int32_t hi;
    size_t out;
};

// The range of the n fields raw[0 .. n - 1], the fields first to last (at
// most 32766) plausible.
FieldRange RangeOfFields(const uint32_t* raw, size_t n, uint32_t first, uint32_t last);

// The points of a line to draw: those where it bends by more than `tol`
// pixels. Every point left out lies within `tol` pixels, across, of the
// segment drawn past it. From each point kept the line goes as far down as
// it can: the slopes from that point that pass within `tol` of every point
// after it are narrowed point by point, and the point before the first one
// that no such slope reaches is kept and the line starts again from it.
//
// The values of a profile one step of depth apart, x[k] across in pixels;
// worked in single precision.
void SimplifiedSteps(const float* x, size_t n, float tol, std::vector<size_t>& keep);
// Points (x[k], y[k]) in pixels, worked in double precision. Needs depths
// (y) that increase from point to point; otherwise every point is kept.
void SimplifiedPoints(const std::vector<double>& x, const std::vector<double>& y, double tol, std::vector<size_t>& keep);

#endif
