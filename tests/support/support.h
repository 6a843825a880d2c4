// Small helpers shared by the tests: bit patterns, fresh threads (each starts
// its own noise sequence) and a varied test signal.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace test {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline float fromBits(std::uint32_t b) { return std::bit_cast<float>(b); }

// Runs f on a new thread, whose noise generator starts from its first draw.
template <class F>
void onFreshThread(F&& f)
{
    std::thread t(std::forward<F>(f));
    t.join();
}

struct Stereo {
    std::vector<float> left, right;
    explicit Stereo(std::size_t frames = 0) : left(frames), right(frames) {}
    std::size_t frames() const { return left.size(); }
    bool operator==(const Stereo& o) const
    {
        return sameBits(left, o.left) && sameBits(right, o.right);
    }

private:
    // An empty vector's data() may be null, which memcmp must not get.
    static bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
    {
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
    }
};

// Speech-band tones, a sweep, white noise, loud stretches that wrap the
// quantiser, and silences long enough for the tails to decay.
inline Stereo variedSignal(std::size_t frames, double sampleRateHz, unsigned seed = 7)
{
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> white(-1.0f, 1.0f);
    const double pi = 3.14159265358979323846;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRateHz;
        const std::size_t part = (i * 6) / (frames ? frames : 1);
        double l = 0, r = 0;
        switch (part) {
        case 0: l = 0.6 * std::sin(2 * pi * 440 * t); r = 0.4 * std::sin(2 * pi * 1200 * t); break;
        case 1: l = 0.8 * std::sin(2 * pi * (50 + 8000 * t) * t); r = 0.3 * white(rng); break;
        case 2: l = 3.0 * std::sin(2 * pi * 300 * t); r = -2.6 * std::sin(2 * pi * 700 * t); break;
        case 3: l = 0; r = 0; break;
        case 4: l = 0.9 * white(rng); r = 0.9 * white(rng); break;
        default: l = 1e-30 * white(rng); r = 0; break;
        }
        s.left[i] = float(l);
        s.right[i] = float(r);
    }
    return s;
}

// White noise on every other frame and exact zeros between, where the noise
// draw is all of the input: a draw decides a quantiser step a few times a
// second, so that a render whose noise sequence is off by any number of
// draws shows within a second or two. Then the varied signal.
inline Stereo revealingSignal(std::size_t frames, std::size_t revealingFrames, double sampleRateHz,
                              unsigned seed = 13)
{
    revealingFrames = std::min(revealingFrames, frames);
    Stereo s(frames);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> white(-0.9f, 0.9f);
    for (std::size_t i = 1; i < revealingFrames; i += 2) {
        s.left[i] = white(rng);
        s.right[i] = white(rng);
    }
    const Stereo varied = variedSignal(frames - revealingFrames, sampleRateHz);
    std::copy(varied.left.begin(), varied.left.end(), s.left.begin() + long(revealingFrames));
    std::copy(varied.right.begin(), varied.right.end(), s.right.begin() + long(revealingFrames));
    return s;
}

// A loud stretch cut off in the middle of a tone, then a quiet one: what an
// instance keeps of the loud one shows in the quiet one.
struct CutOffThenQuiet {
    Stereo loud, quiet;
};
inline CutOffThenQuiet cutOffThenQuiet(double rateHz)
{
    CutOffThenQuiet s{variedSignal(24000, rateHz, 3), variedSignal(6000, rateHz, 5)};
    for (std::size_t i = 21000; i < s.loud.frames(); ++i) {
        s.loud.left[i] = float(0.9 * std::sin(6.283185307179586 * 500.0 * double(i) / rateHz));
        s.loud.right[i] = -s.loud.left[i];
    }
    for (float& v : s.quiet.left) v *= 0.01f;
    return s;
}

}  // namespace test
