// The voice chain as it is defined: one frame after another, twelve section
// steps in their order. Every faster path gives exactly these bits, and the
// tests hold each of them to this one. The product runs it too where it is
// the fastest: blocks of up to three frames, among others.
#include "noise.h"
#include "quantiser.h"
#include "voice_chain_paths.h"

namespace dsp {

void processFramesByDefinition(VoiceChain& chain, const float* const* inputs,
                               float* const* outputs, std::int32_t sampleFrames)
{
    FilterSet& hp = chain.highPass;
    FilterSet& lp = chain.lowPass;

    for (std::int32_t i = 0; i < sampleFrames; ++i) {
        // One noise value for both channels, added in double, rounded once.
        const float noise = noiseFromDraw(nextRandom());
        chain.noisyLeft = float(double(inputs[0][i]) + double(noise));
        chain.noisyRight = float(double(inputs[1][i]) + double(noise));

        // Three high-pass sections per channel, left and right alternately;
        // section k = 2 * stage + channel.
        hp.stageOut[0] = biquadStep(hp.coefficients, hp.history[0], chain.noisyLeft);
        hp.stageOut[1] = biquadStep(hp.coefficients, hp.history[1], chain.noisyRight);
        hp.stageOut[2] = biquadStep(hp.coefficients, hp.history[2], hp.stageOut[0]);
        hp.stageOut[3] = biquadStep(hp.coefficients, hp.history[3], hp.stageOut[1]);
        hp.stageOut[4] = biquadStep(hp.coefficients, hp.history[4], hp.stageOut[2]);
        hp.stageOut[5] = biquadStep(hp.coefficients, hp.history[5], hp.stageOut[3]);

        // Steps of 1/64 through a signed 8-bit level that wraps around.
        chain.quantLeft = quantiserLevel(hp.stageOut[4]);
        chain.quantRight = quantiserLevel(hp.stageOut[5]);
        const float quantisedLeft = quantisedSample(chain.quantLeft);
        const float quantisedRight = quantisedSample(chain.quantRight);

        // Three low-pass sections per channel, in the same order.
        lp.stageOut[0] = biquadStep(lp.coefficients, lp.history[0], quantisedLeft);
        lp.stageOut[1] = biquadStep(lp.coefficients, lp.history[1], quantisedRight);
        lp.stageOut[2] = biquadStep(lp.coefficients, lp.history[2], lp.stageOut[0]);
        lp.stageOut[3] = biquadStep(lp.coefficients, lp.history[3], lp.stageOut[1]);
        lp.stageOut[4] = biquadStep(lp.coefficients, lp.history[4], lp.stageOut[2]);
        lp.stageOut[5] = biquadStep(lp.coefficients, lp.history[5], lp.stageOut[3]);

        outputs[0][i] = lp.stageOut[4];
        outputs[1][i] = lp.stageOut[5];
    }
}

}  // namespace dsp
