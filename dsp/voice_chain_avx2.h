// What the two AVX2 loops share: the pipeline they run on, the generator
// stepped four draws at a time, and the run that takes the division off the
// recursions, which the exact loop leaves the call to where it gives the
// same bits.
#pragma once

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include <cstdint>

#include "pair_sse2.h"
#include "voice_chain_pipeline.h"

#define WIREVOICE_AVX2 __attribute__((target("avx2,fma")))
#define WIREVOICE_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace dsp::avx2 {

using Pipe = pipeline::Pipeline<pipeline::Sse2Pair>;

// Four successive states of the generator in the lanes of a register, all
// four advanced by four draws at a time.
class FourDraws {
public:
    WIREVOICE_AVX2 explicit FourDraws(std::uint32_t state)
    {
        std::uint32_t a4 = 1, c4 = 0;
        for (int k = 0; k < 4; ++k) a4 *= 22695477u, c4 = c4 * 22695477u + 1u;
        std::uint32_t s[4];
        for (int k = 0; k < 4; ++k) s[k] = state = state * 22695477u + 1u;
        states_ = _mm_set_epi32(int(s[3]), int(s[2]), int(s[1]), int(s[0]));
        step_ = _mm_set1_epi32(int(a4));
        offset_ = _mm_set1_epi32(int(c4));
        used_ = states_;
    }

    // The noise of the next four frames as noiseFromDraw gives it, frame k in
    // lane k.
    WIREVOICE_AVX2_INLINE __m128 nextNoise()
    {
        const __m128i draws = _mm_and_si128(_mm_srli_epi32(states_, 16), _mm_set1_epi32(0x7FFF));
        const __m256d scaled = _mm256_mul_pd(_mm256_cvtepi32_pd(draws), _mm256_set1_pd(1.0 / 32767.0));
        used_ = states_;
        states_ = _mm_add_epi32(_mm_mullo_epi32(states_, step_), offset_);
        return _mm256_cvtpd_ps(
            _mm256_sub_pd(_mm256_mul_pd(scaled, _mm256_set1_pd(2e-10)), _mm256_set1_pd(1e-10)));
    }

    // The generator's state after the last draw that nextNoise used.
    WIREVOICE_AVX2 std::uint32_t state() const
    {
        return std::uint32_t(_mm_extract_epi32(used_, 3));
    }

private:
    __m128i states_, step_, offset_, used_;
};

// Two sections' histories in one register each, and what the next
// iteration's recursions take from their inputs.
struct Register {
    __m256d y1, y2, x1, x2;
    __m256d inputTerms;  // b0 x + b1 x1 + b2 x2 of the next iteration
    __m256d a2y2;        // a2 y2 of the next iteration
};

// The terms of the next iteration that do not wait for its recursions, in
// biquadStep's order; Coefficients holds b0, b1, b2 and a2 as registers.
template <class Coefficients>
WIREVOICE_AVX2_INLINE void prepare(const Coefficients& c, Register& r, __m256d x)
{
    __m256d sum = _mm256_mul_pd(c.b0, x);
    sum = _mm256_fmadd_pd(c.b1, r.x1, sum);
    r.inputTerms = _mm256_fmadd_pd(c.b2, r.x2, sum);
    r.a2y2 = _mm256_mul_pd(c.a2, r.y2);
    r.x2 = r.x1;
    r.x1 = x;
}

#if defined(__x86_64__)
// Runs the chain's pipeline with the quotient times the reciprocal of a0,
// the fill, the drain and each stretch of full iterations checked for a
// product that could round to another float than the true quotient and then
// run again with the division: the same bits and the same chain and noise
// state afterwards as the pipeline's own run. False, having done nothing,
// for a block too short for full iterations and where the caller does not
// round to nearest, flushes or drops subnormals or unmasks an exception (the
// check relies on the first two).
bool processWithReciprocal(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                           std::int32_t sampleFrames);
#endif

}  // namespace dsp::avx2
#endif
