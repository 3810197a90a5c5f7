// Working storage that a thread keeps from report to report (text buffers,
// look-up caches), without thread-local destructors: with the MinGW-w64
// runtime a thread-local object's destructor can run after the thread's
// emulated TLS block is freed and crash the program when a worker thread
// ends. Each object is reached through a thread-local pointer, which needs
// no destructor, and the thread releases all of its objects itself with
// ReleasePerThread() before it ends.
#ifndef QUORVEX_PERTHREAD_H
#define QUORVEX_PERTHREAD_H

#include <memory>

namespace per_thread_detail {

// One object of the thread: how to destroy it and the pointer to clear.
struct Held {
    void (*destroy)(void* object, void* slot);
    void* object;
    void* slot;
    Held* next;
};

// The objects the calling thread holds, last made first.
Held*& HeldByThisThread();

}  // namespace per_thread_detail

// The calling thread's object of type T for the place that passes `tag`
// (write `PerThread<T>([] {})`: every lambda has a type of its own, so
// every place gets an object of its own). Made value-initialised on first
// use; lives until ReleasePerThread() on that thread.
template <class T, class Tag>
T& PerThread(Tag)
{
    thread_local T* object = nullptr;
    if (!object) {
        // Kept only once it is listed for release: when memory runs out
        // in between, the object is freed again, not left unlisted.
        std::unique_ptr<T> made(new T());
        per_thread_detail::Held*& held = per_thread_detail::HeldByThisThread();
        held = new per_thread_detail::Held{[](void* o, void* slot) {
                                               delete static_cast<T*>(o);
                                               *static_cast<T**>(slot) = nullptr;
                                           },
                                           made.get(), &object, held};
        object = made.release();
    }
    return *object;
}

// Destroys the objects the calling thread made through PerThread; a later
// use makes new ones. A worker thread calls it last.
void ReleasePerThread();

#endif
