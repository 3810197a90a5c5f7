// A decisions file through its reader, then every decision it holds on a
// small drop: the reader either stops with a message or gives decisions
// within their rules, and review gives every level a flag of the scale.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qc/Review.h"

namespace {

// A drop with a surface layer, a spike, a level without a temperature and
// one without a depth.
void MakeDrop(std::vector<DropLevel>* levels, QcResult* qc)
{
    const struct {
        float z;
        uint16_t checks;
        bool depth, temp;
    } kLevels[] = {
        {1, 1u << kQcSurface, true, true}, {5, 0, true, true},  {9, 1u << kQcSpike, true, true},
        {13, 0, true, false},              {20, 0, false, true}, {700, 1u << kQcWireBreak, true, true},
    };
    for (const auto& l : kLevels) {
        DropLevel d;
        d.depth = l.z;
        d.temp = 10;
        d.hasDepth = l.depth;
        d.hasTemp = l.temp;
        levels->push_back(d);
        const unsigned char flag = !l.temp ? kFlagMissing : !l.depth ? kFlagNotChecked : FlagOfChecks(l.checks);
        qc->flag.push_back(flag);
        qc->checks.push_back(l.checks);
        qc->fired = static_cast<uint16_t>(qc->fired | l.checks);
    }
    qc->highest = kFlagBad;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size > 1 << 16) return 0;
    const std::string text(reinterpret_cast<const char*>(bytes), size);
    std::vector<Decision> decisions;
    std::string why;
    if (!ParseDecisions(text, "fuzz.csv", &decisions, &why)) {
        if (why.rfind("fuzz.csv: line ", 0) != 0) std::abort();
        return 0;
    }
    std::vector<DropLevel> levels;
    QcResult qc;
    MakeDrop(&levels, &qc);
    for (const Decision& d : decisions) {
        if (d.code < 0 || d.code >= kReviewCodeCount || d.who.empty() || d.drop.size() != 36) std::abort();
        if (!(d.from >= 0 && d.from <= d.to && d.to <= 11000)) std::abort();
        const Review r = ReviewDrop(levels, qc, 684, {&d});
        for (size_t i = 0; i < r.flag.size(); ++i)
            if (r.flag[i] > kFlagBad && r.flag[i] != kFlagMissing) std::abort();
        if (r.flag[3] != kFlagMissing || r.flag[4] != kFlagNotChecked) std::abort();
        if (!r.verdict.reviewed || VerdictText(r.verdict).empty()) std::abort();
    }
    return 0;
}
