// The verdict on a drop.
#include "qc/Verdict.h"

#include <algorithm>
#include <cmath>

#include "core/NumberText.h"

namespace {

// The checks that never cut: those of the whole drop (date, position), the
// surface layer, and the depth order, which concerns single levels.
constexpr uint16_t kNeverCut =
    (1u << kQcDate) | (1u << kQcPosition) | (1u << kQcSurface) | (1u << kQcDepthOrder);
constexpr uint16_t kRejecting = (1u << kQcDate) | (1u << kQcPosition);
// The checks other than date and position whose own rule may flag every
// level of a drop.
constexpr uint16_t kWholeProfile = (1u << kQcConstantProfile) | (1u << kQcSpikeAndStep);

// A depth in whole metres, cut short.
void AppendMetres(std::string& s, float depth)
{
    AppendInt(s, static_cast<long long>(std::floor(static_cast<double>(depth))));
    s += " m";
}

}  // namespace

Verdict JudgeDrop(const std::vector<DropLevel>& levels, const QcResult& qc, std::optional<int> tailDepth)
{
    Verdict v;
    // Not checked: no level has a flag other than 0 and 9.
    if (qc.highest == kFlagNotChecked) return v;

    // The levels in order down to the first cut: the first level at which
    // a check other than those of the whole drop, the surface and the depth
    // order flagged it, outside the surface layer. The usable depth is the
    // deepest of those before it whose flag is 1.
    const size_t n = std::min(levels.size(), qc.flag.size());
    const unsigned char* flag = qc.flag.data();
    const uint16_t* checks = qc.checks.data();
    bool usable = false;
    float deepest = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = checks[i];
        if ((c & ~kNeverCut) && !(c & (1u << kQcSurface))) {
            v.cutDepth = levels[i].depth;
            v.cutChecks = static_cast<uint16_t>(c & ~kNeverCut);
            break;
        }
        if (flag[i] == kFlagGood) {
            deepest = usable ? std::max(deepest, levels[i].depth) : levels[i].depth;
            usable = true;
        }
    }

    v.rejectChecks = static_cast<uint16_t>(qc.fired & kRejecting);
    if (v.rejectChecks || !usable) {
        v.kind = VerdictKind::kRejected;
        // A check whose own rule flags the whole profile leaves no usable
        // level: the text says why.
        uint16_t everyLevel = v.cutChecks & kWholeProfile;
        for (size_t i = 0; i < n && everyLevel; ++i)
            if (flag[i] != kFlagNotChecked && flag[i] != kFlagMissing) everyLevel = static_cast<uint16_t>(everyLevel & checks[i]);
        v.everyLevelChecks = everyLevel;
        if (everyLevel & (1u << kQcSpikeAndStep)) v.spikes = qc.spikesAndSteps;
    } else {
        v.usableDepth = deepest;
        const bool beyondTail = v.cutDepth && tailDepth && static_cast<double>(*v.cutDepth) >= *tailDepth;
        v.kind = !v.cutDepth || beyondTail ? VerdictKind::kGood : VerdictKind::kCut;
    }
    return v;
}

const char* VerdictName(VerdictKind kind)
{
    switch (kind) {
    case VerdictKind::kGood:
        return "good";
    case VerdictKind::kCut:
        return "cut";
    case VerdictKind::kRejected:
        return "rejected";
    default:
        return "not checked";
    }
}

std::string CheckNames(uint16_t mask)
{
    std::string s;
    for (int c = 0; c < kQcCheckCount; ++c) {
        if (!(mask & (1u << c))) continue;
        if (!s.empty()) s += ", ";
        s += QcCheckName(c);
    }
    return s;
}

std::string VerdictText(const Verdict& v)
{
    std::string s = VerdictName(v.kind);
    switch (v.kind) {
    case VerdictKind::kGood:
        s += " to ";
        AppendMetres(s, *v.usableDepth);
        break;
    case VerdictKind::kCut:
        s += " at ";
        AppendMetres(s, *v.cutDepth);
        s += ": " + CheckNames(v.cutChecks) + " (usable to ";
        AppendMetres(s, *v.usableDepth);
        s += ')';
        break;
    case VerdictKind::kRejected:
        s += ": ";
        if (v.rejectChecks) s += CheckNames(v.rejectChecks);
        else if (v.cutChecks) s += CheckNames(v.cutChecks);
        else s += "no usable level";
        if (!v.rejectChecks && v.everyLevelChecks) {
            s += " (";
            if (v.everyLevelChecks != v.cutChecks) s += CheckNames(v.everyLevelChecks) + " ";
            s += "flagged every level";
            if (v.spikes > 0) {
                s += ": ";
                AppendInt(s, v.spikes);
                s += v.spikes == 1 ? " spike" : " spikes";
            }
            s += ')';
        }
        break;
    default:
        break;
    }
    return s;
}
