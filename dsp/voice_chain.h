// The voice chain: per frame one noise draw added to both inputs, three
// high-pass sections, the quantiser and three low-pass sections per channel,
// written out frame by frame in voice_chain_definition.cpp.
//
// A flat struct of values that the plug-in class embeds; it allocates nothing
// and knows nothing of any plug-in interface.
//
// The members are the specified state of the effect, in the specified order.
// Only the coefficients and the histories carry the signal from frame to
// frame. quantLeft, quantRight, noisyLeft, noisyRight and every stageOut hold
// the last frame's values, which nothing reads between blocks and which
// repeat other state (the stage outputs are the histories' yn1, the noisy
// inputs the first high-pass sections' xn1, the levels those of the third
// high-pass outputs); the pipelined paths, which never store them frame by
// frame, fill them in after each block from that state, so that every path
// leaves the chain as the definition does, field by field, as the tests
// compare it.
#pragma once

#include <cstdint>

#include "filter_set.h"

namespace dsp {

struct VoiceChain {
    std::int8_t quantLeft;
    std::int8_t quantRight;
    std::int32_t designRate;  // the sample rate the sets were designed for, whole Hz
    float noisyLeft;
    float noisyRight;
    float piValue;
    FilterSet lowPass;
    FilterSet highPass;
};

// Zeroes every design value, stage output and history of both sets and sets
// piValue; the coefficients are left for updateCoefficients to write.
void resetVoiceChain(VoiceChain& chain);

// Runs frames 0 .. sampleFrames-1; 0 or less runs none and draws no noise.
// The outputs may be the inputs: each frame reads both samples before it
// writes either. Real-time safe: no allocation, lock or system call.
void processVoiceChain(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames);

// A NaN or infinite input sample, or an overflow, would leave its channel's
// recursions non-finite for good. Called once at the end of each block, this
// clears every history and stage output of such a channel in both sets and
// leaves the other channel alone.
void recoverNonFiniteChannels(VoiceChain& chain);

}  // namespace dsp
