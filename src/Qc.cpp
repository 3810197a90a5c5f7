// STUB until the automatic quality control lands: the levels of a drop are
// complete, but CheckDrop runs no check yet. Every level with a temperature
// gets flag 0 (not checked), a missing sample flag 9, and no check fires.
// The whole file is replaced by the real checks.
#include "Qc.h"

#include "jjvv_1.h"

namespace {

// The place of a name in the list is the number QcCheckName takes: 0 is "date", 3 is "wire_break".
// A name inserted or moved renames the checks behind it, and a kQcCheckCount larger than the list
// would leave null entries at its end.
const char* const kCheckNames[kQcCheckCount] = {
    "date",   "position", "surface",  "wire_break",     "global_range",  "crude_range",    "envelope",
    "depth_order", "stuck_value", "constant_profile", "spike", "gradient", "spike_and_step", "long_gradient",
    "constant_bottom",
};

constexpr uint32_t kMissingField = 0xFFFFFFFFu;

}  // namespace

const char* QcCheckName(int check)
{
    // A number outside the list gives an empty text, not null, so the result can be printed
    // untested.
    return check >= 0 && check < kQcCheckCount ? kCheckNames[check] : "";
}

DropLevels LevelsOfDrop(const JJVV& nodc)
{
    DropLevels drop;
    drop.dataType = nodc.GetDataType();
    drop.instrument = nodc.GetInstType();
    TULMOB::ObTimeFields t = nodc.GetObTimeFields();
    drop.year = t.Year;
    drop.month = t.Month;
    drop.day = t.Day;
    drop.hour = t.Hour;
    drop.minute = t.Minute;
    drop.lat = nodc.GetLat();
    drop.lon = nodc.GetLon();
    // Latitude and longitude are judged separately, each by exact comparison, so a drop can have
    // one without the other.
    drop.hasLat = drop.lat != -9999.0;
    drop.hasLon = drop.lon != -9999.0;

    switch (drop.dataType) {
    case 1: {
        double A = 0, b = 0;
        // Without a fall rate the levels are still made and keep their temperatures; only their
        // depths are marked absent.
        bool depths = nodc.FallRate(&A, &b);
        const Temps& raw = nodc.GetRawSeaTempFields();
        drop.levels.resize(raw.size());
        for (size_t k = 0; k < raw.size(); ++k) {
            DropLevel& level = drop.levels[k];
            level.hasDepth = depths;
            if (depths) level.depth = JJVV::DepthOfSample(A, b, static_cast<int>(k));
            level.hasTemp = raw[k] != kMissingField;
            if (level.hasTemp) level.temp = JJVV::TempOfRaw(raw[k]);
        }
        break;
    }
    case 2: {
        // Each decoded value stands for two metres; the level is the deeper.
        const Temps& raw = nodc.GetRawOneMeterFields();
        size_t n = static_cast<size_t>(nodc.GetLastOMDepth() / 2);
        drop.levels.resize(n);
        for (size_t k = 0; k < n; ++k) {
            DropLevel& level = drop.levels[k];
            level.hasDepth = true;
            level.depth = static_cast<float>(2 * (k + 1));
            // Level k covers fields 2k and 2k + 1 and takes the second: k = 4 reads field 9 for
            // the depth of 10 metres. The array must hold at least 2n fields.
            uint32_t field = raw[2 * k + 1];
            level.hasTemp = field != kMissingField;
            if (level.hasTemp) level.temp = JJVV::TempOfRaw(field);
        }
        break;
    }
    case 3: {
        // Inflection points come with converted temperatures, so a missing one is found by
        // converting the missing field the same way and comparing for equality.
        const float missingTemp = JJVV::TempOfRaw(kMissingField);
        int n = nodc.GetNumInflectPts();
        drop.levels.resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            DepTemp p = nodc.GetInfPointAt(i);
            DropLevel& level = drop.levels[static_cast<size_t>(i)];
            // A point without a depth keeps its level, so that level i is still point i.
            level.hasDepth = p.Depth >= 0;
            if (level.hasDepth) level.depth = static_cast<float>(p.Depth);
            level.hasTemp = p.Temp != missingTemp;
            if (level.hasTemp) level.temp = p.Temp;
        }
        break;
    }
    default:
        break;
    }
    return drop;
}

QcResult CheckDrop(const DropLevels& drop)
{
    QcResult result;
    result.flag.resize(drop.levels.size());
    result.checks.assign(drop.levels.size(), 0);
    for (size_t i = 0; i < drop.levels.size(); ++i)
        result.flag[i] = drop.levels[i].hasTemp ? kFlagNotChecked : kFlagMissing;
    return result;
}
