// Quotients built a few units off the midpoint between two floats, where any
// shortcut to the quotient (the sum times the reciprocal of a0, say) rounds to
// the other float, and a subnormal output beside them: every path must still
// give the bits of the definition there.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dsp_support.h"
#include "every_path.h"
#include "noise.h"
#include "support.h"
#include "voice_chain.h"

using test::Stereo;

namespace {

// The sum of biquadStep, in its order.
double sumOf(const dsp::BiquadCoefficients& c, const dsp::BiquadState& s, float x)
{
    double sum = double(c.b0) * double(x);
    sum = sum + double(c.b1) * double(s.xn1);
    sum = sum + double(c.b2) * double(s.xn2);
    sum = sum - double(c.a1) * double(s.yn1);
    sum = sum - double(c.a2) * double(s.yn2);
    return sum;
}

// The float next to v in the direction of the sign of steps, |steps| away.
float floatsAway(float v, int steps)
{
    for (; steps > 0; --steps) v = std::nextafter(v, 1.0f);
    for (; steps < 0; ++steps) v = std::nextafter(v, -1.0f);
    return v;
}

// A history whose sum with input x is exactly target: each term takes up
// what the ones before it leave, the last tried a few floats either way.
std::optional<dsp::BiquadState> historyFor(const dsp::BiquadCoefficients& c, float x, double target)
{
    dsp::BiquadState s{};
    s.xn1 = float((target - double(c.b0) * double(x)) / c.b1);
    double sum = double(c.b0) * double(x) + double(c.b1) * double(s.xn1);
    s.xn2 = float((target - sum) / c.b2);
    sum = sum + double(c.b2) * double(s.xn2);
    s.yn1 = float((sum - target) / c.a1);
    sum = sum - double(c.a1) * double(s.yn1);
    const float y2 = float((sum - target) / c.a2);
    for (int k = -64; k <= 64; ++k) {
        s.yn2 = floatsAway(y2, k);
        if (sumOf(c, s, x) == target) return s;
    }
    return std::nullopt;
}

// A history whose first frame, on input x0, gives y0 and whose second, on
// x1, has exactly the sum target.
std::optional<dsp::BiquadState> historyForSecondFrame(const dsp::BiquadCoefficients& c, float x0,
                                                      float x1, float y0, double target)
{
    // The second frame's terms: b0 x1, b1 x0, b2 xn1, a1 y0, a2 yn1.
    dsp::BiquadState s{};
    double sum = double(c.b0) * double(x1) + double(c.b1) * double(x0);
    s.xn1 = float((target - sum + double(c.a1) * double(y0)) / c.b2);
    sum = sum + double(c.b2) * double(s.xn1);
    sum = sum - double(c.a1) * double(y0);
    const float y1 = float((sum - target) / c.a2);
    bool found = false;
    for (int k = -64; k <= 64 && !found; ++k) {
        s.yn1 = floatsAway(y1, k);
        found = sum - double(c.a2) * double(s.yn1) == target;
    }
    if (!found) return std::nullopt;
    // The first frame's: xn2 and yn2 so that its quotient rounds to y0.
    const double first = double(y0) * double(c.a0);
    sum = double(c.b0) * double(x0) + double(c.b1) * double(s.xn1);
    s.xn2 = float((first - sum) / c.b2);
    sum = sum + double(c.b2) * double(s.xn2) - double(c.a1) * double(s.yn1);
    const float y2 = float((sum - first) / c.a2);
    for (int k = -64; k <= 64; ++k) {
        s.yn2 = floatsAway(y2, k);
        if (float(sumOf(c, s, x0) / double(c.a0)) == y0) return s;
    }
    return std::nullopt;
}

// Where the boundary lies: in the first frame of a low-pass section (stage 1
// has it in the pipeline's fill, stage 2 in its first full iteration), or in
// the second frame of the last one, which a block of eleven frames has in
// the drain.
struct Placement {
    const char* name;
    int stage;
    bool secondFrame;
};

struct Boundary {
    dsp::VoiceChain chain;
    std::uint32_t randomState;
};

// A chain whose left low-pass section at the placement meets a sum whose
// true quotient is a midpoint between two floats and whose quotient times
// the reciprocal rounds to the other one. With subnormalElsewhere, another
// section holds a subnormal float.
std::optional<Boundary> boundaryChain(const Stereo& input, const Placement& at,
                                      bool subnormalElsewhere)
{
    // At 11025 Hz the reciprocal of the low-pass a0 times a0 is 1 less 0.6
    // units of the double's last place, enough for such sums to exist.
    const dsp::VoiceChain start = test::freshChain(11025.0f);
    const int section = dsp::sectionIndex(at.stage, 0);
    // The section's inputs in the first two frames: the outputs before it.
    dsp::VoiceChain probe = start;
    const std::uint32_t randomState = 7;
    dsp::threadRandomState() = randomState;
    float inputs[2];
    for (int frame = 0; frame < 2; ++frame) {
        const float* in[2] = {input.left.data() + frame, input.right.data() + frame};
        float l = 0, r = 0;
        float* out[2] = {&l, &r};
        test::byDefinition(probe, in, out, 1);
        inputs[frame] = probe.lowPass.stageOut[dsp::sectionIndex(at.stage - 1, 0)];
    }
    const dsp::BiquadCoefficients& c = start.lowPass.coefficients;
    for (int m = 0; m < 200; ++m)
        for (int offset = -32; offset <= 32; ++offset) {
            // A midpoint near 0.01: 25 significant bits, so that times a0 (24)
            // it is a double; then sums a few units of their last place off.
            const double midpoint = std::ldexp(double(0x1000000 + 2 * m + 1), -31);
            double target = midpoint * double(c.a0);
            for (int k = 0; k < offset; ++k) target = std::nextafter(target, 1.0);
            for (int k = 0; k > offset; --k) target = std::nextafter(target, 0.0);
            const std::optional<dsp::BiquadState> history =
                at.secondFrame ? historyForSecondFrame(c, inputs[0], inputs[1], 0.005f, target)
                               : historyFor(c, inputs[0], target);
            if (!history) continue;
            const double sum = at.secondFrame ? target : sumOf(c, *history, inputs[0]);
            if (float(sum / double(c.a0)) == float(sum * (1.0 / double(c.a0)))) continue;
            dsp::VoiceChain chain = start;
            chain.lowPass.history[section] = *history;
            chain.lowPass.stageOut[section] = history->yn1;
            if (subnormalElsewhere) chain.lowPass.history[dsp::sectionIndex(1, 1)].yn2 = 1e-40f;
            return Boundary{chain, randomState};
        }
    return std::nullopt;
}

void expectSameBlock(test::Process process, dsp::VoiceChain ref, dsp::VoiceChain fast,
                     std::uint32_t randomState, const Stereo& input)
{
    const std::int32_t frames = std::int32_t(input.left.size());
    Stereo refOut(input.left.size()), fastOut(input.left.size());
    const float* in[2] = {input.left.data(), input.right.data()};
    float* refOuts[2] = {refOut.left.data(), refOut.right.data()};
    float* fastOuts[2] = {fastOut.left.data(), fastOut.right.data()};
    dsp::threadRandomState() = randomState;
    test::byDefinition(ref, in, refOuts, frames);
    const std::uint32_t refState = dsp::threadRandomState();
    dsp::threadRandomState() = randomState;
    process(fast, in, fastOuts, frames);
    EXPECT_EQ(dsp::threadRandomState(), refState);
    EXPECT_TRUE(fastOut == refOut);
    EXPECT_EQ(std::memcmp(&fast.lowPass, &ref.lowPass, sizeof ref.lowPass), 0);
    EXPECT_EQ(std::memcmp(&fast.highPass, &ref.highPass, sizeof ref.highPass), 0);
}

}  // namespace

