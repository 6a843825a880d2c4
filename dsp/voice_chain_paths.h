// The ways through the voice chain that processVoiceChain chooses from. Each
// runs sampleFrames >= 1 frames with the bits of the definition and leaves
// the chain and the thread's noise state as it does; the caller recovers
// non-finite channels afterwards.
#pragma once

#include <cstdint>

#include "voice_chain.h"

namespace dsp {

using FramesPath = void (*)(VoiceChain&, const float* const*, float* const*, std::int32_t);

// The definition, frame by frame (voice_chain_definition.cpp): the path of
// blocks of up to three frames, of outputs that run into an input at another
// frame, and of denormals-are-zero without flush-to-zero.
void processFramesByDefinition(VoiceChain& chain, const float* const* inputs,
                               float* const* outputs, std::int32_t sampleFrames);

// The pipeline with both channels as a pair of doubles in plain C++: the
// path of processors without SSE2 (arm64, WebAssembly).
void processFramesPortable(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                           std::int32_t sampleFrames);

#if defined(__SSE2__)
// The pipeline with both channels in one SSE2 register: every x86-64 processor.
void processFramesSse2(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames);

// The pipeline with two sections in one AVX2 register, with FMA; only where
// hasAvx2().
void processFramesAvx2(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames);
bool hasAvx2();
#endif

// The fastest path that this processor runs.
FramesPath fastestFramesPath();

}  // namespace dsp
