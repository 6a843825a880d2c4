// Every path of the voice chain held to the definition, bit for bit: outputs,
// every member of the chain and the thread's noise state, after every call,
// on long renders with every kind of block and signal, under every
// floating-point setting a host may leave on its thread, with the definition
// run under the same setting.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "design.h"
#include "dsp_support.h"
#include "every_path.h"
#include "noise.h"
#include "support.h"
#include "voice_chain.h"
#include "voice_chain_paths.h"

using test::bits;
using test::Stereo;

namespace {

using test::Path;
using test::Process;

const float kRatesHz[] = {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f};

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Loud bursts and then silence: the low-pass tails decay into subnormal
// floats and stay there.
Stereo burstsAndTails(std::size_t frames, double rateHz)
{
    Stereo s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const bool loud = (i / 3000) % 4 == 0;
        const double t = double(i) / rateHz;
        s.left[i] = loud ? float(0.9 * std::sin(2 * 3.141592653589793 * 500 * t)) : 0.0f;
        s.right[i] = loud ? float(-1.7 * std::sin(2 * 3.141592653589793 * 2100 * t)) : 0.0f;
    }
    return s;
}

// The varied signal with samples that leave the quantiser's fast range: NaN,
// infinities, products beyond 2^31 and 2^63, the largest floats, subnormals.
Stereo withExtremes(std::size_t frames, double rateHz)
{
    Stereo s = test::variedSignal(frames, rateHz, 11);
    const float extremes[] = {kNan, kInf, -kInf, 4e7f, -4e7f, 3e9f, 2e17f, -2e17f,
                              std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                              std::numeric_limits<float>::denorm_min(), -1e-40f};
    std::mt19937 rng(5);
    for (std::size_t i = 0; i < std::size(extremes) * 3; ++i) {
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, frames - 1)(rng);
        (i % 2 ? s.right : s.left)[at] = extremes[i % std::size(extremes)];
    }
    // One frame with both channels bad at once.
    s.left[frames / 2] = kNan;
    s.right[frames / 2] = -kInf;
    return s;
}

struct Signal {
    const char* name;
    Stereo (*make)(std::size_t frames, double rateHz);
};

const Signal kSignals[] = {
    {"varied", [](std::size_t n, double r) { return test::variedSignal(n, r, 3); }},
    {"bursts and tails", burstsAndTails},
    {"extremes", withExtremes},
    {"silence", [](std::size_t n, double) { return Stereo(n); }},
};

// Block sizes: every size of this table in turn, then random ones up to 8192,
// with empty and negative calls among them.
class Blocks {
public:
    explicit Blocks(unsigned seed) : rng_(seed) {}
    std::int32_t next()
    {
        static constexpr std::int32_t table[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                 15, 16, 17, 31, 63, 64, 65, 127, 128, 511, 512,
                                                 1000, 4096, 8191, 8192, 0, -1, -8192};
        if (count_ < std::size(table)) return table[count_++];
        const int kind = std::uniform_int_distribution<int>(0, 19)(rng_);
        if (kind == 0) return -std::uniform_int_distribution<std::int32_t>(0, 100)(rng_);
        if (kind < 8) return std::uniform_int_distribution<std::int32_t>(1, 24)(rng_);
        return std::uniform_int_distribution<std::int32_t>(1, 8192)(rng_);
    }

private:
    std::mt19937 rng_;
    std::size_t count_ = 0;
};

// Field by field, so that a failure names what differs.
void expectSameChain(const dsp::VoiceChain& fast, const dsp::VoiceChain& ref)
{
    EXPECT_EQ(fast.quantLeft, ref.quantLeft);
    EXPECT_EQ(fast.quantRight, ref.quantRight);
    EXPECT_EQ(fast.designRate, ref.designRate);
    EXPECT_EQ(bits(fast.noisyLeft), bits(ref.noisyLeft));
    EXPECT_EQ(bits(fast.noisyRight), bits(ref.noisyRight));
    EXPECT_EQ(bits(fast.piValue), bits(ref.piValue));
    const struct {
        const char* name;
        const dsp::FilterSet &fast, &ref;
    } sets[] = {{"lowPass", fast.lowPass, ref.lowPass}, {"highPass", fast.highPass, ref.highPass}};
    for (const auto& set : sets) {
        SCOPED_TRACE(set.name);
        EXPECT_EQ(std::memcmp(&set.fast.design, &set.ref.design, sizeof set.ref.design), 0);
        EXPECT_EQ(std::memcmp(&set.fast.coefficients, &set.ref.coefficients,
                              sizeof set.ref.coefficients), 0);
        for (int k = 0; k < dsp::kSections; ++k) {
            SCOPED_TRACE("section " + std::to_string(k));
            const dsp::BiquadState &f = set.fast.history[k], &r = set.ref.history[k];
            EXPECT_EQ(bits(set.fast.stageOut[k]), bits(set.ref.stageOut[k]));
            EXPECT_EQ(bits(f.xn2), bits(r.xn2));
            EXPECT_EQ(bits(f.xn1), bits(r.xn1));
            EXPECT_EQ(bits(f.yn2), bits(r.yn2));
            EXPECT_EQ(bits(f.yn1), bits(r.yn1));
        }
    }
}

// The same call on both chains from the same noise state; the noise state
// that each leaves must be the same too.
struct Twin {
    dsp::VoiceChain ref, fast;
    std::uint32_t randomState = 1;

