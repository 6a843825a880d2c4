/*
 * Keeps an LV2 instance's connected buffers and feeds them to the voice chain. connectPort only
 * records pointers and run reads them afresh at each call, so all four ports must be connected
 * before a run that has frames. startFresh designs for the rate stored in the instance, which must
 * therefore be set first.
 */
#include "effect.h"

#include <algorithm>
#include <limits>

#include "design.h"
#include "start_up.h"

namespace wirevoice_lv2 {

namespace {

// The voice chain counts frames in a signed 32-bit integer; longer runs go in
// pieces of this size.
constexpr std::uint32_t kMaxPieceFrames = std::uint32_t(std::numeric_limits<std::int32_t>::max());

}  // namespace

void startFresh(Effect& plugin)
{
    dsp::startVoiceChain(plugin.voice, dsp::designRateForHostRate(plugin.sampleRateHz));
}

void connectPort(Effect& plugin, std::uint32_t port, void* data)
{
    switch (port) {
    case kInLeft: plugin.inputs[0] = static_cast<const float*>(data); break;
    case kInRight: plugin.inputs[1] = static_cast<const float*>(data); break;
    case kOutLeft: plugin.outputs[0] = static_cast<float*>(data); break;
    case kOutRight: plugin.outputs[1] = static_cast<float*>(data); break;
    default: break;
    }
}

void run(Effect& plugin, std::uint32_t frameCount)
{
    std::uint32_t done = 0;
    while (done < frameCount) {
        // A run of 3000000000 frames goes as 2147483647 and then 852516353, both of which fit the
        // signed count.
        const std::uint32_t frames = std::min(frameCount - done, kMaxPieceFrames);
        const float* inputs[2] = {plugin.inputs[0] + done, plugin.inputs[1] + done};
        float* outputs[2] = {plugin.outputs[0] + done, plugin.outputs[1] + done};
        dsp::processVoiceChain(plugin.voice, inputs, outputs, std::int32_t(frames));
        done += frames;
    }
}

}  // namespace wirevoice_lv2
