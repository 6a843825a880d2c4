// The full iterations of the pipeline with AVX2 and FMA, for the processors
// that have them (chosen at run time; the file is built for the baseline).
//
// Two neighbouring sections share one register of four doubles, so that the
// six sections of an iteration take three divisions instead of six. A fused
// multiply-add is used only where it adds an exact product of two floats to a
// double: the section step. That gives the same bits as the product and the
// sum one after the other.
#include "voice_chain_paths.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "pair_sse2.h"
#include "voice_chain_pipeline.h"

#define WIREVOICE_AVX2 __attribute__((target("avx2,fma")))

namespace dsp {

namespace {

using pipeline::Sse2Pair;
using Pipe = pipeline::Pipeline<Sse2Pair>;
using Section = pipeline::Section<Sse2Pair>;
using Coefficients = pipeline::Coefficients<Sse2Pair>;

// Section s in the low half, section s + 1 in the high half; left, right in each.
struct SectionPair {
    __m256d x1, x2, y1, y2;
};

struct CoefficientPair {
    __m256d a0, a1, a2, b0, b1, b2;
};

WIREVOICE_AVX2 inline __m256d join(__m128d low, __m128d high)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

WIREVOICE_AVX2 inline __m128d lowHalf(__m256d v) { return _mm256_castpd256_pd128(v); }
WIREVOICE_AVX2 inline __m128d highHalf(__m256d v) { return _mm256_extractf128_pd(v, 1); }

// The high half of a, then the low half of b.
WIREVOICE_AVX2 inline __m256d straddle(__m256d a, __m256d b)
{
    return _mm256_permute2f128_pd(a, b, 0x21);
}

WIREVOICE_AVX2 inline SectionPair join(const Section& low, const Section& high)
{
    return {join(low.x1.v, high.x1.v), join(low.x2.v, high.x2.v), join(low.y1.v, high.y1.v),
            join(low.y2.v, high.y2.v)};
}

WIREVOICE_AVX2 inline void split(const SectionPair& s, Section& low, Section& high)
{
    low = {{lowHalf(s.x1)}, {lowHalf(s.x2)}, {lowHalf(s.y1)}, {lowHalf(s.y2)}};
    high = {{highHalf(s.x1)}, {highHalf(s.x2)}, {highHalf(s.y1)}, {highHalf(s.y2)}};
}

WIREVOICE_AVX2 inline CoefficientPair join(const Coefficients& low, const Coefficients& high)
{
    return {join(low.a0.v, high.a0.v), join(low.a1.v, high.a1.v), join(low.a2.v, high.a2.v),
            join(low.b0.v, high.b0.v), join(low.b1.v, high.b1.v), join(low.b2.v, high.b2.v)};
}

// biquadStep on four lanes, in its order of operations.
WIREVOICE_AVX2 inline __m256d step(const CoefficientPair& c, SectionPair& s, __m256d x)
{
    __m256d sum = _mm256_mul_pd(c.b0, x);
    sum = _mm256_fmadd_pd(c.b1, s.x1, sum);
    sum = _mm256_fmadd_pd(c.b2, s.x2, sum);
    sum = _mm256_fnmadd_pd(c.a1, s.y1, sum);
    sum = _mm256_sub_pd(sum, _mm256_mul_pd(c.a2, s.y2));
    const __m256d y = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(sum, c.a0)));
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Skew 2: before an iteration, each section's y2 is the input that the next
// section takes in it.
WIREVOICE_AVX2 void fullIterations(Pipe& p, std::int64_t begin, std::int64_t end)
{
    static_assert(pipeline::kSkew == 2 && pipeline::kPipelineSections == 6);
    SectionPair s01 = join(p.section[0], p.section[1]);
    SectionPair s23 = join(p.section[2], p.section[3]);
    SectionPair s45 = join(p.section[4], p.section[5]);
    const CoefficientPair c01 = join(p.highPass, p.highPass);
    const CoefficientPair c23 = join(p.highPass, p.lowPass);
    const CoefficientPair c45 = join(p.lowPass, p.lowPass);
    Sse2Pair noisy[Pipe::kStretch];
    for (std::int64_t at = begin; at < end; at += Pipe::kStretch) {
        const std::int64_t count = end - at < Pipe::kStretch ? end - at : Pipe::kStretch;
        p.noisyInputs(at, count, noisy);
        float* const left = p.outLeft + (at - 5 * pipeline::kSkew);
        float* const right = p.outRight + (at - 5 * pipeline::kSkew);
        for (std::int64_t k = 0; k < count; ++k) {
            const __m256d x45 = straddle(s23.y2, s45.y2);
            const __m128d quantised = quantise(Sse2Pair{lowHalf(s23.y2)}).v;
            const __m256d x23 = straddle(s01.y2, _mm256_castpd128_pd256(quantised));
            const __m256d x01 = join(noisy[k].v, lowHalf(s01.y2));
            const __m256d y45 = step(c45, s45, x45);
            storeFrame(Sse2Pair{highHalf(y45)}, left + k, right + k);
            step(c23, s23, x23);
            step(c01, s01, x01);
        }
    }
    split(s01, p.section[0], p.section[1]);
    split(s23, p.section[2], p.section[3]);
    split(s45, p.section[4], p.section[5]);
}


}  // namespace

void processFramesAvx2(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames)
{
    pipeline::processFrames<Sse2Pair>(chain, inputs, outputs, sampleFrames, fullIterations);
}

bool hasAvx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace dsp
#endif
