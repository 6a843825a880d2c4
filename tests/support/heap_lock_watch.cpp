/*
 * Wraps the C library's heap, lock and wait functions so that each call bumps a counter of the
 * calling thread before it is passed on. The heap wrappers forward to glibc's __libc_ functions,
 * bound at link time, while the lock wrappers find their targets with dlsym on first use. Counters
 * move only between watchThisThread and unwatchThisThread, and being thread-local they need no
 * synchronisation.
 */
#include "heap_lock_watch.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

struct Counts {
    // False in a new thread, so one that never calls watchThisThread counts nothing.
    bool watching;
    test::ThreadActivity seen;
};
// Constant-initialised, in the program's own static TLS block: reaching it
// never allocates, so the allocator below may use it.
thread_local Counts counts{};

void noteAllocation()
{
    if (counts.watching) ++counts.seen.allocations;
}
void noteFree(void* p)
{
    if (p && counts.watching) ++counts.seen.frees;
}
void noteLock()
{
    if (counts.watching) ++counts.seen.locks;
}

// The C library's own function of that name, found once.
template <class Fn>
Fn next(std::atomic<Fn>& slot, const char* name)
{
    // Threads racing through the first call may each run dlsym, but they store the same address.
    // Guarding this with a mutex would lead back into the wrapped pthread_mutex_lock.
    Fn f = slot.load(std::memory_order_acquire);
    if (!f) {
        f = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
        if (!f) std::abort();
        slot.store(f, std::memory_order_release);
    }
    return f;
}

}  // namespace

namespace test {
void watchThisThread() { counts = Counts{true, {}}; }
ThreadActivity thisThreadActivity() { return counts.seen; }
// Leaves the totals readable; the next watchThisThread clears them.
void unwatchThisThread() { counts.watching = false; }
}  // namespace test

// --- the heap: glibc lets a program replace its allocator, and its own
// internal calls come here too ----------------------------------------------

extern "C" {
// Looking these up with dlsym could recurse, since dlsym may itself allocate.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
void* __libc_valloc(std::size_t);
void* __libc_pvalloc(std::size_t);

void* malloc(std::size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) noexcept
{
    // One allocation, even when the block moves; no free is noted for the old block.
    noteAllocation();
    return __libc_realloc(p, size);
}
void free(void* p) noexcept
{
    noteFree(p);
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept
{
    noteAllocation();
    // With 8-byte pointers, 24 passes the first test, but 24 & 23 is 16, so it is refused; 32 & 31
    // is 0. A refused call has already been counted, and *out stays untouched.
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}
void* valloc(std::size_t size) noexcept
{
    noteAllocation();
    return __libc_valloc(size);
}
void* pvalloc(std::size_t size) noexcept
{
    noteAllocation();
    return __libc_pvalloc(size);
}
}  // extern "C"

// --- locks and waits ------------------------------------------------------

#define WATCHED(name, except, params, args)                              \
    extern "C" int name params except                                    \
    {                                                                    \
        noteLock();                                                      \
        static std::atomic<int(*) params> real{nullptr};                 \
        return next(real, #name) args;                                   \
    }

// Each wrapper notes the call before making it, so a trylock that fails counts too. The exception
// argument is left empty for waits that are cancellation points: glibc cancels a thread by
// unwinding its stack, which noexcept would turn into termination.
WATCHED(pthread_mutex_lock, noexcept, (pthread_mutex_t* m), (m))
WATCHED(pthread_mutex_trylock, noexcept, (pthread_mutex_t* m), (m))
WATCHED(pthread_mutex_timedlock, noexcept, (pthread_mutex_t* m, const timespec* t), (m, t))
WATCHED(pthread_rwlock_rdlock, noexcept, (pthread_rwlock_t* l), (l))
WATCHED(pthread_rwlock_wrlock, noexcept, (pthread_rwlock_t* l), (l))
WATCHED(pthread_rwlock_tryrdlock, noexcept, (pthread_rwlock_t* l), (l))
WATCHED(pthread_rwlock_trywrlock, noexcept, (pthread_rwlock_t* l), (l))
WATCHED(pthread_spin_lock, noexcept, (pthread_spinlock_t* l), (l))
WATCHED(pthread_spin_trylock, noexcept, (pthread_spinlock_t* l), (l))
WATCHED(pthread_cond_wait, , (pthread_cond_t* c, pthread_mutex_t* m), (c, m))
WATCHED(pthread_cond_timedwait, , (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t),
        (c, m, t))
WATCHED(sem_wait, , (sem_t* s), (s))
WATCHED(sem_trywait, noexcept, (sem_t* s), (s))
WATCHED(sem_timedwait, , (sem_t* s, const timespec* t), (s, t))
