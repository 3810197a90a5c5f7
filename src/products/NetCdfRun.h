// The netCDF file of a whole run: every drop that gets a file of its own,
// in one CF-1.6 collection of profiles (featureType "profile") stored as a
// contiguous ragged array. The dimension `profile` counts the drops and
// `obs` all their levels; `rowSize` gives the levels of each drop, which
// follow one another in `obs` in the drops' order. Each level holds the
// values of the drop's own file; each drop, what its own file says of it
// (identity, time, place, ship, probe, the report and its verdict). The
// ACDD attributes describe the whole run. The format is the 64-bit offset
// form of netCDF classic, so that a run of any size fits. docs/netcdf.md
// describes every variable and attribute.
#ifndef QUORVEX_NETCDFRUN_H
#define QUORVEX_NETCDFRUN_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "drop/Drop.h"
#include "drop/RunDrops.h"
#include "products/NetCdfLayout.h"

// One drop as the run's file takes it: the levels its own file keeps, and
// what the file says of the drop. Read on the thread that converted it.
class NetCdfRunDrop {
public:
    NetCdfRunDrop();
    ~NetCdfRunDrop();
    NetCdfRunDrop(NetCdfRunDrop&& other) noexcept;
    NetCdfRunDrop& operator=(NetCdfRunDrop&& other) noexcept;
    NetCdfRunDrop(const NetCdfRunDrop&) = delete;
    NetCdfRunDrop& operator=(const NetCdfRunDrop&) = delete;

    // Reads the levels of `drop`. False, with the reason in *why, when the
    // drop has no place in the file: the drop that gets no file of its own
    // (BuildNetCdf), with the same reason.
    bool Read(const Drop& drop, std::string* why);

    // The levels the file keeps of the drop; only the file knows them.
    struct Data;

private:
    friend class NetCdfRunFile;
    std::unique_ptr<Data> data_;
};

// What became of the run's file.
enum class NetCdfRunOutcome {
    kWritten,
    kNoDrop,   // no drop has a place in it: no file
    kFailed,   // *why says why
    kStopped,  // the run was asked to stop
};

// The run's file, gathered as the drops come. The drops' levels stay in
// memory up to `mostHeld` bytes; the levels of every later drop go to a
// store file at once and only what is said of the drop stays in memory,
// so that memory does not grow with the run's levels. Used on one thread.
class NetCdfRunFile {
public:
    // Bytes of levels held in memory by default: a run of some 4,000 drops
    // of 2,000 levels is written without a store file.
    static constexpr uint64_t kMostHeld = uint64_t{128} << 20;

    // Keeps the levels beyond `mostHeld` bytes in the file at `store`,
    // which the caller has made (empty) and removes afterwards; `errorText`
    // gives the text of a system error number, safely on any thread.
    NetCdfRunFile(std::string store, std::string (*errorText)(int), uint64_t mostHeld = kMostHeld);
    ~NetCdfRunFile();
    NetCdfRunFile(const NetCdfRunFile&) = delete;
    NetCdfRunFile& operator=(const NetCdfRunFile&) = delete;

    // The drop numbered `number` in the run's drops (RunDrops) has the
    // levels `drop` (none: null, no place in the file); the drop numbered
    // `replaced` (RunDrops::kNone: none), whose place it takes, leaves the
    // file.
    void Settle(size_t number, size_t replaced, std::unique_ptr<NetCdfRunDrop> drop);

    // Closes the store until the next drop comes, so that it can be taken
    // away at once (a run that is stopped).
    void CloseStore();

    // A drop left out of the file because an earlier drop in the run's
    // order has its UUID: both are one drop, read from two inputs. Numbers
    // of the run's drops.
    struct SameDrop {
        size_t left, kept;
    };

    // Writes the file at `path`, a file the library creates or empties, with
    // the drops of `drops` that stand and have levels here, in the run's
    // order (drop/DropOrder.h), each drop once: the drops left out as the
    // same as an earlier one go to *same. `stop` is asked now and then
    // while the levels are copied; when it says true the file is left
    // unfinished and kStopped returned.
    NetCdfRunOutcome Write(const RunDrops& drops, const std::string& path, const NetCdfContext& context,
                           const std::function<bool()>& stop, std::vector<SameDrop>* same, std::string* why);

private:
    // Why the store could not be `what` ("written", "read"), from errno.
    std::string StoreFailure(const char* what) const;

    // Appends the drop's levels to the store and lets go of them.
    void Store(NetCdfRunDrop::Data* d);

    std::string store_;
    std::string (*errorText_)(int);
    uint64_t mostHeld_;
    uint64_t held_ = 0;        // bytes of levels in memory
    uint64_t stored_ = 0;      // bytes in the store
    std::string storeFailure_;  // why a drop's levels could not be stored
    FILE* storeFile_ = nullptr;  // the store while drops come
    std::vector<NetCdfRunDrop> drops_;  // by the number of the run's drop; empty for none
};

#endif
