#include "voice_plugin.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "design.h"

namespace wirevoice_lv2 {

namespace {

// What the VST 2 interface assumes until the host sets a rate; the VST 2
// edition's constructor designs for it, and so does this edition.
constexpr float kDefaultRateHz = 44100.0f;

// The voice chain counts frames in a signed 32-bit integer; longer runs go in
// pieces of this size.
constexpr std::uint32_t kMaxPieceFrames = std::uint32_t(std::numeric_limits<std::int32_t>::max());

}  // namespace

float designRateHz(double sampleRateHz)
{
    // LV2 hosts give the rate as a double. Truncating it before it becomes a
    // float keeps 44100.9999999999 Hz at 44100 Hz, where rounding it to float
    // first would design for 44101 Hz.
    const double wholeHz = std::trunc(sampleRateHz);
    // Converting a double beyond the float range is undefined, and no such
    // rate (nor a NaN) can be designed for.
    if (!(std::fabs(wholeHz) <= double(std::numeric_limits<float>::max())))
        return std::numeric_limits<float>::quiet_NaN();
    return float(wholeHz);
}

void startFresh(VoicePlugin& plugin)
{
    dsp::resetVoiceChain(plugin.voice);
    dsp::updateCoefficients(plugin.voice, kDefaultRateHz);
    dsp::updateCoefficients(plugin.voice, designRateHz(plugin.sampleRateHz));
}

void connectPort(VoicePlugin& plugin, std::uint32_t port, void* data)
{
    switch (port) {
    case kInLeft: plugin.inputs[0] = static_cast<const float*>(data); break;
    case kInRight: plugin.inputs[1] = static_cast<const float*>(data); break;
    case kOutLeft: plugin.outputs[0] = static_cast<float*>(data); break;
    case kOutRight: plugin.outputs[1] = static_cast<float*>(data); break;
    default: break;
    }
}

void run(VoicePlugin& plugin, std::uint32_t frameCount)
{
    std::uint32_t done = 0;
    while (done < frameCount) {
        const std::uint32_t frames = std::min(frameCount - done, kMaxPieceFrames);
        const float* inputs[2] = {plugin.inputs[0] + done, plugin.inputs[1] + done};
        float* outputs[2] = {plugin.outputs[0] + done, plugin.outputs[1] + done};
        dsp::processVoiceChain(plugin.voice, inputs, outputs, std::int32_t(frames));
        done += frames;
    }
}

}  // namespace wirevoice_lv2
