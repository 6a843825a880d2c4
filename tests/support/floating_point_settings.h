// The floating-point settings a host may leave on the thread that calls the
// plug-in: flush-to-zero, denormals-are-zero and each rounding mode (in MXCSR
// on x86, in FPCR on arm64). A test sets one for its scope and, at the end,
// can tell whether the code it ran changed any of them.
#pragma once

#include <cfenv>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace test {

struct FloatingPointSetting {
    const char* name;
    bool flushToZero;
    bool denormalsAreZero;
    int rounding;  // FE_TONEAREST, FE_DOWNWARD, FE_UPWARD or FE_TOWARDZERO
};

inline const FloatingPointSetting kFloatingPointSettings[] = {
    {"default", false, false, FE_TONEAREST},
    {"ftz", true, false, FE_TONEAREST},
    {"daz", false, true, FE_TONEAREST},
    {"ftz_daz", true, true, FE_TONEAREST},
    {"round_down", false, false, FE_DOWNWARD},
    {"round_up", false, false, FE_UPWARD},
    {"round_toward_zero", false, false, FE_TOWARDZERO},
};

// Sets a setting, whatever was set before, until the end of its scope. unavailable() says why it
// cannot be set here, or is empty.
class ScopedFloatingPointSetting {
public:
    explicit ScopedFloatingPointSetting(const FloatingPointSetting& s)
    {
        savedRounding_ = std::fegetround();
#if defined(__SSE2__)
        savedCsr_ = _mm_getcsr();
#elif defined(__aarch64__)
        savedFpcr_ = __builtin_aarch64_get_fpcr64();
        if (s.flushToZero != s.denormalsAreZero) {
            unavailable_ = "arm64 flushes subnormal inputs and outputs together (FPCR.FZ): "
                           "only both at once are set there";
            return;
        }
#else
        if (s.flushToZero || s.denormalsAreZero) {
            unavailable_ = "flush-to-zero and denormals-are-zero are set here only on x86 and arm64";
            return;
        }
#endif
        if (std::fesetround(s.rounding) != 0) {
            unavailable_ = std::string("this system does not round ") + s.name;
            return;
        }
#if defined(__SSE2__)
        _mm_setcsr((_mm_getcsr() & ~0x8040u) | (s.flushToZero ? 0x8000u : 0u) |
                   (s.denormalsAreZero ? 0x0040u : 0u));
#elif defined(__aarch64__)
        __builtin_aarch64_set_fpcr64((__builtin_aarch64_get_fpcr64() & ~kFpcrFlushToZero) |
                                     (s.flushToZero ? kFpcrFlushToZero : 0u));
#endif
        set_ = current();
    }
    ~ScopedFloatingPointSetting()
    {
        std::fesetround(savedRounding_);
#if defined(__SSE2__)
        _mm_setcsr(savedCsr_);
#elif defined(__aarch64__)
        __builtin_aarch64_set_fpcr64(savedFpcr_);
#endif
    }
    ScopedFloatingPointSetting(const ScopedFloatingPointSetting&) = delete;
    ScopedFloatingPointSetting& operator=(const ScopedFloatingPointSetting&) = delete;

    const std::string& unavailable() const { return unavailable_; }

    // Whether the settings are still the ones set (the exception flags,
    // which any arithmetic raises, aside).
    bool unchanged() const { return current() == set_; }

private:
    static unsigned current()
    {
#if defined(__SSE2__)
        return (_mm_getcsr() & ~0x3Fu) ^ unsigned(std::fegetround()) << 16;
#elif defined(__aarch64__)
        // FPCR holds the controls alone (the flags are in FPSR), the rounding
        // mode among them.
        return unsigned(__builtin_aarch64_get_fpcr64());
#else
        return unsigned(std::fegetround());
#endif
    }

    std::string unavailable_;
    int savedRounding_ = FE_TONEAREST;
    unsigned savedCsr_ = 0;
#if defined(__aarch64__)
    static constexpr std::uint64_t kFpcrFlushToZero = std::uint64_t(1) << 24;
    std::uint64_t savedFpcr_ = 0;
#endif
    unsigned set_ = 0;
};

}  // namespace test
