/*
 * Checks dsp::processVoiceChain bit by bit: known values, silence, empty blocks, split blocks,
 * shared buffers and recovery from non-finite samples. The tests build chains with
 * test::freshChain, run Stereo signals through them and compare the outputs or the chain's own
 * fields as bit patterns. The noise sequence belongs to the thread and not to the chain, so a test
 * whose result depends on the draws starts on a fresh thread. Two runs that should agree must take
 * the same frames in the same order from the first draw.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "dsp_support.h"
#include "noise.h"
#include "support.h"
#include "voice_chain.h"

using test::bits;
using test::Stereo;

namespace {

// Input and output share the offset, so successive calls with a growing first continue one stream.
// The caller keeps first + frames within both signals. Passing one Stereo as both in and out gives
// in-place processing.
void process(dsp::VoiceChain& chain, Stereo& in, Stereo& out, std::size_t first,
             std::int32_t frames)
{
    const float* inputs[2] = {in.left.data() + first, in.right.data() + first};
    float* outputs[2] = {out.left.data() + first, out.right.data() + first};
    dsp::processVoiceChain(chain, inputs, outputs, frames);
}

Stereo constant(std::size_t frames, float left, float right)
{
    Stereo s(frames);
    std::fill(s.left.begin(), s.left.end(), left);
    std::fill(s.right.begin(), s.right.end(), right);
    return s;
}

// Floats are compared as bits: a NaN then equals itself, and -0.0 differs from 0.0. The memcmp
// calls take in each filter set whole, history included.
bool sameState(const dsp::VoiceChain& a, const dsp::VoiceChain& b)
{
    return a.quantLeft == b.quantLeft && a.quantRight == b.quantRight &&
           a.designRate == b.designRate && bits(a.noisyLeft) == bits(b.noisyLeft) &&
           bits(a.noisyRight) == bits(b.noisyRight) &&
           std::memcmp(&a.lowPass, &b.lowPass, sizeof a.lowPass) == 0 &&
           std::memcmp(&a.highPass, &b.highPass, sizeof a.highPass) == 0;
}

}  // namespace

TEST(VoiceChain, ConstantInputGivesTheKnownLevelsAndOutputs)
{
    test::onFreshThread([] {
        dsp::VoiceChain chain = test::freshChain();
        Stereo in = constant(6, 0.5f, -0.25f), out(6);
        const int left[] = {29, 24, 20, 16, 13, 10};
        const int right[] = {-14, -12, -10, -8, -6, -5};
        for (int i = 0; i < 6; ++i) {
            process(chain, in, out, std::size_t(i), 1);
            // A noise value is of the order of 1e-10, while floats near 0.25 and 0.5 lie more than
            // 1e-8 apart, so adding it rounds away and the input comes back unchanged.
            EXPECT_EQ(bits(chain.noisyLeft), bits(0.5f));
            EXPECT_EQ(bits(chain.noisyRight), bits(-0.25f));
            // One frame per call lets the level be read after each frame. The input stays
            // constant, yet the levels shrink from 29 to 10 because the high-pass filters remove a
            // steady offset.
            EXPECT_EQ(chain.quantLeft, left[i]) << "frame " << i;
            EXPECT_EQ(chain.quantRight, right[i]) << "frame " << i;
        }
        EXPECT_EQ(bits(out.left[0]), bits(0.000104740117f));
        EXPECT_EQ(bits(out.right[0]), bits(-5.0564191e-05f));
        EXPECT_EQ(bits(out.left[1]), bits(0.00108882459f));
        EXPECT_EQ(bits(out.right[1]), bits(-0.000527133932f));
    });
}

// A positive input of 2.5 must end at a negative level, which a clamping quantiser would not give:
// -111 / 64 = -1.734375, the value the low-pass then receives. No fresh thread is needed, since
// the noise is too small to alter a sample this large.
TEST(VoiceChain, LoudInputWrapsTheQuantiser)
{
    dsp::VoiceChain chain = test::freshChain();
    Stereo in = constant(1, 2.5f, 0.0f), out(1);
    process(chain, in, out, 0, 1);
    EXPECT_EQ(bits(chain.highPass.stageOut[4]), bits(2.31736207f));
    EXPECT_EQ(chain.quantLeft, -111);
    // The first low-pass section saw the wrapped sample -1.734375.
    EXPECT_EQ(bits(chain.lowPass.history[0].xn1), bits(-1.734375f));
}

TEST(VoiceChain, SilenceGivesExactZeros)
{
    dsp::VoiceChain chain = test::freshChain();
    // The output starts at 1.0, so a frame left unwritten fails the test. Comparing with bit
    // pattern 0 also rejects -0.0. The noise is still present, but far too small to reach a level
    // other than 0.
    Stereo in(48000), out = constant(48000, 1.0f, 1.0f);
    process(chain, in, out, 0, 48000);
    for (std::size_t i = 0; i < out.frames(); ++i) {
        ASSERT_EQ(bits(out.left[i]), 0u) << i;
        ASSERT_EQ(bits(out.right[i]), 0u) << i;
    }
}

TEST(VoiceChain, NoFramesReadWriteAndDrawNothing)
{
    // The smallest int32 is included because negating it overflows and converting it to an
    // unsigned size gives a huge count.
    for (std::int32_t frames : {0, -1, -512, std::numeric_limits<std::int32_t>::min()}) {
        test::onFreshThread([frames] {
            dsp::VoiceChain chain = test::freshChain();
            const dsp::VoiceChain before = chain;
            // null arrays: nothing may be touched
            const float* inputs[2] = {nullptr, nullptr};
            float* outputs[2] = {nullptr, nullptr};
            dsp::processVoiceChain(chain, inputs, outputs, frames);
            EXPECT_TRUE(sameState(chain, before)) << frames;
            // 346 is the first draw of a fresh thread, so a single draw taken by the empty block
            // would show here. That is why each frame count gets its own thread.
            EXPECT_EQ(dsp::nextRandom(), 346) << frames;
        });
    }
}

// With shared arrays each output overwrites an input, so a sample must be read before its place is
// written. Both runs start on fresh threads to get identical noise.
TEST(VoiceChain, InPlaceEqualsSeparateBuffers)
{
    const Stereo in = test::variedSignal(20000, 44100.0);
    Stereo separate(in.frames()), inPlace = in;
    test::onFreshThread([&] {
        dsp::VoiceChain chain = test::freshChain();
        Stereo copy = in;
        process(chain, copy, separate, 0, std::int32_t(in.frames()));
    });
    test::onFreshThread([&] {
        dsp::VoiceChain chain = test::freshChain();
        process(chain, inPlace, inPlace, 0, std::int32_t(in.frames()));
    });
    EXPECT_TRUE(inPlace == separate);
}

TEST(VoiceChain, BlockSizesDoNotChangeABit)
{
    for (float rate : {8000.0f, 44100.0f, 96000.0f}) {
        Stereo in = test::variedSignal(60000, rate);
        Stereo whole(in.frames()), pieces(in.frames());
        // The chains live outside the threads so that their final states can be compared too:
        // equal output alone would not show a difference that only later blocks reveal.
        dsp::VoiceChain a{}, b{};
        test::onFreshThread([&] {
            a = test::freshChain(rate);
            process(a, in, whole, 0, std::int32_t(in.frames()));
        });
        test::onFreshThread([&] {
            b = test::freshChain(rate);
            std::mt19937 rng{unsigned(rate)};
            std::uniform_int_distribution<int> size(1, 700);
            for (std::size_t at = 0; at < in.frames();) {
                // The last piece is cut to what remains: at 59800 of 60000, a drawn size of 450
                // becomes 200. Seeding with the rate makes the splits repeatable.
                const std::size_t n = std::min<std::size_t>(std::size_t(size(rng)), in.frames() - at);
                process(b, in, pieces, at, std::int32_t(n));
                at += n;
            }
        });
        EXPECT_TRUE(whole == pieces) << rate;
        EXPECT_TRUE(sameState(a, b)) << rate;
    }
}

TEST(VoiceChain, ChainsOnOneThreadShareTheNoiseSequence)
{
    // Each chain takes the next draws of its thread, block by block: two chains
    // on one thread see the same noise as one chain fed both blocks in turn.
    const Stereo in = constant(3, 1e-9f, -1e-9f);
    Stereo outA(3), outB(3), ref(3);
    float noisyA = 0, noisyB = 0, noisyRef[2] = {0, 0};
    test::onFreshThread([&] {
        dsp::VoiceChain a = test::freshChain(), b = test::freshChain();
        Stereo copy = in;
        process(a, copy, outA, 0, 3);
        noisyA = a.noisyLeft;
        process(b, copy, outB, 0, 3);
        noisyB = b.noisyLeft;
    });
    test::onFreshThread([&] {
        dsp::VoiceChain r = test::freshChain();
        Stereo copy = constant(6, 1e-9f, -1e-9f), out(6);
        process(r, copy, out, 0, 3);
        noisyRef[0] = r.noisyLeft;
        process(r, copy, out, 3, 3);
        noisyRef[1] = r.noisyLeft;
    });
    EXPECT_EQ(bits(noisyA), bits(noisyRef[0]));
    EXPECT_EQ(bits(noisyB), bits(noisyRef[1]));
    // The input is constant, so a difference between the two can only come from the noise having
    // moved on.
    EXPECT_NE(bits(noisyA), bits(noisyB));
    test::onFreshThread([] {
        for (int i = 0; i < 6; ++i) dsp::nextRandom();
        EXPECT_EQ(dsp::nextRandom(), 17595);  // the seventh draw
    });
}

TEST(VoiceChain, ChainsOnFreshThreadsEachStartAtTheFirstDraw)
{
    const Stereo in = test::variedSignal(4096, 44100.0);
    Stereo out[2] = {Stereo(in.frames()), Stereo(in.frames())};
    float firstNoisy[2];
    std::thread threads[2];
    for (int t = 0; t < 2; ++t)
        threads[t] = std::thread([&, t] {
            dsp::VoiceChain chain = test::freshChain();
            Stereo copy = in, one(1);
            Stereo zero(1);
            // One silent frame first: noisyLeft then holds the noise of the first draw alone,
            // which must be the same on both threads although they run at once.
            process(chain, zero, one, 0, 1);
            firstNoisy[t] = chain.noisyLeft;
            process(chain, copy, out[t], 0, std::int32_t(in.frames()));
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bits(firstNoisy[0]), bits(-9.78881212e-11f));
    EXPECT_EQ(bits(firstNoisy[1]), bits(-9.78881212e-11f));
    EXPECT_TRUE(out[0] == out[1]);
}

TEST(VoiceChain, ANonFiniteSampleClearsOnlyItsChannel)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        test::onFreshThread([bad] {
            dsp::VoiceChain chain = test::freshChain();
            Stereo in = test::variedSignal(2048, 44100.0), out(2048);
            // Frame 1000 lies inside the first block of 1024, with loud signal after it. Zeros in
            // the left history afterwards show that the cleared state holds at the block's end,
            // not just at the bad sample.
            in.left[1000] = bad;
            process(chain, in, out, 0, 1024);
            const dsp::FilterSet rightHp = chain.highPass;
            for (int stage = 0; stage < dsp::kStages; ++stage) {
                const int left = dsp::sectionIndex(stage, 0), right = dsp::sectionIndex(stage, 1);
                for (const dsp::FilterSet* set : {&chain.highPass, &chain.lowPass}) {
                    EXPECT_EQ(bits(set->stageOut[left]), 0u);
                    const dsp::BiquadState& h = set->history[left];
                    // The OR is 0 only if all four values are exactly +0.0.
                    EXPECT_EQ(bits(h.xn2) | bits(h.xn1) | bits(h.yn2) | bits(h.yn1), 0u);
                    EXPECT_TRUE(std::isfinite(set->history[right].yn1));
                }
                // A nonzero right history shows that this channel was not cleared along with the
                // left.
                EXPECT_NE(bits(rightHp.history[right].yn1), 0u);
            }
            // The next block of the left channel is audio again.
            process(chain, in, out, 1024, 1024);
            bool moved = false;
            for (std::size_t i = 1024; i < 2048; ++i) {
                ASSERT_TRUE(std::isfinite(out.left[i]));
                // The signal is silent up to frame 1365 and turns to white noise at 1366 (1366 * 6
                // / 2048 = 4), so the movement is expected from there.
                moved |= out.left[i] != 0.0f;
            }
            EXPECT_TRUE(moved);
        });
    }
}
