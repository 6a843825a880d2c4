// What the tests of every edition's module share: block sizes that change
// with every call, and the VST 2 edition's render that the others must equal
// bit for bit.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdint>
#include <vector>

#include "plugin_host.h"
#include "support.h"

namespace test {

// Runs f on a fresh thread, with flush-to-zero and denormals-are-zero set
// there when asked, as many hosts run their audio threads.
template <class F>
void onFreshThread(bool flushDenormals, F f)
{
    onFreshThread([&] {
#if defined(__SSE2__)
        if (flushDenormals) _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
        f();
    });
}

// Block sizes that change with every call, cycled.
inline const std::vector<std::int32_t> kChangingBlocks = {512, 1, 4096, 333, 64, 2048, 7};

// Calls process(first, frames) for consecutive blocks of the cycled sizes.
template <class F>
void forEachBlock(std::size_t totalFrames, const std::vector<std::int32_t>& blocks, F process)
{
    std::size_t next = 0;
    for (std::size_t at = 0; at < totalFrames; next = (next + 1) % blocks.size()) {
        const auto n = std::int32_t(std::min<std::size_t>(std::size_t(blocks[next]), totalFrames - at));
        process(at, n);
        at += std::size_t(n);
    }
}

// The VST 2 edition's render: a fresh instance, the rate set, switched on.
inline Stereo vst2Render(const Stereo& in, float rateHz, const std::vector<std::int32_t>& blocks)
{
    Instance effect(plugin().entry(), quietHost);
    if (!effect.effect) return Stereo();
    effect.setSampleRate(rateHz);
    effect.dispatch(effSetBlockSize, 0, 4096);
    effect.switchOn();
    Stereo copy = in, out(in.frames());
    forEachBlock(in.frames(), blocks, [&](std::size_t at, std::int32_t n) { effect.processReplacing(copy, out, at, n); });
    return out;
}

// A loud stretch that ends in a 500 Hz tone cut off at its loudest, and a
// quiet one to follow it: what a restart must forget.
inline Stereo loudStretchCutOff(double rateHz)
{
    Stereo loud = variedSignal(24000, rateHz, 3);
    for (std::size_t i = 21000; i < loud.frames(); ++i) {
        loud.left[i] = float(0.9 * std::sin(6.283185307179586 * 500.0 * double(i) / rateHz));
        loud.right[i] = -loud.left[i];
    }
    return loud;
}

inline Stereo quietStretch(double rateHz)
{
    Stereo quiet = variedSignal(6000, rateHz, 5);
    for (float& v : quiet.left) v *= 0.01f;
    return quiet;
}

// A block with a NaN, an infinity, a huge and a subnormal sample among the
// varied signal: every path of a process call.
inline Stereo oddSignal(std::size_t frames)
{
    Stereo s = variedSignal(frames, 44100.0);
    s.left[10] = std::numeric_limits<float>::quiet_NaN();
    s.right[20] = std::numeric_limits<float>::infinity();
    s.left[30] = 3e38f;
    s.right[40] = 1e-41f;
    return s;
}

}  // namespace test
