// The library's one export, lv2_descriptor, and the callbacks of the one
// plug-in it describes. The comment above each callback gives the thread
// class that LV2 assigns to it and what it promises there; the plug-in
// description claims lv2:hardRTCapable on the strength of connect_port and
// run.
#include <new>

#include <lv2/core/lv2.h>

#include "effect.h"
#include "identity.h"

namespace {

using wirevoice_lv2::Effect;

Effect& pluginOf(LV2_Handle instance) { return *static_cast<Effect*>(instance); }

// Instantiation class: never concurrent with any other call on this instance.
// Allocates the instance; a host that cannot give the memory gets null. The
// plug-in needs no host feature and ignores those offered, and it reads
// nothing from its bundle.
LV2_Handle instantiate(const LV2_Descriptor*, double sampleRateHz, const char*,
                       const LV2_Feature* const*)
{
    Effect* plugin = new (std::nothrow) Effect{};
    if (!plugin) return nullptr;
    plugin->sampleRateHz = sampleRateHz;
    wirevoice_lv2::startFresh(*plugin);
    return plugin;
}

// Audio class: may come between runs on the audio thread, before or after
// activation. Only stores the pointer: real-time safe.
void connectPort(LV2_Handle instance, uint32_t port, void* data)
{
    wirevoice_lv2::connectPort(pluginOf(instance), port, data);
}

// Instantiation class. A host may deactivate and activate again to start
// over, and LV2 then wants everything the past left behind forgotten, so the
// histories are cleared here; the rate is still the one given at
// instantiation. No allocation, lock or system call, though LV2 does not ask
// that of this call.
void activate(LV2_Handle instance) { wirevoice_lv2::startFresh(pluginOf(instance)); }

// Audio class: the audio thread's call, between activate and deactivate.
// Real-time safe: no allocation, lock or system call. The noise trace is drawn
// from the calling thread's own sequence, as in the VST 2 edition.
void run(LV2_Handle instance, uint32_t frameCount)
{
    wirevoice_lv2::run(pluginOf(instance), frameCount);
}

// Instantiation class. Nothing to stop: the effect has no thread, timer or
// resource of its own.
void deactivate(LV2_Handle) {}

// Instantiation class, the instance's last call.
void cleanup(LV2_Handle instance) { delete static_cast<Effect*>(instance); }

// Discovery class: the plug-in offers no extension.
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor descriptor = {
    wirevoice_identity::kLv2Uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

// Discovery class: any thread, at any time, also while instances run.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
