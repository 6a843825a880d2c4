/*
 * Hosts one CLAP plug-in instance and feeds it stereo blocks. Construction goes from factory to
 * descriptor, instance and init, and a failure puts its reason in error_ without setting plugin_.
 * After that, start activates and starts processing, process wraps the caller's channel pointers
 * for a single call, and stop undoes start in reverse order. Requests from the plug-in come back
 * through the host table, whose callbacks only record or count them.
 */
#include "clap_effect.h"

#include <cstring>

namespace host {

namespace {

// Notes the id and answers null, so the plug-in finds no host extension.
const void* WV_CLAP_CALL hostGetExtension(const clap_host* table, const char* id)
{
    auto* self = static_cast<ClapHost*>(table->host_data);
    if (id) self->extensionsAsked.emplace_back(id);
    return nullptr;
}

void WV_CLAP_CALL hostRequestRestart(const clap_host* table) { ++static_cast<ClapHost*>(table->host_data)->restartRequests; }
void WV_CLAP_CALL hostRequestProcess(const clap_host* table) { ++static_cast<ClapHost*>(table->host_data)->processRequests; }
void WV_CLAP_CALL hostRequestCallback(const clap_host* table) { ++static_cast<ClapHost*>(table->host_data)->callbackRequests; }

std::uint32_t WV_CLAP_CALL noEventsSize(const clap_input_events*) { return 0; }
const clap_event_header* WV_CLAP_CALL noEventsGet(const clap_input_events*, std::uint32_t) { return nullptr; }
bool WV_CLAP_CALL noEventsPush(const clap_output_events*, const clap_event_header*) { return false; }

const clap_input_events kNoInputEvents = {nullptr, noEventsSize, noEventsGet};
const clap_output_events kNoOutputEvents = {nullptr, noEventsPush};

}  // namespace

// The callbacks find this object through host_data, so it must stay at its address while a plug-in
// holds the table.
ClapHost::ClapHost()
    : table{clap_abi::kVersion, this, "wirevoice", "Wirevoice", "", WIREVOICE_HOST_VERSION,
            hostGetExtension, hostRequestRestart, hostRequestProcess, hostRequestCallback}
{
}

const clap_input_events* noInputEvents() { return &kNoInputEvents; }
const clap_output_events* noOutputEvents() { return &kNoOutputEvents; }

// process points at buffers inside this object, so it is valid only while the object lives and
// stays in place.
ClapStereoCall::ClapStereoCall(float* inLeft, float* inRight, float* outLeft, float* outRight,
                               std::uint32_t frames, std::int64_t steadyTime)
    : in{inLeft, inRight}, out{outLeft, outRight}
{
    inBuffer.data32 = in;
    inBuffer.channel_count = 2;
    outBuffer.data32 = out;
    outBuffer.channel_count = 2;
    process.steady_time = steadyTime;
    process.frames_count = frames;
    process.audio_inputs = &inBuffer;
    process.audio_outputs = &outBuffer;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = noInputEvents();
    process.out_events = noOutputEvents();
}

ClapEffect::ClapEffect(const clap_plugin_factory* factory, std::uint32_t index)
{
    if (!factory || !factory->get_plugin_count || !factory->get_plugin_descriptor || !factory->create_plugin) {
        error_ = "no usable plug-in factory";
        return;
    }
    if (index >= factory->get_plugin_count(factory)) {
        error_ = "the factory has no plug-in " + std::to_string(index);
        return;
    }
    descriptor_ = factory->get_plugin_descriptor(factory, index);
    if (!descriptor_ || !descriptor_->id) {
        error_ = "the factory gives no descriptor for plug-in " + std::to_string(index);
        return;
    }
    const clap_plugin* plugin = factory->create_plugin(factory, &host.table, descriptor_->id);
    if (!plugin) {
        error_ = std::string("the factory made no plug-in ") + descriptor_->id;
        return;
    }
    // After a refused init the instance is destroyed here, because plugin_ is still unset and the
    // destructor would skip it.
    if (!plugin->init(plugin)) {
        plugin->destroy(plugin);
        error_ = std::string("plug-in ") + descriptor_->id + " refused its init";
        return;
    }
    plugin_ = plugin;
    // CLAP allows this query only once init has succeeded; the result is null if the plug-in lacks
    // the extension.
    audioPorts_ = static_cast<const clap_plugin_audio_ports*>(plugin->get_extension(plugin, clap_abi::kAudioPortsId));
}

ClapEffect::~ClapEffect()
{
    if (!plugin_) return;
    stop();
    plugin_->destroy(plugin_);
}

bool ClapEffect::start(double sampleRateHz, std::uint32_t maxFrames)
{
    if (!plugin_) return false;
    // Ends an earlier run first, so start can be called again with another rate or block size.
    stop();
    if (!plugin_->activate(plugin_, sampleRateHz, 1, maxFrames)) {
        error_ = "the plug-in refused activation at " + std::to_string(sampleRateHz) + " Hz";
        return false;
    }
    // Set before start_processing, so that after a refusal there the next stop still deactivates.
    active_ = true;
    steadyTime_ = 0;
    if (!plugin_->start_processing(plugin_)) {
        error_ = "the plug-in refused to start processing";
        return false;
    }
    processing_ = true;
    return true;
}

// Each flag guards its own call, so repeated calls and a half-finished start are handled.
void ClapEffect::stop()
{
    if (processing_) plugin_->stop_processing(plugin_);
    processing_ = false;
    if (active_) plugin_->deactivate(plugin_);
    active_ = false;
}

// Needs a successful start beforehand. The call carries the block's first frame as its steady
// time: three blocks of 512 get 0, 512 and 1024.
clap_process_status ClapEffect::process(float* const* inputs, float* const* outputs, std::uint32_t frames)
{
    ClapStereoCall call(inputs[0], inputs[1], outputs[0], outputs[1], frames, steadyTime_);
    steadyTime_ += frames;
    return plugin_->process(plugin_, &call.process);
}

// Relies on CLAP's numbering: 1 to 4 pass, while the error 0 and unknown values such as 5 do not.
bool processSucceeded(clap_process_status status)
{
    return status >= clap_abi::kProcessContinue && status <= clap_abi::kProcessSleep;
}

std::string statusName(clap_process_status status)
{
    switch (status) {
    case clap_abi::kProcessError: return "CLAP_PROCESS_ERROR";
    case clap_abi::kProcessContinue: return "CLAP_PROCESS_CONTINUE";
    case clap_abi::kProcessContinueIfNotQuiet: return "CLAP_PROCESS_CONTINUE_IF_NOT_QUIET";
    case clap_abi::kProcessTail: return "CLAP_PROCESS_TAIL";
    case clap_abi::kProcessSleep: return "CLAP_PROCESS_SLEEP";
    default: return std::to_string(status);
    }
}

}  // namespace host
