#include "voice_chain.h"

#include <cmath>
#include <initializer_list>

#include "noise.h"
#include "design.h"
#include "quantiser.h"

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

bool isFinite(const BiquadState& s)
{
    return std::isfinite(s.xn2) && std::isfinite(s.xn1) && std::isfinite(s.yn2) &&
           std::isfinite(s.yn1);
}

bool channelIsFinite(const VoiceChain& chain, int channel)
{
    for (int stage = 0; stage < kStages; ++stage) {
        const int k = sectionIndex(stage, channel);
        if (!isFinite(chain.highPass.history[k]) || !isFinite(chain.lowPass.history[k]))
            return false;
    }
    return true;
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

}  // namespace

void resetVoiceChain(VoiceChain& chain)
{
    clearFilterSet(chain.lowPass);
    clearFilterSet(chain.highPass);
    chain.piValue = kPiValue;
}

void processVoiceChain(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames)
{
    const float* const inLeft = inputs[0];
    const float* const inRight = inputs[1];
    float* const outLeft = outputs[0];
    float* const outRight = outputs[1];
    FilterSet& hp = chain.highPass;
    FilterSet& lp = chain.lowPass;

    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        const float noise = noiseFromDraw(nextRandom());
        chain.noisyLeft = float(double(inLeft[i]) + double(noise));
        chain.noisyRight = float(double(inRight[i]) + double(noise));

        hp.stageOut[0] = biquadStep(hp.coefficients, hp.history[0], chain.noisyLeft);
        hp.stageOut[1] = biquadStep(hp.coefficients, hp.history[1], chain.noisyRight);
        hp.stageOut[2] = biquadStep(hp.coefficients, hp.history[2], hp.stageOut[0]);
        hp.stageOut[3] = biquadStep(hp.coefficients, hp.history[3], hp.stageOut[1]);
        hp.stageOut[4] = biquadStep(hp.coefficients, hp.history[4], hp.stageOut[2]);
        hp.stageOut[5] = biquadStep(hp.coefficients, hp.history[5], hp.stageOut[3]);

        chain.quantLeft = quantiserLevel(hp.stageOut[4]);
        chain.quantRight = quantiserLevel(hp.stageOut[5]);

        lp.stageOut[0] = biquadStep(lp.coefficients, lp.history[0], quantisedSample(chain.quantLeft));
        lp.stageOut[1] = biquadStep(lp.coefficients, lp.history[1], quantisedSample(chain.quantRight));
        lp.stageOut[2] = biquadStep(lp.coefficients, lp.history[2], lp.stageOut[0]);
        lp.stageOut[3] = biquadStep(lp.coefficients, lp.history[3], lp.stageOut[1]);
        lp.stageOut[4] = biquadStep(lp.coefficients, lp.history[4], lp.stageOut[2]);
        lp.stageOut[5] = biquadStep(lp.coefficients, lp.history[5], lp.stageOut[3]);

        outLeft[i] = lp.stageOut[4];
        outRight[i] = lp.stageOut[5];
    }
    recoverNonFiniteChannels(chain);
}

void recoverNonFiniteChannels(VoiceChain& chain)
{
    for (int channel = 0; channel < kChannels; ++channel)
        if (!channelIsFinite(chain, channel)) clearChannel(chain, channel);
}

}  // namespace dsp
