#include "voice_chain.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "design.h"
#include "voice_chain_paths.h"

namespace dsp {

namespace {

void clearFilterSet(FilterSet& set)
{
    set.design = BiquadDesign{};
    for (int k = 0; k < kSections; ++k) {
        set.stageOut[k] = 0.0f;
        set.history[k] = BiquadState{};
    }
}

void clearChannel(VoiceChain& chain, int channel)
{
    for (int stage = 0; stage < kStages; ++stage) {
        const int k = sectionIndex(stage, channel);
        for (FilterSet* set : {&chain.highPass, &chain.lowPass}) {
            set->stageOut[k] = 0.0f;
            set->history[k] = BiquadState{};
        }
    }
}

// The pipelines read each frame's inputs some frames before they write that
// frame's outputs, which is the same as frame by frame unless an output array
// overlaps an input array without being the same array.
bool overlapsPartly(const float* const* inputs, float* const* outputs, std::int32_t frames)
{
    const auto bytes = std::uintptr_t(frames) * sizeof(float);
    for (int i = 0; i < kChannels; ++i)
        for (int o = 0; o < kChannels; ++o) {
            const auto in = reinterpret_cast<std::uintptr_t>(inputs[i]);
            const auto out = reinterpret_cast<std::uintptr_t>(outputs[o]);
            if (in != out && in < out + bytes && out < in + bytes) return true;
        }
    return false;
}

// Denormals-are-zero without flush-to-zero: the pipelines compute the
// definition's values, but a subnormal float that a section produces counts
// as zero as soon as they widen it, and they store that zero where the
// definition stores the float's own bits. Rare in hosts, which set both or
// neither; there the definition runs. The settings are only read.
bool denormalsAreZeroAlone()
{
#if defined(__SSE2__)
    return (_mm_getcsr() & 0x8040u) == 0x0040u;
#else
    return false;
#endif
}

}  // namespace

void resetVoiceChain(VoiceChain& chain)
{
    clearFilterSet(chain.lowPass);
    clearFilterSet(chain.highPass);
    chain.piValue = kPiValue;
}

FramesPath fastestFramesPath()
{
#if defined(__SSE2__)
    return hasAvx2() ? processFramesAvx2 : processFramesSse2;
#else
    return processFramesPortable;
#endif
}

void processVoiceChain(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames)
{
    if (sampleFrames > 0) {
        // The definition reads each frame's inputs just before it writes
        // that frame's outputs, so it also takes outputs that run into an
        // input at another frame.
        const bool definition = overlapsPartly(inputs, outputs, sampleFrames) || denormalsAreZeroAlone();
        (definition ? processFramesByDefinition : fastestFramesPath())(chain, inputs, outputs, sampleFrames);
    }
    recoverNonFiniteChannels(chain);
}

// Called after every block, so written to take a few operations: four
// values of a section at a time, and per value one test of its exponent
// field, to which adding one carries into the sign bit only where all its
// bits are set (a NaN or an infinity).
void recoverNonFiniteChannels(VoiceChain& chain)
{
    using Bits = std::uint32_t __attribute__((vector_size(sizeof(BiquadState))));
    Bits carries[kChannels] = {};
    for (const FilterSet* set : {&chain.highPass, &chain.lowPass})
        for (int stage = 0; stage < kStages; ++stage)
            for (int channel = 0; channel < kChannels; ++channel) {
                Bits bits;
                std::memcpy(&bits, &set->history[sectionIndex(stage, channel)], sizeof bits);
                carries[channel] |= (bits & 0x7F800000u) + 0x00800000u;
            }
    for (int channel = 0; channel < kChannels; ++channel) {
        const Bits c = carries[channel];
        if ((c[0] | c[1] | c[2] | c[3]) >> 31) clearChannel(chain, channel);
    }
}

}  // namespace dsp
