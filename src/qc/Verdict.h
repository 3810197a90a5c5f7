// The verdict on a drop, for triage: is it usable, and down to what depth.
// A fault found at one level also spoils every deeper level, except in the
// surface layer, which every XBT drop loses, and for the checks of the
// whole drop (date, position) and of single levels (depth order).
#ifndef QUORVEX_VERDICT_H
#define QUORVEX_VERDICT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qc/Qc.h"

enum class VerdictKind {
    kNotChecked,  // no level has a flag other than 0 and 9
    kGood,        // no cut, or the first cut lies at or below the tail depth
    kCut,         // usable down to the first cut
    kRejected,    // date or position flagged, or no usable level
};

struct Verdict {
    VerdictKind kind = VerdictKind::kNotChecked;
    // The greatest depth of a usable level (good and cut drops), metres.
    std::optional<float> usableDepth;
    // The depth of the first cut and the checks that cut there (bit c for
    // check c), when some check cuts.
    std::optional<float> cutDepth;
    uint16_t cutChecks = 0;
    // The checks of the whole drop that reject it (date, position).
    uint16_t rejectChecks = 0;
    // Of the checks at the first cut, those that flagged every checked
    // level by their own rule (spike_and_step with four or more spikes),
    // and the spikes spike_and_step found when it is among them.
    uint16_t everyLevelChecks = 0;
    int spikes = 0;
};

// The verdict on the levels `levels` of a drop with their quality control
// `qc`; `tailDepth` is the tail depth of the cleaned profile (full
// resolution only), in metres.
Verdict JudgeDrop(const std::vector<DropLevel>& levels, const QcResult& qc, std::optional<int> tailDepth);

// The verdict in words, as the page, the plots and the table of a run give
// it: "good to 957 m", "cut at 312 m: spike (usable to 311 m)", "rejected:
// date", "rejected: no usable level", "rejected: spike_and_step (flagged
// every level: 5 spikes)", "not checked". Depths in whole metres,
// cut short (a usable depth is never overstated).
std::string VerdictText(const Verdict& verdict);

// "good", "cut", "rejected" or "not checked".
const char* VerdictName(VerdictKind kind);

// The names of the checks of `mask` in bit order, joined by ", ".
std::string CheckNames(uint16_t mask);

#endif
