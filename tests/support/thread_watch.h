// What a fresh thread asked of the heap and of locks while it ran a piece of
// code: for the real-time checks, which link heap_lock_watch.cpp and
// allocation_counter.cpp.
#pragma once

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "heap_lock_watch.h"
#include "support.h"

namespace test {

struct Seen {
    ThreadActivity activity;
    std::size_t news;
};

// Runs f on a fresh thread with the watch on, from before its first call.
template <class F>
Seen watchedOnFreshThread(F f)
{
    Seen seen{};
    onFreshThread([&] {
        const AllocationCount before = allocations();
        watchThisThread();
        f();
        seen.activity = thisThreadActivity();
        unwatchThisThread();
        seen.news = allocations().news - before.news;
    });
    return seen;
}

inline void expectQuiet(const Seen& seen)
{
    EXPECT_EQ(seen.activity.allocations, 0u) << "allocations";
    EXPECT_EQ(seen.activity.frees, 0u) << "frees";
    EXPECT_EQ(seen.activity.locks, 0u) << "locks";
    EXPECT_EQ(seen.news, 0u) << "operator new";
}

}  // namespace test
