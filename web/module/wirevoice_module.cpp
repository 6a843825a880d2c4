/*
 * Puts a C interface over the voice chain: wv_create builds one on the heap and returns its
 * address as the handle, which wv_set_rate and wv_process work on until wv_destroy ends it. These
 * three do nothing on a null handle.
 */
#include "wirevoice_module.h"

#include <cstdlib>
#include <new>

#include "design.h"
#include "start_up.h"

// Only these names leave the module, beside memory and _initialize.
#define WV_EXPORT(name) __attribute__((export_name(#name)))

extern "C" {

WV_EXPORT(wv_alloc) void* wv_alloc(std::size_t bytes) { return std::malloc(bytes); }

WV_EXPORT(wv_free) void wv_free(void* pointer) { std::free(pointer); }

WV_EXPORT(wv_create) dsp::VoiceChain* wv_create(float sampleRateHz)
{
    // malloc and placement new, unlike a plain new, let a lack of memory come back as null.
    void* memory = std::malloc(sizeof(dsp::VoiceChain));
    if (!memory) return nullptr;
    dsp::VoiceChain* voice = new (memory) dsp::VoiceChain{};
    dsp::startVoiceChain(*voice, sampleRateHz);  // refuses a meaningless rate
    return voice;
}

WV_EXPORT(wv_set_rate) void wv_set_rate(dsp::VoiceChain* handle, float sampleRateHz)
{
    if (handle) dsp::updateCoefficients(*handle, sampleRateHz);
}

WV_EXPORT(wv_process)
void wv_process(dsp::VoiceChain* handle, const float* inLeft, const float* inRight,
                float* outLeft, float* outRight, std::int32_t frames)
{
    if (!handle) return;
    const float* inputs[2] = {inLeft, inRight};
    float* outputs[2] = {outLeft, outRight};
    dsp::processVoiceChain(*handle, inputs, outputs, frames);
}

WV_EXPORT(wv_destroy) void wv_destroy(dsp::VoiceChain* handle)
{
    if (!handle) return;
    // Placement new has no matching delete, so the destructor is called by hand before the memory
    // goes.
    handle->~VoiceChain();
    std::free(handle);
}

}  // extern "C"
