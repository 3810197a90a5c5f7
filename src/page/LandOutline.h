// The land of the world for the page's map: Natural Earth's 1:110m land
// polygons (public domain), written into src/LandOutline.cpp by
// tools/make_land.py.
#ifndef QUORVEX_LANDOUTLINE_H
#define QUORVEX_LANDOUTLINE_H

#include <cstddef>
#include <cstdint>

// One closed ring of land: `count` points, each a longitude and a latitude
// in hundredths of a degree. Longitudes run on without a jump: a ring that
// crosses the 180th meridian passes +-180 degrees; drawn again 360 degrees
// east and west, every part of it falls within -180 to 180 once.
struct LandRing {
    const int32_t* points;
    size_t count;
};

extern const LandRing kLandRings[];
extern const size_t kLandRingCount;

#endif
