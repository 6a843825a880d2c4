// Two doubles, left and right, in one SSE2 register: the voice-chain pipeline
// for every x86 processor. Packed operations round lane by lane exactly as
// the scalar ones do.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "noise.h"
#include "quantiser.h"

namespace dsp::pipeline {

struct Sse2Pair {
    __m128d v;

    static Sse2Pair splat(float x) { return {_mm_set1_pd(double(x))}; }
    static Sse2Pair of(float l, float r) { return {_mm_set_pd(double(r), double(l))}; }
    static Sse2Pair load(const float* l, const float* r)
    {
        return {_mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(l), _mm_load_ss(r)))};
    }
};

// The noise of the next four draws as floats, frame k in lane k, each as
// noiseFromDraw gives it.
inline __m128 fourNoises(FourDraws& draws)
{
    const __m128i r = __m128i(draws.next());
    const __m128 noise01 = _mm_cvtpd_ps(noiseFromDraws(_mm_cvtepi32_pd(r)));
    const __m128 noise23 = _mm_cvtpd_ps(noiseFromDraws(_mm_cvtepi32_pd(_mm_srli_si128(r, 8))));
    return _mm_movelh_ps(noise01, noise23);
}

// The noisy inputs of four frames, frame k at noisy[k]: each lane exactly as
// noiseFromDraw and the sum of one frame give it.
inline void noisyFour(FourDraws& draws, const float* l, const float* r, Sse2Pair* noisy)
{
    // Two frames of one channel: its samples plus their noise, as floats.
    const auto add2 = [](__m128 in, __m128 n) {
        return _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(in), _mm_cvtps_pd(n)));
    };
    const auto add4 = [&](__m128 in, __m128 n) {
        return _mm_movelh_ps(add2(in, n), add2(_mm_movehl_ps(in, in), _mm_movehl_ps(n, n)));
    };
    const __m128 noise = fourNoises(draws);
    const __m128 left = add4(_mm_loadu_ps(l), noise);
    const __m128 right = add4(_mm_loadu_ps(r), noise);
    const __m128 frames01 = _mm_unpacklo_ps(left, right);
    const __m128 frames23 = _mm_unpackhi_ps(left, right);
    noisy[0].v = _mm_cvtps_pd(frames01);
    noisy[1].v = _mm_cvtps_pd(_mm_movehl_ps(frames01, frames01));
    noisy[2].v = _mm_cvtps_pd(frames23);
    noisy[3].v = _mm_cvtps_pd(_mm_movehl_ps(frames23, frames23));
}

inline Sse2Pair add(Sse2Pair a, Sse2Pair b) { return {_mm_add_pd(a.v, b.v)}; }
inline Sse2Pair sub(Sse2Pair a, Sse2Pair b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Sse2Pair mul(Sse2Pair a, Sse2Pair b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Sse2Pair div(Sse2Pair a, Sse2Pair b) { return {_mm_div_pd(a.v, b.v)}; }

inline Sse2Pair addProduct(Sse2Pair sum, Sse2Pair a, Sse2Pair b)
{
    return {_mm_add_pd(sum.v, _mm_mul_pd(a.v, b.v))};
}
inline Sse2Pair subtractProduct(Sse2Pair sum, Sse2Pair a, Sse2Pair b)
{
    return {_mm_sub_pd(sum.v, _mm_mul_pd(a.v, b.v))};
}

inline Sse2Pair roundToFloat(Sse2Pair a) { return {_mm_cvtps_pd(_mm_cvtpd_ps(a.v))}; }

inline double lane(Sse2Pair a, int channel)
{
    return channel == 0 ? _mm_cvtsd_f64(a.v) : _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v));
}

// A product of 2^31 or more in magnitude, or a NaN, converts to 0x80000000;
// such a lane takes the general truncation through 64 bits.
[[gnu::noinline, gnu::cold]] inline Sse2Pair quantiseAnyRange(Sse2Pair y)
{
    const float l = float(lane(y, 0)), r = float(lane(y, 1));
    return {_mm_set_pd(double(quantisedSample(quantiserLevel(r))),
                       double(quantisedSample(quantiserLevel(l))))};
}

inline Sse2Pair quantise(Sse2Pair y)
{
    const __m128i whole = _mm_cvttpd_epi32(_mm_mul_pd(y.v, _mm_set1_pd(63.0)));
    const __m128i outOfRange = _mm_cmpeq_epi32(whole, _mm_set1_epi32(INT32_MIN));
    if (__builtin_expect((_mm_movemask_epi8(outOfRange) & 0xFF) != 0, 0))
        return quantiseAnyRange(y);
    const __m128i level = _mm_srai_epi32(_mm_slli_epi32(whole, 24), 24);  // the low 8 bits, signed
    return {_mm_mul_pd(_mm_cvtepi32_pd(level), _mm_set1_pd(0.015625))};
}

inline void storeFrame(Sse2Pair y, float* l, float* r)
{
    const __m128 f = _mm_cvtpd_ps(y.v);
    _mm_store_ss(l, f);
    _mm_store_ss(r, _mm_shuffle_ps(f, f, 1));
}

}  // namespace dsp::pipeline
