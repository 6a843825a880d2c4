#include "design.h"

#include <cmath>
#include <limits>

#include "truncate.h"

namespace dsp {

void designFilter(FilterSet& set, FilterKind kind, float cornerHz, std::int32_t designRate,
                  float piValue)
{
    // Every value is computed in double from the stored floats and rounded
    // once, where it is stored; the order of the stores is part of the design.
    BiquadDesign& d = set.design;
    d.omega = float((2.0 * double(piValue) * double(cornerHz)) / double(designRate));
    d.sinOmega = float(std::sin(double(d.omega)));
    d.cosOmega = float(std::cos(double(d.omega)));
    d.alpha = float(double(d.sinOmega) * (1.0 / 1.42));

    const double cosOmega = d.cosOmega;
    const double alpha = d.alpha;
    BiquadCoefficients& c = set.coefficients;
    if (kind == FilterKind::lowPass) {
        c.b2 = float((1.0 - cosOmega) * 0.5);
        c.b0 = c.b2;
        c.b1 = float(1.0 - cosOmega);
    } else {
        c.b2 = float((1.0 + cosOmega) * 0.5);
        c.b0 = c.b2;
        c.b1 = float(-1.0 - cosOmega);
    }
    c.a0 = float(1.0 + alpha);
    c.a1 = float(-2.0 * cosOmega);
    c.a2 = float(1.0 - alpha);
}

bool isDesignableRate(float sampleRateHz)
{
    return sampleRateHz >= 1.0f && sampleRateHz < 0x1p31f;  // false for NaN
}

float designRateForHostRate(double sampleRateHz)
{
    const double wholeHz = std::trunc(sampleRateHz);
    // Converting a double beyond the float range to float is undefined.
    if (!(std::fabs(wholeHz) <= double(std::numeric_limits<float>::max())))
        return std::numeric_limits<float>::quiet_NaN();
    return float(wholeHz);
}

float stableCornerHz(float cornerHz, std::int32_t designRate)
{
    if (2.0 * double(cornerHz) >= double(designRate)) return float(0.45 * double(designRate));
    return cornerHz;
}

bool updateCoefficients(VoiceChain& chain, float sampleRateHz)
{
    if (!isDesignableRate(sampleRateHz)) return false;
    chain.designRate = truncateLow32(sampleRateHz);
    designFilter(chain.lowPass, FilterKind::lowPass,
                 stableCornerHz(kLowPassCornerHz, chain.designRate), chain.designRate,
                 chain.piValue);
    designFilter(chain.highPass, FilterKind::highPass,
                 stableCornerHz(kHighPassCornerHz, chain.designRate), chain.designRate,
                 chain.piValue);
    return true;
}

}  // namespace dsp
