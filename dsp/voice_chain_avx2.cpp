// The full iterations of the pipeline with AVX2 and FMA, for the processors
// that have them (chosen at run time; the file is built for the baseline, so
// everything here that uses them says so in its target attribute).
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

WIREVOICE_AVX2 Register join(const pipeline::Section<Sse2Pair>& low,
                             const pipeline::Section<Sse2Pair>& high)
{
    Register r;
    r.x2 = join(low.x2.v, high.x2.v);
    r.x1 = join(low.x1.v, high.x1.v);
    r.y2 = join(low.y2.v, high.y2.v);
    r.y1 = join(low.y1.v, high.y1.v);
    return r;
}

WIREVOICE_AVX2 void split(const Register& r, pipeline::Section<Sse2Pair>& low,
                          pipeline::Section<Sse2Pair>& high)
{
    low.x2.v = lowHalf(r.x2), high.x2.v = highHalf(r.x2);
    low.x1.v = lowHalf(r.x1), high.x1.v = highHalf(r.x1);
    low.y2.v = lowHalf(r.y2), high.y2.v = highHalf(r.y2);
    low.y1.v = lowHalf(r.y1), high.y1.v = highHalf(r.y1);
}

WIREVOICE_AVX2 Coefficients join(const pipeline::Coefficients<Sse2Pair>& low,
                                 const pipeline::Coefficients<Sse2Pair>& high)
{
    Coefficients c;
    c.a0 = join(low.a0.v, high.a0.v);
    c.a1 = join(low.a1.v, high.a1.v);
    c.a2 = join(low.a2.v, high.a2.v);
    c.b0 = join(low.b0.v, high.b0.v);
    c.b1 = join(low.b1.v, high.b1.v);
    c.b2 = join(low.b2.v, high.b2.v);
    c.minusA1 = _mm256_xor_pd(c.a1, _mm256_set1_pd(-0.0));
    return c;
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

// The noisy inputs of four frames at a time, as noiseFromDraw and the sum of
// one frame in each lane.
class NoisyInputs {
public:
    WIREVOICE_AVX2 explicit NoisyInputs(std::uint32_t state) : draws_(state) {}

    // Frames k = 0 to 3 as pairs (left, right) of doubles, frame k at pairs + 2 * k.
    WIREVOICE_AVX2_INLINE void next(const float* l, const float* r, double* pairs)
    {
        const __m256d noise = _mm256_cvtps_pd(pipeline::fourNoises(draws_));
        const __m128 left = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(l)), noise));
        const __m128 right = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(r)), noise));
        _mm256_store_pd(pairs, _mm256_cvtps_pd(_mm_unpacklo_ps(left, right)));
        _mm256_store_pd(pairs + 4, _mm256_cvtps_pd(_mm_unpackhi_ps(left, right)));
    }

    WIREVOICE_AVX2 std::uint32_t state() const { return draws_.state(); }

private:
    FourDraws draws_;
};

// Skew 2: in iteration i section s works on frame i - 2 s, and its input is
// the output of section s - 1 two iterations before.
//
// Registers hold sections 0 and 5, 1 and 2, 3 and 4. A register whose step
// waits for its own output through another section's input forms a loop
// that spans two iterations; with sections 2 and 3 side by side, the
// quantiser and the sums of the inputs would lie on such a loop and make it
// longer than the recursions. Here the only such loops run from a section
// straight to the next, and the one through the quantiser spans six
// iterations.
//
// Each iteration first runs the recursions, then prepares the next one: its
// inputs and the sums of their terms, which do not wait for the recursions.
// Placed after them, that work never holds up a recursion's operation.
WIREVOICE_AVX2 void fullIterations(Pipe& p, std::int64_t begin, std::int64_t end)
{
    static_assert(pipeline::kSkew == 2 && pipeline::kPipelineSections == 6);
    const Coefficients c05 = join(p.highPass, p.lowPass), c12 = join(p.highPass, p.highPass),
                       c34 = join(p.lowPass, p.lowPass);
    Register r05 = join(p.section[0], p.section[5]), r12 = join(p.section[1], p.section[2]),
             r34 = join(p.section[3], p.section[4]);
    float* const left = p.outLeft - 5 * pipeline::kSkew;
    float* const right = p.outRight - 5 * pipeline::kSkew;

    // The noisy inputs of each stretch of four frames are made during the
    // stretch before, so that their work too overlaps the recursions.
    alignas(32) double noisy[2][8];
    NoisyInputs noise(p.randomState);
    const auto makeNoisy = [&](std::int64_t at, double* pairs) WIREVOICE_AVX2 {
        if (end - at >= 4) {
            noise.next(p.inLeft + at, p.inRight + at, pairs);
            p.randomState = noise.state();
        } else {
            for (std::int64_t k = 0; at + k < end; ++k) _mm_store_pd(pairs + 2 * k, p.noisyInput(at + k).v);
        }
    };
    const auto prepareAll = [&](__m128d noisyInput) WIREVOICE_AVX2 {
        const __m256d x05 = _mm256_blend_pd(_mm256_castpd128_pd256(noisyInput), r34.y2, 0b1100);
        const __m256d x12 = _mm256_insertf128_pd(r05.y2, lowHalf(r12.y2), 1);
        const __m128d quantised = quantise(Sse2Pair{highHalf(r12.y2)}).v;
        const __m256d x34 = join(quantised, lowHalf(r34.y2));
        prepare(c05, r05, x05);
        prepare(c12, r12, x12);
        prepare(c34, r34, x34);
    };

    makeNoisy(begin, noisy[0]);
    prepareAll(_mm_load_pd(noisy[0]));
    for (std::int64_t at = begin, n = 0; at < end; at += 4, n ^= 1) {
        if (at + 4 < end) makeNoisy(at + 4, noisy[n ^ 1]);
        const std::int64_t last = end - at < 4 ? end - 1 : at + 3;
        for (std::int64_t i = at; i <= last; ++i) {
            const __m128 y05 = recurse(c05, r05);
            recurse(c12, r12);
            recurse(c34, r34);
            // Section 5 is the high half: left in lane 2, right in lane 3.
            _mm_store_ss(left + i, _mm_movehl_ps(y05, y05));
            _mm_store_ss(right + i, _mm_shuffle_ps(y05, y05, 3));
            if (i + 1 < end) {
                const double* const next = i == last ? noisy[n ^ 1] : noisy[n] + 2 * (i + 1 - at);
                prepareAll(_mm_load_pd(next));
            }
        }
    }

    split(r05, p.section[0], p.section[5]);
    split(r12, p.section[1], p.section[2]);
    split(r34, p.section[3], p.section[4]);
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
