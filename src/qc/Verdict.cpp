// The verdict on a drop.
#include "qc/Verdict.h"

#include <algorithm>
#include <cmath>

#include "core/NumberText.h"
#include "qc/Review.h"

namespace {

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

// The checks in bit order, then the codes in the table's order.
std::string Reasons(uint16_t checks, uint32_t codes)
{
    std::string s = CheckNames(checks);
    if (codes) {
        if (!s.empty()) s += ", ";
        s += ReviewCodeNames(codes);
    }
    return s;
}

}  // namespace

Verdict JudgeDrop(const std::vector<DropLevel>& levels, const QcResult& qc, std::optional<int> tailDepth)
{
    return WithSpikes(JudgeLevels(levels, qc.flag, qc.checks, nullptr, qc.fired, qc.highest, tailDepth), qc);
}

Verdict WithSpikes(Verdict v, const QcResult& qc)
{
    if (v.everyLevelChecks & (1u << kQcSpikeAndStep)) v.spikes = qc.spikesAndSteps;
    return v;
}

Verdict JudgeLevels(const std::vector<DropLevel>& levels, const std::vector<unsigned char>& flags,
                    const std::vector<uint16_t>& levelChecks, const std::vector<uint32_t>* codes, uint16_t fired, int highest,
                    std::optional<int> tailDepth)
{
    Verdict v;
    // Not checked: no level has a flag other than 0 and 9.
    if (highest == kFlagNotChecked) return v;

    // The levels in order down to the first cut: the first level at which
    // a check other than those of the whole drop, the surface and the depth
    // order flagged it, or a rejecting code covers it, outside the surface
    // layer. The usable depth is the deepest of those before it whose flag
    // is 1 or 2.
    const size_t n = std::min({levels.size(), flags.size(), levelChecks.size()});
    const unsigned char* flag = flags.data();
    const uint16_t* checks = levelChecks.data();
    const uint32_t* cuts = codes ? codes->data() : nullptr;
    bool usable = false;
    float deepest = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint16_t c = checks[i];
        const uint32_t k = cuts ? cuts[i] : 0;
        if (((c & kChecksThatCut) || k) && !(c & (1u << kQcSurface))) {
            v.cutDepth = levels[i].depth;
            v.cutChecks = static_cast<uint16_t>(c & kChecksThatCut);
            v.cutCodes = k;
            break;
        }
        if (flag[i] == kFlagGood || flag[i] == kFlagProbablyGood) {
            deepest = usable ? std::max(deepest, levels[i].depth) : levels[i].depth;
            usable = true;
        }
    }

    v.rejectChecks = static_cast<uint16_t>(fired & kRejecting);
    if (v.rejectChecks || !usable) {
        v.kind = VerdictKind::kRejected;
        // A check whose own rule flags the whole profile leaves no usable
        // level: the text says why.
        uint16_t everyLevel = v.cutChecks & kWholeProfile;
        for (size_t i = 0; i < n && everyLevel; ++i)
            if (flag[i] != kFlagNotChecked && flag[i] != kFlagMissing) everyLevel = static_cast<uint16_t>(everyLevel & checks[i]);
        v.everyLevelChecks = everyLevel;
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
        s += ": " + Reasons(v.cutChecks, v.cutCodes) + " (usable to ";
        AppendMetres(s, *v.usableDepth);
        s += ')';
        break;
    case VerdictKind::kRejected:
        s += ": ";
        if (v.rejectCodes) s += ReviewCodeNames(v.rejectCodes);
        else if (v.rejectChecks) s += CheckNames(v.rejectChecks);
        else if (v.cutChecks || v.cutCodes) s += Reasons(v.cutChecks, v.cutCodes);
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
    if (v.reviewed) s += ", reviewed";
    return s;
}
