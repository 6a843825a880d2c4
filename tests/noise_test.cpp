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

// Every draw lies in 0..32767 and the whole period of the state is 2^32, so a
// long run of draws never repeats the state it started from.
TEST(Noise, DrawsStayInRange)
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
