// The AVX2 path divides by a0 with a corrected reciprocal product instead of
// the divider. Renders almost never meet the quotients where the two could
// part (within a few units of a rounding boundary), so they are built here on
// purpose: numerators whose quotient lies next to a midpoint between doubles,
// for every divisor the design makes and for other floats.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp_support.h"
#include "voice_chain_paths.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include "corrected_quotient.h"

namespace {

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

__attribute__((target("avx2,fma"))) void correctedQuotients(const std::vector<double>& v, float a0,
                                                            std::vector<double>& q)
{
    const __m256d divisor = _mm256_set1_pd(double(a0));
    const __m256d reciprocal = _mm256_div_pd(_mm256_set1_pd(1.0), divisor);
    q.resize(v.size());
    for (std::size_t i = 0; i + 4 <= v.size(); i += 4)
        _mm256_storeu_pd(&q[i], dsp::correctedQuotient(_mm256_loadu_pd(&v[i]), divisor, reciprocal));
}

std::vector<float> divisors()
{
    std::vector<float> all;
    for (float rateHz : {8000.0f, 11025.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 384000.0f}) {
        const dsp::VoiceChain chain = test::freshChain(rateHz);
        all.push_back(chain.highPass.coefficients.a0);
        all.push_back(chain.lowPass.coefficients.a0);
    }
    all.insert(all.end(), {1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(2.0f, 0.0f), 0.25f, 1.5f, 3.0f});
    std::mt19937 random(7);
    std::uniform_real_distribution<float> spread(0.25f, 2.0f);
    for (int k = 0; k < 16; ++k) all.push_back(spread(random));
    return all;
}

// Numerators whose exact quotient by a0 lies within a few units of a
// midpoint between two doubles, both signs, over a wide range of sizes.
std::vector<double> hardNumerators(float a0, std::mt19937_64& random)
{
    std::vector<double> v;
    std::uniform_int_distribution<std::uint64_t> significand(0, (std::uint64_t(1) << 52) - 1);
    std::uniform_int_distribution<int> exponent(-280, 120);
    for (int k = 0; k < 4000; ++k) {
        const double q = std::ldexp(1.0 + std::ldexp(double(significand(random)), -52), exponent(random));
        const double halfUlp = (std::nextafter(q, 4.0 * q) - q) / 2.0;
        // q a0 + halfUlp a0 is the midpoint times a0; one rounding, as it is fused.
        double near = std::fma(q, double(a0), halfUlp * double(a0));
        for (int step = 0; step < 2; ++step) near = std::nextafter(near, 0.0);
        for (int step = 0; step < 5; ++step, near = std::nextafter(near, 2.0 * near)) {
            v.push_back(near);
            v.push_back(-near);
        }
    }
    v.insert(v.end(), {0.0, -0.0, 1.0, -1.0, std::ldexp(1.0, -298), 3.0e38, -3.0e38});
    while (v.size() % 4 != 0) v.push_back(0.5);
    return v;
}

TEST(CorrectedQuotient, EqualsTheDividerNextToEveryRoundingBoundary)
{
    if (!dsp::hasAvx2()) GTEST_SKIP() << "this processor has no AVX2 and FMA";
    std::mt19937_64 random(11);
    std::size_t productAlone = 0;  // cases where q0 without its correction is off
    for (const float a0 : divisors()) {
        const std::vector<double> v = hardNumerators(a0, random);
        std::vector<double> q;
        correctedQuotients(v, a0, q);
        const double reciprocal = 1.0 / double(a0);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const double divided = v[i] / double(a0);
            if (bits(q[i]) != bits(divided) && wrong++ < 3)
                ADD_FAILURE() << std::hexfloat << v[i] << " / " << a0 << ": " << q[i] << " instead of " << divided;
            if (bits(v[i] * reciprocal) != bits(divided)) ++productAlone;
        }
        EXPECT_EQ(wrong, 0u) << "a0 = " << std::hexfloat << a0;
    }
    // The cases are hard enough that the correction has work to do.
    EXPECT_GT(productAlone, 1000u);
}

}  // namespace
#endif
