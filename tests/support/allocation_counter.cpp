#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> newCount{0};

void* allocate(std::size_t size)
{
    newCount.fetch_add(1, std::memory_order_relaxed);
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
    // A memory checker such as valgrind puts its own operators in place of
    // these: then nothing is counted, and a probe shows it. The probe calls
    // the form the plug-in uses, through pointers, so that nothing is inlined.
    void* (*volatile newNothrow)(std::size_t, const std::nothrow_t&) noexcept = &::operator new;
    void (*volatile deleteNothrow)(void*, const std::nothrow_t&) noexcept = &::operator delete;
    const std::size_t before = newCount.load();
    deleteNothrow(newNothrow(1, std::nothrow), std::nothrow);
    return newCount.load() != before;
#endif
}
}  // namespace test

void* operator new(std::size_t size)
{
    if (void* p = allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
