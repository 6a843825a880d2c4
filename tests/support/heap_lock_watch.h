// Watches what a thread asks of the heap and of locks. The test program that
// links heap_lock_watch.cpp defines malloc and its kin and the pthread lock
// and wait functions itself, so every caller in the process, a plug-in loaded
// with dlopen included, reaches them first; each call is counted for the
// calling thread and passed on to the C library. Linux with glibc only.
#pragma once

#include <cstddef>

namespace test {

struct ThreadActivity {
    std::size_t allocations;  // malloc, calloc, realloc and the aligned forms
    std::size_t frees;        // free of a non-null pointer
    std::size_t locks;        // mutex, rwlock and spin locks, semaphore and condition waits
};

// Starts counting the calling thread's calls from zero.
void watchThisThread();
// What the calling thread did since watchThisThread; allocates nothing.
ThreadActivity thisThreadActivity();
void unwatchThisThread();

}  // namespace test
