// A data manager's decisions: the decisions file, each of its rules on a
// few hand-written rows, and what the decisions do to the flags and the
// verdict of hand-made drops, at every boundary.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "drop/Drop.h"
#include "process.h"
#include "qc/Review.h"
#include "reports.h"

namespace {

// Checks how the decisions file is parsed, how its rows change a drop's flags and verdict, and how
// the program behaves when given such a file. Decision text goes through ParseDecisions, while
// hand-made levels go through MakeDrop and Apply into ReviewDrop, so the rules are tested apart
// from the file. One test then joins the two through a DecisionBook. The last two run the program
// itself with -R, once per broken file and once per harmless one. The UUIDs, row builder and
// spiked profile at namespace scope are constants that the tests share without changing.
constexpr uint16_t Bit(int check) { return static_cast<uint16_t>(1u << check); }

// The drop that Row and Apply name. It is in lower case because the parser refuses the same UUID
// in capitals, as one of the broken-file cases shows.
const char kUuid[] = "6f1c2b0e-3d4a-5b6c-8d7e-9f0a1b2c3d4e";
// A second well-formed UUID, for rows that must parse but belong to another drop. The last test
// relies on no sample file yielding it.
const char kOther[] = "00000000-1111-5222-8333-444444444444";

// --- The file -----------------------------------------------------------

std::string Row(const std::string& code, const std::string& depth, const std::string& to = "",
                const std::string& who = "A. Tester", const std::string& time = "2026-12-01T09:30Z")
{
    // The fields stand in the order of kDecisionsHeader, with the comment left empty after the
    // last comma. Nothing is quoted here, so an argument holding a comma would shift the later
    // fields; cases that need quotes or a short row spell out their text instead.
    return std::string(kUuid) + "," + code + "," + depth + "," + to + "," + who + "," + time + ",\n";
}

const std::string kHeader = std::string(kDecisionsHeader) + "\n";

TEST(ReviewFile, ReadsWhatASpreadsheetWrites)
{
    // A byte-order mark, CRLF, the columns in another order with one of the
    // spreadsheet's own, quotes around a comment with a comma, a quote and
    // a line end, and a row given twice.
    const std::string text = "\xEF\xBB\xBF" "time,operator,row_colour,comment,depth_to_m,depth_m,code,drop\r\n"
                             "2026-12-01T09:30:15Z,J. Example,red,\"spike, \"\"plainly\"\"\r\nelectrical\",,312.2,SPA," +
                             std::string(kUuid) + "\r\n"
                             "2026-12-01T09:31Z,J. Example,,,,650,WBR," + kOther + "\r\n"
                             "2026-12-01T09:30:15Z,J. Example,blue,\"spike, \"\"plainly\"\"\r\nelectrical\",,312.2,SPA," +
                             kUuid + "\r\n"
                             ",,,,,,,\r\n"
                             "2026-12-02T00:00Z,ops,,,,,QCA," + kOther + "\r\n";
    // The same vector serves both parses below, so the second one also shows that old entries do
    // not survive a new call.
    std::vector<Decision> out;
    std::string why;
    ASSERT_TRUE(ParseDecisions(text, "d.csv", &out, &why)) << why;
    // Five data rows give three decisions. The second SPA row counts as a repeat although its
    // row_colour is blue and not red, since that column is no part of a decision, and the row of
    // bare commas is skipped.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].drop, kUuid);
    EXPECT_STREQ(ReviewCodeAt(out[0].code).code, "SPA");
    EXPECT_EQ(out[0].depth, "312.2");
    EXPECT_EQ(out[0].depthTo, "");
    EXPECT_DOUBLE_EQ(out[0].from, 312.2);
    EXPECT_DOUBLE_EQ(out[0].to, 312.2);  // an empty end: the range is the one depth
    EXPECT_EQ(out[0].who, "J. Example");
    EXPECT_EQ(out[0].time, "2026-12-01T09:30:15Z");
    // A doubled quote inside a quoted field becomes one quote, and the CRLF within the field is
    // kept as it was, not read as the end of the row.
    EXPECT_EQ(out[0].comment, "spike, \"plainly\"\r\nelectrical");
    EXPECT_STREQ(ReviewCodeAt(out[1].code).code, "WBR");
    EXPECT_STREQ(ReviewCodeAt(out[2].code).code, "QCA");
    EXPECT_EQ(out[2].depth, "");

    // A header and no row: no decision.
    ASSERT_TRUE(ParseDecisions(kHeader, "d.csv", &out, &why)) << why;
    // The parse succeeds with nothing in it: the three decisions of the first text must be gone,
    // so a header alone is a valid file and not an error.
    EXPECT_TRUE(out.empty());
}

TEST(ReviewFile, EveryBrokenRuleNamesFileLineAndColumn)
{
    struct Case {
        const char* what;
        std::string text;
        // Compared as a prefix, so a case can stop at the words that matter and leave the rest of
        // the message free to change.
        const char* where;  // the start of the message after the file's name
    };
    const std::string ok = Row("WBR", "650");
    const std::vector<Case> cases = {
        {"unknown code", kHeader + ok + Row("XYZ", "650"), "line 3, column code: unknown code \"XYZ\""},
        {"lower-case code", kHeader + Row("wbr", "650"), "line 2, column code: unknown code"},
        {"a depth for a whole-drop code", kHeader + Row("PER", "10"), "line 2, column depth_m: must be empty"},
        {"no depth for a from-depth code", kHeader + Row("WBR", ""), "line 2, column depth_m: WBR applies from a depth"},
        {"no depth for a range code", kHeader + Row("SPA", "", "20"), "line 2, column depth_m: SPA applies over a range"},
        {"an end for a from-depth code", kHeader + Row("WBR", "650", "700"), "line 2, column depth_to_m: must be empty"},
        {"a bad time: 30 February", kHeader + Row("WBR", "650", "", "ops", "2026-02-30T10:00Z"),
         "line 2, column time: not a time"},
        {"a bad time: no Z", kHeader + Row("WBR", "650", "", "ops", "2026-12-01T10:00"), "line 2, column time: not a time"},
        {"a bad time: 24 h", kHeader + Row("WBR", "650", "", "ops", "2026-12-01T24:00Z"), "line 2, column time"},
        {"a bad time: 60 s", kHeader + Row("WBR", "650", "", "ops", "2026-12-01T10:00:60Z"), "line 2, column time"},
        {"an empty operator", kHeader + Row("WBR", "650", "", "  "), "line 2, column operator: no operator"},
        {"a negative depth", kHeader + Row("WBR", "-5"), "line 2, column depth_m: not a depth in metres"},
        {"a depth past 11000 m", kHeader + Row("WBR", "11000.01"), "line 2, column depth_m: not a depth"},
        {"a depth in another notation", kHeader + Row("WBR", "6.5e2"), "line 2, column depth_m: not a depth"},
        {"an end above the start", kHeader + Row("SPA", "312", "311.9"), "line 2, column depth_to_m: the range ends above"},
        {"a missing column", "drop,code,depth_m,operator,comment\n", "line 1, column time: missing from the header"},
        {"a column given twice", "drop,code,depth_m,operator,time,code\n", "line 1, column code: given twice"},
        {"an empty file", "", "line 1, column drop: missing from the header"},
        {"bytes that are not UTF-8", kHeader + ok + Row("WBR", "650", "", "J\xE9r\xF4me"),
         "line 3, column operator: bytes that are not UTF-8"},
        {"an overlong UTF-8 form", kHeader + Row("WBR", "650", "", "\xC0\xAF"), "line 2, column operator: bytes"},
        {"an upper-case UUID", kHeader + "6F1C2B0E-3D4A-5B6C-8D7E-9F0A1B2C3D4E,WBR,650,,ops,2026-12-01T09:30Z,\n",
         "line 2, column drop: not a drop's UUID"},
        {"a row short of fields", kHeader + std::string(kUuid) + ",WBR,650\n", "line 2, column 4: 3 fields where"},
        {"a quote inside a field", kHeader + std::string(kUuid) + ",WBR,650,,o\"ps,2026-12-01T09:30Z,\n",
         "line 2, column operator: a quote inside"},
        {"a quoted field that does not end", kHeader + ok + std::string(kUuid) + ",WBR,650,,ops,2026-12-01T09:30Z,\"x\n",
         "line 3, column comment: a quoted field that does not end"},
        {"a line number after a quoted line end", kHeader + std::string(kUuid) + ",QCA,,,ops,2026-12-01T09:30Z,\"a\nb\"\n" +
                                                      Row("QCA", "1"),
         "line 4, column depth_m"},
    };
    for (const Case& c : cases) {
        std::vector<Decision> out;
        std::string why;
        EXPECT_FALSE(ParseDecisions(c.text, "dir/decisions.csv", &out, &why)) << c.what;
        // Searching backwards from position 0 can match only at the start, so 0 means that the
        // message begins with the file name as passed, directory included, followed by the
        // expected place.
        EXPECT_EQ(why.rfind(std::string("dir/decisions.csv: ") + c.where, 0), 0u) << c.what << ": " << why;
    }
}

// --- The rules ----------------------------------------------------------

// A level of a hand-made drop: its depth (negative: none; NaN temperature
// is taken as missing) and the checks that flagged it.
struct Level {
    // A float, while a decision's depth is a double, so 312.2 here and 312.2 in a Dec are not
    // exactly equal. Matching them depends on the 0.05 m margin that the boundary cases probe.
    float z;
    uint16_t checks;
    // When false the level gets flag 9, whatever its depth and checks.
    bool hasTemp = true;
};

// A decision on the drop: its code and depths (negative: none).
struct Dec {
    const char* code;
    // With to left out, Apply uses from for both ends, so {"SPA", 9} covers the single depth 9 m.
    // Whole-drop codes leave both at -1.
    double from = -1, to = -1;
};

struct HandDrop {
    std::vector<DropLevel> levels;
    QcResult qc;
};

// Builds the state a drop has after the automatic checks and before any decision. Flags and checks
// are pushed once per level, so index i means the same level in levels, qc.flag and qc.checks.
HandDrop MakeDrop(const std::vector<Level>& levels)
{
    HandDrop d;
    for (const Level& l : levels) {
        DropLevel level;
        level.hasTemp = l.hasTemp;
        level.temp = 10.0f;
        level.hasDepth = l.z >= 0;
        if (level.hasDepth) level.depth = l.z;
        d.levels.push_back(level);
        // A missing temperature is tested first, so it wins over a missing depth. Only a level
        // with both has its flag worked out from its checks; one with a temperature but no depth
        // counts as not checked.
        const unsigned char flag = !l.hasTemp ? kFlagMissing : level.hasDepth ? FlagOfChecks(l.checks) : kFlagNotChecked;
        d.qc.flag.push_back(flag);
        d.qc.checks.push_back(l.checks);
        d.qc.fired = static_cast<uint16_t>(d.qc.fired | l.checks);
        // Missing is 9, above the worst real flag of 4, so counting it would make the highest flag
        // meaningless.
        if (flag != kFlagMissing) d.qc.highest = std::max(d.qc.highest, static_cast<int>(flag));
    }
    return d;
}

// Runs ReviewDrop directly, without file or book, so a case may use depths and combinations of
// codes no matter what the parser would say of them.
Review Apply(const HandDrop& drop, std::optional<int> tail, const std::vector<Dec>& decs)
{
    std::vector<Decision> decisions;
    for (const Dec& d : decs) {
        Decision x;
        x.drop = kUuid;
        x.code = FindReviewCode(d.code);
        // A misspelt code in a case is reported here by name, which is easier to trace than the
        // wrong flags that would follow.
        EXPECT_GE(x.code, 0) << d.code;
        x.from = d.from;
        x.to = d.to < 0 ? d.from : d.to;
        decisions.push_back(x);
    }
    std::vector<const Decision*> named;
    // Pointers are taken in a second loop, once the vector is complete: a push_back that
    // reallocates would leave earlier ones dangling.
    for (const Decision& d : decisions) named.push_back(&d);
    return ReviewDrop(drop.levels, drop.qc, tail, named);
}

// Each name is a one-bit mask, so a level can carry several checks at once, as kSpike | kGradient
// does.
const uint16_t kSurface = Bit(kQcSurface), kSpike = Bit(kQcSpike), kGradient = Bit(kQcGradient),
               kWire = Bit(kQcWireBreak), kOrder = Bit(kQcDepthOrder), kLong = Bit(kQcLongGradient),
               kPosition = Bit(kQcPosition);

// A T-7 drop with a tail depth of 684 m: the surface layer, a spike at
// 312.2 m that the spike and gradient checks flag over two levels, and a
// wire break below the tail.
const std::vector<Level> kSpiked = {
    {1, kSurface}, {3, kSurface}, {5, 0},    {311.4f, 0},       {312.2f, kSpike | kGradient},
    {312.8f, kLong}, {313.4f, 0}, {649.4f, 0}, {650.2f, 0}, {690, kWire}, {691, kWire},
};

struct Case {
    const char* what;
    std::vector<Level> levels;
    std::vector<Dec> decisions;
    // One flag for each level, in the order of levels; a vector of another length fails the
    // comparison.
    std::vector<unsigned char> flags;
    const char* verdict;
};

// Tests flags and verdict together because they can part ways: a level may be flagged 4 and still
// cut nothing, as in the surface layer, below the tail, or where only the depth-order check
// remains after SPA.
TEST(ReviewRules, FlagsAndVerdictAtEveryBoundary)
{
    // On kSpiked the automatic flags are 4 4 1 1 3 3 1 1 1 4 4. SPA over 312.2 to 312.8 turns both
    // 3s into 2s, so the drop is good to the 650.2 m level, the last above the tail. Ending the
    // range at 312.74 leaves 312.8 m uncovered, and its long_gradient cuts there. Verdicts print
    // whole metres rounded down, so that cut also reads 312 m. A rejecting code only raises a
    // flag: PER makes 1 into 3 and leaves 4 alone.
    const std::vector<Case> cases = {
        // The note's worked examples.
        {"the spike accepted over the range the page fills in", kSpiked, {{"SPA", 312.2, 312.8}},
         {4, 4, 1, 1, 2, 2, 1, 1, 1, 4, 4}, "good to 650 m, reviewed"},
        {"a wire break at 650 m", kSpiked, {{"WBR", 650}}, {4, 4, 1, 1, 3, 3, 1, 1, 4, 4, 4},
         "cut at 312 m: spike, gradient (usable to 311 m), reviewed"},
        {"the spike accepted, a wire break at 650 m", kSpiked, {{"SPA", 312.2, 312.8}, {"WBR", 650}},
         {4, 4, 1, 1, 2, 2, 1, 1, 4, 4, 4}, "cut at 650 m: WBR (usable to 649 m), reviewed"},
        {"a wrong position", kSpiked, {{"PER"}}, {4, 4, 3, 3, 3, 3, 3, 3, 3, 4, 4}, "rejected: PER, reviewed"},
        {"QCA alone", kSpiked, {{"QCA"}}, {4, 4, 1, 1, 3, 3, 1, 1, 1, 4, 4},
         "cut at 312 m: spike, gradient (usable to 311 m), reviewed"},

        // A range's ends: a level exactly 0.05 m outside is covered, one a
        // centimetre further is not.
        {"0.05 m above the start", kSpiked, {{"SPA", 312.25, 312.8}}, {4, 4, 1, 1, 2, 2, 1, 1, 1, 4, 4},
         "good to 650 m, reviewed"},
        {"0.06 m above the start", kSpiked, {{"SPA", 312.26, 312.8}}, {4, 4, 1, 1, 3, 2, 1, 1, 1, 4, 4},
         "cut at 312 m: spike, gradient (usable to 311 m), reviewed"},
        {"0.05 m below the end", kSpiked, {{"SPA", 312.2, 312.75}}, {4, 4, 1, 1, 2, 2, 1, 1, 1, 4, 4},
         "good to 650 m, reviewed"},
        {"0.06 m below the end", kSpiked, {{"SPA", 312.2, 312.74}}, {4, 4, 1, 1, 2, 3, 1, 1, 1, 4, 4},
         "cut at 312 m: long_gradient (usable to 312 m), reviewed"},
        {"from depth: 0.05 m above", kSpiked, {{"WBR", 650.25}}, {4, 4, 1, 1, 3, 3, 1, 1, 4, 4, 4},
         "cut at 312 m: spike, gradient (usable to 311 m), reviewed"},
        {"from depth: 0.06 m above", kSpiked, {{"SPA", 312.2, 312.8}, {"WBR", 650.26}},
         {4, 4, 1, 1, 2, 2, 1, 1, 1, 4, 4}, "good to 650 m, reviewed"},

        // Accepting takes out only the checks that cut.
        {"an accepted level that another check still flags", {{1, kSurface}, {5, 0}, {9, kSpike | kOrder}, {13, 0}},
         {{"SPA", 9}}, {4, 1, 4, 1}, "good to 13 m, reviewed"},
        {"an accepted code with flag 1", {{5, 0}, {9, kLong}, {13, 0}}, {{"IVA", 9}}, {1, 1, 1}, "good to 13 m, reviewed"},
        {"the highest of the accepted codes over a level", {{5, 0}, {9, kLong}, {13, 0}}, {{"IVA", 9}, {"FSA", 0, 20}},
         {1, 2, 1}, "good to 13 m, reviewed"},
        {"a level no cutting check flagged keeps its flag", {{1, kSurface}, {5, 0}, {9, 0}}, {{"FSA", 0, 20}},
         {4, 1, 1}, "good to 9 m, reviewed"},

        // Rejecting raises flags and cuts.
        {"a reject over an accepted level", kSpiked, {{"SPA", 312.2, 312.8}, {"SPR", 312.2}},
         {4, 4, 1, 1, 4, 4, 4, 4, 4, 4, 4}, "cut at 312 m: SPR (usable to 311 m), reviewed"},
        {"a cut names checks, then codes", kSpiked, {{"NGR", 312.2}, {"HBR", 312.2}},
         {4, 4, 1, 1, 4, 4, 4, 4, 4, 4, 4}, "cut at 312 m: spike, gradient, HBR, NGR (usable to 311 m), reviewed"},
        {"a from-depth code above the surface layer", kSpiked, {{"WBR", 0}},
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, "rejected: WBR, reviewed"},
        {"a surface spike in the surface layer cuts nothing", {{1, kSurface}, {3, kSurface}, {5, 0}, {9, 0}},
         {{"CSR", 0, 3}}, {4, 4, 1, 1}, "good to 9 m, reviewed"},
        {"a surface spike on a drop with no surface layer", {{1, 0}, {3, 0}, {5, 0}, {9, 0}}, {{"CSR", 0, 3}},
         {3, 3, 1, 1}, "rejected: CSR, reviewed"},
        {"a surface spike past the first levels of such a drop", {{1, 0}, {3, 0}, {5, 0}, {9, 0}}, {{"CSR", 3, 5}},
         {1, 3, 3, 1}, "cut at 3 m: CSR (usable to 1 m), reviewed"},
        {"a rejected code below the tail", kSpiked, {{"SPA", 312.2, 312.8}, {"LER", 690}},
         {4, 4, 1, 1, 2, 2, 1, 1, 1, 4, 4}, "good to 650 m, reviewed"},

        // Whole-drop rejection comes first, over every rule.
        {"no trace on a drop that was not checked", {{-1, 0}, {-1, 0}}, {{"NTR"}}, {0, 0}, "rejected: NTR, reviewed"},
        {"a drop rejected by its position too", {{5, kPosition}, {9, kPosition}}, {{"TER"}, {"PER"}},
         {4, 4}, "rejected: PER, TER, reviewed"},
        {"QCA on a drop that was not checked", {{-1, 0}}, {{"QCA"}}, {0}, "not checked, reviewed"},
        {"levels without a temperature or depth keep their flag", {{5, 0}, {7, 0, false}, {-1, 0}, {9, 0}},
         {{"NGR", 0}}, {4, 9, 0, 4}, "rejected: NGR, reviewed"},
    };
    for (const Case& c : cases) {
        const HandDrop drop = MakeDrop(c.levels);
        // The same tail serves all cases. On kSpiked it lies between 650.2 and 690 m, which is why
        // the wire break there never limits the verdict; the shorter drops end well above it.
        const Review r = Apply(drop, 684, c.decisions);
        EXPECT_EQ(r.flag, c.flags) << c.what;
        EXPECT_EQ(VerdictText(r.verdict), c.verdict) << c.what;
    }
}

// The five bad levels are 1, 3, 650.2, 690 and 691 m. No 3 is left, because SPA turned both into
// 2, so the counts must come from the reviewed flags and not the automatic ones.
TEST(ReviewRules, CountsOfTheReviewedFlags)
{
    const Review r = Apply(MakeDrop(kSpiked), 684, {{"SPA", 312.2, 312.8}, {"WBR", 650}});
    EXPECT_EQ(r.highest, kFlagBad);
    EXPECT_EQ(r.flagged3, 0);
    EXPECT_EQ(r.flagged4, 5);
    // Exact float equality holds because the verdict carries a level's own depth. It does not give
    // the 650 m typed in the decision, but the first level that decision covers.
    EXPECT_EQ(r.verdict.usableDepth, 649.4f);
    EXPECT_EQ(r.verdict.cutDepth, 650.2f);
}

}  // namespace

