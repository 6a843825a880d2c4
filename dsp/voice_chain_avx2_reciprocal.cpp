// The AVX2 pipeline with the division by a0 taken off the recursions, for
// x86-64: its fill, its full iterations and its drain.
//
// The division is the longest step of a recursion (13.5 of its 31 cycles on
// the processors this was measured on). Here a recursion's quotient is its sum
// times the reciprocal of a0, which takes 3. That product is a double rounded
// twice (the reciprocal, then the product), so it lies within two units in
// its last place of the true quotient, and it rounds to the same float unless
// a rounding boundary, the midpoint between two floats, lies within those two
// units. Each stretch of frames keeps a running minimum that tells whether any
// product came that close (WV_CHECK), and a stretch where one did is run
// again from its saved state with the division. Each frame's noisy input is
// made once, before its stretch, and kept for that. The fill and the drain
// are checked the same way and, where the check fails, run again as the
// generic pipeline runs them.
//
// The registers hold the same pairs of sections as in the exact loop, 0 and
// 5, 1 and 2, 3 and 4, but with the lanes a left, b left, a right, b right, so
// that no section's output crosses the halves of a register on its way to the
// next section's input. The loop itself is written out in assembly: it needs
// all sixteen registers, and the compiler's own allocation of the same loop
// moves a recursion's value to the stack now and then, which costs up to a
// fifth of its speed.
#include "voice_chain_avx2.h"

#if defined(__x86_64__)
#include <cstddef>
#include <cstring>

#include "noise.h"
#include "quantiser.h"

namespace dsp::avx2 {

namespace {

using pipeline::kSkew;
using pipeline::Sse2Pair;
using Section = pipeline::Section<Sse2Pair>;

// Frames a stretch holds: its noisy inputs take 32 bytes each on the stack.
constexpr std::int64_t kStretch = 256;

// Lanes a left, b left, a right, b right.
WIREVOICE_AVX2 inline __m256d interleave(__m128d a, __m128d b)
{
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_unpacklo_pd(a, b)),
                                _mm_unpackhi_pd(a, b), 1);
}

WIREVOICE_AVX2 inline void deinterleave(__m256d v, Sse2Pair& a, Sse2Pair& b)
{
    const __m128d low = _mm256_castpd256_pd128(v), high = _mm256_extractf128_pd(v, 1);
    a.v = _mm_unpacklo_pd(low, high);
    b.v = _mm_unpackhi_pd(low, high);
}

struct CoefficientQuad {
    __m256d a0, a1, a2, b0, b1, b2;
    __m256d reciprocal;  // 1 / a0, rounded once
};

WIREVOICE_AVX2_INLINE __m256d quad(double a, double b) { return _mm256_setr_pd(a, b, a, b); }

// Coefficients of section a in lanes 0 and 2, of b in 1 and 3.
WIREVOICE_AVX2 inline CoefficientQuad quadOf(const BiquadCoefficients& a,
                                              const BiquadCoefficients& b)
{
    const double ra = 1.0 / double(a.a0), rb = 1.0 / double(b.a0);
    return {quad(a.a0, b.a0), quad(a.a1, b.a1), quad(a.a2, b.a2), quad(a.b0, b.b0),
            quad(a.b1, b.b1), quad(a.b2, b.b2), quad(ra, rb)};
}

struct Quads {
    CoefficientQuad c05, c12, c34;
};

WIREVOICE_AVX2 inline Quads quadsOf(const VoiceChain& chain)
{
    const BiquadCoefficients& high = chain.highPass.coefficients;
    const BiquadCoefficients& low = chain.lowPass.coefficients;
    return {quadOf(high, low), quadOf(high, high), quadOf(low, low)};
}

struct Registers {
    Register r05, r12, r34;
};

WIREVOICE_AVX2 inline Register load(const Section& a, const Section& b)
{
    Register r{};
    r.y1 = interleave(a.y1.v, b.y1.v);
    r.y2 = interleave(a.y2.v, b.y2.v);
    r.x1 = interleave(a.x1.v, b.x1.v);
    r.x2 = interleave(a.x2.v, b.x2.v);
    return r;
}

WIREVOICE_AVX2 inline void store(const Register& r, Section& a, Section& b)
{
    deinterleave(r.x1, a.x1, b.x1);
    deinterleave(r.x2, a.x2, b.x2);
    deinterleave(r.y1, a.y1, b.y1);
    deinterleave(r.y2, a.y2, b.y2);
}

// The noisy inputs of frames first .. first+count-1, frame k in noisy[k]: left
// in lane 0, right in lane 2 (lanes 1 and 3 hold a neighbour's, unused). Four
// frames at a time the noise is added in float: rounding to nearest, a sum of
// two floats taken in double and rounded to float is their float sum.
WIREVOICE_AVX2 void makeNoisyInputs(const float* const* inputs, std::uint32_t& randomState,
                                    std::int64_t first, std::int64_t count, double (*noisy)[4])
{
    FourDraws draws(randomState);
    std::int64_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m128 noise = draws.nextNoise();
        const __m128 left = _mm_add_ps(_mm_loadu_ps(inputs[0] + first + k), noise);
        const __m128 right = _mm_add_ps(_mm_loadu_ps(inputs[1] + first + k), noise);
        const __m256d frames01 = _mm256_cvtps_pd(_mm_movelh_ps(left, right));  // l0 l1 r0 r1
        const __m256d frames23 = _mm256_cvtps_pd(_mm_movehl_ps(right, left));  // l2 l3 r2 r3
        _mm256_store_pd(noisy[k], frames01);
        _mm256_store_pd(noisy[k + 1], _mm256_permute_pd(frames01, 0b0101));
        _mm256_store_pd(noisy[k + 2], frames23);
        _mm256_store_pd(noisy[k + 3], _mm256_permute_pd(frames23, 0b0101));
    }
    if (k > 0) randomState = draws.state();
    for (; k < count; ++k) {
        const Sse2Pair in = Sse2Pair::load(inputs[0] + first + k, inputs[1] + first + k);
        const Sse2Pair noise = Sse2Pair::splat(noiseFromDraw(advanceRandom(randomState)));
        const __m128d frame = roundToFloat(add(in, noise)).v;
        _mm256_store_pd(noisy[k], interleave(frame, frame));
    }
}

