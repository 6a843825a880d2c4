// The VST 3 module under test, loaded once as a host loads it, and renders
// through it and through the VST 2 edition of the same build, to compare.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_host.h"
#include "support.h"
#include "vst3_effect.h"
#include "vst3_module.h"

namespace test {

// $WIREVOICE_VST3 (a bundle or a module), else this build's bundle.
inline std::string vst3Path()
{
    if (const char* path = std::getenv("WIREVOICE_VST3")) return path;
    return WIREVOICE_VST3_PATH;
}

inline host::Vst3Module& vst3Module()
{
    static host::Vst3Module module(vst3Path());
    return module;
}

inline vst3::IPluginFactory* factory() { return vst3Module().factory(); }

// Block sizes that change with every call, cycled.
inline const std::vector<std::int32_t> kChangingBlocks = {512, 1, 4096, 333, 64, 2048, 7};

// Calls process(first, frames) for consecutive blocks of the cycled sizes.
template <class F>
void forEachBlock(std::size_t totalFrames, const std::vector<std::int32_t>& blocks, F process)
{
    std::size_t next = 0;
    for (std::size_t at = 0; at < totalFrames; next = (next + 1) % blocks.size()) {
        const auto n = std::int32_t(std::min<std::size_t>(std::size_t(blocks[next]), totalFrames - at));
        process(at, n);
        at += std::size_t(n);
    }
}

// The signal through an effect that is set up, started and running (a
// host::Vst3Effect, or any edition's test::Running), in place (out starts as
// a copy of in and each call writes over its input) or into separate buffers.
template <class Effect>
Stereo processThrough(Effect& effect, const Stereo& in, const std::vector<std::int32_t>& blocks, bool inPlace)
{
    Stereo source = in, out = inPlace ? in : Stereo(in.frames());
    forEachBlock(in.frames(), blocks, [&](std::size_t at, std::int32_t n) {
        Stereo& from = inPlace ? out : source;
        float* inputs[2] = {from.left.data() + at, from.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        effect.process(inputs, outputs, n);
    });
    return out;
}

// A fresh VST 3 instance's render at a rate, on the calling thread.
inline Stereo vst3Render(const Stereo& in, double rateHz, const std::vector<std::int32_t>& blocks, bool inPlace)
{
    host::Vst3Effect effect(factory());
    if (!effect.configure(rateHz, 4096) || !effect.start()) return Stereo();
    return processThrough(effect, in, blocks, inPlace);
}

// The VST 2 edition's render: a fresh instance, the rate set, switched on.
inline Stereo vst2Render(const Stereo& in, float rateHz, const std::vector<std::int32_t>& blocks)
{
    Instance effect(plugin().entry(), quietHost);
    if (!effect.effect) return Stereo();
    effect.setSampleRate(rateHz);
    effect.dispatch(effSetBlockSize, 0, 4096);
    effect.switchOn();
    Stereo copy = in, out(in.frames());
    forEachBlock(in.frames(), blocks, [&](std::size_t at, std::int32_t n) { effect.processReplacing(copy, out, at, n); });
    return out;
}

}  // namespace test