// --- The drop and the run ---------------------------------------------------

namespace {

// Follows a decision from text to drop: the range proposed for the first cut is typed into a row,
// parsed, put in a book and applied. The outcome must match the same SPA and WBR case run through
// Apply.
TEST(ReviewRules, ThePagesRangeOverTheFirstCutAcceptsTheSpike)
{
    const Drop fresh = [] {
        Drop d;
        const HandDrop made = MakeDrop(kSpiked);
        d.levels = made.levels;
        d.qc = made.qc;
        d.dataType = 1;
        d.tailDepth = 684;
        d.uuid = kUuid;
        d.verdict = JudgeDrop(d.levels, d.qc, d.tailDepth);
        return d;
    }();
    // The range runs over both neighbouring flagged levels, although different checks flagged
    // them, and stops before 313.4 m, which has flag 1. Accepting only the first level would move
    // the cut to the second.
    const std::optional<DepthRange> range = FirstCutRange(fresh.levels, fresh.qc);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->from, 312.2f);
    EXPECT_EQ(range->to, 312.8f);

    std::string why;
    std::vector<Decision> rows;
    ASSERT_TRUE(ParseDecisions(kHeader + Row("SPA", "312.2", "312.8") + Row("WBR", "650", "", "B. Other") +
                                   std::string(kOther) + ",PER,,,ops,2026-12-01T09:30Z,\n",
                               "d.csv", &rows, &why))
        << why;
    // The rows are moved into the book, so rows must not be read after this line.
    const DecisionBook book(std::move(rows));

