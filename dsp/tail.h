// How long the effect keeps sounding once its input falls silent, as the
// plug-in interfaces that ask for a tail state it.
#pragma once

#include <cmath>
#include <cstdint>

namespace dsp {

// Frames the low-pass cascade takes to settle below the last bit of 24-bit
// audio once the quantiser has fallen silent, for a host's rate: measured up
// to 1.1 ms (50 frames at 48000 Hz, 181 at 192000 Hz), and 95 frames where
// the corner is lowered for a low rate (12 ms at 8000 Hz); stated as 2 ms and
// at least 128 frames. It never settles on exact zeros: the recursions hover
// on subnormal floats.
inline std::uint32_t tailFrames(double sampleRateHz)
{
    const double frames = std::ceil(sampleRateHz * 0.002);
    if (!(frames > 128.0)) return 128;  // also a NaN rate
    return frames < 1e9 ? std::uint32_t(frames) : 1000000000u;
}

}  // namespace dsp
