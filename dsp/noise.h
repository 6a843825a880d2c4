// The noise trace: a linear congruential generator whose state belongs to the
// calling thread, so every instance that processes on one thread draws from
// that thread's single sequence, in call order.
#pragma once

#include <cstdint>

namespace dsp {

// The calling thread's generator state; 1 when the thread first draws.
std::uint32_t& threadRandomState();

// n steps of the generator as one: state * multiplier + increment, modulo 2^32.
struct DrawJump {
    std::uint32_t multiplier, increment;
};

constexpr DrawJump kOneDraw = {22695477u, 1u};

// The jump of n draws, composed by squaring.
constexpr DrawJump drawsAhead(std::uint64_t n)
{
    DrawJump total = {1u, 0u}, power = kOneDraw;
    for (; n != 0; n >>= 1) {
        // Applying a, then b: state * a.m * b.m + a.i * b.m + b.i.
        const auto then = [](DrawJump a, DrawJump b) {
            return DrawJump{a.multiplier * b.multiplier, a.increment * b.multiplier + b.increment};
        };
        if (n & 1) total = then(total, power);
        power = then(power, power);
    }
    return total;
}

constexpr std::uint32_t advance(std::uint32_t state, DrawJump j)
{
    return state * j.multiplier + j.increment;
}

// The draw of a state: bits 16 to 30, 0 to 32767.
template <class States>
constexpr States drawOf(States state)
{
    return (state >> 16) & 0x7FFFu;
}

// One draw, advancing state.
inline int advanceRandom(std::uint32_t& state)
{
    state = advance(state, kOneDraw);
    return static_cast<int>(drawOf(state));
}

inline int nextRandom() { return advanceRandom(threadRandomState()); }

// The noise of draws r, about +-1e-10: far below a quantiser step, it only
// keeps the recursions from settling on exact zeros. Evaluated in double, in
// this order, and never contracted; Doubles is a double or a 128-bit
// register of them, for the paths that make several frames' noise at once.
// The caller rounds to float.
template <class Doubles>
[[gnu::always_inline]] inline Doubles noiseFromDraws(Doubles r)
{
    return (r * (1.0 / 32767.0)) * 2e-10 - 1e-10;
}

inline float noiseFromDraw(int r) { return static_cast<float>(noiseFromDraws(double(r))); }

// Four successive draws at a time for the vector paths: lane k holds the
// state of the k-th draw, and one step advances every lane by four draws.
class FourDraws {
public:
    using Lanes = std::uint32_t __attribute__((vector_size(16)));

    explicit FourDraws(std::uint32_t state)
    {
        const std::uint32_t s1 = advance(state, kOneDraw), s2 = advance(s1, kOneDraw);
        const std::uint32_t s3 = advance(s2, kOneDraw);
        states_ = used_ = Lanes{s1, s2, s3, advance(s3, kOneDraw)};
    }

    // The draws of the next four frames, frame k in lane k.
    [[gnu::always_inline]] Lanes next()
    {
        used_ = states_;
        states_ = states_ * kFour.multiplier + kFour.increment;
        return drawOf(used_);
    }

    // The generator's state after the last draw that next returned.
    std::uint32_t state() const { return used_[3]; }

private:
    static constexpr DrawJump kFour = drawsAhead(4);
    Lanes states_, used_;
};

}  // namespace dsp