    // Works on a copy, as ApplyDecisions changes the drop in place and fresh is needed below as
    // the unreviewed state.
    Drop named = fresh;
    ApplyDecisions(book, &named);
    EXPECT_EQ(VerdictText(named.verdict), "cut at 650 m: WBR (usable to 649 m), reviewed");
    // The verdict from before the review is kept beside the new one, so a reader can still see
    // what the checks alone concluded.
    EXPECT_EQ(VerdictText(named.automaticVerdict), VerdictText(fresh.verdict));
    EXPECT_EQ(named.qc.flag, (std::vector<unsigned char>{4, 4, 1, 1, 2, 2, 1, 1, 4, 4, 4}));
    EXPECT_EQ(named.qc.checks, fresh.qc.checks);  // what the checks saw stays
    EXPECT_EQ(named.qc.flagged3, 0);
    EXPECT_EQ(named.qc.flagged4, 5);
    EXPECT_EQ(named.decisions.size(), 2u);
    EXPECT_EQ(named.Reviewers(), "A. Tester, B. Other");
    // Codes come in an order of their own, not that of the file, where SPA stands before WBR.
    EXPECT_EQ(ReviewCodeNames(named.DecisionCodes()), "WBR, SPA");

    // A drop no decision names keeps everything.
    Drop other = fresh;
    other.uuid = "11111111-2222-5333-8444-555555555555";
    ApplyDecisions(book, &other);
    EXPECT_FALSE(other.Reviewed());
    EXPECT_EQ(VerdictText(other.verdict), VerdictText(fresh.verdict));
    EXPECT_EQ(other.qc.flag, fresh.qc.flag);
    // The predicate says which drops the run has. Knowing only kUuid, it leaves the single PER row
    // on kOther as naming none.
    EXPECT_EQ(book.NamingNone([](const std::string& uuid) { return uuid == kUuid; }), 1u);
}

