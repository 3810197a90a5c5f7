// The order in which a run lists its drops.
#include "drop/DropOrder.h"

namespace {

// A number that orders drops by their time (all five fields present).
long long TimeKey(const DropPlace& d)
{
    return ((((static_cast<long long>(d.year) * 13 + d.month) * 32 + d.day) * 25 + d.hour) * 61) + d.minute;
}

// -1, 0 or 1 as `a` is below, equal to or above `b`.
template <class T>
int Sign(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int CompareDropPlaces(const DropPlace& x, const DropPlace& y)
{
    const bool xFull = x.hasTime && x.hasPosition, yFull = y.hasTime && y.hasPosition;
    if (xFull != yFull) return xFull ? -1 : 1;
    if (x.hasTime != y.hasTime) return x.hasTime ? -1 : 1;
    if (x.hasTime && TimeKey(x) != TimeKey(y)) return Sign(TimeKey(x), TimeKey(y));
    static const std::string kNone;
    return Sign(x.nodcFile ? *x.nodcFile : kNone, y.nodcFile ? *y.nodcFile : kNone);
}
