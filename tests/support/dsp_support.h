#pragma once

#include "design.h"
#include "start_up.h"
#include "voice_chain.h"
#include "voice_chain_paths.h"

namespace test {

// A chain as a new instance holds it, switched on at the rate.
inline dsp::VoiceChain freshChain(float sampleRateHz = dsp::kDefaultSampleRateHz)
{
    dsp::VoiceChain chain{};
    dsp::startVoiceChain(chain, sampleRateHz);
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