// ---- A stretch run again with the division, in C++ ----

// All four lanes through the general truncation.
[[gnu::noinline, gnu::cold]] WIREVOICE_AVX2 __m256d quantiseAnyRange(__m256d y)
{
    alignas(32) double v[4];
    _mm256_store_pd(v, y);
    for (double& lane : v) lane = double(quantisedSample(quantiserLevel(float(lane))));
    return _mm256_load_pd(v);
}

// The quantiser on section 2's outputs (lanes 1 and 3; the other two are
// section 1's and go unused). The conversion gives INT32_MIN where a product
// needs the general truncation, 2^31 and beyond or a NaN.
WIREVOICE_AVX2_INLINE __m256d quantise(__m256d y)
{
    const __m128i whole = _mm256_cvttpd_epi32(_mm256_mul_pd(y, _mm256_set1_pd(63.0)));
    const __m128i outOfRange = _mm_cmpeq_epi32(whole, _mm_set1_epi32(INT32_MIN));
    if (__builtin_expect(_mm_movemask_epi8(outOfRange) != 0, 0)) return quantiseAnyRange(y);
    const __m128i level = _mm_srai_epi32(_mm_slli_epi32(whole, 24), 24);  // the low 8 bits, signed
    return _mm256_mul_pd(_mm256_cvtepi32_pd(level), _mm256_set1_pd(0.015625));
}

WIREVOICE_AVX2_INLINE void storeFloat(float* to, int bits) { std::memcpy(to, &bits, sizeof bits); }

// count full iterations over their noisy inputs with the division; section 5
// of iteration i writes left[i] and right[i].
[[gnu::noinline, gnu::cold]] WIREVOICE_AVX2 void divideStretch(const Quads& c, Registers& regs,
                                                                const double (*noisy)[4],
                                                                std::int64_t count, float* left,
                                                                float* right)
{
    Register r05 = regs.r05, r12 = regs.r12, r34 = regs.r34;
    for (std::int64_t i = 0; i < count; ++i) {
        // From the outputs two frames back, as in the loop below.
        const __m256d x05 = _mm256_blend_pd(_mm256_load_pd(noisy[i]), r34.y2, 0b1010);
        const __m256d x12 = _mm256_unpacklo_pd(r05.y2, r12.y2);
        const __m256d x34 = _mm256_shuffle_pd(quantise(r12.y2), r34.y2, 0b0101);
        prepare(c.c05, r05, x05);
        prepare(c.c12, r12, x12);
        prepare(c.c34, r34, x34);
        const auto recurse = [](const CoefficientQuad& k, Register& r) WIREVOICE_AVX2 {
            const __m256d sum = _mm256_sub_pd(_mm256_fnmadd_pd(k.a1, r.y1, r.inputTerms), r.a2y2);
            const __m128 f = _mm256_cvtpd_ps(_mm256_div_pd(sum, k.a0));
            r.y2 = r.y1;
            r.y1 = _mm256_cvtps_pd(f);
            return f;
        };
        const __m128 f05 = recurse(c.c05, r05);
        recurse(c.c12, r12);
        recurse(c.c34, r34);
        storeFloat(left + i, _mm_extract_ps(f05, 1));
        storeFloat(right + i, _mm_extract_ps(f05, 3));
    }
    regs = {r05, r12, r34};
}

// ---- The loop ----

// The state of a stretch as the loop reads it; the loop names every register
// itself, so that nothing of the recursions moves to the stack.
struct StageCoefficients {
    __m256d a1, a2, b0, b1, b2, reciprocal;
};

struct StretchState {
    StageCoefficients coefficients[3];  // per register
    __m256d x[3][2];             // inputs one and two frames back
    __m256d a2y2[3];
    __m256d times63, zero;
    __m256i riskOffset, riskMask;
    __m256d y[3][2];             // outputs one and two frames back
    __m256i risk, levelMax;
    __m256i magnitudeMask;
    __m256d smallestNormal;  // 2^-126
};
static_assert(offsetof(StretchState, x) == 576 && offsetof(StretchState, a2y2) == 768 &&
              offsetof(StretchState, times63) == 864 && offsetof(StretchState, riskOffset) == 928 &&
              offsetof(StretchState, y) == 992 && offsetof(StretchState, risk) == 1184 &&
              offsetof(StretchState, levelMax) == 1216 &&
              offsetof(StretchState, magnitudeMask) == 1248 &&
              offsetof(StretchState, smallestNormal) == 1280);

