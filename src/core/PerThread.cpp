// Release of a thread's working storage.
#include "core/PerThread.h"

namespace per_thread_detail {

Held*& HeldByThisThread()
{
    thread_local Held* held = nullptr;
    return held;
}

}  // namespace per_thread_detail

void ReleasePerThread()
{
    per_thread_detail::Held*& held = per_thread_detail::HeldByThisThread();
    while (held) {
        per_thread_detail::Held* h = held;
        // The entry is unlinked before its destructor runs, so a new object that destructor makes
        // through PerThread is listed and released too.
        held = h->next;
        h->destroy(h->object, h->slot);
        delete h;
    }
}
