// Counts the program's heap allocations through replaced global operators
// new. The test program exports them, so a plug-in loaded with dlopen
// allocates through them too; Windows DLLs have their own and are not seen.
#pragma once

#include <cstddef>

namespace test {

struct AllocationCount {
    std::size_t news;
};

AllocationCount allocations();
bool allocationsAreCounted();

}  // namespace test
