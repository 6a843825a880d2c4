#include <gtest/gtest.h>

#include <vector>

#include "noise.h"
#include "support.h"

using test::bits;

TEST(Noise, AFreshThreadDrawsTheKnownSequence)
{
    std::vector<int> draws;
    test::onFreshThread([&] {
        for (int i = 0; i < 8; ++i) draws.push_back(dsp::nextRandom());
    });
    EXPECT_EQ(draws, (std::vector<int>{346, 130, 10982, 1090, 11656, 7117, 17595, 6415}));
}

TEST(Noise, ValuesAtTheEndsAndTheFirstDraw)
{
    EXPECT_EQ(bits(dsp::noiseFromDraw(0)), bits(-1.00000001e-10f));
    EXPECT_EQ(bits(dsp::noiseFromDraw(32767)), bits(1.00000001e-10f));
    EXPECT_EQ(bits(dsp::noiseFromDraw(346)), bits(-9.78881212e-11f));
}

TEST(Noise, EveryThreadHasItsOwnSequence)
{
    int first[2] = {0, 0};
    std::thread a([&] { first[0] = dsp::nextRandom(); });
    std::thread b([&] { first[1] = dsp::nextRandom(); });
    a.join();
    b.join();
    EXPECT_EQ(first[0], 346);
    EXPECT_EQ(first[1], 346);
}

// A million draws of a fresh thread reach both ends of 0..32767 and nothing
// beyond them.
TEST(Noise, DrawsReachBothEndsOfTheirRange)
{
    test::onFreshThread([] {
        int lo = 32767, hi = 0;
        for (int i = 0; i < 1 << 20; ++i) {
            const int r = dsp::nextRandom();
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 32767);
    });
}

// The jumps that the vector paths draw ahead with are the steps one by one,
// and the state's period is the whole 2^32: 2^32 draws come back to the
// start and no 2^k draws for a smaller k do, so no shorter period divides it.
TEST(Noise, JumpsEqualSingleStepsAndThePeriodIsTwoToThe32)
{
    for (std::uint64_t n : {0u, 1u, 2u, 3u, 4u, 5u, 1000u}) {
        std::uint32_t stepped = 12345;
        for (std::uint64_t k = 0; k < n; ++k) dsp::advanceRandom(stepped);
        EXPECT_EQ(dsp::advance(12345, dsp::drawsAhead(n)), stepped) << n << " draws";
    }
    for (std::uint32_t start : {1u, 0u, 0xDEADBEEFu}) {
        for (int k = 0; k < 32; ++k)
            EXPECT_NE(dsp::advance(start, dsp::drawsAhead(std::uint64_t(1) << k)), start) << "2^" << k;
        EXPECT_EQ(dsp::advance(start, dsp::drawsAhead(std::uint64_t(1) << 32)), start);
    }
}

// Four draws at a time give the sequence of single draws and leave the same state.
TEST(Noise, FourDrawsAtATimeFollowTheSequence)
{
    std::uint32_t single = 1;
    dsp::FourDraws four(1);
    for (int group = 0; group < 100; ++group) {
        const dsp::FourDraws::Lanes draws = four.next();
        for (int k = 0; k < 4; ++k) EXPECT_EQ(int(draws[k]), dsp::advanceRandom(single));
        EXPECT_EQ(four.state(), single);
    }
}
