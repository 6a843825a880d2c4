// Every edition renders what the VST 2 edition renders, bit for bit, for the
// rate its host gives, in any blocks, in place or not, with and without
// flush-to-zero; and the lifecycle the editions share: a restart forgets the
// past where the edition's interface asks for it, and keeps it in VST 2.
#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "editions.h"

using test::Edition;
using test::Stereo;

namespace {

// Runs f on a fresh thread, with flush-to-zero and denormals-are-zero set
// there when asked, as many hosts run their audio threads.
template <class F>
void onFreshThread(bool flushDenormals, F f)
{
    test::onFreshThread([&] {
#if defined(__SSE2__)
        if (flushDenormals) _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
        f();
    });
}

// An edition of the table, with the VST 2 edition it is held to.
class EditionTest : public ::testing::TestWithParam<const Edition*> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(edition().missing(), "");
        ASSERT_EQ(test::vst2Edition().missing(), "");
    }
    const Edition& edition() const { return *GetParam(); }
};

class SameBits : public EditionTest {};
class Restart : public EditionTest {};
class TwoThreads : public EditionTest {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinityF = std::numeric_limits<float>::infinity();

}  // namespace

// The host's rate reaches the design as the VST 2 edition's does: a double
// rate is truncated to whole hertz before it is narrowed, and a rate that
// means nothing keeps the 44100 Hz design, or is refused where the edition's
// interface lets a plug-in refuse it. Neither the blocks nor the buffers
// change a bit.
TEST_P(SameBits, RendersWhatTheVst2EditionRendersForTheHostsRate)
{
    struct Case {
        double hostRateHz;
        float vst2RateHz;
        std::vector<std::int32_t> blocks;
    };
    const std::vector<std::int32_t> changing = test::changingBlocks();
    const Case cases[] = {
        {44100.0, 44100.0f, changing},
        {48000.0, 48000.0f, changing},
        {96000.0, 96000.0f, changing},
        {192000.0, 192000.0f, changing},
        {8000.0, 8000.0f, changing},  // the low-pass corner above half the rate
        {22050.0, 22050.0f, {64}},
        {44100.0, 44100.0f, {1}},
        {48000.0, 48000.0f, {4096}},
        {96000.0, 96000.0f, {333}},
        {44100.9999999999, 44100.0f, {1000}},
        {96000.99999999999, 96000.0f, {1000}},
        {0.0, 0.0f, {1000}},
        {0.5, 0.5f, {1000}},
        {-48000.0, -48000.0f, {1000}},
        {2147483648.0, 2147483648.0f, {1000}},
        {1e300, kInfinityF, {1000}},
        {kInfinity, kInfinityF, {1000}},
        {-kInfinity, -kInfinityF, {1000}},
        {kNaN, kNaNF, {1000}},
    };
    for (const Case& c : cases) {
        // Half a second of signal at the rate; for a rate no host would use, 12000 frames.
        const bool usual = c.hostRateHz >= 1 && c.hostRateHz <= 192000;
        if (!usual && edition().refusesRatesWithoutADesign()) {
            EXPECT_EQ(edition().start(c.hostRateHz), nullptr) << c.hostRateHz << " Hz";
            continue;
        }
        const double signalRateHz = usual ? c.hostRateHz : 44100;
        const Stereo in = test::variedSignal(usual ? std::size_t(signalRateHz / 2) : 12000, signalRateHz);
        for (bool flushDenormals : {false, true}) {
            Stereo expected, separate, inPlace;
            onFreshThread(flushDenormals, [&] {
                expected = test::renderThrough(test::vst2Edition(), in, c.vst2RateHz, {1024});
            });
            onFreshThread(flushDenormals, [&] { separate = test::renderThrough(edition(), in, c.hostRateHz, c.blocks); });
            onFreshThread(flushDenormals, [&] {
                inPlace = test::renderThrough(edition(), in, c.hostRateHz, c.blocks, true);
            });
            ASSERT_EQ(expected.frames(), in.frames());
            const std::string what = std::to_string(c.hostRateHz) + " Hz, blocks of " + std::to_string(c.blocks[0]) +
                                     (c.blocks.size() > 1 ? " and others" : "") +
                                     (flushDenormals ? ", flush-to-zero" : ", IEEE denormals");
            EXPECT_TRUE(separate == expected) << what << ", separate buffers";
            EXPECT_TRUE(inPlace == expected) << what << ", in place";
        }
    }
}

