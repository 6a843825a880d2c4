// The same signal through both editions, each on a fresh thread so that both
// start the noise sequence from its first draw.
#pragma once

#include <gtest/gtest.h>

#include "lv2_host.h"
#include "plugin_host.h"
#include "support.h"

namespace test {

// The VST 2 edition designed for the rate as a host sets it before switching
// the effect on.
inline Stereo vst2Render(const Stereo& in, float sampleRateHz, std::size_t blockFrames)
{
    Stereo out;
    onFreshThread([&] {
        Instance effect;
        ASSERT_NE(effect.effect, nullptr);
        effect.setSampleRate(sampleRateHz);
        effect.switchOn();
        out = effect.render(in, blockFrames);
    });
    return out;
}

// The LV2 edition instantiated for the rate and activated.
inline Stereo lv2Render(const Stereo& in, double sampleRateHz, std::size_t blockFrames)
{
    Stereo out;
    onFreshThread([&] {
        Lv2Instance plugin(sampleRateHz);
        ASSERT_NE(plugin.handle, nullptr);
        plugin.activate();
        out = plugin.render(in, blockFrames);
    });
    return out;
}

}  // namespace test
