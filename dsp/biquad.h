// One second-order section in direct form I with unnormalised coefficients.
#pragma once

namespace dsp {

struct BiquadDesign {
    float sinOmega;
    float cosOmega;
    float omega;  // corner as an angle per sample, radians
    float alpha;
};

struct BiquadCoefficients {
    float a0;  // divides the sum of the five terms
    float a1;
    float a2;
    float b0;
    float b1;
    float b2;
};

struct BiquadState {
    float xn2;
    float xn1;
    float yn2;
    float yn1;
};

// The sum is held in double: each product of two floats is exact there, so
// only the additions and the division round before the one final rounding
// to float. The five terms are added in this fixed order.
inline float biquadStep(const BiquadCoefficients& c, BiquadState& s, float x)
{
    double sum = double(c.b0) * double(x);
    sum = sum + double(c.b1) * double(s.xn1);
    sum = sum + double(c.b2) * double(s.xn2);
    sum = sum - double(c.a1) * double(s.yn1);
    sum = sum - double(c.a2) * double(s.yn2);
    const float y = float(sum / double(c.a0));
    s.xn2 = s.xn1;
    s.xn1 = x;
    s.yn2 = s.yn1;
    s.yn1 = y;
    return y;
}

}  // namespace dsp
