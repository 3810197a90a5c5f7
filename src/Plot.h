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

    int version = 0;  // report version, 1 to 3
    // Observation time as decoded; -1 where a field is missing.
    int year = -1, month = -1, day = -1, hour = -1, minute = -1;
    bool hasPosition = false;
    double lat = 0.0, lon = 0.0;  // degrees, north and east positive
    std::string probe;            // probe name and code, "" when missing
    int dataType = -1;            // 1 full resolution, 2 two-metre, 3 inflection points
    int deepest = -1;             // deepest depth of the profile in metres, -1: none
    int tailDepth = -1;           // metres, -1: none
    int inflections = 0;          // number of inflection points
    unsigned long crc = 0xFFFFFFFFul;  // GTS CRC; 0xFFFFFFFF: none

    // All five time fields are present.
    bool HasTime() const { return year >= 0 && month >= 0 && day >= 0 && hour >= 0 && minute >= 0; }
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

// Text for XML and HTML: markup characters as references, well-formed UTF-8
// as it is, control bytes as U+FFFD and any other byte read as Latin-1, so
// that any call sign or ship name gives a well-formed document.
std::string XmlEscape(const std::string& text);

#endif