// ymm0/1, ymm2/3, ymm4/5: the outputs of registers 05, 12, 34, one frame back
// in the first of each pair on even iterations and in the second on odd
// ones; ymm6-8 their input terms, then sums and quotients; ymm9 the running
// minimum of the check, ymm10 the largest quantiser level; ymm11/12 the
// check's constants; ymm13-15 scratch.
//
// The check (WV_CHECK) computes for each 32-bit half of each lane a number
// that is small where rounding the product Q to float could give another
// float than rounding the true quotient:
// - the low half holds the low 29 bits of Q, the ones that rounding to a
//   normal float drops, less 2^28 - 16, modulo 2^29: below 32 when Q lies
//   within 16 units of a midpoint (two would do);
// - the high half holds the high word of |Q| less one: below that of 2^-126
//   less one when Q is not zero but smaller than the smallest normal float,
//   where the floats lie farther apart and their midpoints elsewhere.
// A zero, an infinity and a NaN are the same as the true quotient's, and so
// is every product beyond the largest float but the ones next to the
// midpoint below infinity, which the low half catches.
#define WV_CHAIN(A05, B05, A12, B12, A34, B34)                                                  \
    "vfnmadd231pd   0(%[s]), %%ymm" A05 ", %%ymm6\n\t"                                          \
    "vfnmadd231pd 192(%[s]), %%ymm" A12 ", %%ymm7\n\t"                                          \
    "vfnmadd231pd 384(%[s]), %%ymm" A34 ", %%ymm8\n\t"                                          \
    "vsubpd 768(%[s]), %%ymm6, %%ymm6\n\t"                                                      \
    "vsubpd 800(%[s]), %%ymm7, %%ymm7\n\t"                                                      \
    "vsubpd 832(%[s]), %%ymm8, %%ymm8\n\t"                                                      \
    "vmulpd 160(%[s]), %%ymm6, %%ymm6\n\t"                                                      \
    "vmulpd 352(%[s]), %%ymm7, %%ymm7\n\t"                                                      \
    "vmulpd 544(%[s]), %%ymm8, %%ymm8\n\t"                                                      \
    "vcvtpd2ps %%ymm6, %%xmm13\n\t"                                                             \
    "vcvtps2pd %%xmm13, %%ymm" B05 "\n\t"                                                       \
    "vcvtpd2ps %%ymm7, %%xmm14\n\t"                                                             \
    "vcvtps2pd %%xmm14, %%ymm" B12 "\n\t"                                                       \
    "vcvtpd2ps %%ymm8, %%xmm15\n\t"                                                             \
    "vcvtps2pd %%xmm15, %%ymm" B34 "\n\t"                                                       \
    "vextractps $1, %%xmm13, (%[left],%[i],4)\n\t"                                              \
    "vextractps $3, %%xmm13, (%[right],%[i],4)\n\t"

// roundingRisk of the three quotients (ymm6-8) into the running minimum.
#define WV_CHECK                                                                                \
    "vpaddd %%ymm11, %%ymm6, %%ymm6\n\t"                                                        \
    "vpand %%ymm12, %%ymm6, %%ymm6\n\t"                                                         \
    "vpaddd %%ymm11, %%ymm7, %%ymm7\n\t"                                                        \
    "vpand %%ymm12, %%ymm7, %%ymm7\n\t"                                                         \
    "vpaddd %%ymm11, %%ymm8, %%ymm8\n\t"                                                        \
    "vpand %%ymm12, %%ymm8, %%ymm8\n\t"                                                         \
    "vpminud %%ymm6, %%ymm7, %%ymm7\n\t"                                                        \
    "vpminud %%ymm8, %%ymm9, %%ymm9\n\t"                                                        \
    "vpminud %%ymm7, %%ymm9, %%ymm9\n\t"

// The same for the silence after a signal, where the low-pass outputs are
// subnormal floats: the distance to a midpoint of each quotient Q (low halves
// only) and of |Q| + 2^-126. Below 2^-126 the floats are the multiples of
// 2^-149, and so are they between 2^-126 and 2^-125, where the sum falls;
// from 2^-73 on the sum is |Q| itself. Each test is right where the other may
// not be, and neither can miss a product that rounds otherwise: taking the
// smaller is conservative.
#define WV_CHECK_ONE_WITH_SUM(Q, T)                                                             \
    "vandpd 1248(%[s]), %%ymm" Q ", %%ymm" T "\n\t"                                             \
    "vaddpd 1280(%[s]), %%ymm" T ", %%ymm" T "\n\t"                                             \
    "vpaddd %%ymm11, %%ymm" Q ", %%ymm" Q "\n\t"                                                \
    "vpaddd %%ymm11, %%ymm" T ", %%ymm" T "\n\t"                                                \
    "vpand %%ymm12, %%ymm" Q ", %%ymm" Q "\n\t"                                                 \
    "vpand %%ymm12, %%ymm" T ", %%ymm" T "\n\t"                                                 \
    "vpminud %%ymm" T ", %%ymm" Q ", %%ymm" Q "\n\t"
#define WV_CHECK_WITH_SUMS                                                                      \
    WV_CHECK_ONE_WITH_SUM("6", "13")                                                            \
    WV_CHECK_ONE_WITH_SUM("7", "14")                                                            \
    WV_CHECK_ONE_WITH_SUM("8", "15")                                                            \
    "vpminud %%ymm6, %%ymm7, %%ymm7\n\t"                                                        \
    "vpminud %%ymm8, %%ymm9, %%ymm9\n\t"                                                        \
    "vpminud %%ymm7, %%ymm9, %%ymm9\n\t"

// One register's preparation: input X (ymm15), y two frames back Y2, the
// register's coefficients at C, its inputs at X1 and X2 (the new input
// replaces the one two frames back), its a2 y2 at A2Y2, input terms into IT.
#define WV_PREPARE(C, Y2, X1, X2, A2Y2, IT)                                                     \
    "vmulpd " C "+64(%[s]), %%ymm15, %%ymm" IT "\n\t"                                           \
    "vmovapd " X1 "(%[s]), %%ymm14\n\t"                                                         \
    "vfmadd231pd " C "+96(%[s]), %%ymm14, %%ymm" IT "\n\t"                                      \
    "vmovapd " X2 "(%[s]), %%ymm14\n\t"                                                         \
    "vfmadd231pd " C "+128(%[s]), %%ymm14, %%ymm" IT "\n\t"                                     \
    "vmovapd %%ymm15, " X2 "(%[s])\n\t"                                                         \
    "vmulpd " C "+32(%[s]), %%ymm" Y2 ", %%ymm14\n\t"                                           \
    "vmovapd %%ymm14, " A2Y2 "(%[s])\n\t"

