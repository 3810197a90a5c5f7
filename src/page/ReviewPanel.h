// The review panel of the page of drops: from a drop's row a person opens
// a panel with the drop's plot, its automatic verdict and the checks that
// flagged it, and a form that adds decisions (a code of the XBT QC
// cookbook, the depths, a comment, the operator). The page keeps what is
// typed in the browser's storage, so that a reload loses nothing, and saves
// every decision, those the run applied and those added, as
// quorvex-decisions.csv, the file that -R reads. The page works out no
// reviewed verdict: the program does, when it runs again with the file.
#ifndef QUORVEX_REVIEWPANEL_H
#define QUORVEX_REVIEWPANEL_H

#include <optional>
#include <string>
#include <vector>

#include "qc/Review.h"

// What the panel shows of one drop; one per row of the page's table, in
// its order.
struct ReviewEntry {
    std::string uuid;
    std::string plotHref;   // the link to the drop's plot, as the page writes it; empty: none
    std::string verdict;    // the verdict of the checks alone, in words
    std::string checks;     // the checks that flagged a level, in words
    std::optional<DepthRange> range;     // the range the form starts from
    std::vector<Decision> applied;       // the decisions the run applied
};

// The panel's markup, its style and its script, for the end of the page's
// body.
std::string ReviewPanel(const std::vector<ReviewEntry>& entries);

#endif