// A NaN or infinity clears its channel at the end of the block that holds
// it, so the output depends on the blocks: in the same blocks, the same bits.
TEST_P(SameBits, ANonFiniteSampleBehavesAsInTheVst2Edition)
{
    Stereo in = test::variedSignal(8192, 48000.0);
    in.right[1000] = std::numeric_limits<float>::quiet_NaN();
    in.left[5000] = std::numeric_limits<float>::infinity();
    in.left[7000] = -std::numeric_limits<float>::infinity();
    for (std::int32_t blockFrames : {1, 1024}) {
        Stereo expected, out;
        test::onFreshThread([&] { expected = test::renderThrough(test::vst2Edition(), in, 48000.0, {blockFrames}); });
        test::onFreshThread([&] { out = test::renderThrough(edition(), in, 48000.0, {blockFrames}); });
        EXPECT_TRUE(out == expected) << blockFrames;
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, SameBits, ::testing::ValuesIn(test::editionsBesideVst2()), test::EditionName());

// A loud stretch cut off, then a quiet one. Switched off and on in between,
// an instance of an edition that forgets its past sounds as a new instance on
// the same thread (the noise sequence carries on, the histories do not); a
// VST 2 instance sounds as if nothing had happened.
TEST_P(Restart, ForgetsThePastWhereTheEditionAsksForIt)
{
    const double rate = 48000.0;
    const test::CutOffThenQuiet signal = test::cutOffThenQuiet(rate);
    const Stereo &loud = signal.loud, &quiet = signal.quiet;
    const std::vector<std::int32_t>& blocks = test::changingBlocks();
    Stereo restarted, continued, fresh;
    test::onFreshThread([&] {
        const auto running = edition().start(rate);
        ASSERT_NE(running, nullptr);
        test::processThrough(*running, loud, blocks, false);
        running->restart();
        restarted = test::processThrough(*running, quiet, blocks, false);
    });
    test::onFreshThread([&] {
        const auto running = edition().start(rate);
        ASSERT_NE(running, nullptr);
        test::processThrough(*running, loud, blocks, false);
        continued = test::processThrough(*running, quiet, blocks, false);
    });
    test::onFreshThread([&] {
        test::renderThrough(edition(), loud, rate, blocks);
        fresh = test::renderThrough(edition(), quiet, rate, blocks);
    });
    ASSERT_FALSE(continued == fresh) << "the loud stretch left nothing behind: the test shows nothing";
    if (edition().restartForgetsThePast())
        EXPECT_TRUE(restarted == fresh);
    else
        EXPECT_TRUE(restarted == continued);
}

INSTANTIATE_TEST_SUITE_P(Editions, Restart, ::testing::ValuesIn(test::editions()), test::EditionName());

// Two instances made on one thread and run at once on two others, at other
// rates and in other blocks: each renders what it renders alone, since each
// thread draws its own noise.
TEST_P(TwoThreads, EachInstanceRendersWhatTheVst2EditionRendersAlone)
{
    const Stereo a = test::variedSignal(48000, 48000.0, 11), b = test::variedSignal(48000, 44100.0, 12);
    Stereo expectedA, expectedB, outA, outB;
    test::onFreshThread([&] { expectedA = test::renderThrough(test::vst2Edition(), a, 48000.0, test::changingBlocks()); });
    test::onFreshThread([&] { expectedB = test::renderThrough(test::vst2Edition(), b, 44100.0, {256}); });
    const auto first = edition().start(48000.0), second = edition().start(44100.0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    std::thread one([&] { outA = test::processThrough(*first, a, test::changingBlocks(), false); });
    std::thread two([&] { outB = test::processThrough(*second, b, {256}, true); });
    one.join();
    two.join();
    EXPECT_TRUE(outA == expectedA);
    EXPECT_TRUE(outB == expectedB);
}

INSTANTIATE_TEST_SUITE_P(Editions, TwoThreads, ::testing::ValuesIn(test::editions()), test::EditionName());
