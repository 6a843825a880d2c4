// Two doubles, left and right, in plain C++: the voice-chain pipeline for
// processors without SSE2. Each operation is the scalar one, lane by lane.
#pragma once

#include "noise.h"
#include "quantiser.h"

namespace dsp::pipeline {

struct PortablePair {
    double l, r;

    static PortablePair splat(float v) { return {double(v), double(v)}; }
    static PortablePair of(float l, float r) { return {double(l), double(r)}; }
    static PortablePair load(const float* l, const float* r) { return of(*l, *r); }
};

inline PortablePair add(PortablePair a, PortablePair b) { return {a.l + b.l, a.r + b.r}; }
inline PortablePair sub(PortablePair a, PortablePair b) { return {a.l - b.l, a.r - b.r}; }
inline PortablePair mul(PortablePair a, PortablePair b) { return {a.l * b.l, a.r * b.r}; }
inline PortablePair div(PortablePair a, PortablePair b) { return {a.l / b.l, a.r / b.r}; }

// sum + a * b and sum - a * b: the product rounded first, then the sum.
inline PortablePair addProduct(PortablePair sum, PortablePair a, PortablePair b)
{
    return add(sum, mul(a, b));
}
inline PortablePair subtractProduct(PortablePair sum, PortablePair a, PortablePair b)
{
    return sub(sum, mul(a, b));
}

inline PortablePair roundToFloat(PortablePair a)
{
    return {double(float(a.l)), double(float(a.r))};
}

inline PortablePair quantise(PortablePair y)
{
    return {double(quantisedSample(quantiserLevel(float(y.l)))),
            double(quantisedSample(quantiserLevel(float(y.r))))};
}

inline void storeFrame(PortablePair y, float* l, float* r)
{
    *l = float(y.l);
    *r = float(y.r);
}

inline double lane(PortablePair a, int channel) { return channel == 0 ? a.l : a.r; }

// The noisy inputs of four frames, frame k at noisy[k], as noiseFromDraw and
// the sum of one frame give them.
inline void noisyFour(FourDraws& draws, const float* l, const float* r, PortablePair* noisy)
{
    const FourDraws::Lanes d = draws.next();
    for (int k = 0; k < 4; ++k) {
        const double noise = double(noiseFromDraw(int(d[k])));
        noisy[k] = roundToFloat({double(l[k]) + noise, double(r[k]) + noise});
    }
}

}  // namespace dsp::pipeline
