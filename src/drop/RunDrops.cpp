// The drops of a run.
#include "drop/RunDrops.h"

#include <algorithm>
#include <utility>

#include "drop/DropOrder.h"

// Strips each drop to a light record, files it under the next number, and lists those still
// standing; a replaced record keeps its slot, so numbers already given out stay valid.
DropRecord RecordOf(Drop&& drop)
{
    DropRecord r;
    r.drop = std::move(drop);
    Drop& d = r.drop;
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    std::vector<DropLevel>().swap(d.levels);
    std::vector<unsigned char>().swap(d.qc.flag);
    std::vector<uint16_t>().swap(d.qc.checks);
    std::vector<uint32_t>().swap(d.fields);
    std::vector<uint32_t>().swap(d.oneMetre);
    return r;
}

size_t RunDrops::Add(const std::string& nodcPath, DropRecord record, size_t* replaced)
{
    const size_t n = records_.size();
    // For a known path emplace changes nothing and yields the earlier drop's number, which must be
    // used before it is overwritten with n.
    auto earlier = dropOf_.emplace(nodcPath, n);
    if (replaced) *replaced = earlier.second ? kNone : earlier.first->second;
    if (!earlier.second) {
        stands_[earlier.first->second] = false;
        earlier.first->second = n;
    }
    records_.push_back(std::move(record));
    stands_.push_back(true);
    return n;
}

std::vector<size_t> RunDrops::InOrder() const
{
    std::vector<size_t> listed;
    for (size_t n = 0; n < records_.size(); ++n)
        if (stands_[n]) listed.push_back(n);
    // Stable, so drops that ListedBefore ranks equal stay in the order they were added.
    std::stable_sort(listed.begin(), listed.end(),
                     [&](size_t a, size_t b) { return ListedBefore(records_[a], records_[b]); });
    return listed;
}
