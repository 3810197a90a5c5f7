// The page of the drops of a run (HTML with an inline map) and its table as
// CSV, made from the run's drops (drop/RunDrops.h): what each drop holds,
// and the names of its files.
#ifndef QUORVEX_DROPSPAGE_H
#define QUORVEX_DROPSPAGE_H

#include <string>

class RunDrops;

// The page of the drops of a run that stand, in the run's order: the count
// of each verdict, a map of the drops with a position over the land, with
// a track per ship through its drops in time order and a mark around each
// drop that is not good, and a table of all of them with their verdicts
// and UUIDs, linked to their plots, BUFR messages and NODC files. The
// table lists the drops in time order (of one time, by the name of their
// NODC file), those without a time or a position after the others,
// numbered as on the map; a box on the page shows only the drops that
// need a look (cut and rejected).
std::string DropsPage(const RunDrops& drops);

// The page's table as CSV (RFC 4180, UTF-8, CRLF line ends): a header row,
// then a row per drop in the page's order with the page's number. A text
// field that a spreadsheet would run as a formula starts with a quote.
std::string DropsTable(const RunDrops& drops);

#endif
