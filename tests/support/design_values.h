// The ten values of one filter design, in the one order in which the native
// design dump (design_bits.cpp) prints them and the browser edition's design
// probe (wasm/design_probe.cpp) hands them over, so that the two compare
// word for word.
#pragma once

#include <array>

#include "design.h"

namespace test {

inline std::array<float, 10> designValues(const dsp::FilterSet& set)
{
    return {set.design.omega, set.design.sinOmega, set.design.cosOmega,
            set.design.alpha, set.coefficients.a0, set.coefficients.a1,
            set.coefficients.a2, set.coefficients.b0, set.coefficients.b1,
            set.coefficients.b2};
}

}  // namespace test
