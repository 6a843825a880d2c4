/*
 * Checks the filter design in two ways: against recorded float bit patterns at a few rates, and
 * against rules that must hold over a wide range of rates. Most tests take a chain from
 * test::freshChain, which resets it and runs updateCoefficients, then read the two filter sets.
 * Calling designFilter directly shows what the formulas give when no corner has been lowered
 * first. Comparisons go through bits() or memcmp, so a difference in the last place or in the sign
 * of a zero fails.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "design.h"
#include "dsp_support.h"
#include "support.h"

using test::bits;

namespace {

// One named value of a design with its expected bits for both filters. Exactly one of the two
// member pointers is set and the other is null, since the values live in two different structs.
struct Row {
    const char* name;
    float dsp::BiquadDesign::*design;
    float dsp::BiquadCoefficients::*coefficient;
    std::uint32_t lowPass, highPass;
};

// The design at 44100 Hz, as bit patterns.
const Row k44100[] = {
    {"omega", &dsp::BiquadDesign::omega, nullptr, 0x3F17F968, 0x3D130FFC},
    {"sinOmega", &dsp::BiquadDesign::sinOmega, nullptr, 0x3F0F342A, 0x3D1307E5},
    {"cosOmega", &dsp::BiquadDesign::cosOmega, nullptr, 0x3F54331A, 0x3F7FD5C3},
    {"alpha", &dsp::BiquadDesign::alpha, nullptr, 0x3EC9B209, 0x3CCF15F0},
    {"a0", nullptr, &dsp::BiquadCoefficients::a0, 0x3FB26C82, 0x3F833C58},
    {"a1", nullptr, &dsp::BiquadCoefficients::a1, 0xBFD4331A, 0xBFFFD5C3},
    {"a2", nullptr, &dsp::BiquadCoefficients::a2, 0x3F1B26FC, 0x3F798750},
    {"b0", nullptr, &dsp::BiquadCoefficients::b0, 0x3DAF3398, 0x3F7FEAE2},
    {"b1", nullptr, &dsp::BiquadCoefficients::b1, 0x3E2F3398, 0xBFFFEAE2},
    {"b2", nullptr, &dsp::BiquadCoefficients::b2, 0x3DAF3398, 0x3F7FEAE2},
};

// Tests the design pointer first, so a row with both pointers null would dereference a null member
// pointer.
float value(const dsp::FilterSet& set, const Row& row)
{
    return row.design ? set.design.*row.design : set.coefficients.*row.coefficient;
}

void expect44100Design(const dsp::VoiceChain& chain)
{
    EXPECT_EQ(chain.designRate, 44100);
    for (const Row& row : k44100) {
        EXPECT_EQ(bits(value(chain.lowPass, row)), row.lowPass) << "lowPass " << row.name;
        EXPECT_EQ(bits(value(chain.highPass, row)), row.highPass) << "highPass " << row.name;
    }
}

}  // namespace

TEST(Design, CornersAndPiAreTheExactFloats)
{
    EXPECT_EQ(bits(dsp::kLowPassCornerHz), 0x45823555u);
    EXPECT_EQ(bits(dsp::kHighPassCornerHz), 0x437C0000u);
    EXPECT_EQ(bits(dsp::kPiValue), 0x40490FDBu);
}

TEST(Design, At44100HzEveryValueMatchesItsBitPattern)
{
    expect44100Design(test::freshChain(44100.0f));
}

// Rounding to nearest would give 44101 and fail both the designRate check and the bit patterns.
TEST(Design, AFractionalRateIsTruncatedBeforeTheDesign)
{
    expect44100Design(test::freshChain(44100.9f));
}

TEST(Design, At48000Hz)
{
    const dsp::VoiceChain c = test::freshChain(48000.0f);
    EXPECT_EQ(c.designRate, 48000);
    // Nine significant digits are enough to identify a float uniquely, so these decimal literals
    // are as strict as hexadecimal patterns.
    EXPECT_EQ(bits(c.lowPass.design.omega), bits(0.545415401f));
    EXPECT_EQ(bits(c.lowPass.coefficients.a0), bits(1.36533332f));
    EXPECT_EQ(bits(c.lowPass.coefficients.b0), bits(0.0725440681f));
    EXPECT_EQ(bits(c.highPass.design.omega), bits(0.0329867229f));
    EXPECT_EQ(bits(c.highPass.coefficients.a0), bits(1.0232259f));
    EXPECT_EQ(bits(c.highPass.coefficients.b0), bits(0.999727964f));
}

// The cookbook formulas with the low-pass corner above half of 8000 Hz: the
// section they give is unstable (a2 > a0), which is why the instance lowers
// such a corner.
TEST(Design, At8000HzTheFormulasGiveAnUnstableLowPass)
{
    // Calls designFilter directly because a chain would get the lowered corner. Omega is about
    // 3.27, just above pi, so its sine and with it alpha turn negative: a0 = 1 + alpha falls to
    // 0.908 and a2 = 1 - alpha rises to 1.092.
    dsp::FilterSet lp{};
    dsp::designFilter(lp, dsp::FilterKind::lowPass, dsp::kLowPassCornerHz, 8000, dsp::kPiValue);
    EXPECT_EQ(bits(lp.design.omega), bits(3.27249241f));
    EXPECT_EQ(bits(lp.design.sinOmega), bits(-0.13052626f));
    EXPECT_EQ(bits(lp.design.cosOmega), bits(-0.991444826f));
    EXPECT_EQ(bits(lp.design.alpha), bits(-0.091919899f));
    EXPECT_EQ(bits(lp.coefficients.a0), bits(0.908080101f));
    EXPECT_EQ(bits(lp.coefficients.a1), bits(1.98288965f));
    EXPECT_EQ(bits(lp.coefficients.a2), bits(1.0919199f));
    EXPECT_EQ(bits(lp.coefficients.b0), bits(0.995722413f));
    EXPECT_EQ(bits(lp.coefficients.b2), bits(0.995722413f));
    EXPECT_EQ(bits(lp.coefficients.b1), bits(1.99144483f));
    EXPECT_GT(lp.coefficients.a2, lp.coefficients.a0);

    // The high-pass corner of 252 Hz is far below 4000 Hz, so it stays as it is at this rate.
    const dsp::VoiceChain c = test::freshChain(8000.0f);
    EXPECT_EQ(bits(c.highPass.design.omega), bits(0.197920337f));
    EXPECT_EQ(bits(c.highPass.coefficients.a0), bits(1.13847232f));
}

// Exact equality is fair here because doubling a float only changes its exponent and so never
// rounds.
TEST(Design, RelationsBetweenCoefficientsHoldExactlyAtEveryRate)
{
    for (float rate : {1.0f, 400.0f, 504.0f, 505.0f, 8000.0f, 8333.0f, 8334.0f, 11025.0f,
                       22050.0f, 32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f,
                       384000.0f, 2147483520.0f}) {
        const dsp::VoiceChain c = test::freshChain(rate);
        for (const dsp::FilterSet* set : {&c.lowPass, &c.highPass}) {
            const dsp::BiquadCoefficients& k = set->coefficients;
            // The middle feed-forward coefficient is twice the outer ones, positive for the
            // low-pass and negative for the high-pass.
            const float twiceB0 = (set == &c.lowPass ? 2.0f : -2.0f) * k.b0;
            EXPECT_EQ(bits(k.b2), bits(k.b0)) << rate;
            EXPECT_EQ(bits(k.b1), bits(twiceB0)) << rate;
            EXPECT_EQ(bits(k.a1), bits(-2.0f * set->design.cosOmega)) << rate;
        }
    }
}

// A section is stable when its poles lie inside the unit circle (the
// stability triangle of the normalised denominator).
bool isStable(const dsp::BiquadCoefficients& k)
{
    // Divides by a0 first, as the triangle applies to a denominator with leading coefficient 1.
    // The unlowered 8000 Hz low-pass gives a2 of about 1.09 / 0.91 = 1.20 and fails the first
    // condition.
    const double a1 = double(k.a1) / k.a0, a2 = double(k.a2) / k.a0;
    return std::fabs(a2) < 1.0 && std::fabs(a1) < 1.0 + a2;
}

TEST(Design, EveryDesignableRateGivesStableSections)
{
    // Includes both sides of the rates where lowering stops, 504/505 for the high-pass and
    // 8333/8334 for the low-pass.
    for (float rate : {1.0f, 2.0f, 100.0f, 252.0f, 503.0f, 504.0f, 505.0f, 4166.0f, 4167.0f,
                       6000.0f, 8000.0f, 8333.0f, 8334.0f, 44100.0f, 192000.0f, 768000.0f}) {
        const dsp::VoiceChain c = test::freshChain(rate);
        EXPECT_TRUE(isStable(c.lowPass.coefficients)) << rate;
        EXPECT_TRUE(isStable(c.highPass.coefficients)) << rate;
    }
}

TEST(Design, OnlyCornersAtOrAboveHalfTheRateAreLowered)
{
    struct Case { float cornerHz; std::int32_t rate; bool lowered; };
    // Half of 8333 is 4166.5, just under the low-pass corner of about 4166.67, while half of 8334
    // is 4167, just over it. Half of 504 equals the high-pass corner of 252 exactly, which pins
    // down that equality counts as too high.
    const Case cases[] = {
        {dsp::kLowPassCornerHz, 8333, true},  {dsp::kLowPassCornerHz, 8334, false},
        {dsp::kLowPassCornerHz, 8000, true},  {dsp::kLowPassCornerHz, 44100, false},
        {dsp::kHighPassCornerHz, 504, true},  {dsp::kHighPassCornerHz, 505, false},
        {dsp::kHighPassCornerHz, 1, true},
    };
    for (const Case& c : cases) {
        const float corner = dsp::stableCornerHz(c.cornerHz, c.rate);
        if (c.lowered) {
            // The product is formed in double and rounded to float once; multiplying by 0.45f
            // could give different bits. A rate of 8000 gives 3600 Hz.
            EXPECT_EQ(bits(corner), bits(float(0.45 * c.rate))) << c.rate;
        } else {
            EXPECT_EQ(bits(corner), bits(c.cornerHz)) << c.rate;
        }
    }
    // Where the corner stays, the instance's design is the formulas' own.
    dsp::FilterSet lp{};
    dsp::designFilter(lp, dsp::FilterKind::lowPass, dsp::kLowPassCornerHz, 8334, dsp::kPiValue);
    const dsp::VoiceChain c = test::freshChain(8334.0f);
    EXPECT_EQ(std::memcmp(&lp.coefficients, &c.lowPass.coefficients, sizeof lp.coefficients), 0);
}

TEST(Design, AMeaninglessRateKeepsTheDesignInForce)
{
    const dsp::VoiceChain before = test::freshChain(48000.0f);
    // 0.999 truncates to 0, and 2^31 is the first value too large for a 32-bit signed rate.
    for (float rate : {0.0f, 0.999f, -0.0f, -1.0f, -48000.0f, 0x1p31f, 1e20f, INFINITY, -INFINITY,
                       NAN}) {
        // A new copy for each rate keeps a failure at one from spreading to the next.
        dsp::VoiceChain c = before;
        EXPECT_FALSE(dsp::updateCoefficients(c, rate)) << rate;
        EXPECT_EQ(c.designRate, 48000) << rate;
        EXPECT_EQ(std::memcmp(&c.lowPass, &before.lowPass, sizeof c.lowPass), 0) << rate;
        EXPECT_EQ(std::memcmp(&c.highPass, &before.highPass, sizeof c.highPass), 0) << rate;
    }
}

TEST(Design, RedesignLeavesHistoriesAndIsRepeatable)
{
    dsp::VoiceChain c = test::freshChain(44100.0f);
    for (int k = 0; k < dsp::kSections; ++k) {
        // Values that depend on k make histories that were cleared or swapped between sections
        // show up.
        c.lowPass.history[k] = {0.25f, -0.5f, 0.125f, float(k)};
        c.highPass.stageOut[k] = float(k) + 0.5f;
    }
    const dsp::VoiceChain before = c;
    dsp::updateCoefficients(c, 96000.0f);
    const dsp::VoiceChain once = c;
    dsp::updateCoefficients(c, 96000.0f);
    // Whole sets are compared between the first and second redesign, so anything that accumulated
    // would show; the histories are then compared with their state before both.
    EXPECT_EQ(std::memcmp(&c.lowPass, &once.lowPass, sizeof c.lowPass), 0);
    EXPECT_EQ(std::memcmp(&c.highPass, &once.highPass, sizeof c.highPass), 0);
    EXPECT_EQ(std::memcmp(c.lowPass.history, before.lowPass.history, sizeof c.lowPass.history), 0);
    EXPECT_EQ(std::memcmp(c.highPass.stageOut, before.highPass.stageOut,
                          sizeof c.highPass.stageOut), 0);
}

TEST(Biquad, ZeroInZeroOut)
{
    const dsp::VoiceChain c = test::freshChain();
    dsp::BiquadState s{};
    // Requires positive zero: a1 and b1 of the high-pass are negative, so their products with zero
    // are -0.0, and a result of -0.0 would have its sign bit set and fail.
    EXPECT_EQ(bits(dsp::biquadStep(c.highPass.coefficients, s, 0.0f)), 0u);
    // The OR is zero only if all four history values are positive zero.
    EXPECT_EQ(bits(s.xn2) | bits(s.xn1) | bits(s.yn2) | bits(s.yn1), 0u);
}
