// Where the samples and the profile line of a drop fall in its plot, worked
// out for thousands of values at once: the samples' coordinates in tenths
// of a pixel, which of them a sea can hold and which lie next to the sample
// before them; the points the line can leave out.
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

// The marks of a drop's samples. Bit k % 64 of word k / 64 is about
// sample k; bits past the last sample are 0.
struct SampleMarks {
    // Coordinates, each truncated into 0 to 32767 (those of samples no sea
    // holds are of no use). Storage kept from drop to drop may run past
    // the last sample.
    std::vector<uint16_t> x, y;
    // A sea can hold the sample (its field is one of first to last).
    std::vector<uint64_t> held;
    // The sample and the one before it are held and lie within 4 tenths of
    // each other either way.
    std::vector<uint64_t> near;
};

// The marks of n samples, field k being raw[k * stride] at depths[k] metres
// (a negative depth is taken as the surface), a sea holding the fields
// first to last.
void MarkSamples(const uint32_t* raw, size_t stride, const float* depths, size_t n, const SampleScale& scale, uint32_t first,
                 uint32_t last, SampleMarks& marks);

// The same, one sample at a time: the form for processors without the
// vector instructions, and the reference the other is held to.
void MarkSamplesOneByOne(const uint32_t* raw, size_t stride, const float* depths, size_t n, const SampleScale& scale, uint32_t first,
                         uint32_t last, SampleMarks& marks);

// The smallest and the largest of some fields that a sea can hold (lo >
// hi when there is none), and how many fields it cannot.
struct FieldRange {
    int32_t lo;
    int32_t hi;
    size_t out;
};

// The range of n fields, field k being raw[k * stride], a sea holding the
// fields first to last (at most 32766).
FieldRange RangeOfFields(const uint32_t* raw, size_t stride, size_t n, uint32_t first, uint32_t last);
FieldRange RangeOfFieldsOneByOne(const uint32_t* raw, size_t stride, size_t n, uint32_t first, uint32_t last);

// The points of a line through n points one step of depth apart (the
// values of a profile), x[k] across in pixels, to draw: those where it
// bends by more than `tol` pixels. Every point left out lies within `tol`
// pixels, across, of the segment drawn past it. `per` holds 1 / m for m from
// 1 to n - 1 (per[0] is not used). From each point kept the line goes as
// far as it can (the slopes through every point so far narrowed point by
// point), and keeps the point before the first one it cannot reach.
void SimplifiedSteps(const float* x, size_t n, float tol, const float* per, std::vector<size_t>& keep);
void SimplifiedStepsOneByOne(const float* x, size_t n, float tol, const float* per, std::vector<size_t>& keep);

#endif
