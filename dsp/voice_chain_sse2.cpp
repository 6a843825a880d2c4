/*
 * Instantiates the pipeline with Sse2Pair; without __SSE2__ the unit is empty, just as the header
 * then leaves out the declaration.
 */
#include "voice_chain_paths.h"

#if defined(__SSE2__)
#include "pair_sse2.h"
#include "voice_chain_pipeline.h"

namespace dsp {

void processFramesSse2(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames)
{
    pipeline::processFrames<pipeline::PairSections<pipeline::Sse2Pair>>(chain, inputs, outputs, sampleFrames);
}

}  // namespace dsp
#endif
