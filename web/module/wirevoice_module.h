// The browser edition's module: the C functions that the JavaScript glue and
// the tests call. Pointers are offsets into the module's exported memory.
//
// The module has no imports and one thread. The noise trace's state belongs
// to the module instance, as it belongs to a thread natively: every handle of
// one instance draws from its single sequence, in call order, and a fresh
// instance starts where a fresh thread does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "voice_chain.h"

extern "C" {

// Sample buffers. Allocate them up front: an allocation may grow the memory,
// which detaches every JavaScript view of it. 0 when there is no memory.
void* wv_alloc(std::size_t bytes);
void wv_free(void* pointer);

// A fresh effect instance designed for the rate exactly as a new VST 2
// instance switched on at that rate is; a rate that means nothing (below
// 1 Hz, 2^31 Hz or more, not a number) keeps the 44100 Hz design. 0 when
// there is no memory.
dsp::VoiceChain* wv_create(float sampleRateHz);

// Designs anew for the rate, the histories carried over, as switching a
// VST 2 instance on again does.
void wv_set_rate(dsp::VoiceChain* handle, float sampleRateHz);

// Processes frames frames; 0 or fewer do nothing. The outputs may be the
// inputs. A channel whose histories went non-finite is cleared at the end of
// the call. Allocates nothing.
void wv_process(dsp::VoiceChain* handle, const float* inLeft, const float* inRight,
                float* outLeft, float* outRight, std::int32_t frames);

void wv_destroy(dsp::VoiceChain* handle);

}  // extern "C"