// A broken decisions file must end the run with status 2, one line on the error stream, and no
// output. The valid a.bin in data gives the program something it could have processed, so an
// unchanged directory shows that it stopped first.
TEST_F(Cli, ADecisionsFileThatBreaksARuleStopsTheRunBeforeAnything)
{
    fs::create_directories(dir / "data");
    WriteFile(dir / "data" / "a.bin", EncodeV1(ReportFields()));
    const struct {
        const char* what;
        std::string text;  // empty: no file
        const char* message;
    } cases[] = {
        {"unknown code", kHeader + Row("XYZ", "1"), "decisions.csv: line 2, column code: unknown code"},
        {"a depth for a whole-drop code", kHeader + Row("PER", "1"), "decisions.csv: line 2, column depth_m: must be empty"},
        {"no depth for a from-depth code", kHeader + Row("WBR", ""), "decisions.csv: line 2, column depth_m: WBR"},
        {"a bad time", kHeader + Row("WBR", "1", "", "ops", "2026-13-01T00:00Z"), "decisions.csv: line 2, column time"},
        {"an empty operator", kHeader + Row("WBR", "1", "", ""), "decisions.csv: line 2, column operator"},
        {"a negative depth", kHeader + Row("WBR", "-1"), "decisions.csv: line 2, column depth_m: not a depth"},
        {"an end above the start", kHeader + Row("SPA", "10", "9"), "decisions.csv: line 2, column depth_to_m"},
        {"a missing column", "drop,code,operator\n", "decisions.csv: line 1, column time: missing"},
        {"bytes that are not UTF-8", kHeader + Row("WBR", "1", "", "\xFF"), "decisions.csv: line 2, column operator: bytes"},
        {"no such file", "", "decisions.csv: cannot read"},
    };
    for (const auto& c : cases) {
        // Clears the file of the previous case. Without this, the last case, which writes none,
        // would find the old one and report a broken row, not an unreadable file.
        fs::remove(dir / "decisions.csv");
        if (!c.text.empty()) WriteFile(dir / "decisions.csv", std::vector<char>(c.text.begin(), c.text.end()));
        const Outcome r = Quorvex("-d data -b -p -R decisions.csv");
        EXPECT_EQ(r.status, 2) << c.what;
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_EQ(r.err.rfind(std::string("quorvex: -R ") + c.message, 0), 0u) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what;
        // Only a.bin may be in the directory; a second entry would mean that some output was
        // written before the decisions were checked.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir / "data"), fs::directory_iterator()), 1) << c.what;
    }
}

