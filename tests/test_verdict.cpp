// The verdict on a drop: each rule at its boundary on hand-made levels and
// flags, and whole drops built with the encoder through the conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "convert.h"
#include "qc/Verdict.h"
#include "reports.h"

namespace {

// Tests the verdict in two ways. Hand-made cases go through Judge, which turns a short table of
// depths and check bits into the levels and the quality-control result that JudgeDrop takes, so a
// rule can be tried exactly at its boundary without a report. The outcome is then compared as text
// or field by field. Whole drops are instead encoded and converted, and their verdict is also
// looked for in the plot. In the 16-bit masks a check's number is the place of its bit.
constexpr uint16_t Bit(int check) { return static_cast<uint16_t>(1u << check); }

// A level of a hand-made drop: its depth (negative: none) and the checks
// that flagged it; the flag is the highest of those checks' flags, 1 when
// none did, 0 without a depth.
struct Level {
    float z;
    uint16_t checks;
};

// The checks that give flag 4 are asked first, so they win in a mixture: spike alone gives 3,
// spike with depth order gives 4.
unsigned char FlagOf(uint16_t checks)
{
    // Checks 0 to 4, 7 and 8 give flag 4; the others 3.
    const uint16_t bad = Bit(kQcDate) | Bit(kQcPosition) | Bit(kQcSurface) | Bit(kQcWireBreak) |
                         Bit(kQcGlobalRange) | Bit(kQcDepthOrder) | Bit(kQcStuckValue);
    if (checks & bad) return kFlagBad;
    return checks ? kFlagProbablyBad : kFlagGood;
}

// One row of a table. `what` only labels a failure and `text` is the expected wording; Judge reads
// neither. An empty `tail` means the drop has no tail depth.
struct Case {
    const char* what;
    std::vector<Level> levels;
    std::optional<int> tail;
    const char* text;
};

// Fills the levels and the result's flag and check lists in step, one entry per level, because
// entry k of each list describes level k.
Verdict Judge(const Case& c)
{
    std::vector<DropLevel> levels;
    QcResult qc;
    for (const Level& l : c.levels) {
        DropLevel d;
        d.hasTemp = true;
        d.temp = 10.0f;
        // A depth of 0 m counts as a depth; only a negative one stands for none.
        d.hasDepth = l.z >= 0;
        if (d.hasDepth) d.depth = l.z;
        levels.push_back(d);
        qc.flag.push_back(d.hasDepth ? FlagOf(l.checks) : kFlagNotChecked);
        qc.checks.push_back(l.checks);
        // The checks of a level without a depth are gathered here too, although its own flag stays
        // at not checked.
        qc.fired = static_cast<uint16_t>(qc.fired | l.checks);
        qc.highest = std::max(qc.highest, static_cast<int>(qc.flag.back()));
    }
    // As the checks give it when spike_and_step flags every level.
    if (qc.fired & Bit(kQcSpikeAndStep)) qc.spikesAndSteps = 5;
    return JudgeDrop(levels, qc, c.tail);
}

}  // namespace

