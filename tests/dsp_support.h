#pragma once

#include "design.h"
#include "voice_chain.h"

namespace test {

// A chain as a new instance holds it: cleared, then designed for 44100 Hz,
// and then, if another rate is given, designed again as switching on does.
inline dsp::VoiceChain freshChain(float sampleRateHz = 44100.0f)
{
    dsp::VoiceChain chain{};
    dsp::resetVoiceChain(chain);
    dsp::updateCoefficients(chain, 44100.0f);
    dsp::updateCoefficients(chain, sampleRateHz);
    return chain;
}

}  // namespace test
