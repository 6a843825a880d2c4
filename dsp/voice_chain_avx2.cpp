// The pipeline's steady loop with AVX2 and FMA, for the processors that have
// them (chosen at run time; the file is built for the baseline, so everything
// here that uses them says so in its target attribute, and the entry, which
// takes in the pipeline's generic code, flattens it all into one function
// built for them).
//
// Two sections share one register of four doubles, so that the six sections
// of an iteration take three divisions instead of six. A fused multiply-add
// is used only where it adds an exact product of two floats to a double: the
// section step. That gives the same bits as the product and the sum one after
// the other.
#include "voice_chain_paths.h"

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include "pair_sse2.h"
#include "voice_chain_pipeline.h"

#define WIREVOICE_AVX2 __attribute__((target("avx2,fma")))
#define WIREVOICE_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace dsp {

namespace {

using pipeline::Sse2Pair;
using Pipe = pipeline::Pipeline<Sse2Pair>;
using PairSection = pipeline::Section<Sse2Pair>;
using PairCoefficients = pipeline::Coefficients<Sse2Pair>;

// Two sections in one register each: the first in the low half, the second
// in the high half, left and right in each half. (__m256d itself, with its
// aliasing attribute, cannot be a template argument.)
using Doubles4 = double __attribute__((vector_size(32)));
using Register = pipeline::Section<Doubles4>;
// Two sections' coefficients, and -a1 for the recursion: T + (-a1) y1 is
// T - a1 y1 exactly, signed zeros included. (vfnmadd would say T - a1 y1
// directly, but valgrind's emulation of it turns a +0 into -0, so the
// memcheck runs would see other bits than the processor gives.)
struct Coefficients : pipeline::Coefficients<Doubles4> {
    Doubles4 minusA1;
};

WIREVOICE_AVX2_INLINE __m256d join(__m128d low, __m128d high)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(low), high, 1);
}

WIREVOICE_AVX2_INLINE __m128d lowHalf(__m256d v) { return _mm256_castpd256_pd128(v); }
WIREVOICE_AVX2_INLINE __m128d highHalf(__m256d v) { return _mm256_extractf128_pd(v, 1); }

WIREVOICE_AVX2_INLINE Register join(const PairSection& low, const PairSection& high)
{
    return {join(low.x2.v, high.x2.v), join(low.x1.v, high.x1.v), join(low.y2.v, high.y2.v),
            join(low.y1.v, high.y1.v), Doubles4{}, Doubles4{}};
}

WIREVOICE_AVX2_INLINE void split(const Register& r, PairSection& low, PairSection& high)
{
    low.x2.v = lowHalf(r.x2), high.x2.v = highHalf(r.x2);
    low.x1.v = lowHalf(r.x1), high.x1.v = highHalf(r.x1);
    low.y2.v = lowHalf(r.y2), high.y2.v = highHalf(r.y2);
    low.y1.v = lowHalf(r.y1), high.y1.v = highHalf(r.y1);
}

WIREVOICE_AVX2_INLINE Coefficients join(const PairCoefficients& low, const PairCoefficients& high)
{
    const Doubles4 a1 = join(low.a1.v, high.a1.v);
    return {{join(low.a0.v, high.a0.v), a1, join(low.a2.v, high.a2.v), join(low.b0.v, high.b0.v),
             join(low.b1.v, high.b1.v), join(low.b2.v, high.b2.v)},
            _mm256_xor_pd(a1, _mm256_set1_pd(-0.0))};
}

// The pipeline's prepare and recurse for this register kind: biquadStep's
// operations in its order.
WIREVOICE_AVX2_INLINE void prepare(const Coefficients& c, Register& r, __m256d x)
{
    __m256d sum = _mm256_mul_pd(c.b0, x);
    sum = _mm256_fmadd_pd(c.b1, r.x1, sum);
    r.inputTerms = _mm256_fmadd_pd(c.b2, r.x2, sum);
    r.a2y2 = _mm256_mul_pd(c.a2, r.y2);
    r.x2 = r.x1;
    r.x1 = x;
}

// Returns the outputs as floats, for the stores.
WIREVOICE_AVX2_INLINE __m128 recurse(const Coefficients& c, Register& r)
{
    const __m256d sum = _mm256_sub_pd(_mm256_fmadd_pd(c.minusA1, r.y1, r.inputTerms), r.a2y2);
    const __m128 y = _mm256_cvtpd_ps(_mm256_div_pd(sum, c.a0));
    r.y2 = r.y1;
    r.y1 = _mm256_cvtps_pd(y);
    return y;
}

// The steady loop's registers (see PairSections in voice_chain_pipeline.h).
// Registers hold sections 0 and 5, 1 and 2, 3 and 4. A register whose step
// waits for its own output through another section's input forms a loop
// that spans two iterations; with sections 2 and 3 side by side, the
// quantiser and the sums of the inputs would lie on such a loop and make it
// longer than the recursions. Here the only such loops run from a section
// straight to the next, and the one through the quantiser spans six
// iterations. The member functions are not forced inline: they are only
// ever inlined into processFramesAvx2, which is built for AVX2.
class Avx2Sections {
public:
    using Pair = Sse2Pair;

    WIREVOICE_AVX2 explicit Avx2Sections(const Pipe& p)
        : c05_(join(p.highPass, p.lowPass)), c12_(join(p.highPass, p.highPass)),
          c34_(join(p.lowPass, p.lowPass)), r05_(join(p.section[0], p.section[5])),
          r12_(join(p.section[1], p.section[2])), r34_(join(p.section[3], p.section[4]))
    {
    }

    WIREVOICE_AVX2 void recurse(float* left, float* right)
    {
        const __m128 y05 = ::dsp::recurse(c05_, r05_);
        ::dsp::recurse(c12_, r12_);
        ::dsp::recurse(c34_, r34_);
        // Section 5 is the high half: left in lane 2, right in lane 3.
        _mm_store_ss(left, _mm_movehl_ps(y05, y05));
        _mm_store_ss(right, _mm_shuffle_ps(y05, y05, 3));
    }

    WIREVOICE_AVX2 void prepare(Sse2Pair noisy)
    {
        const __m256d x05 = _mm256_blend_pd(_mm256_castpd128_pd256(noisy.v), r34_.y2, 0b1100);
        const __m256d x12 = _mm256_insertf128_pd(r05_.y2, lowHalf(r12_.y2), 1);
        const __m128d quantised = quantise(Sse2Pair{highHalf(r12_.y2)}).v;
        const __m256d x34 = join(quantised, lowHalf(r34_.y2));
        ::dsp::prepare(c05_, r05_, x05);
        ::dsp::prepare(c12_, r12_, x12);
        ::dsp::prepare(c34_, r34_, x34);
    }

    WIREVOICE_AVX2 void save(Pipe& p) const
    {
        split(r05_, p.section[0], p.section[5]);
        split(r12_, p.section[1], p.section[2]);
        split(r34_, p.section[3], p.section[4]);
    }

private:
    const Coefficients c05_, c12_, c34_;
    Register r05_, r12_, r34_;
};

}  // namespace

[[gnu::flatten]] WIREVOICE_AVX2 void processFramesAvx2(VoiceChain& chain, const float* const* inputs,
                                                       float* const* outputs, std::int32_t sampleFrames)
{
    pipeline::processFrames<Avx2Sections>(chain, inputs, outputs, sampleFrames);
}

bool hasAvx2()
{
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace dsp
#endif