TEST(Verdict, RulesAtTheirBoundaries)
{
    // These have to stay constants: in the braces below, `surface | spike` is an int, and C++ lets
    // it narrow to uint16_t there only as a constant that fits.
    const uint16_t surface = Bit(kQcSurface), spike = Bit(kQcSpike), wire = Bit(kQcWireBreak);
    const uint16_t constant = Bit(kQcConstantProfile), steps = Bit(kQcSpikeAndStep);
    // Expected depths are cut to whole metres, not rounded: 957.6 gives 957 and 311.4 gives 311.
    // With the tail at 684, a spike at 684 is no cut and one at 683.9 is. Good levels below a cut
    // do not count: the 313 m level leaves the drop usable to 311 m.
    const std::vector<Case> cases = {
        {"no levels", {}, std::nullopt, "not checked"},
        {"no depths", {{-1, 0}, {-1, 0}}, std::nullopt, "not checked"},
        {"every level good", {{1, 0}, {5, 0}, {957.6f, 0}}, std::nullopt, "good to 957 m"},
        {"surface layer only", {{1, surface}, {3, surface}, {5, 0}, {500, 0}}, 684, "good to 500 m"},
        {"wire break below the tail", {{1, surface}, {5, 0}, {685.9f, 0}, {690, wire}, {691, wire}}, 684,
         "good to 685 m"},
        {"first cut exactly at the tail", {{5, 0}, {683, 0}, {684, spike}, {700, 0}}, 684, "good to 683 m"},
        {"first cut just above the tail", {{5, 0}, {683, 0}, {683.9f, spike}, {700, 0}}, 684,
         "cut at 683 m: spike (usable to 683 m)"},
        {"spike with a tail below", {{1, surface}, {5, 0}, {311.4f, 0}, {312.2f, spike}, {313, 0}, {690, wire}}, 684,
         "cut at 312 m: spike (usable to 311 m)"},
        {"no tail depth (two-metre, points)", {{2, 0}, {4, 0}, {6, spike}, {8, 0}}, std::nullopt,
         "cut at 6 m: spike (usable to 4 m)"},
        {"a cut in the surface layer does not count", {{1, surface | spike}, {5, 0}, {9, 0}}, std::nullopt,
         "good to 9 m"},
        {"no surface layer (not an XBT): a shallow cut counts", {{1, spike}, {5, 0}, {9, 0}}, std::nullopt,
         "rejected: spike"},
        {"two checks at the first cut", {{5, 0}, {9, spike | Bit(kQcGradient)}, {12, 0}}, std::nullopt,
         "cut at 9 m: spike, gradient (usable to 5 m)"},
        {"depth order alone cuts nothing", {{5, 0}, {9, Bit(kQcDepthOrder)}, {12, 0}}, std::nullopt, "good to 12 m"},
        {"date", {{5, Bit(kQcDate)}, {9, Bit(kQcDate)}}, std::nullopt, "rejected: date"},
        {"date and position", {{5, Bit(kQcDate) | Bit(kQcPosition)}}, std::nullopt, "rejected: date, position"},
        {"position before a cut", {{5, Bit(kQcPosition)}, {9, Bit(kQcPosition) | spike}}, std::nullopt,
         "rejected: position"},
        {"no usable level, no cut", {{1, surface}, {2, surface}}, std::nullopt, "rejected: no usable level"},
        {"flag 3 and 4 levels are not usable", {{5, Bit(kQcEnvelope)}, {9, Bit(kQcEnvelope)}}, std::nullopt,
         "rejected: envelope"},
        {"only levels without a depth before the cut", {{-1, 0}, {9, spike}, {12, 0}}, std::nullopt,
         "rejected: spike"},
        // A check whose own rule flags the whole profile says so.
        {"constant profile on every level", {{5, constant}, {9, constant}, {-1, 0}, {12, constant}}, std::nullopt,
         "rejected: constant_profile (flagged every level)"},
        {"spikes and steps on every level", {{5, steps}, {9, steps}, {12, steps}, {15, steps}}, std::nullopt,
         "rejected: spike_and_step (flagged every level: 5 spikes)"},
        {"and another check at the first cut", {{5, steps | spike}, {9, steps}, {12, steps}}, std::nullopt,
         "rejected: spike, spike_and_step (spike_and_step flagged every level: 5 spikes)"},
        {"a whole-profile check on some levels only", {{5, constant}, {9, 0}, {12, constant}}, std::nullopt,
         "rejected: constant_profile"},
    };
    for (const Case& c : cases) EXPECT_EQ(VerdictText(Judge(c)), c.text) << c.what;
}

TEST(Verdict, DepthsAndKinds)
{
    // The depths keep their fractions in the verdict; only its text drops them.
    Verdict cut = Judge({"", {{5, 0}, {311.4f, 0}, {312.2f, Bit(kQcSpike)}}, 684, ""});
    EXPECT_EQ(cut.kind, VerdictKind::kCut);
    EXPECT_FLOAT_EQ(*cut.usableDepth, 311.4f);
    EXPECT_FLOAT_EQ(*cut.cutDepth, 312.2f);
    EXPECT_EQ(cut.cutChecks, Bit(kQcSpike));
    Verdict rejected = Judge({"", {{5, Bit(kQcDate)}}, std::nullopt, ""});
    EXPECT_EQ(rejected.kind, VerdictKind::kRejected);
    EXPECT_FALSE(rejected.usableDepth);
    EXPECT_EQ(Judge({"", {}, std::nullopt, ""}).kind, VerdictKind::kNotChecked);
}

// Whole drops through the conversion: the verdict is held with the drop,
// and the plot's heading gives it in the page's words.
TEST(Verdict, WholeDrops)
{
    ReportFields plain;
    plain.temps = RealisticTemps(600);
    ReportFields spiked = plain;
    // Temperatures here are in hundredths of a degree, so 300 makes the 3 degree spike, on a
    // single sample in the middle of the 600.
    spiked.temps[300] += 300;
    ReportFields february = plain;
    february.month = 2;
    february.day = 30;
    const struct {
        const char* what;
        ReportFields report;
        VerdictKind kind;
    } cases[] = {
        {"a plain drop", plain, VerdictKind::kGood},
        {"a 3 degree spike", spiked, VerdictKind::kCut},
        {"30 February", february, VerdictKind::kRejected},
    };
    for (const auto& c : cases) {
        const Conversion out = Converted(EncodeV1(c.report), PlotRequest());
        // The text comes from the verdict itself, so the search in the SVG checks that plot and
        // verdict agree, while the kind is checked against the table.
        const std::string text = VerdictText(out.drop.verdict);
        EXPECT_EQ(out.drop.verdict.kind, c.kind) << c.what << ": " << text;
        EXPECT_NE(out.svg.find(text), std::string::npos) << c.what << ": " << text;
    }
}