using RoundingBoundary = test::PathAndSetting;

TEST_P(RoundingBoundary, QuotientNearAMidpointKeepsTheDefinitionsBits)
{
    const struct {
        Placement at;
        std::vector<std::int32_t> blocks;
    } cases[] = {
        {{"low-pass stage 1, first frame", 1, false}, {11, 64, 300}},
        {{"low-pass stage 2, first frame", 2, false}, {11, 64, 300}},
        {{"low-pass stage 2, second frame", 2, true}, {11}},
    };
    const Stereo input = test::variedSignal(300, 11025.0, 21);
    for (const auto& c : cases)
        for (bool subnormalElsewhere : {false, true}) {
            const char* const elsewhere =
                subnormalElsewhere ? ", a subnormal output elsewhere" : ", normal outputs";
            SCOPED_TRACE(std::string(c.at.name) + elsewhere);
            // Midpoints are where rounding to nearest puts them.
            const std::optional<Boundary> b = [&] {
                const test::ScopedFloatingPointSetting nearest(test::kFloatingPointSettings[0]);
                return boundaryChain(input, c.at, subnormalElsewhere);
            }();
            ASSERT_TRUE(b.has_value()) << "no midpoint found where the reciprocal rounds otherwise";
            for (std::int32_t frames : c.blocks) {
                SCOPED_TRACE(std::to_string(frames) + " frames");
                Stereo block{std::size_t(frames)};
                std::copy_n(input.left.begin(), frames, block.left.begin());
                std::copy_n(input.right.begin(), frames, block.right.begin());
                expectSameBlock(path().process, b->chain, b->chain, b->randomState, block);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(EveryPathAndSetting, RoundingBoundary, test::everyPathAndSetting(),
                         test::pathAndSettingName);
