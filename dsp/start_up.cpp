/*
 * Resets a chain, then designs its filters twice.
 */
#include "start_up.h"

#include "design.h"

namespace dsp {

bool startVoiceChain(VoiceChain& chain, float sampleRateHz)
{
    resetVoiceChain(chain);
    // The reset writes no coefficients; a refused rate leaves these standing.
    updateCoefficients(chain, kDefaultSampleRateHz);
    return updateCoefficients(chain, sampleRateHz);
}

}  // namespace dsp
