// Test helper: a profile plot read back, its dots and its axes.
#ifndef QUORVEX_TESTS_PLOT_READER_H
#define QUORVEX_TESTS_PLOT_READER_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "xml_reader.h"

// The dots of a path of zero-length strokes: "Mx yh0" for the first,
// "mdx dyh0" relative to the one before for the others.
inline std::vector<std::pair<double, double>> Dots(const std::string& d)
{
    std::vector<std::pair<double, double>> dots;
    double x = 0, y = 0;
    for (size_t at = 0; at < d.size(); ++at) {
        char c = d[at];
        if (c != 'M' && c != 'm') continue;
        char* end = nullptr;
        double a = std::strtod(d.c_str() + at + 1, &end);
        double b = std::strtod(end, &end);
        x = c == 'M' ? a : x + a;
        y = c == 'M' ? b : y + b;
        dots.emplace_back(x, y);
        at = static_cast<size_t>(end - d.c_str()) - 1;
    }
    return dots;
}

// A linear axis read back from its tick labels: position = a + b * value.
struct ReadAxis {
    double a = 0, b = 0;
    int ticks = 0;
    double At(double v) const { return a + b * v; }
};

// Tick labels of the group `cls`; `horizontal` takes their x, else their
// y (less the 4 pixels that centre a label on its tick).
inline ReadAxis AxisOf(const XmlNode& svg, const std::string& cls, bool horizontal)
{
    ReadAxis axis;
    std::vector<const XmlNode*> groups = svg.WithClass(cls);
    if (groups.size() != 1) {
        ADD_FAILURE() << "no single group " << cls;
        return axis;
    }
    std::vector<std::pair<double, double>> ticks;  // value, position
    for (const XmlNode* t : groups[0]->All("text")) {
        if (t->Has("class")) continue;  // the axis label
        double pos = horizontal ? std::strtod(t->Attr("x").c_str(), nullptr) : std::strtod(t->Attr("y").c_str(), nullptr) - 4;
        ticks.emplace_back(std::strtod(t->AllText().c_str(), nullptr), pos);
    }
    axis.ticks = static_cast<int>(ticks.size());
    if (ticks.size() < 2) return axis;
    const auto& f = ticks.front();
    const auto& l = ticks.back();
    axis.b = (l.second - f.second) / (l.first - f.first);
    axis.a = f.second - axis.b * f.first;
    for (const auto& t : ticks) EXPECT_NEAR(axis.At(t.first), t.second, 0.11) << cls << " tick " << t.first << " off its line";
    return axis;
}

#endif
