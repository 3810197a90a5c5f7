// The order in which a run lists its drops.
#include "drop/DropOrder.h"

#include "core/TULMOB_1.h"
#include "drop/RunDrops.h"

namespace {

// A number that orders drops by their time (all five fields present).
long long TimeKey(const Drop& d)
{
    return ((((static_cast<long long>(*d.year) * 13 + *d.month) * 32 + *d.day) * 25 + *d.hour) * 61) + *d.minute;
}

// -1, 0 or 1 as `a` is below, equal to or above `b`.
template <class T>
int Sign(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Where a drop stands in the run's order: negative when `x` comes before
// `y`, positive when after, 0 when the order does not tell them apart.
int PlaceOf(const DropRecord& x, const DropRecord& y)
{
    const Drop &a = x.drop, &b = y.drop;
    const bool aFull = a.HasTime() && a.position, bFull = b.HasTime() && b.position;
    if (aFull != bFull) return aFull ? -1 : 1;
    if (a.HasTime() != b.HasTime()) return a.HasTime() ? -1 : 1;
    if (a.HasTime() && TimeKey(a) != TimeKey(b)) return Sign(TimeKey(a), TimeKey(b));
    return Sign(x.nodcFile, y.nodcFile);
}

}  // namespace

bool ListedBefore(const DropRecord& x, const DropRecord& y)
{
    const int order = PlaceOf(x, y);
    if (order != 0) return order < 0;
    const Drop &a = x.drop, &b = y.drop;
    if (x.plotFile != y.plotFile) return x.plotFile < y.plotFile;
    if (a.callSign != b.callSign) return a.callSign.value_or(std::string()) < b.callSign.value_or(std::string());
    if (a.position.has_value() != b.position.has_value()) return a.position.has_value();
    if (a.position && a.position->lat != b.position->lat) return a.position->lat < b.position->lat;
    if (a.position && a.position->lon != b.position->lon) return a.position->lon < b.position->lon;
    if (a.crc != b.crc) return a.crc.value_or(kNoCrc) < b.crc.value_or(kNoCrc);
    if (x.bufrFile != y.bufrFile) return x.bufrFile < y.bufrFile;
    if (x.netcdfFile != y.netcdfFile) return x.netcdfFile < y.netcdfFile;
    return a.uuid < b.uuid;
}
