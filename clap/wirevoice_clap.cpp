// The CLAP edition: one plug-in, its descriptor and factory, the module's
// entry, and the instance around the same voice chain as the other editions.
// Everything the host is handed is static and const, except the instances.
//
// Threads, as the interface tags each call: the entry's init and deinit never
// run at the same time as any other call into the module; the factory and
// get_extension may be called from any thread; init, destroy, activate,
// deactivate and the extensions' calls come from the host's main thread;
// start_processing, stop_processing, reset and process from its audio thread,
// never two at once for one instance and only while it is active. So the
// instance takes no lock.
#include <cstring>
#include <limits>
#include <new>

#include "clap/clap.h"
#include "design.h"
#include "identity.h"
#include "start_up.h"
#include "tail.h"
#include "voice_chain.h"

#if defined(_WIN32)
#define WIREVOICE_EXPORT __declspec(dllexport)
#else
#define WIREVOICE_EXPORT __attribute__((visibility("default")))
#endif

namespace wirevoice_clap {

// ===========================================================================
// Constants
// ===========================================================================

namespace {

// The voice chain counts frames in a signed 32-bit integer.
constexpr std::uint32_t kMaxPieceFrames = std::uint32_t(std::numeric_limits<std::int32_t>::max());

// Everything but the URLs, which it has none of, from the identity every
// edition shares.
const clap_plugin_descriptor kDescriptor = {
    clap_abi::kVersion,
    wirevoice_identity::kClapId,
    wirevoice_identity::kName,
    wirevoice_identity::kVendor,
    "",  // url
    "",  // manual_url
    "",  // support_url
    wirevoice_identity::kVersion,
    wirevoice_identity::kDescription,
    wirevoice_identity::kClapFeatures,
};

constexpr char kInputPortName[] = "Main In";
constexpr char kOutputPortName[] = "Main Out";
static_assert(wirevoice_identity::kInputChannels == 2 && wirevoice_identity::kOutputChannels == 2,
              "one stereo port each way");

// ===========================================================================
// The instance
// ===========================================================================

struct Instance {
    clap_plugin plugin;
    const clap_host* host;  // kept, never called: a fixed effect asks nothing of it
    bool active = false;
    double sampleRateHz = dsp::kDefaultSampleRateHz;
    dsp::VoiceChain voice{};
};

Instance& self(const clap_plugin* plugin) { return *static_cast<Instance*>(plugin->plugin_data); }

// Both filter sets designed for the host's rate, every history silent; the
// noise sequence belongs to the thread and carries on. The rate was checked
// at activation.
void startFromSilence(Instance& instance)
{
    dsp::startVoiceChain(instance.voice, dsp::designRateForHostRate(instance.sampleRateHz));
}

bool WV_CLAP_CALL pluginInit(const clap_plugin*) { return true; }

void WV_CLAP_CALL pluginDestroy(const clap_plugin* plugin) { delete &self(plugin); }

// The rate stays fixed until deactivate; a rate no design can be made for is
// refused, as is a second activation.
bool WV_CLAP_CALL pluginActivate(const clap_plugin* plugin, double sampleRateHz, std::uint32_t, std::uint32_t)
{
    Instance& instance = self(plugin);
    if (instance.active || !dsp::isDesignableRate(dsp::designRateForHostRate(sampleRateHz))) return false;
    instance.sampleRateHz = sampleRateHz;
    startFromSilence(instance);
    instance.active = true;
    return true;
}

// Hosts deactivate without stopping first (Qtractor at exit), so processing
// keeps no state of its own: process needs an active instance only.
void WV_CLAP_CALL pluginDeactivate(const clap_plugin* plugin) { self(plugin).active = false; }

bool WV_CLAP_CALL pluginStartProcessing(const clap_plugin* plugin) { return self(plugin).active; }

void WV_CLAP_CALL pluginStopProcessing(const clap_plugin*) {}

void WV_CLAP_CALL pluginReset(const clap_plugin* plugin)
{
    Instance& instance = self(plugin);
    if (instance.active) startFromSilence(instance);
}

// The two 32-bit channel pointers of a buffer, or false where it has none.
bool stereoChannels(const clap_audio_buffer& buffer, float** channels)
{
    if (buffer.channel_count < 2 || !buffer.data32) return false;
    channels[0] = buffer.data32[0];
    channels[1] = buffer.data32[1];
    return channels[0] && channels[1];
}

// Every frame runs, constant and silent ones too, since the noise sequence
// advances per frame. The outputs may be the inputs. A call without a stereo
// pair each way fails, with silence in whatever 32-bit output channels it
// has and the noise sequence where it was. Real-time safe: no allocation,
// lock or system call.
clap_process_status WV_CLAP_CALL pluginProcess(const clap_plugin* plugin, const clap_process* process)
{
    Instance& instance = self(plugin);
    if (!instance.active || !process) return clap_abi::kProcessError;
    const std::uint32_t frames = process->frames_count;
    clap_audio_buffer* out = process->audio_outputs_count >= 1 ? process->audio_outputs : nullptr;
    const clap_audio_buffer* in = process->audio_inputs_count >= 1 ? process->audio_inputs : nullptr;
    float* inputs[2];
    float* outputs[2];
    if (!in || !out || !stereoChannels(*in, inputs) || !stereoChannels(*out, outputs)) {
        if (out && out->data32) {
            for (std::uint32_t c = 0; c < out->channel_count && c < 64; ++c)
                if (float* channel = out->data32[c]) std::memset(channel, 0, std::size_t(frames) * sizeof(float));
            out->constant_mask = out->channel_count >= 64 ? ~std::uint64_t(0)
                                                          : (std::uint64_t(1) << out->channel_count) - 1;
        }
        return clap_abi::kProcessError;
    }
    for (std::uint32_t done = 0; done < frames;) {
        const std::uint32_t n = frames - done < kMaxPieceFrames ? frames - done : kMaxPieceFrames;
        const float* from[2] = {inputs[0] + done, inputs[1] + done};
        float* to[2] = {outputs[0] + done, outputs[1] + done};
        dsp::processVoiceChain(instance.voice, from, to, std::int32_t(n));
        done += n;
    }
    out->constant_mask = 0;
    // The host may let the effect sleep once the input has been quiet for
    // the tail's length.
    return clap_abi::kProcessTail;
}

// ===========================================================================
// Extensions
// ===========================================================================

std::uint32_t WV_CLAP_CALL portCount(const clap_plugin*, bool) { return 1; }

bool WV_CLAP_CALL portGet(const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info)
{
    if (index != 0 || !info) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    const char* name = isInput ? kInputPortName : kOutputPortName;
    std::strncpy(info->name, name, sizeof info->name - 1);
    info->flags = clap_abi::kAudioPortIsMain;
    info->channel_count = std::uint32_t(isInput ? wirevoice_identity::kInputChannels : wirevoice_identity::kOutputChannels);
    info->port_type = clap_abi::kPortStereo;
    info->in_place_pair = 0;  // the port of the other direction, also id 0
    return true;
}

const clap_plugin_audio_ports kAudioPorts = {portCount, portGet};

std::uint32_t WV_CLAP_CALL tailGet(const clap_plugin* plugin) { return dsp::tailFrames(self(plugin).sampleRateHz); }

const clap_plugin_tail kTail = {tailGet};

// No parameters, state, editor, latency or note ports: null, which every
// host takes for none.
const void* WV_CLAP_CALL pluginGetExtension(const clap_plugin*, const char* id)
{
    if (!id) return nullptr;
    if (std::strcmp(id, clap_abi::kAudioPortsId) == 0) return &kAudioPorts;
    if (std::strcmp(id, clap_abi::kTailId) == 0) return &kTail;
    return nullptr;
}

void WV_CLAP_CALL pluginOnMainThread(const clap_plugin*) {}

// ===========================================================================
// The factory
// ===========================================================================

std::uint32_t WV_CLAP_CALL factoryCount(const clap_plugin_factory*) { return 1; }

const clap_plugin_descriptor* WV_CLAP_CALL factoryDescriptor(const clap_plugin_factory*, std::uint32_t index)
{
    return index == 0 ? &kDescriptor : nullptr;
}

// Calls nothing of the host's: it may not be asked anything yet.
const clap_plugin* WV_CLAP_CALL factoryCreate(const clap_plugin_factory*, const clap_host* host, const char* id)
{
    if (!host || !clap_abi::isCompatible(host->clap_version) || !id || std::strcmp(id, kDescriptor.id) != 0)
        return nullptr;
    Instance* instance = new (std::nothrow) Instance;
    if (!instance) return nullptr;
    instance->host = host;
    instance->plugin = clap_plugin{&kDescriptor,       instance,           pluginInit,           pluginDestroy,
                                   pluginActivate,     pluginDeactivate,   pluginStartProcessing, pluginStopProcessing,
                                   pluginReset,        pluginProcess,      pluginGetExtension,   pluginOnMainThread};
    dsp::startVoiceChain(instance->voice, dsp::kDefaultSampleRateHz);
    return &instance->plugin;
}

const clap_plugin_factory kFactory = {factoryCount, factoryDescriptor, factoryCreate};

// ===========================================================================
// The entry
// ===========================================================================

// Hosts may init more often than they deinit; the module holds nothing, so
// the count only keeps the pairs honest.
int initCount = 0;

bool WV_CLAP_CALL entryInit(const char*)
{
    ++initCount;
    return true;
}

void WV_CLAP_CALL entryDeinit()
{
    if (initCount > 0) --initCount;
}

const void* WV_CLAP_CALL entryGetFactory(const char* id)
{
    return id && std::strcmp(id, clap_abi::kPluginFactoryId) == 0 ? &kFactory : nullptr;
}

}  // namespace

}  // namespace wirevoice_clap

extern "C" {
WIREVOICE_EXPORT extern const clap_plugin_entry clap_entry;
const clap_plugin_entry clap_entry = {clap_abi::kVersion, wirevoice_clap::entryInit, wirevoice_clap::entryDeinit,
                                      wirevoice_clap::entryGetFactory};
}
