/*
 * Runs a stereo block through added noise, three high-pass sections, the quantiser and three
 * low-pass sections per channel. The filter histories and the last value of each stage live in the
 * chain, so consecutive calls continue one signal. A single recovery step over the chain closes
 * the block.
 */
#include "voice_chain_reference.h"

#include "noise.h"
#include "quantiser.h"

namespace reference {

void processVoiceChain(dsp::VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames)
{
    using dsp::biquadStep;
    const float* const inLeft = inputs[0];
    const float* const inRight = inputs[1];
    float* const outLeft = outputs[0];
    float* const outRight = outputs[1];
    dsp::FilterSet& hp = chain.highPass;
    dsp::FilterSet& lp = chain.lowPass;

    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        // One draw per frame serves both channels; a second would shift the noise of every later
        // frame.
        const float noise = dsp::noiseFromDraw(dsp::nextRandom());
        chain.noisyLeft = float(double(inLeft[i]) + double(noise));
        chain.noisyRight = float(double(inRight[i]) + double(noise));

        // Slots are 2 * stage + channel, so even ones are left and odd ones right. Each section
        // keeps its own history, while all six share one coefficient set.
        hp.stageOut[0] = biquadStep(hp.coefficients, hp.history[0], chain.noisyLeft);
        hp.stageOut[1] = biquadStep(hp.coefficients, hp.history[1], chain.noisyRight);
        hp.stageOut[2] = biquadStep(hp.coefficients, hp.history[2], hp.stageOut[0]);
        hp.stageOut[3] = biquadStep(hp.coefficients, hp.history[3], hp.stageOut[1]);
        hp.stageOut[4] = biquadStep(hp.coefficients, hp.history[4], hp.stageOut[2]);
        hp.stageOut[5] = biquadStep(hp.coefficients, hp.history[5], hp.stageOut[3]);

        // Levels wrap: a filter output of -3.0f becomes level 67, heard as 1.046875.
        chain.quantLeft = dsp::quantiserLevel(hp.stageOut[4]);
        chain.quantRight = dsp::quantiserLevel(hp.stageOut[5]);

        const float quantLeft = dsp::quantisedSample(chain.quantLeft);
        const float quantRight = dsp::quantisedSample(chain.quantRight);
        lp.stageOut[0] = biquadStep(lp.coefficients, lp.history[0], quantLeft);
        lp.stageOut[1] = biquadStep(lp.coefficients, lp.history[1], quantRight);
        lp.stageOut[2] = biquadStep(lp.coefficients, lp.history[2], lp.stageOut[0]);
        lp.stageOut[3] = biquadStep(lp.coefficients, lp.history[3], lp.stageOut[1]);
        lp.stageOut[4] = biquadStep(lp.coefficients, lp.history[4], lp.stageOut[2]);
        lp.stageOut[5] = biquadStep(lp.coefficients, lp.history[5], lp.stageOut[3]);

        // Both inputs of this frame were read before these writes, so a block can be processed in
        // place.
        outLeft[i] = lp.stageOut[4];
        outRight[i] = lp.stageOut[5];
    }
    // Runs once per call, after the last frame, and also when sampleFrames is zero or less.
    dsp::recoverNonFiniteChannels(chain);
}

}  // namespace reference
