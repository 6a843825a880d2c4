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

using Process = void (*)(dsp::VoiceChain&, const float* const*, float* const*, std::int32_t);

// Each path on its own, as processVoiceChain runs it.
template <dsp::FramesPath path>
void withRecovery(dsp::VoiceChain& chain, const float* const* in, float* const* out, std::int32_t n)
{
    if (n > 0) path(chain, in, out, n);
    dsp::recoverNonFiniteChannels(chain);
}

struct Path {
    const char* name;
    Process process;
    bool (*available)();
};

inline bool always() { return true; }

// Every way through the chain that a build has, and processVoiceChain, which
// chooses among them and also takes outputs that overlap inputs otherwise.
inline const Path kPaths[] = {
    {"processVoiceChain", dsp::processVoiceChain, always},
#if defined(__SSE2__)
    {"sse2", withRecovery<dsp::processFramesSse2>, always},
    {"avx2", withRecovery<dsp::processFramesAvx2>, dsp::hasAvx2},
#endif
};

}  // namespace test
