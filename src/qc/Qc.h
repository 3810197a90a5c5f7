// Automatic quality control of one drop: its levels as observed, the
// fifteen published checks, and for every level the GTSPP quality flag and
// the checks that flagged it. Needs nothing beyond the drop itself (no
// climatology, bathymetry or neighbouring drops).
#ifndef QUORVEX_QC_H
#define QUORVEX_QC_H

#include <cstdint>
#include <optional>
#include <vector>

class JJVV;

// The checks, numbered by their bit in a level's mask of checks.
enum QcCheck {
    kQcDate,
    kQcPosition,
    kQcSurface,
    kQcWireBreak,
    kQcGlobalRange,
    kQcCrudeRange,
    kQcEnvelope,
    kQcDepthOrder,
    kQcStuckValue,
    kQcConstantProfile,
    kQcSpike,
    kQcGradient,
    kQcSpikeAndStep,
    kQcLongGradient,
    kQcConstantBottom,
    kQcCheckCount
};

// The name of a check as the documentation, the plots, the page and the
// netCDF flag masks give it ("wire_break"); "" for a number that names none.
const char* QcCheckName(int check);

// The flag of a level that the checks of `mask` flagged: the highest of
// their flags, 1 when the mask is empty.
unsigned char FlagOfChecks(uint16_t mask);

// Flags of the GTSPP scale.
constexpr unsigned char kFlagNotChecked = 0;
constexpr unsigned char kFlagGood = 1;
constexpr unsigned char kFlagProbablyGood = 2;
constexpr unsigned char kFlagProbablyBad = 3;
constexpr unsigned char kFlagBad = 4;
constexpr unsigned char kFlagMissing = 9;

// One level of a drop as observed.
struct DropLevel {
    float depth = 0;       // metres, positive down; only when hasDepth
    float temp = 0;        // degrees Celsius as decoded; only when hasTemp
    bool hasDepth = false; // false: an inflection point without a depth, a
                           // sample of a probe without fall-rate coefficients,
                           // or one past the deepest point of its fall-rate
                           // equation (JJVV::SampleHasDepth)
    bool hasTemp = false;  // false: a missing sample
};

// A drop as the checks see it: its levels, read from the report, and what
// the drop says of itself as a whole (the drop's own fields, each absent
// where the report lacks it).
struct DropLevels {
    int dataType = -1;          // 1 full resolution, 2 two-metre, 3 inflection points
    std::vector<DropLevel> levels;  // in order: every decoded sample, the
                                    // values at 2, 4, 6 ... m, or the points
    std::optional<int> instrument;  // WMO instrument code (0 22 067)
    std::optional<int> year, month, day;  // observation date as decoded
    std::optional<double> lat, lon;  // degrees, north and east positive
};

// The levels of the drop held by `nodc`, the report object with its
// profile as decoded (not cleaned); the drop as a whole is left to the
// caller.
DropLevels LevelsOfDrop(const JJVV& nodc);

// The outcome of the checks, level by level in the order of
// DropLevels::levels (missing samples included, with flag 9).
struct QcResult {
    std::vector<unsigned char> flag;  // 0 not checked, 1 to 4, 9 missing
    std::vector<uint16_t> checks;     // bit c set when check c flagged the level
    uint16_t fired = 0;               // the checks that flagged any level
    int highest = 0;                  // the highest flag of a level other than 9
    int flagged3 = 0;                 // levels flagged 3
    int flagged4 = 0;                 // levels flagged 4
    // When spike_and_step flagged every level: the spikes and steps its
    // rule found, which made it do so; 0 otherwise.
    int spikesAndSteps = 0;
};

// Runs every check on `drop`.
QcResult CheckDrop(const DropLevels& drop);

// True for the probes that are expendable bathythermographs: the codes 1
// to 699 and 900 of WMO common code table C-3 (0 22 067).
bool IsXbt(int instrument);

// The GTSPP flag of a whole profile from the report's own data-quality
// code: not suspect 1, slightly suspect 2, highly suspect 3, unfit 4; 0
// (not checked) for anything else. A product gives a level the higher of
// this and the level's own flag.
unsigned char ReportQualityFlag(int code);

#endif
