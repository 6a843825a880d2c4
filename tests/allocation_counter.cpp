/*
 * Replaces the global operator new and delete with malloc and free so that allocations made
 * through them raise one atomic counter, which a test can read before and after a piece of code
 * and subtract.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> newCount{0};

void* allocate(std::size_t size)
{
    // Counted before malloc runs, so a failed request counts too; relaxed suffices because the
    // counter orders no other memory.
    newCount.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which operator new would take for exhaustion and throw.
    return std::malloc(size ? size : 1);
}
}  // namespace

namespace test {
AllocationCount allocations() { return {newCount.load()}; }
bool allocationsAreCounted()
{
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
}
}  // namespace test

void* operator new(std::size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
// Forwards rather than calling allocate itself, so an array counts once and failure still throws.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
