// The span of longitude that a set of drops covers, as the bounds of a
// run's files give it: the shortest way round that holds every drop.
#ifndef QUORVEX_LONGITUDESPAN_H
#define QUORVEX_LONGITUDESPAN_H

#include <vector>

// From the western end eastward to the eastern end, in degrees east from
// -180 to 180. West greater than east: the span crosses the 180th
// meridian.
struct LongitudeSpan {
    double west, east;
};

// The smallest span that holds every one of `lons` (degrees east, -180 to
// 180; none: 0 to 0): the globe less the widest gap between neighbouring
// longitudes. It crosses the 180th meridian only where that is shorter;
// both ends are longitudes of `lons`.
LongitudeSpan SmallestLongitudeSpan(std::vector<double> lons);

#endif
