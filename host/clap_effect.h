// One instance of a CLAP plug-in, driven in the order hosts use: made by the
// factory with this host's table, initialised, its audio ports read; then
// activation at a rate, start of processing, process calls of one stereo
// buffer each way, and the teardown in reverse (stop, deactivate, destroy).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clap/clap.h"

namespace host {

// The table the plug-in sees of this host: no host extension, and the
// requests a plug-in may make, counted.
struct ClapHost {
    clap_host table;
    std::vector<std::string> extensionsAsked;  // main thread only, as the probe asks
    int restartRequests = 0, processRequests = 0, callbackRequests = 0;

    ClapHost();
    ClapHost(const ClapHost&) = delete;
    ClapHost& operator=(const ClapHost&) = delete;
};

// Event lists without events: what a host hands a plug-in without
// parameters or notes.
const clap_input_events* noInputEvents();
const clap_output_events* noOutputEvents();

// One process call's data for a stereo buffer each way, its parts open so
// that a caller may change one before the call. It points into itself, so it
// is never copied.
struct ClapStereoCall {
    float* in[2];
    float* out[2];
    clap_audio_buffer inBuffer{};
    clap_audio_buffer outBuffer{};
    clap_process process{};

    ClapStereoCall(float* inLeft, float* inRight, float* outLeft, float* outRight, std::uint32_t frames,
                   std::int64_t steadyTime = -1);
    ClapStereoCall(const ClapStereoCall&) = delete;
    ClapStereoCall& operator=(const ClapStereoCall&) = delete;
};

class ClapEffect {
public:
    // The factory's plug-in at index; on failure ready() is false and
    // error() says why.
    explicit ClapEffect(const clap_plugin_factory* factory, std::uint32_t index = 0);
    ~ClapEffect();
    ClapEffect(const ClapEffect&) = delete;
    ClapEffect& operator=(const ClapEffect&) = delete;

    bool ready() const { return plugin_ != nullptr; }
    const std::string& error() const { return error_; }
    const clap_plugin* plugin() const { return plugin_; }
    const clap_plugin_descriptor* descriptor() const { return descriptor_; }
    // The audio-ports extension, or null.
    const clap_plugin_audio_ports* audioPorts() const { return audioPorts_; }

    // activate(rate, 1, maxFrames) and start_processing; false with error()
    // when the plug-in refuses either.
    bool start(double sampleRateHz, std::uint32_t maxFrames);
    // stop_processing and deactivate, where started.
    void stop();
    // One call of frames frames from two input channels into two output
    // ones (they may be the same), the steady time counted from activation.
    clap_process_status process(float* const* inputs, float* const* outputs, std::uint32_t frames);

    ClapHost host;

private:
    const clap_plugin* plugin_ = nullptr;
    const clap_plugin_descriptor* descriptor_ = nullptr;
    const clap_plugin_audio_ports* audioPorts_ = nullptr;
    bool active_ = false;
    bool processing_ = false;
    std::int64_t steadyTime_ = 0;
    std::string error_;
};

// Whether a process status is one of success.
bool processSucceeded(clap_process_status status);

// A process status as text: "CLAP_PROCESS_TAIL", ... or the number.
std::string statusName(clap_process_status status);

}  // namespace host
