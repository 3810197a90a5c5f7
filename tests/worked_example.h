// Test helper: the report of the worked BATHY example (ship ZZ99, 14
// December 2026 16:45 UTC, 12.3456 S 45.6789 E), without its profile.
#ifndef QUORVEX_TESTS_WORKED_EXAMPLE_H
#define QUORVEX_TESTS_WORKED_EXAMPLE_H

#include "../tools/utc_time.h"
#include "core/jjvv_1.h"

inline void SetWorkedExample(JJVV& r)
{
    r.SetWMO_ID("ZZ99");
    r.SetObtime(When(2026, 12, 14, 16, 45));
    r.SetLat(-12.3456);
    r.SetLon(45.6789);
    r.SetDryBulbTemp(25.4f);
    r.SetInstType(52);
    r.SetRecorderType(6);
    r.SetTotalWaterDepth(4500);
    r.SetCurrMeasMeth(2);
    r.SetCurrentDir(355);
    r.SetCurrentSpeed(1.94f);
    r.SetDataType(1);
}

#endif
