// The quotient v / a0, correctly rounded, without the divider: for a divisor
// that is a float widened to double, four lanes at a time with AVX2 and FMA.
//
// With r = 1 / a0 rounded, q0 = v r rounded, e = q0 a0 - v and q = q0 - e r,
// the last two each rounded once (fused), q is v / a0 correctly rounded for
// every float a0 between 1/4 and 4 (the design's lie near 1) and every v
// that is 0 or between 2^-960 and 2^960 in magnitude, so that nothing
// underflows or overflows (a section's sums are 0 or at least 2^-298, being
// multiples of the product of two float units):
//   - q0 lies within 1.5 units in its last place (ulp) of v / a0, so
//     v - q0 a0 is a multiple of ulp(q0) ulp(a0) below 2^26 of them: e is exact;
//   - q0 - e r then differs from v / a0 by at most 1.5 ulp(q0) 2^-53;
//   - a0 has 24 significant bits and v 53, so v / a0 is never a midpoint
//     between doubles and lies at least 2^-25 ulp away from one.
// So both round to the same double. A zero keeps its sign. An infinite or
// NaN v gives NaN (the divider gives infinity for an infinite one).
//
// Against the divider: three operations instead of one, a chain about three
// cycles shorter, and recursions that run side by side no longer queue for
// the one divider.
#pragma once

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

namespace dsp {

// reciprocal is 1 / a0 rounded to double.
__attribute__((target("avx2,fma"), always_inline)) inline __m256d correctedQuotient(
    __m256d v, __m256d a0, __m256d reciprocal)
{
    const __m256d q0 = _mm256_mul_pd(v, reciprocal);
    return _mm256_fnmadd_pd(_mm256_fmsub_pd(q0, a0, v), reciprocal, q0);
}

}  // namespace dsp
#endif