// The next iteration's inputs from the outputs two frames back, Y05, Y12, Y34,
// and the noisy input; the quantiser as quantise<true>.
#define WV_PREPARE_ALL(Y05, Y12, Y34, S05A, S05B, S12A, S12B, S34A, S34B)                      \
    "vmulpd 864(%[s]), %%ymm" Y12 ", %%ymm13\n\t"                                               \
    "vroundpd $11, %%ymm13, %%ymm13\n\t"                                                        \
    "vaddpd 896(%[s]), %%ymm13, %%ymm13\n\t"                                                    \
    "vandpd 1248(%[s]), %%ymm13, %%ymm14\n\t"                                                   \
    "vpmaxsd %%ymm14, %%ymm10, %%ymm10\n\t"                                                     \
    "vshufpd $5, %%ymm" Y34 ", %%ymm13, %%ymm15\n\t"                                            \
    WV_PREPARE("384", Y34, S34A, S34B, "832", "8")                                              \
    "vunpcklpd %%ymm" Y12 ", %%ymm" Y05 ", %%ymm15\n\t"                                         \
    WV_PREPARE("192", Y12, S12A, S12B, "800", "7")                                              \
    "vmovapd (%[noisy]), %%ymm15\n\t"                                                           \
    "vblendpd $10, %%ymm" Y34 ", %%ymm15, %%ymm15\n\t"                                          \
    WV_PREPARE("0", Y05, S05A, S05B, "768", "6")                                                \
    "add $32, %[noisy]\n\t"

// The whole loop: each iteration prepares its inputs and terms from the
// outputs two frames back, then runs the recursions. Entered and left with
// y1 in ymm0/2/4 (y2 in ymm1/3/5) and x1 in the first slot of each register,
// after an odd count (label 3) the pairs are swapped back into that order.
#define WV_LOOP(CHECK)                                                                          \
    "vmovapd 992(%[s]), %%ymm0\n\t"                                                             \
    "vmovapd 1024(%[s]), %%ymm1\n\t"                                                            \
    "vmovapd 1056(%[s]), %%ymm2\n\t"                                                            \
    "vmovapd 1088(%[s]), %%ymm3\n\t"                                                            \
    "vmovapd 1120(%[s]), %%ymm4\n\t"                                                            \
    "vmovapd 1152(%[s]), %%ymm5\n\t"                                                            \
    "vmovdqa 1184(%[s]), %%ymm9\n\t"                                                            \
    "vmovdqa 1216(%[s]), %%ymm10\n\t"                                                           \
    "vmovdqa 928(%[s]), %%ymm11\n\t"                                                            \
    "vmovdqa 960(%[s]), %%ymm12\n\t"                                                            \
    "1:\n\t"                                                                                    \
    WV_PREPARE_ALL("1", "3", "5", "576", "608", "640", "672", "704", "736")                     \
    WV_CHAIN("0", "1", "2", "3", "4", "5")                                                      \
    CHECK                                                                                       \
    "inc %[i]\n\t"                                                                              \
    "cmp %[i], %[n]\n\t"                                                                        \
    "je 3f\n\t"                                                                                 \
    WV_PREPARE_ALL("0", "2", "4", "608", "576", "672", "640", "736", "704")                     \
    WV_CHAIN("1", "0", "3", "2", "5", "4")                                                      \
    CHECK                                                                                       \
    "inc %[i]\n\t"                                                                              \
    "cmp %[i], %[n]\n\t"                                                                        \
    "jne 1b\n\t"                                                                                \
    "vmovapd %%ymm0, 992(%[s])\n\t"                                                             \
    "vmovapd %%ymm1, 1024(%[s])\n\t"                                                            \
    "vmovapd %%ymm2, 1056(%[s])\n\t"                                                            \
    "vmovapd %%ymm3, 1088(%[s])\n\t"                                                            \
    "vmovapd %%ymm4, 1120(%[s])\n\t"                                                            \
    "vmovapd %%ymm5, 1152(%[s])\n\t"                                                            \
    "jmp 2f\n\t"                                                                                \
    "3:\n\t"                                                                                    \
    "vmovapd %%ymm1, 992(%[s])\n\t"                                                             \
    "vmovapd %%ymm0, 1024(%[s])\n\t"                                                            \
    "vmovapd %%ymm3, 1056(%[s])\n\t"                                                            \
    "vmovapd %%ymm2, 1088(%[s])\n\t"                                                            \
    "vmovapd %%ymm5, 1120(%[s])\n\t"                                                            \
    "vmovapd %%ymm4, 1152(%[s])\n\t"                                                            \
    "vmovapd 576(%[s]), %%ymm0\n\t"                                                             \
    "vmovapd 608(%[s]), %%ymm1\n\t"                                                             \
    "vmovapd 640(%[s]), %%ymm2\n\t"                                                             \
    "vmovapd 672(%[s]), %%ymm3\n\t"                                                             \
    "vmovapd 704(%[s]), %%ymm4\n\t"                                                             \
    "vmovapd 736(%[s]), %%ymm5\n\t"                                                             \
    "vmovapd %%ymm1, 576(%[s])\n\t"                                                             \
    "vmovapd %%ymm0, 608(%[s])\n\t"                                                             \
    "vmovapd %%ymm3, 640(%[s])\n\t"                                                             \
    "vmovapd %%ymm2, 672(%[s])\n\t"                                                             \
    "vmovapd %%ymm5, 704(%[s])\n\t"                                                             \
    "vmovapd %%ymm4, 736(%[s])\n\t"                                                             \
    "2:\n\t"                                                                                    \
    "vmovdqa %%ymm9, 1184(%[s])\n\t"                                                            \
    "vmovdqa %%ymm10, 1216(%[s])\n\t"

