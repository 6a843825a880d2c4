#pragma once

#include "design.h"
#include "voice_chain.h"
#include "voice_chain_paths.h"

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

// A block as the definition runs it, with the recovery that follows every
// block: what processVoiceChain must give on every path.
inline void byDefinition(dsp::VoiceChain& chain, const float* const* inputs, float* const* outputs,
                         std::int32_t sampleFrames)
{
    dsp::processFramesByDefinition(chain, inputs, outputs, sampleFrames);
    dsp::recoverNonFiniteChannels(chain);
}

}  // namespace test
