// A data manager's review of drops: the decisions file (one decision per
// row, each naming a drop by its UUID, a code of the XBT QC cookbook, the
// depths it applies to, who decided and when), and what the decisions do to
// the flag of each level and to the drop's verdict. The program reads the
// file and never writes it; the page helps a person write it.
#ifndef QUORVEX_REVIEW_H
#define QUORVEX_REVIEW_H

#include <cstdint>
#include <optional>
#include <string>
#include <functional>
#include <unordered_map>
#include <vector>

#include "qc/Qc.h"
#include "qc/Verdict.h"

// Where on the drop a code applies.
enum class ReviewReach {
    kWholeDrop,  // every level
    kFromDepth,  // every level from depth_m down
    kRange,      // the levels from depth_m to depth_to_m
};

// A code of the cookbook: two letters for what was seen, a third for what
// was decided (A accepted, R rejected).
struct ReviewCode {
    const char* code;     // "WBR"
    const char* meaning;  // "wire break"
    ReviewReach reach;
    unsigned char flag;   // the flag it gives; 0 for QCA, which gives none
    bool IsAccepted() const { return code[2] == 'A' && flag != 0; }
    bool IsRejected() const { return code[2] == 'R'; }
};

// The codes in the table's order; a decision's code is its index here.
constexpr int kReviewCodeCount = 18;
const ReviewCode& ReviewCodeAt(int index);
// The index of `code` ("WBR"), -1 for a text that is no code.
int FindReviewCode(const std::string& code);
// The codes of `mask` (bit i for code i) in the table's order, joined by
// ", ".
std::string ReviewCodeNames(uint32_t mask);

// One row of the decisions file, its texts as written.
struct Decision {
    std::string drop;     // the drop's UUID, lower-case 8-4-4-4-12 hex
    int code = 0;         // index in the table of codes
    std::string depth;    // depth_m, empty for the codes of the whole drop
    std::string depthTo;  // depth_to_m as written, empty when not given
    std::string who;      // the operator
    std::string time;     // YYYY-MM-DDThh:mmZ or YYYY-MM-DDThh:mm:ssZ
    std::string comment;
    // The depths as numbers, metres: where the decision starts and where a
    // range ends (depth_to_m, or depth_m when that is empty).
    double from = 0, to = 0;
};

// The decisions of the file `name` whose bytes are `text`, in the order
// of its rows, a row repeated exactly kept once. False, with a message
// naming the file, the row's line and the column in *why, when the text is
// not UTF-8, lacks a required column or a row breaks a rule.
bool ParseDecisions(const std::string& text, const std::string& name, std::vector<Decision>* out, std::string* why);

// The decisions of a file, found by the drop they name.
class DecisionBook {
public:
    DecisionBook() = default;
    explicit DecisionBook(std::vector<Decision> decisions);
    // The index points into the decisions: moved, never copied.
    DecisionBook(const DecisionBook&) = delete;
    DecisionBook& operator=(const DecisionBook&) = delete;
    DecisionBook(DecisionBook&&) = default;
    DecisionBook& operator=(DecisionBook&&) = default;
    // The decisions naming the drop of UUID `drop`, in the file's order;
    // null when none does.
    const std::vector<const Decision*>* Of(const std::string& drop) const;
    // How many decisions name no drop for which `isDrop` (of its UUID)
    // holds.
    size_t NamingNone(const std::function<bool(const std::string&)>& isDrop) const;

private:
    std::vector<Decision> decisions_;
    std::unordered_map<std::string, std::vector<const Decision*>> byDrop_;
};

// The header of a decisions file as the page writes it, without line end.
extern const char kDecisionsHeader[];

// The review of one drop by the decisions `decisions` (every one naming
// it): the flag of each level after the decisions, before the report's own
// data-quality flag raises it as for every level, and the reviewed
// verdict. `levels` and `qc` are the drop's levels and what the checks
// found; `tailDepth` as for JudgeDrop.
struct Review {
    std::vector<unsigned char> flag;
    Verdict verdict;
    // As in QcResult, of the reviewed flags.
    int highest = 0, flagged3 = 0, flagged4 = 0;
};
Review ReviewDrop(const std::vector<DropLevel>& levels, const QcResult& qc, std::optional<int> tailDepth,
                  const std::vector<const Decision*>& decisions);

// The range a person reviewing the drop starts from: from the first cut
// (JudgeDrop) down through the run of levels that a check that can cut
// flagged, in metres; none when no check cuts.
struct DepthRange {
    float from, to;
};
std::optional<DepthRange> FirstCutRange(const std::vector<DropLevel>& levels, const QcResult& qc);

#endif
