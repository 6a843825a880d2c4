// Float-to-integer truncation that gives the same bits on every build.
//
// The C conversion truncates toward zero whatever the rounding mode, and on
// SSE2 it is one instruction for magnitudes below 2^31. Wider values are
// reduced exactly with trunc and fmod, so no x87 control-word switch is ever
// emitted on 32-bit builds.
#pragma once

#include <cmath>
#include <cstdint>

namespace dsp {

// The low 32 bits of trunc(v) taken as a 64-bit integer, as two's complement.
// A value that does not fit in 64 bits, an infinity or a NaN gives 0.
inline std::int32_t truncateLow32(double v)
{
    const double magnitude = std::fabs(v);
    if (!(magnitude < 0x1p63)) return 0;
    if (magnitude < 0x1p31) return static_cast<std::int32_t>(v);
    double low = std::fmod(std::trunc(v), 0x1p32);  // exact, sign of v
    if (low >= 0x1p31) low -= 0x1p32;
    else if (low < -0x1p31) low += 0x1p32;
    return static_cast<std::int32_t>(low);
}

// The low 8 bits of the same truncation: wraps around modulo 256.
inline std::int8_t truncateLow8(double v)
{
    return static_cast<std::int8_t>(truncateLow32(v));
}

}  // namespace dsp
