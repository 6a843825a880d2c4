// The noise trace: a linear congruential generator whose state belongs to the
// calling thread, so every instance that processes on one thread draws from
// that thread's single sequence, in call order.
#pragma once

#include <cstdint>

namespace dsp {

// The calling thread's generator state; 1 when the thread first draws.
std::uint32_t& threadRandomState();

// One draw, 0 to 32767 (bits 16 to 30 of the advanced state).
inline int advanceRandom(std::uint32_t& state)
{
    state = state * 22695477u + 1u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
}

inline int nextRandom() { return advanceRandom(threadRandomState()); }

// About +-1e-10: far below a quantiser step, it only keeps the recursions
// from settling on exact zeros. Evaluated in double, in this order, and
// never contracted.
inline float noiseFromDraw(int r)
{
    return static_cast<float>((double(r) * (1.0 / 32767.0)) * 2e-10 - 1e-10);
}

}  // namespace dsp
