// The drops of a run, kept whatever products are asked for: a record per
// drop (the drop without its levels, with the names of its files), which
// of them still stand when a later input replaced the NODC file of an
// earlier one, and their order in the run. The page of drops, its table
// and the run's netCDF file read them from here.
#ifndef QUORVEX_RUNDROPS_H
#define QUORVEX_RUNDROPS_H

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "drop/Drop.h"

// One drop of the run: everything the drop says but its levels (the
// levels, their flags and checks, the coded temperature fields and the
// one-metre profile are let go), and the names of its outputs, without
// their directories.
struct DropRecord {
    Drop drop;
    std::string inputFile;
    std::string nodcFile;
    std::string bufrFile;    // empty when no BUFR message was written
    std::string plotFile;    // empty when no plot was written
    std::string netcdfFile;  // empty when no netCDF file was written
};

// The record of `drop`, its levels let go.
DropRecord RecordOf(Drop&& drop);

// The run's drops in the order their inputs are listed. A drop whose NODC
// file replaces the one of an earlier drop stands in its place: the
// earlier drop leaves the run.
class RunDrops {
public:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // Takes the record of the drop whose NODC file is `nodcPath`; its
    // number. The number of the drop it replaces goes to *replaced (kNone
    // for none).
    size_t Add(const std::string& nodcPath, DropRecord record, size_t* replaced = nullptr);

    const DropRecord& operator[](size_t n) const { return records_[n]; }
    size_t Count() const { return records_.size(); }
    bool Stands(size_t n) const { return stands_[n]; }

    // The numbers of the drops that stand, in the run's order
    // (drop/DropOrder.h).
    std::vector<size_t> InOrder() const;

private:
    std::vector<DropRecord> records_;
    std::vector<bool> stands_;
    std::unordered_map<std::string, size_t> dropOf_;  // NODC path: its standing drop
};

#endif
