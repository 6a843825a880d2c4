// What both host-call fuzzers share: the script that libFuzzer's input is
// read as, the values a careless host passes, test signals, and the checks'
// failure report.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace fuzz {

[[noreturn]] inline void fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("host-call fuzz: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::abort();
}

// WIREVOICE_FUZZ_TRACE=1 prints each call, for reading a failing input.
inline bool tracing = false;

inline void trace(const char* format, ...)
{
    if (!tracing) return;
    std::va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
}

class Script {
public:
    Script(const std::uint8_t* data, std::size_t size) : at_(data), end_(data + size) {}
    bool done() const { return at_ == end_; }

    template <class T>
    T next()
    {
        unsigned char bytes[sizeof(T)] = {};
        const std::size_t n = std::min(sizeof(T), std::size_t(end_ - at_));
        std::memcpy(bytes, at_, n);
        at_ += n;
        T value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    unsigned byte() { return next<std::uint8_t>(); }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

// The script's frame, the same in both fuzzers (their seed writers depend on
// it): before each call one byte picks one of two instance slots, side by
// side, and play(script, slot) reads that call's own bytes and makes it.
template <class Slot, class Play>
void playScript(const std::uint8_t* data, std::size_t size, Slot (&slots)[2], Play play)
{
    Script script(data, size);
    while (!script.done()) {
        const unsigned which = script.byte() & 1;
        trace("-- instance %u", which);
        play(script, slots[which]);
    }
}

// --- values ---------------------------------------------------------------

inline float anyFloat(Script& s)
{
    const std::uint32_t r = s.next<std::uint32_t>();
    switch (s.byte() % 8) {
    case 0: return std::bit_cast<float>(r);  // any pattern at all
    case 1: return std::bit_cast<float>(0x7F800001u | r);  // NaN of either sign, quiet or signalling
    case 2: return std::numeric_limits<float>::infinity();
    case 3: return -std::numeric_limits<float>::infinity();
    case 4: return std::bit_cast<float>(r & 0x807FFFFFu);  // denormal or zero
    case 5:  // huge finite: exponents from about 1e22 up to the largest float
        return std::bit_cast<float>((r & 0x807FFFFFu) | ((200u + (r >> 24) % 55u) << 23));
    case 6: return float(std::int16_t(r)) / 4096.0f;  // ordinary, up to 8
    default: return (r & 1) ? -0.0f : 0.0f;
    }
}

inline float anySampleRate(Script& s)
{
    static const float usual[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f, 22050.0f, 11025.0f,
                                  8000.0f, 8333.0f, 8334.0f, 4167.0f, 504.0f, 505.0f, 1.0f,
                                  0.999f, 0.0f, -44100.0f, 2147483520.0f, 2147483648.0f, 1e30f};
    switch (s.byte() % 3) {
    case 0: return usual[s.byte() % std::size(usual)];
    case 1: return float(s.next<std::uint32_t>() % 400000u) + float(s.byte()) / 256.0f;
    default: return anyFloat(s);
    }
}

inline constexpr std::int32_t kMaxFrames = 2048;

// 0 and negative counts included; positive ones fit the buffers passed.
inline std::int32_t anyFrameCount(Script& s)
{
    switch (s.byte() % 8) {
    case 0: return 0;
    case 1: {
        const std::int32_t r = s.next<std::int32_t>();
        return r < 0 ? r : -1 - (r & 0xFFFF);
    }
    case 2: return 1;
    default: return 1 + std::int32_t(s.next<std::uint16_t>() % kMaxFrames);
    }
}

// Fills one channel from a short recipe; true when every sample is finite.
inline bool fillSignal(Script& s, float* x, std::int32_t frames)
{
    const unsigned kind = s.byte() % 7;
    std::uint32_t state = s.next<std::uint32_t>() | 1u;
    auto random = [&state] {  // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    const float constant = kind == 6 ? anyFloat(s) : 0.0f;
    for (std::int32_t i = 0; i < frames; ++i) {
        const std::uint32_t r = random();
        switch (kind) {
        case 0: x[i] = 0.0f; break;
        case 1: x[i] = float(std::int32_t(r)) * 0x1p-31f; break;          // full scale
        case 2: x[i] = float(std::int32_t(r)) * 0x1p-28f; break;          // up to 8: wraps the quantiser
        case 3: x[i] = std::bit_cast<float>(r); break;                     // anything
        case 4: x[i] = std::bit_cast<float>((r & 0x807FFFFFu) | (254u << 23)); break;  // near the largest float
        case 5: x[i] = std::bit_cast<float>(r & 0x807FFFFFu); break;      // denormals
        default: x[i] = constant; break;
        }
    }
    for (unsigned n = s.byte() % 4; n > 0 && frames > 0; --n) {
        const std::int32_t at = std::int32_t(s.next<std::uint16_t>() % std::uint32_t(frames));
        x[at] = anyFloat(s);
    }
    return std::all_of(x, x + std::max(frames, 0), [](float v) { return std::isfinite(v); });
}

inline std::vector<float> copyOf(const float* x, std::size_t n) { return std::vector<float>(x, x + n); }
inline bool sameBits(const std::vector<float>& a, const float* b)
{
    return a.empty() || std::memcmp(a.data(), b, a.size() * sizeof(float)) == 0;
}

}  // namespace fuzz
