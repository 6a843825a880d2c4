// What a host does around an effect that changes the bits it gets back, so
// that a render can copy a host's output exactly: the processing thread's
// flush-to-zero setting, and silence run through the effect before the file.
#pragma once

#include <cstdint>

#include "options.h"

namespace cli {

struct HostHabits {
    // Flush-to-zero and denormals-are-zero on the rendering thread, as most
    // hosts set them on their processing threads.
    bool flushToZero = false;
    // Frames of silence through the effect before the file, as a host runs it
    // while it starts and before an export; their output goes nowhere.
    std::int64_t prerollFrames = 0;
};

// --ftz and --preroll FRAMES; a usage error for a bad count, or for --ftz
// where this processor has no such setting.
HostHabits readHostHabits(const ParsedOptions& options);

// Whether this processor has a flush-to-zero setting that --ftz can set.
bool canFlushToZero();

// Sets the calling thread's flush-to-zero and denormals-are-zero modes for
// its lifetime, when asked to, and puts back what was there before.
class ThreadFloatMode {
public:
    explicit ThreadFloatMode(bool flushToZero);
    ~ThreadFloatMode();
    ThreadFloatMode(const ThreadFloatMode&) = delete;
    ThreadFloatMode& operator=(const ThreadFloatMode&) = delete;

private:
    bool changed_ = false;
    std::uint64_t saved_ = 0;
};

}  // namespace cli
