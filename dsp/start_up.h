// The state of a freshly switched-on effect, in one place for every edition,
// tool and test.
#pragma once

#include "voice_chain.h"

namespace dsp {

// The rate the filters are designed for until a host gives one: what the
// VST 2 interface assumes before a host sets a rate, and so what every
// edition starts from.
inline constexpr float kDefaultSampleRateHz = 44100.0f;

// Gives the chain the state of an effect just switched on at the host's
// rate: every history cleared, designed for kDefaultSampleRateHz, then for
// the rate. A rate that the design refuses (see isDesignableRate) keeps the
// default design and returns false. Editions given a double rate pass it
// through designRateForHostRate first.
bool startVoiceChain(VoiceChain& chain, float sampleRateHz);

}  // namespace dsp
