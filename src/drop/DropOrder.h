// The order in which a run lists its drops, the same whatever order they
// come in and however many threads converted them: the drops with a time
// and a position first, in time order; then the others, those with a time
// first, in time order; drops of one time by the name of their NODC file.
// The page of drops and the run's netCDF file list the drops so.
#ifndef QUORVEX_DROPORDER_H
#define QUORVEX_DROPORDER_H

#include <string>

// What places a drop in the run's order. The time counts only when all
// five fields are known.
struct DropPlace {
    bool hasTime = false;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    bool hasPosition = false;
    const std::string* nodcFile = nullptr;  // the name of its NODC file
};

// Negative when `x` comes before `y`, positive when after, 0 when the
// order does not tell them apart.
int CompareDropPlaces(const DropPlace& x, const DropPlace& y);

#endif
