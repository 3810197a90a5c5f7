// The span of longitude that a set of drops covers.
#include "drop/LongitudeSpan.h"

#include <algorithm>

LongitudeSpan SmallestLongitudeSpan(std::vector<double> lons)
{
    if (lons.empty()) return LongitudeSpan{0, 0};
    std::sort(lons.begin(), lons.end());
    // The gap across the 180th meridian, from the easternmost round to the
    // westernmost; a span that leaves it out crosses nothing.
    double widest = lons.front() + 360 - lons.back();
    size_t after = lons.size();  // the gap is after this longitude; none: across 180
    for (size_t i = 0; i + 1 < lons.size(); ++i) {
        // Only a strictly wider gap: of two spans alike, the one that does not cross 180.
        if (lons[i + 1] - lons[i] > widest) {
            widest = lons[i + 1] - lons[i];
            after = i;
        }
    }
    if (after == lons.size()) return LongitudeSpan{lons.front(), lons.back()};
    return LongitudeSpan{lons[after + 1], lons[after]};
}
