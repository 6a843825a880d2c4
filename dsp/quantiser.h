// The coarse step of the voice band: 1/64 of full scale through a signed
// 8-bit level that wraps around instead of saturating.
#pragma once

#include <cstdint>

#include "truncate.h"

namespace dsp {

// 63 * y is exact in double; a non-finite or huge product gives level 0.
inline std::int8_t quantiserLevel(float y) { return truncateLow8(double(y) * 63.0); }

inline float quantisedSample(std::int8_t level) { return float(level) * 0.015625f; }

}  // namespace dsp
