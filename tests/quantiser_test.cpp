/*
 * Checks the conversion from float to level and back to a sample, and the truncation of a double
 * to 32 bits, against tables of expected results. Both conversions drop the fraction toward zero
 * and then keep only the low bits, eight for a level and 32 for truncateLow32, so large inputs
 * wrap instead of saturating. The last test repeats a few truncations under each rounding mode.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "quantiser.h"
#include "support.h"
#include "truncate.h"

TEST(Quantiser, LevelsAndSamples)
{
    struct Case { float y; int level; float sample; };
    const float inf = std::numeric_limits<float>::infinity();
    // A level is y times 63, truncated and wrapped to a signed byte, and its sample is the level
    // over 64: 2.31736207f gives 145.99, then 145, which wraps to -111, and -111 / 64 is
    // -1.734375.
    const Case cases[] = {
        {0.0f, 0, 0.0f},
        {0.0158f, 0, 0.0f},
        {-0.0158f, 0, 0.0f},
        {1.0f / 63.0f + 1e-6f, 1, 0.015625f},
        {0.463472396f, 29, 0.453125f},
        {-0.231736198f, -14, -0.21875f},  // toward zero, not -15
        {1.0f, 63, 0.984375f},
        {2.0f, 126, 1.96875f},
        {127.0f / 63.0f + 1e-6f, 127, 1.984375f},
        {128.0f / 63.0f - 1e-6f, 127, 1.984375f},
        {float(128.0 / 63.0), -128, -2.0f},
        {2.31736207f, -111, -1.734375f},
        {float(256.0 / 63.0), 0, 0.0f},
        {-3.0f, 67, 1.046875f},  // -189 wraps to 67
        {1e30f, 0, 0.0f},        // beyond 2^63
        {inf, 0, 0.0f},
        {-inf, 0, 0.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0, 0.0f},
    };
    for (const Case& c : cases) {
        const std::int8_t level = dsp::quantiserLevel(c.y);
        EXPECT_EQ(level, c.level) << c.y;
        // Bits are compared because 0.0f and -0.0f are equal as floats: -0.0158f must come back as
        // positive zero.
        EXPECT_EQ(test::bits(dsp::quantisedSample(level)), test::bits(c.sample)) << c.y;
    }
}

TEST(Truncate, KeepsTheLowBitsOfTheSixtyFourBitValue)
{
    struct Case { double v; std::int32_t low32; };
    const Case cases[] = {
        {44100.9, 44100},
        {-44100.9, -44100},
        {0x1p31 - 0.5, 2147483647},
        {0x1p31 + 0.5, std::numeric_limits<std::int32_t>::min()},
        {-0x1p31 - 0.5, std::numeric_limits<std::int32_t>::min()},
        {0x1p32 + 7.75, 7},
        {-(0x1p32 + 7.75), -7},
        {0x1p40 + 0x1p31 + 3.0, std::numeric_limits<std::int32_t>::min() + 3},
        {0x1p63 - 1024.0, -1024},
        {0x1p63, 0},
        {-0x1p63, 0},
        {std::numeric_limits<double>::infinity(), 0},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(dsp::truncateLow32(c.v), c.low32) << c.v;
}

TEST(Truncate, DoesNotDependOnTheRoundingMode)
{
    // volatile, so that nothing is folded at compile time
    volatile double inputs[] = {29.999, -14.599, 0x1p33 + 5.5, -(0x1p33 + 5.5)};
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        std::fesetround(mode);
        // All four results are taken before the mode goes back, so the checks themselves run in
        // round-to-nearest. A conversion that followed the mode would give 30 for 29.999 under
        // FE_UPWARD.
        const std::int32_t values[] = {dsp::truncateLow32(inputs[0]), dsp::truncateLow32(inputs[1]),
                                       dsp::truncateLow32(inputs[2]), dsp::truncateLow32(inputs[3])};
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(values[0], 29) << mode;
        EXPECT_EQ(values[1], -14) << mode;
        EXPECT_EQ(values[2], 5) << mode;
        EXPECT_EQ(values[3], -5) << mode;
    }
}
