#include "host_habits.h"

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "failure.h"

namespace cli {

namespace {

#if defined(__SSE2__)
// MXCSR: flush-to-zero (results) and denormals-are-zero (operands).
constexpr unsigned kFlushBits = 0x8000u | 0x0040u;
#elif defined(__aarch64__)
// FPCR.FZ: subnormal operands and results both become zero.
constexpr std::uint64_t kFlushBits = std::uint64_t(1) << 24;
#endif

// A host's start-up and export pre-roll are seconds at most; this bound only
// keeps a mistyped count from running for days.
constexpr long kMaxPrerollFrames = 1L << 36;

}  // namespace

HostHabits readHostHabits(const ParsedOptions& options)
{
    HostHabits habits;
    habits.flushToZero = options.has("ftz");
    if (habits.flushToZero && !canFlushToZero())
        throw usageError("--ftz: this processor has no flush-to-zero setting that this program knows");
    if (options.has("preroll"))
        habits.prerollFrames = parseWholeNumber("--preroll", options.value("preroll"), 0, kMaxPrerollFrames);
    return habits;
}

bool canFlushToZero()
{
#if defined(__SSE2__) || defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

ThreadFloatMode::ThreadFloatMode(bool flushToZero)
{
    if (!flushToZero || !canFlushToZero()) return;
#if defined(__SSE2__)
    saved_ = _mm_getcsr();
    _mm_setcsr(unsigned(saved_) | kFlushBits);
#elif defined(__aarch64__)
    saved_ = __builtin_aarch64_get_fpcr64();
    __builtin_aarch64_set_fpcr64(saved_ | kFlushBits);
#endif
    changed_ = true;
}

ThreadFloatMode::~ThreadFloatMode()
{
    if (!changed_) return;
#if defined(__SSE2__)
    _mm_setcsr(unsigned(saved_));
#elif defined(__aarch64__)
    __builtin_aarch64_set_fpcr64(saved_);
#endif
}

}  // namespace cli
