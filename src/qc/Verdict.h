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

// The checks that can cut a drop: all but those of the whole drop (date,
// position), the surface layer, and the depth order, which concerns single
// levels.
constexpr uint16_t kChecksThatCut = static_cast<uint16_t>(
    ((1u << kQcCheckCount) - 1) & ~((1u << kQcDate) | (1u << kQcPosition) | (1u << kQcSurface) | (1u << kQcDepthOrder)));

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
    // A drop that decisions of a data manager name (ReviewDrop): the codes
    // that cut at the first cut and those of the whole drop that reject it
    // (bit i for code i of the table of codes).
    bool reviewed = false;
    uint32_t cutCodes = 0;
    uint32_t rejectCodes = 0;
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

// The same rules on a drop's levels as review leaves them: the flag of
// each level, the checks that still count against it, and the codes that
// cut there (bit i for code i of the table of codes; null when none does);
// `fired` and `highest` as in QcResult. A level is usable before the first
// cut with flag 1 or 2 (the checks alone give no 2).
Verdict JudgeLevels(const std::vector<DropLevel>& levels, const std::vector<unsigned char>& flag,
                    const std::vector<uint16_t>& checks, const std::vector<uint32_t>* codes, uint16_t fired, int highest,
                    std::optional<int> tailDepth);

// `v` with the spikes of `qc` when spike_and_step flagged every level.
Verdict WithSpikes(Verdict v, const QcResult& qc);

// The verdict in words, as the page, the plots and the table of a run give
// it: "good to 957 m", "cut at 312 m: spike (usable to 311 m)", "rejected:
// date", "rejected: no usable level", "rejected: spike_and_step (flagged
// every level: 5 spikes)", "not checked"; a reviewed drop's reasons name
// the codes after the checks and the text ends in ", reviewed". Depths in
// whole metres, cut short (a usable depth is never overstated).
std::string VerdictText(const Verdict& verdict);

// "good", "cut", "rejected" or "not checked".
const char* VerdictName(VerdictKind kind);

// The names of the checks of `mask` in bit order, joined by ", ".
std::string CheckNames(uint16_t mask);

#endif
