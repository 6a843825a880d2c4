// The voice chain exactly as written down: one frame after another, twelve
// section steps in their order. The fast path in dsp/ is held to it bit for
// bit; it is built for the tests and the benchmark only.
#pragma once

#include <cstdint>

#include "voice_chain.h"

namespace reference {

void processVoiceChain(dsp::VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames);

}  // namespace reference