// Section 3 (lanes 0 and 2 of register 34) takes the levels in the loop, with
// the 1/64 in its coefficients: the same products. The quantiser there
// truncates by the instruction's own rounding, not the caller's, leaves -0
// as +0 and does not wrap: a level of 128 or more, or a NaN, shows in ymm10
// and sends the stretch to the division, which wraps.
WIREVOICE_AVX2 inline __m256d toLevels(__m256d x)
{
    return _mm256_mul_pd(x, _mm256_setr_pd(64.0, 1.0, 64.0, 1.0));
}

WIREVOICE_AVX2 inline __m256d fromLevels(__m256d x)
{
    return _mm256_mul_pd(x, _mm256_setr_pd(0.015625, 1.0, 0.015625, 1.0));
}

WIREVOICE_AVX2 void loadCoefficients(StretchState& s, const Quads& c)
{
    const CoefficientQuad* const quads[3] = {&c.c05, &c.c12, &c.c34};
    for (int r = 0; r < 3; ++r) {
        const CoefficientQuad& q = *quads[r];
        const auto input = [r](__m256d b) WIREVOICE_AVX2 { return r == 2 ? fromLevels(b) : b; };
        s.coefficients[r] = {q.a1, q.a2, input(q.b0), input(q.b1), input(q.b2), q.reciprocal};
    }
    s.times63 = _mm256_set1_pd(63.0);
    s.zero = _mm256_setzero_pd();
    s.magnitudeMask = _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll);
    s.riskOffset = _mm256_set1_epi64x(std::int64_t(0xFFFFFFFFF0000010ull));
    s.smallestNormal = _mm256_set1_pd(0x1p-126);
}

// Whether the check needs the sums: where an output one or two frames back
// is a nonzero below the normal floats, as in the silence after a signal.
// Sets the check's mask for either form.
WIREVOICE_AVX2 bool chooseCheck(StretchState& s)
{
    const __m256d magnitudeMask = _mm256_castsi256_pd(s.magnitudeMask);
    __m256d below = _mm256_setzero_pd();
    for (const auto& outputs : s.y)
        for (const __m256d y : outputs) {
            const __m256d magnitude = _mm256_and_pd(y, magnitudeMask);
            below = _mm256_or_pd(
                below, _mm256_and_pd(_mm256_cmp_pd(magnitude, s.smallestNormal, _CMP_LT_OQ),
                                     _mm256_cmp_pd(magnitude, _mm256_setzero_pd(), _CMP_NEQ_OQ)));
        }
    const bool withSums = !_mm256_testz_pd(below, below);
    // With the sums, the low halves alone.
    s.riskMask = _mm256_set1_epi64x(withSums ? 0x1FFFFFFFll : 0x7FFFFFFF1FFFFFFFll);
    return withSums;
}

WIREVOICE_AVX2 void loadHistories(StretchState& s, const Registers& regs)
{
    const Register* const rs[3] = {&regs.r05, &regs.r12, &regs.r34};
    for (int r = 0; r < 3; ++r) {
        s.y[r][0] = rs[r]->y1;
        s.y[r][1] = rs[r]->y2;
        s.x[r][0] = r == 2 ? toLevels(rs[r]->x1) : rs[r]->x1;
        s.x[r][1] = r == 2 ? toLevels(rs[r]->x2) : rs[r]->x2;
    }
}

// The chain's histories of the sections in register r's lanes: a left, b
// left, a right, b right; register 05 holds sections 0 and 5, 12 1 and 2, 34
// 3 and 4.
struct LaneSections {
    bool lowPass[4];
    int index[4];
};

constexpr LaneSections laneSections(int r)
{
    // a's and b's set and stage per register
    constexpr bool lowPass[3][2] = {{false, true}, {false, false}, {true, true}};
    constexpr int stages[3][2] = {{0, 2}, {1, 2}, {0, 1}};
    LaneSections l{};
    for (int lane = 0; lane < 4; ++lane) {
        l.lowPass[lane] = lowPass[r][lane % 2];
        l.index[lane] = sectionIndex(stages[r][lane % 2], lane / 2);
    }
    return l;
}

// Each section's history, xn2 xn1 yn2 yn1, is a row of four floats: four
// rows transposed are the four values of the register's lanes.
static_assert(sizeof(BiquadState) == 4 * sizeof(float) && offsetof(BiquadState, xn2) == 0 &&
              offsetof(BiquadState, xn1) == 4 && offsetof(BiquadState, yn2) == 8 &&
              offsetof(BiquadState, yn1) == 12);

WIREVOICE_AVX2 void loadHistories(StretchState& s, const VoiceChain& chain)
{
    for (int r = 0; r < 3; ++r) {
        const LaneSections l = laneSections(r);
        __m128 v[4];
        for (int lane = 0; lane < 4; ++lane) {
            const FilterSet& set = l.lowPass[lane] ? chain.lowPass : chain.highPass;
            const BiquadState& h = set.history[l.index[lane]];
            v[lane] = _mm_loadu_ps(reinterpret_cast<const float*>(&h));
        }
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        s.x[r][1] = _mm256_cvtps_pd(v[0]);
        s.x[r][0] = _mm256_cvtps_pd(v[1]);
        s.y[r][1] = _mm256_cvtps_pd(v[2]);
        s.y[r][0] = _mm256_cvtps_pd(v[3]);
        if (r == 2) s.x[r][1] = toLevels(s.x[r][1]), s.x[r][0] = toLevels(s.x[r][0]);
    }
}

