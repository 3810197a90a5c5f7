// Pictures of the drops: the temperature-depth plot of one report (SVG) and
// the page of all drops of a run (HTML with an inline map).
#ifndef QUORVEX_PLOT_H
#define QUORVEX_PLOT_H

#include <string>
#include <vector>

class JJVV;
class JJVV_2;
class JJVV_3;

// One drop's line of the page.
struct DropSummary {
    std::string callSign;
    std::string plotFile;  // file names of the drop's outputs, set by the driver
    std::string nodcFile;
};

// The SVG plot of one report; fills *drop for the page. `bathy` is the
// cleaned report object (tail depth computed), `nodc` the one with the
// profile as decoded and its inflection points; `crc` the GTS CRC
// (0xFFFFFFFF: none).
std::string PlotDrop(JJVV& bathy, JJVV& nodc, unsigned long crc, DropSummary* drop);
std::string PlotDrop(JJVV_2& bathy, JJVV_2& nodc, unsigned long crc, DropSummary* drop);
std::string PlotDrop(JJVV_3& bathy, JJVV_3& nodc, unsigned long crc, DropSummary* drop);

// The page of the drops of a run, in the order given.
std::string DropsPage(const std::vector<DropSummary>& drops);

#endif
