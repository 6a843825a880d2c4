// A test module beside wirevoice.wasm, built from the same wasm32 voice chain
// library: it hands the tests both designs for a rate, which the shipped
// module keeps to itself, and where in a handle's memory the chain keeps the
// last frame's noisy left input.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "design.h"
#include "design_values.h"
#include "start_up.h"
#include "voice_chain.h"

namespace {

dsp::VoiceChain chain;

std::uint32_t* putSet(std::uint32_t* out, const dsp::FilterSet& set)
{
    for (float v : test::designValues(set)) *out++ = std::bit_cast<std::uint32_t>(v);
    return out;
}

}  // namespace

// Designs for the rate as wv_create does and writes the bits of omega,
// sinOmega, cosOmega, alpha, a0, a1, a2, b0, b1 and b2 of the low-pass, then of
// the high-pass, into out[0..19]; returns the design's whole-hertz rate.
extern "C" __attribute__((export_name("probe_design")))
std::int32_t probe_design(float sampleRateHz, std::uint32_t* out)
{
    dsp::startVoiceChain(chain, sampleRateHz);
    putSet(putSet(out, chain.lowPass), chain.highPass);
    return chain.designRate;
}

// 20 words for probe_design to write into.
extern "C" __attribute__((export_name("probe_buffer"))) std::uint32_t* probe_buffer()
{
    static std::uint32_t words[20];
    return words;
}

// The byte offset of noisyLeft in the voice chain that a handle of
// wirevoice.wasm points to.
extern "C" __attribute__((export_name("probe_noisy_left_offset"))) std::uint32_t probe_noisy_left_offset()
{
    return offsetof(dsp::VoiceChain, noisyLeft);
}