// The other way, and each stage output is its section's last output. Every
// value is a float widened to double, or a level, so narrowing is exact.
WIREVOICE_AVX2 void storeHistories(VoiceChain& chain, const StretchState& s)
{
    for (int r = 0; r < 3; ++r) {
        const LaneSections l = laneSections(r);
        const __m256d x2 = r == 2 ? fromLevels(s.x[r][1]) : s.x[r][1];
        const __m256d x1 = r == 2 ? fromLevels(s.x[r][0]) : s.x[r][0];
        __m128 v[4] = {_mm256_cvtpd_ps(x2), _mm256_cvtpd_ps(x1), _mm256_cvtpd_ps(s.y[r][1]),
                       _mm256_cvtpd_ps(s.y[r][0])};
        _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
        for (int lane = 0; lane < 4; ++lane) {
            FilterSet& set = l.lowPass[lane] ? chain.lowPass : chain.highPass;
            _mm_storeu_ps(reinterpret_cast<float*>(&set.history[l.index[lane]]), v[lane]);
            set.stageOut[l.index[lane]] = set.history[l.index[lane]].yn1;
        }
    }
}

WIREVOICE_AVX2 void loadHistories(StretchState& s, const Pipe& p)
{
    loadHistories(s, {load(p.section[0], p.section[5]), load(p.section[1], p.section[2]),
                      load(p.section[3], p.section[4])});
}

WIREVOICE_AVX2 Registers registersOf(const StretchState& s)
{
    Register rs[3] = {};
    for (int r = 0; r < 3; ++r) {
        rs[r].y1 = s.y[r][0];
        rs[r].y2 = s.y[r][1];
        rs[r].x1 = r == 2 ? fromLevels(s.x[r][0]) : s.x[r][0];
        rs[r].x2 = r == 2 ? fromLevels(s.x[r][1]) : s.x[r][1];
    }
    return {rs[0], rs[1], rs[2]};
}

// Whether a stretch's check found no product that may round otherwise than
// its quotient, and no level that wraps.
WIREVOICE_AVX2 bool passes(__m256i risk, __m256i levelMax, bool withSums)
{
    // Each half against its bound less one: equal to its minimum with that
    // bound where it is below. With the sums the high halves go unread.
    const __m256i bounds = _mm256_set1_epi64x(std::int64_t(0x380FFFFEull << 32 | 31u));
    const __m256i read = _mm256_set1_epi64x(withSums ? 0xFFFFFFFFll : -1ll);
    const __m256i below =
        _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_min_epu32(risk, bounds), risk), read);
    // High words of 128.0 and beyond; the low words are never above.
    const __m256i wraps =
        _mm256_cmpgt_epi32(levelMax, _mm256_set1_epi64x(0x405FFFFF7FFFFFFFll));
    return _mm256_testz_si256(below, below) && _mm256_testz_si256(wraps, wraps);
}

// ---- The fill and the drain ----

// The three registers' histories while the pipeline fills or drains, x of
// register 34 as in the loop (section 3's inputs as levels).
struct Lanes {
    Register reg[3];  // inputTerms and a2y2 only within a step
};

WIREVOICE_AVX2 inline Lanes lanesOf(const StretchState& s)
{
    Lanes l{};
    for (int r = 0; r < 3; ++r) {
        l.reg[r].y1 = s.y[r][0];
        l.reg[r].y2 = s.y[r][1];
        l.reg[r].x1 = s.x[r][0];
        l.reg[r].x2 = s.x[r][1];
    }
    return l;
}

WIREVOICE_AVX2 inline void storeLanes(StretchState& s, const Lanes& l)
{
    for (int r = 0; r < 3; ++r) {
        s.y[r][0] = l.reg[r].y1;
        s.y[r][1] = l.reg[r].y2;
        s.x[r][0] = l.reg[r].x1;
        s.x[r][1] = l.reg[r].x2;
    }
}

// Register r's b lanes (1 and 3) from "from", the rest as they are.
WIREVOICE_AVX2_INLINE void takeBLanes(Lanes& l, const Lanes& from, int r)
{
    Register& g = l.reg[r];
    const Register& f = from.reg[r];
    g.y1 = _mm256_blend_pd(g.y1, f.y1, 0b1010);
    g.y2 = _mm256_blend_pd(g.y2, f.y2, 0b1010);
    g.x1 = _mm256_blend_pd(g.x1, f.x1, 0b1010);
    g.x2 = _mm256_blend_pd(g.x2, f.x2, 0b1010);
}

// WV_CHECK's number for each half of each lane of a quotient q, or with the
// sums WV_CHECK_WITH_SUMS's.
template <bool withSums>
WIREVOICE_AVX2_INLINE __m256i riskOf(const StretchState& s, __m256d q)
{
    const auto distance = [&s](__m256d v) WIREVOICE_AVX2 {
        return _mm256_and_si256(_mm256_add_epi32(_mm256_castpd_si256(v), s.riskOffset), s.riskMask);
    };
    if constexpr (!withSums) return distance(q);
    const __m256d sum = _mm256_add_pd(_mm256_and_pd(q, _mm256_castsi256_pd(s.magnitudeMask)),
                                      s.smallestNormal);
    return _mm256_min_epu32(distance(q), distance(sum));
}

// Register r's step on input x, as an iteration of the loop; the check's
// numbers of the lanes in "idle" (all ones there) are left out.
template <bool withSums>
WIREVOICE_AVX2_INLINE __m128 stepRegister(const StretchState& s, Lanes& l, int r, __m256d x,
                                          __m256i idle, __m256i& risk)
{
    const StageCoefficients& c = s.coefficients[r];
    Register& g = l.reg[r];
    prepare(c, g, x);
    const __m256d sum = _mm256_sub_pd(_mm256_fnmadd_pd(c.a1, g.y1, g.inputTerms), g.a2y2);
    const __m256d q = _mm256_mul_pd(sum, c.reciprocal);
    const __m128 f = _mm256_cvtpd_ps(q);
    g.y2 = g.y1;
    g.y1 = _mm256_cvtps_pd(f);
    risk = _mm256_min_epu32(risk, _mm256_or_si256(riskOf<withSums>(s, q), idle));
    return f;
}

