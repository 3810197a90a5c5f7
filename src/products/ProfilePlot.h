// The temperature-depth plot of one drop (SVG): the decoded samples as
// dots, the profile as a line, the inflection points as markers and the
// tail depth as a dashed line, under a heading that names the drop.
#ifndef QUORVEX_PROFILEPLOT_H
#define QUORVEX_PROFILEPLOT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "page/DropsPage.h"
#include "products/PlotMarks.h"

class JJVV;
class JJVV_2;
class JJVV_3;
struct QcResult;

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

// The SVG plot of one report; fills *drop for the page. `bathy` is the
// cleaned report object (tail depth computed), `nodc` the one with the
// profile as decoded and its inflection points; `crc` the GTS CRC (kNoCrc:
// none); `qc` the quality control of the drop's levels, whose flagged
// levels the plot shows. Without a workspace the plot makes one of its own.
std::string PlotDrop(JJVV& bathy, JJVV& nodc, unsigned long crc, const QcResult& qc, DropSummary* drop,
                     PlotWorkspace* work = nullptr);
std::string PlotDrop(JJVV_2& bathy, JJVV_2& nodc, unsigned long crc, const QcResult& qc, DropSummary* drop,
                     PlotWorkspace* work = nullptr);
std::string PlotDrop(JJVV_3& bathy, JJVV_3& nodc, unsigned long crc, const QcResult& qc, DropSummary* drop,
                     PlotWorkspace* work = nullptr);

#endif
