// The temperature-depth plot of one drop (SVG): the decoded samples as
// dots, the profile as a line, the inflection points as markers and the
// tail depth as a dashed line, under a heading that names the drop and gives its verdict.
#ifndef QUORVEX_PROFILEPLOT_H
#define QUORVEX_PROFILEPLOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "products/PlotMarks.h"

struct Drop;

// Working storage of the plot, which a worker may keep from drop to drop so
// that a run of thousands of drops does not allocate it for each one. What
// it holds between two plots means nothing; each thread needs its own.
struct PlotWorkspace {
    std::vector<float> depths;           // the samples' depths in metres
    std::vector<SampleMark> marks;       // where the samples fall
    std::vector<uint32_t> apart;         // the places of the samples that are not plausible
    std::vector<float> lineX;            // the line's values across, in pixels
    std::vector<size_t> keep;            // the line's points drawn
    std::vector<double> pointX, pointY;  // the line's points drawn, in pixels
};

// The SVG plot of one drop: what the report says of it, its samples,
// one-metre line, inflection points, tail and the levels its quality
// control flagged. Without a workspace the plot makes one of its own.
std::string PlotDrop(const Drop& drop, PlotWorkspace* work = nullptr);

#endif