// Runs three copies of the samples: without -R, with a header alone, and with a valid row for a
// drop that is not among them. Separate directories keep each run's output apart under equal file
// names, so the files can be compared by name.
TEST_F(Cli, DecisionsOnNoDropOfTheRunChangeNoByte)
{
    for (const char* sub : {"plain", "header", "others"}) {
        fs::create_directories(dir / sub);
        for (const auto& e : fs::directory_iterator(QUORVEX_SAMPLES))
            if (e.path().extension() == ".bin") fs::copy_file(e.path(), dir / sub / e.path().filename());
    }
    const std::string header = kHeader, others = kHeader + std::string(kOther) + ",NTR,,,ops,2026-12-01T09:30Z,\n";
    WriteFile(dir / "header.csv", std::vector<char>(header.begin(), header.end()));
    WriteFile(dir / "others.csv", std::vector<char>(others.begin(), others.end()));
    // Pins the time for all three runs, so that a timestamp in an output cannot make the files
    // differ.
    const std::string env = "SOURCE_DATE_EPOCH=1700000000";
    ASSERT_EQ(Quorvex("-d plain -b -n -N", fs::path(), env).status, 0);
    const Outcome h = Quorvex("-d header -b -n -N -R header.csv", fs::path(), env);
    const Outcome o = Quorvex("-d others -b -n -N -R others.csv", fs::path(), env);
    ASSERT_EQ(h.status, 0);
    ASSERT_EQ(o.status, 0);
    // A file with no decisions is not worth a message, whereas a decision that matches no drop is
    // reported, yet the run still succeeds.
    EXPECT_EQ(h.err.find("-R"), std::string::npos);
    EXPECT_NE(o.err.find("quorvex: -R others.csv: 1 decision names no drop of this run\n"), std::string::npos) << o.err;
    size_t compared = 0;
    for (const auto& e : fs::directory_iterator(dir / "plain")) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(ReadFile(dir / "header" / name), ReadFile(e.path())) << name;
        EXPECT_EQ(ReadFile(dir / "others" / name), ReadFile(e.path())) << name;
        ++compared;
    }
    // Guards against a comparison that passes because the directory held next to nothing. The
    // count includes the copied .bin files as well as what the run wrote.
    EXPECT_GT(compared, 10u);
}

}  // namespace
