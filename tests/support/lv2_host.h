// A test host for the LV2 edition: loads the built library from its bundle,
// finds its one export and drives instances through the descriptor as LV2
// hosts do.
#pragma once

#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "plugin_library.h"
#include "support.h"

namespace test {

// With the trailing separator that LV2 asks for.
inline constexpr const char* kLv2BundlePath = WIREVOICE_LV2_BUNDLE_DIR "/";

// $WIREVOICE_LV2_LIBRARY, else the library in this build's bundle.
inline std::string lv2LibraryPath()
{
    if (const char* path = std::getenv("WIREVOICE_LV2_LIBRARY")) return path;
    return WIREVOICE_LV2_LIBRARY_PATH;
}

inline const host::PluginLibrary& lv2Library()
{
    static const host::PluginLibrary library(lv2LibraryPath());
    return library;
}

inline const LV2_Descriptor* lv2Descriptor(std::uint32_t index = 0)
{
    using Entry = const LV2_Descriptor* (*)(std::uint32_t);
    const auto entry = reinterpret_cast<Entry>(lv2Library().symbol("lv2_descriptor"));
    return entry ? entry(index) : nullptr;
}

// One instance, instantiated for a rate and cleaned up when it goes out of
// scope (deactivated first if it is active).
class Lv2Instance {
public:
    explicit Lv2Instance(double sampleRateHz)
        : descriptor(lv2Descriptor()),
          handle(descriptor ? descriptor->instantiate(descriptor, sampleRateHz,
                                                      kLv2BundlePath, noFeatures)
                            : nullptr)
    {
    }
    ~Lv2Instance()
    {
        if (!handle) return;
        if (active) deactivate();
        descriptor->cleanup(handle);
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    void activate()
    {
        descriptor->activate(handle);
        active = true;
    }
    void deactivate()
    {
        descriptor->deactivate(handle);
        active = false;
    }
    void connect(std::uint32_t port, float* data) { descriptor->connect_port(handle, port, data); }
    void run(std::uint32_t frames) { descriptor->run(handle, frames); }

    // Runs frames [at, at + frames) with the ports on the given buffers,
    // connected anew for the block as hosts do when their buffers move.
    void runOver(float* inLeft, float* inRight, float* outLeft, float* outRight, std::size_t at,
                 std::size_t frames)
    {
        connect(0, inLeft + at);
        connect(1, inRight + at);
        connect(2, outLeft + at);
        connect(3, outRight + at);
        run(std::uint32_t(frames));
    }
    // The whole signal in blocks of blockFrames, every port on its own buffer.
    Stereo render(const Stereo& in, std::size_t blockFrames)
    {
        Stereo copy = in, out(in.frames());
        for (std::size_t at = 0; at < in.frames(); at += blockFrames)
            runOver(copy.left.data(), copy.right.data(), out.left.data(), out.right.data(), at,
                    std::min(blockFrames, in.frames() - at));
        return out;
    }

    const LV2_Descriptor* descriptor;
    LV2_Handle handle;

private:
    static constexpr const LV2_Feature* noFeatures[] = {nullptr};
    bool active = false;
};

}  // namespace test
