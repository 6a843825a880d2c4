// The CLAP module under test, loaded once as a host loads it, and renders
// through it to compare with the VST 2 edition of the same build.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "clap_effect.h"
#include "clap_module.h"
#include "edition_renders.h"

namespace test {

// $WIREVOICE_CLAP, else this build's module.
inline std::string clapPath()
{
    if (const char* path = std::getenv("WIREVOICE_CLAP")) return path;
    return WIREVOICE_CLAP_PATH;
}

inline host::ClapModule& clapModule()
{
    static host::ClapModule module(clapPath());
    return module;
}

inline const clap_plugin_factory* clapFactory() { return clapModule().factory(); }

// The signal through a started instance, in place (out starts as a copy of
// in and each call writes over its input) or into separate buffers; every
// call's status must be one of success.
inline Stereo processThrough(host::ClapEffect& effect, const Stereo& in, const std::vector<std::int32_t>& blocks,
                             bool inPlace, bool* allSucceeded = nullptr)
{
    Stereo source = in, out = inPlace ? in : Stereo(in.frames());
    bool ok = true;
    forEachBlock(in.frames(), blocks, [&](std::size_t at, std::int32_t n) {
        Stereo& from = inPlace ? out : source;
        float* inputs[2] = {from.left.data() + at, from.right.data() + at};
        float* outputs[2] = {out.left.data() + at, out.right.data() + at};
        ok = host::processSucceeded(effect.process(inputs, outputs, std::uint32_t(n))) && ok;
    });
    if (allSucceeded) *allSucceeded = ok;
    return out;
}

// A fresh CLAP instance's render at a rate, on the calling thread; empty
// when the instance does not start or a call fails.
inline Stereo clapRender(const Stereo& in, double rateHz, const std::vector<std::int32_t>& blocks, bool inPlace)
{
    host::ClapEffect effect(clapFactory());
    if (!effect.ready() || !effect.start(rateHz, 4096)) return Stereo();
    bool ok = false;
    Stereo out = processThrough(effect, in, blocks, inPlace, &ok);
    return ok ? out : Stereo();
}

}  // namespace test
