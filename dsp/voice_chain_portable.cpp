/*
 * Instantiates the pipeline with PortablePair, for the steady loop of long blocks and the fill and
 * drain of short ones.
 */
#include "pair_portable.h"
#include "voice_chain_paths.h"
#include "voice_chain_pipeline.h"

namespace dsp {

void processFramesPortable(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                           std::int32_t sampleFrames)
{
    pipeline::processFrames<pipeline::PairSections<pipeline::PortablePair>>(chain, inputs, outputs, sampleFrames);
}

}  // namespace dsp
