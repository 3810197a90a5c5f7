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

    // Reads `drop`, converted from the input `inputName` into the NODC file
    // `nodcName` (names without their directories). False, with the reason
    // in *why, when the drop has no place in the file: the drop that gets no
    // file of its own (BuildNetCdf), with the same reason.
    bool Read(const Drop& drop, const std::string& inputName, const std::string& nodcName, std::string* why);

    // What the file says of the drop; only the file knows it.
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

    // The drop of the NODC file `nodcPath` is now `drop`, in place of any
    // earlier drop of that NODC file; with none (null), the earlier one
    // leaves the file.
    void Settle(const std::string& nodcPath, std::unique_ptr<NetCdfRunDrop> drop);

    // Closes the store until the next drop comes, so that it can be taken
    // away at once (a run that is stopped).
    void CloseStore();

    // Writes the file at `path`, a file the library creates or empties, with
    // the drops in the run's order (drop/DropOrder.h). `stop` is asked now
    // and then while the levels are copied; when it says true the file is
    // left unfinished and kStopped returned.
    NetCdfRunOutcome Write(const std::string& path, const NetCdfContext& context, const std::function<bool()>& stop,
                           std::string* why);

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
    std::vector<NetCdfRunDrop> drops_;
    std::vector<bool> stands_;  // drops_[i] is not replaced
    std::unordered_map<std::string, size_t> dropOf_;  // NODC path: its drop in drops_
};

#endif
