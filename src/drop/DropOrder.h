// The order in which a run lists its drops, the same whatever order they
// come in and however many threads converted them: the drops with a time
// and a position first, in time order; then the others, those with a time
// first, in time order; drops of one time by the name of their NODC file.
// The page of drops, its table and the run's netCDF file list the drops so.
#ifndef QUORVEX_DROPORDER_H
#define QUORVEX_DROPORDER_H

struct DropRecord;

// True when `x` comes before `y`. Drops that their time, position and NODC
// file do not tell apart (never two drops of one run, whose NODC files
// differ) are told apart by what else they hold.
bool ListedBefore(const DropRecord& x, const DropRecord& y);

#endif
