// The design of both filter sets from the sample rate (cookbook low-pass and
// high-pass, Q 0.71, unnormalised).
#pragma once

#include <cstdint>

#include "filter_set.h"
#include "voice_chain.h"

namespace dsp {

enum class FilterKind { lowPass, highPass };

// The corners lie outside the band edges 350 Hz and 3000 Hz by the factor 0.72.
inline constexpr float kLowPassCornerHz = float(3000.0 * (1.0 / 0.72));  // 4166.6665
inline constexpr float kHighPassCornerHz = float(350.0 * 0.72);          // 252
inline constexpr float kPiValue = 3.14159274f;                          // bits 0x40490FDB

// Writes set.design and set.coefficients; never touches the histories.
void designFilter(FilterSet& set, FilterKind kind, float cornerHz, std::int32_t designRate,
                  float piValue);

// Rates that give a meaningful whole-Hz design: 1 Hz up to below 2^31 Hz.
bool isDesignableRate(float sampleRateHz);

// The rate that the design is given for a host's rate given as a double (LV2
// and VST 3 hosts give one): truncated to whole hertz before it becomes a
// float, so 44100.9999999999 Hz designs for 44100 Hz, where rounding to float
// first would give 44101 Hz. A rate beyond the float range, or a NaN, comes
// back as one that isDesignableRate refuses.
float designRateForHostRate(double sampleRateHz);

// A corner at or above half the rate makes the recursion unstable; such a
// corner is lowered to 0.45 times the rate. Any other corner is returned as is.
float stableCornerHz(float cornerHz, std::int32_t designRate);

// Designs both sets for the rate: designRate, then the low-pass, then the
// high-pass. A rate that isDesignableRate refuses keeps the design in force
// and returns false.
bool updateCoefficients(VoiceChain& chain, float sampleRateHz);

}  // namespace dsp
