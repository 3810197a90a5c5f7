// The verdict on a drop.
#include "qc/Verdict.h"

#include <cmath>

#include "core/NumberText.h"

namespace {

// The checks that never cut: those of the whole drop (date, position), the
// surface layer, and the depth order, which concerns single levels.
constexpr uint16_t kNeverCut =
    (1u << kQcDate) | (1u << kQcPosition) | (1u << kQcSurface) | (1u << kQcDepthOrder);
constexpr uint16_t kRejecting = (1u << kQcDate) | (1u << kQcPosition);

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
    const size_t n = std::min(levels.size(), qc.flag.size());
    // One pass: whether any level was checked; the first cut, the first
    // level at which a check other than those of the whole drop, the
    // surface and the depth order flagged it, outside the surface layer;
    // and the deepest good level with a depth above the cut.
    bool checked = false, usable = false;
    float usableDepth = 0;
    size_t cut = n;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char flag = qc.flag[i];
        checked = checked || (flag != kFlagNotChecked && flag != kFlagMissing);
        if (cut < n) continue;
        const uint16_t checks = qc.checks[i];
        if (!(checks & (1u << kQcSurface)) && (checks & ~kNeverCut)) {
            cut = i;
        } else if (flag == kFlagGood && levels[i].hasDepth) {
            usableDepth = usable ? std::max(usableDepth, levels[i].depth) : levels[i].depth;
            usable = true;
        }
    }
    if (!checked) return v;
    if (usable) v.usableDepth = usableDepth;
    if (cut < n) {
        v.cutDepth = levels[cut].depth;
        v.cutChecks = static_cast<uint16_t>(qc.checks[cut] & ~kNeverCut);
    }

    v.rejectChecks = static_cast<uint16_t>(qc.fired & kRejecting);
    if (v.rejectChecks || !v.usableDepth) {
        v.kind = VerdictKind::kRejected;
        v.usableDepth.reset();
    } else if (!v.cutDepth || (tailDepth && static_cast<double>(*v.cutDepth) >= *tailDepth)) {
        v.kind = VerdictKind::kGood;
    } else {
        v.kind = VerdictKind::kCut;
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
        break;
    default:
        break;
    }
    return s;
}
