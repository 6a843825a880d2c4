// Two doubles, left and right, in plain C++: the voice-chain pipeline for
// processors without SSE2. Each operation is the scalar one, lane by lane.
#pragma once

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

}  // namespace dsp::pipeline