    void call(Process process, Stereo& refIo, Stereo& fastIo, Stereo& refOut, Stereo& fastOut,
              bool inPlace, std::size_t at, std::int32_t frames)
    {
        const auto run = [&](Process p, dsp::VoiceChain& chain, Stereo& io, Stereo& out) {
            const float* in[2] = {io.left.data() + at, io.right.data() + at};
            Stereo& o = inPlace ? io : out;
            float* outs[2] = {o.left.data() + at, o.right.data() + at};
            dsp::threadRandomState() = randomState;
            p(chain, in, outs, frames);
            return dsp::threadRandomState();
        };
        const std::uint32_t refState = run(test::byDefinition, ref, refIo, refOut);
        const std::uint32_t fastState = run(process, fast, fastIo, fastOut);
        EXPECT_EQ(fastState, refState);
        randomState = refState;
    }
};

}  // namespace

using FastPath = test::PathAndSetting;

TEST_P(FastPath, EqualsTheDefinitionOnLongRenders)
{
    constexpr std::size_t kFrames = 90000;
    unsigned seed = 1;
    for (const Signal& signal : kSignals)
            for (float rateHz : kRatesHz)
                for (bool inPlace : {false, true}) {
                    SCOPED_TRACE(std::string(signal.name) + ", " +
                                 std::to_string(int(rateHz)) + " Hz" +
                                 (inPlace ? ", in place" : ""));
                    const Stereo input = signal.make(kFrames, rateHz);
                    Stereo refIo = input, fastIo = input, refOut(kFrames), fastOut(kFrames);
                    Twin twin{test::freshChain(rateHz), test::freshChain(rateHz)};
                    Blocks blocks(++seed);
                    std::mt19937 redesign(seed);
                    int calls = 0;
                    for (std::size_t at = 0; at < kFrames; ++calls) {
                        // Now and then the host switches off and on at another rate.
                        if (std::uniform_int_distribution<int>(0, 24)(redesign) == 0) {
                            const float newRate = kRatesHz[redesign() % std::size(kRatesHz)];
                            dsp::updateCoefficients(twin.ref, newRate);
                            dsp::updateCoefficients(twin.fast, newRate);
                        }
                        const std::int32_t n = std::min<std::int32_t>(
                            blocks.next(), std::int32_t(kFrames - at));
                        twin.call(path().process, refIo, fastIo, refOut, fastOut, inPlace, at, n);
                        SCOPED_TRACE("call " + std::to_string(calls) + " at frame " +
                                     std::to_string(at) + ", " + std::to_string(n) + " frames");
                        expectSameChain(twin.fast, twin.ref);
                        if (::testing::Test::HasFailure()) return;
                        at += std::size_t(std::max<std::int32_t>(n, 0));
                    }
                    EXPECT_TRUE(refIo == fastIo);
                    EXPECT_TRUE(refOut == fastOut);
                    if (::testing::Test::HasFailure()) return;
                }
}

// Outputs that alias the inputs in every way a caller could arrange them,
// also shifted by a few frames, so that frames read what earlier ones wrote.
// The paths themselves take only whole arrays, and the same arrays as
// outputs; processVoiceChain sorts out the rest, so only it runs the layouts
// that overlap otherwise.
TEST_P(FastPath, AliasedBuffersEqualTheDefinition)
{
    constexpr std::size_t kFrames = 3000, kGap = 4 * kFrames;
    struct Layout {
        const char* name;
        std::ptrdiff_t inLeft, inRight, outLeft, outRight;  // offsets into one buffer
        bool wholeArrays;  // each output is an input or apart from both
    } const layouts[] = {
        {"in place", 0, kGap, 0, kGap, true},
        {"channels swapped", 0, kGap, kGap, 0, true},
        {"both outputs on one array", 0, kGap, 2 * kGap, 2 * kGap, true},
        {"outputs on the left input", 0, kGap, 0, 0, true},
        {"output one frame ahead", 8, kGap + 8, 9, kGap + 9, false},
        {"output three frames behind", 8, kGap + 8, 5, kGap + 5, false},
        {"right output into the left input", 8, kGap + 8, 2 * kGap, 20, false},
    };
    const bool wholeArraysOnly = path().process != dsp::processVoiceChain;
    const Stereo signal = test::variedSignal(3 * kGap, 44100.0, 9);
    std::vector<float> start(signal.left);
    std::copy_n(signal.right.begin(), kGap, start.begin() + kGap);
    for (const Layout& l : layouts) {
        if (wholeArraysOnly && !l.wholeArrays) continue;
        SCOPED_TRACE(l.name);
        std::vector<float> refBuffer = start, fastBuffer = start;
        dsp::VoiceChain ref = test::freshChain(), fast = ref;
        Blocks blocks(17);
        for (std::size_t at = 0; at < kFrames;) {
            const std::int32_t n = std::min<std::int32_t>(std::max(blocks.next(), 1),
                                                          std::int32_t(kFrames - at));
            const auto run = [&](Process p, dsp::VoiceChain& chain, std::vector<float>& b) {
                float* base = b.data() + at;
                const float* in[2] = {base + l.inLeft, base + l.inRight};
                float* out[2] = {base + l.outLeft, base + l.outRight};
                dsp::threadRandomState() = 1;
                p(chain, in, out, n);
            };
            run(test::byDefinition, ref, refBuffer);
            run(path().process, fast, fastBuffer);
            ASSERT_EQ(std::memcmp(refBuffer.data(), fastBuffer.data(),
                                  refBuffer.size() * sizeof(float)), 0)
                << "at frame " << at << ", " << n << " frames";
            expectSameChain(fast, ref);
            at += std::size_t(n);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryPathAndSetting, FastPath, test::everyPathAndSetting(),
                         test::pathAndSettingName);