// The levels of register 12's outputs y as WV_PREPARE_ALL makes them, the
// lanes in "read" counted into levelMax.
WIREVOICE_AVX2_INLINE __m256d levelsOf(const StretchState& s, __m256d y, __m256i read,
                                       __m256i& levelMax)
{
    const __m256d truncated =
        _mm256_round_pd(_mm256_mul_pd(y, s.times63), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d level = _mm256_add_pd(truncated, s.zero);
    const __m256i magnitude =
        _mm256_and_si256(_mm256_castpd_si256(level), s.magnitudeMask);
    levelMax = _mm256_max_epi32(levelMax, _mm256_and_si256(magnitude, read));
    return level;
}

WIREVOICE_AVX2_INLINE __m256i lanes(bool a, bool b)
{
    return _mm256_setr_epi64x(a ? -1 : 0, b ? -1 : 0, a ? -1 : 0, b ? -1 : 0);
}

// Iteration k of the fill: section s works on frame k - 2s if that is not
// negative. Register 12 starts at iteration 2, 34 at 6; until their b
// sections start (2 at iteration 4, 4 at 8, 5 in the loop) those lanes run on
// and take back their histories when their section starts.
template <int k, bool withSums>
WIREVOICE_AVX2_INLINE void fillIteration(const StretchState& s, Lanes& l, const Lanes& before,
                                         const double* noisy, __m256i& risk, __m256i& levelMax)
{
    constexpr bool with12 = k >= 2, with34 = k >= 6;
    if constexpr (k == 4) takeBLanes(l, before, 1);
    if constexpr (k == 8) takeBLanes(l, before, 2);
    __m256d x34, x12;
    if constexpr (with34) {
        const __m256d levels = levelsOf(s, l.reg[1].y2, lanes(true, true), levelMax);
        x34 = _mm256_shuffle_pd(levels, l.reg[2].y2, 0b0101);
    }
    if constexpr (with12) x12 = _mm256_unpacklo_pd(l.reg[0].y2, l.reg[1].y2);
    const __m256d x05 = _mm256_blend_pd(_mm256_load_pd(noisy), l.reg[2].y2, 0b1010);
    if constexpr (with34) stepRegister<withSums>(s, l, 2, x34, lanes(false, k < 8), risk);
    if constexpr (with12) stepRegister<withSums>(s, l, 1, x12, lanes(false, k < 4), risk);
    stepRegister<withSums>(s, l, 0, x05, lanes(false, true), risk);
}

// The fill from the histories in s, over the noisy inputs of frames 0 to 9;
// false, with s as it was, where the check fails.
template <bool withSums>
WIREVOICE_AVX2 bool fillWithReciprocal(StretchState& s, const double (*noisy)[4])
{
    const Lanes before = lanesOf(s);
    Lanes l = before;
    __m256i risk = _mm256_set1_epi32(-1), levelMax = _mm256_setzero_si256();
    fillIteration<0, withSums>(s, l, before, noisy[0], risk, levelMax);
    fillIteration<1, withSums>(s, l, before, noisy[1], risk, levelMax);
    fillIteration<2, withSums>(s, l, before, noisy[2], risk, levelMax);
    fillIteration<3, withSums>(s, l, before, noisy[3], risk, levelMax);
    fillIteration<4, withSums>(s, l, before, noisy[4], risk, levelMax);
    fillIteration<5, withSums>(s, l, before, noisy[5], risk, levelMax);
    fillIteration<6, withSums>(s, l, before, noisy[6], risk, levelMax);
    fillIteration<7, withSums>(s, l, before, noisy[7], risk, levelMax);
    fillIteration<8, withSums>(s, l, before, noisy[8], risk, levelMax);
    fillIteration<9, withSums>(s, l, before, noisy[9], risk, levelMax);
    takeBLanes(l, before, 0);  // section 5 starts in the loop
    if (!passes(risk, levelMax, withSums)) return false;
    storeLanes(s, l);
    return true;
}

// Iteration k of the drain: section s works on frame frames + k - 2s if that
// is not beyond the block's last. A register stops once both its sections
// have their last frame; its a lanes run on after theirs, and their outputs
// are then read from y1 where the next section still needs them.
template <int k, bool withSums>
WIREVOICE_AVX2_INLINE void drainIteration(const StretchState& s, Lanes& l, Lanes& last, float* left,
                                          float* right, __m256i& risk, __m256i& levelMax)
{
    constexpr int first = (k + 2) / 2;  // the first section with a frame
    constexpr bool with12 = first <= 2, with34 = first <= 4;
    __m256d x34, x12;
    if constexpr (with34) {
        // Section 3's input: section 2's output two frames back, the last one
        // once register 12 has stopped.
        const __m256d y2 = k == 5 ? l.reg[1].y1 : l.reg[1].y2;
        const __m256d levels = levelsOf(s, y2, lanes(false, first <= 3), levelMax);
        x34 = _mm256_shuffle_pd(levels, l.reg[2].y2, 0b0101);
    }
    if constexpr (with12) x12 = _mm256_unpacklo_pd(l.reg[0].y2, l.reg[1].y2);
    const __m256d y4 = k == 9 ? l.reg[2].y1 : l.reg[2].y2;  // section 4's, as above
    const __m256d x05 = _mm256_blend_pd(_mm256_setzero_pd(), y4, 0b1010);
    if constexpr (with34) stepRegister<withSums>(s, l, 2, x34, lanes(first >= 4, false), risk);
    if constexpr (with12) stepRegister<withSums>(s, l, 1, x12, lanes(first >= 2, false), risk);
    const __m128 f05 = stepRegister<withSums>(s, l, 0, x05, lanes(true, false), risk);
    storeFloat(left + k, _mm_extract_ps(f05, 1));
    storeFloat(right + k, _mm_extract_ps(f05, 3));
    // Sections 1 and 3 after their last frames.
    if constexpr (k == 1 || k == 5) {
        const int r = k == 1 ? 1 : 2;
        last.reg[r] = l.reg[r];
    }
}

// The drain from the histories in s, section 5 writing the block's last ten
// frames from left and right on; false, with the outputs to be written again
// and the histories still those in s, where the check fails.
template <bool withSums>
WIREVOICE_AVX2 bool drainWithReciprocal(StretchState& s, float* left, float* right)
{
    Lanes l = lanesOf(s);
    Lanes last = l;  // a lanes: section 0's, 1's and 3's histories after their last frames
    __m256i risk = _mm256_set1_epi32(-1), levelMax = _mm256_setzero_si256();
    drainIteration<0, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<1, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<2, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<3, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<4, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<5, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<6, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<7, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<8, withSums>(s, l, last, left, right, risk, levelMax);
    drainIteration<9, withSums>(s, l, last, left, right, risk, levelMax);
    if (!passes(risk, levelMax, withSums)) return false;
    for (int r = 0; r < 3; ++r) takeBLanes(last, l, r);
    storeLanes(s, last);
    return true;
}

// The noisy inputs of the fill and of the first stretch are made before the
// fill, so that the processor does the latter's while the fill's recursions
// wait on each other. The histories go from the chain to the registers and
// back; where a check fails, the fill or the drain runs on the generic
// pipeline, set up from the chain or from the registers.
WIREVOICE_AVX2 void runWithReciprocal(VoiceChain& chain, const float* const* inputs,
                                      float* const* outputs, std::int32_t sampleFrames)
{
    constexpr std::int64_t begin = 5 * kSkew;
    const std::int64_t end = sampleFrames;
    const Quads c = quadsOf(chain);
    alignas(32) StretchState s;
    loadCoefficients(s, c);
    loadHistories(s, chain);
    const bool withSums = chooseCheck(s);
    // The fill's noisy inputs, then the first stretch's.
    alignas(32) double noisy[begin + kStretch][4];
    std::uint32_t randomState = threadRandomState();
    std::int64_t count = end - begin < kStretch ? end - begin : kStretch;
    makeNoisyInputs(inputs, randomState, 0, begin + count, noisy);
    if (!(withSums ? fillWithReciprocal<true>(s, noisy) : fillWithReciprocal<false>(s, noisy))) {
        Pipe p = pipeline::pipelineFor<Sse2Pair>(chain, inputs, outputs, sampleFrames);
        p.unrolledFill();
        loadHistories(s, p);
    }

    // Iteration i finishes section 5's frame i - 5 * kSkew.
    float* const left = outputs[0] - 5 * kSkew;
    float* const right = outputs[1] - 5 * kSkew;
    for (std::int64_t at = begin; at < end; at += kStretch) {
        count = end - at < kStretch ? end - at : kStretch;
        const double(*stretch)[4] = noisy + begin;
        if (at != begin) {
            stretch = noisy;
            makeNoisyInputs(inputs, randomState, at, count, noisy);
        }
        __m256d saved[2][3][2];
        std::memcpy(saved[0], s.y, sizeof s.y);
        std::memcpy(saved[1], s.x, sizeof s.x);
        s.risk = _mm256_set1_epi32(-1);
        s.levelMax = _mm256_setzero_si256();
        const double* next = stretch[0];
        float* const l = left + at;
        float* const r = right + at;
        std::int64_t i = 0;
        if (withSums) {
            asm volatile(WV_LOOP(WV_CHECK_WITH_SUMS)
                         : [i] "+r"(i), [noisy] "+r"(next)
                         : [s] "r"(&s), [n] "r"(count), [left] "r"(l), [right] "r"(r)
                         : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
                           "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
                           "xmm15");
        } else {
            asm volatile(WV_LOOP(WV_CHECK)
                         : [i] "+r"(i), [noisy] "+r"(next)
                         : [s] "r"(&s), [n] "r"(count), [left] "r"(l), [right] "r"(r)
                         : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
                           "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14",
                           "xmm15");
        }
        if (!passes(s.risk, s.levelMax, withSums)) {
            std::memcpy(s.y, saved[0], sizeof s.y);
            std::memcpy(s.x, saved[1], sizeof s.x);
            Registers again = registersOf(s);
            divideStretch(c, again, stretch, count, l, r);
            loadHistories(s, again);
        }
    }
    float* const lastLeft = outputs[0] + end - begin;
    float* const lastRight = outputs[1] + end - begin;
    const bool drained = withSums ? drainWithReciprocal<true>(s, lastLeft, lastRight)
                                  : drainWithReciprocal<false>(s, lastLeft, lastRight);
    if (!drained) {
        Pipe p = pipeline::pipelineFor<Sse2Pair>(chain, inputs, outputs, sampleFrames);
        const Registers regs = registersOf(s);
        store(regs.r05, p.section[0], p.section[5]);
        store(regs.r12, p.section[1], p.section[2]);
        store(regs.r34, p.section[3], p.section[4]);
        p.unrolledDrain();
        loadHistories(s, p);
    }
    threadRandomState() = randomState;
    storeHistories(chain, s);
    pipeline::settleLastFrame(chain);
}

}  // namespace

WIREVOICE_AVX2 bool processWithReciprocal(VoiceChain& chain, const float* const* inputs,
                                          float* const* outputs, std::int32_t sampleFrames)
{
    if (sampleFrames <= 5 * kSkew) return false;
    // Flags aside: subnormals kept (DAZ clear), every exception masked,
    // rounding to nearest, no flush to zero (FTZ clear).
    if ((_mm_getcsr() & 0xFFC0u) != 0x1F80u) return false;
    runWithReciprocal(chain, inputs, outputs, sampleFrames);
    return true;
}

}  // namespace dsp::avx2
#endif
