// Test helper: the levels of a BUFR message of template 3 15 004 read back
// with the widths, scales and reference values of the descriptors as
// written.
#ifndef QUORVEX_TESTS_BUFR_LEVELS_H
#define QUORVEX_TESTS_BUFR_LEVELS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "products/Bufr.h"

// For each level: its depth in metres (NaN when missing), and the flags
// (0 33 050) after the depth and after the temperature.
struct BufrLevelsRead {
    std::vector<double> depth;
    std::vector<int> depthFlag, tempFlag;
};

inline BufrLevelsRead LevelsOfMessage(const std::vector<unsigned char>& m)
{
    BufrLevelsRead out;
    BufrSummary summary;
    std::string why;
    if (!ReadBufrSummary(m.data(), m.size(), &summary, &why)) {
        ADD_FAILURE() << why;
        return out;
    }
    long at = 0;
    for (const BufrDescriptor& d : BufrFixedDescriptors()) at += d.width;
    const std::vector<BufrDescriptor> level = BufrLevelDescriptors();
    // Sections 0, 1 (its length at octet 8), 3, and the length of 4.
    const size_t section1 = static_cast<size_t>(m[8]) << 16 | static_cast<size_t>(m[9]) << 8 | m[10];
    const unsigned char* data = m.data() + 8 + section1 + 9 + 4;
    auto bits = [&](long from, int width) {
        uint32_t v = 0;
        for (int i = 0; i < width; ++i) v = v << 1 | ((data[(from + i) >> 3] >> (7 - ((from + i) & 7))) & 1u);
        return v;
    };
    for (int k = 0; k < summary.levels; ++k) {
        int flagsSeen = 0;
        for (const BufrDescriptor& d : level) {
            const uint32_t raw = bits(at, d.width);
            if (d.fxy == 7063) {
                const bool missing = raw == (1u << d.width) - 1u;
                out.depth.push_back(missing ? NAN : (static_cast<double>(raw) + d.reference) / std::pow(10.0, d.scale));
            }
            if (d.fxy == 33050) (flagsSeen++ == 0 ? out.depthFlag : out.tempFlag).push_back(static_cast<int>(raw));
            at += d.width;
        }
    }
    return out;
}

#endif
