// A test host: loads the built plug-in once, records every call the effect
// makes to it, and drives instances only through the record.
#pragma once

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "plugin_library.h"
#include "support.h"

namespace test {

// The plug-in under test: $WIREVOICE_PLUGIN, else the one this build made.
inline std::string pluginPath()
{
    if (const char* path = std::getenv("WIREVOICE_PLUGIN")) return path;
    return WIREVOICE_PLUGIN_PATH;
}

inline const host::PluginLibrary& plugin()
{
    static const host::PluginLibrary library(pluginPath());
    return library;
}

struct HostCall {
    AEffect* effect;
    VstInt32 opcode, index;
    VstIntPtr value;
    void* ptr;
    float opt;
};

// What the effects asked of the host, and what the host answers.
struct HostLog {
    std::mutex lock;
    std::vector<HostCall> calls;
    VstIntPtr versionAnswer = 2400;
    VstIntPtr updateDisplayAnswer = 1;

    void reset()
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.clear();
        calls.reserve(4096);  // recording must not show up as an allocation of the effect
        versionAnswer = 2400;
        updateDisplayAnswer = 1;
    }
    std::vector<HostCall> snapshot()
    {
        std::lock_guard<std::mutex> guard(lock);
        return calls;
    }
    std::size_t count(VstInt32 opcode)
    {
        std::size_t n = 0;
        for (const HostCall& c : snapshot()) n += c.opcode == opcode;
        return n;
    }
};

inline HostLog& hostLog()
{
    static HostLog log;
    return log;
}

inline VstIntPtr VSTCALLBACK recordingHost(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                           VstIntPtr value, void* ptr, float opt)
{
    HostLog& log = hostLog();
    std::lock_guard<std::mutex> guard(log.lock);
    log.calls.push_back({effect, opcode, index, value, ptr, opt});
    if (opcode == audioMasterVersion) return log.versionAnswer;
    if (opcode == audioMasterUpdateDisplay) return log.updateDisplayAnswer;
    return 0;
}

// Answers as recordingHost does but keeps nothing: it allocates nothing and
// takes no lock, so it serves on any thread and in real-time checks.
inline VstIntPtr VSTCALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*,
                                       float)
{
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterUpdateDisplay) return 1;
    return 0;
}

// One effect instance, closed with effClose when it goes out of scope.
class Instance {
public:
    explicit Instance(host::PluginEntry entry = plugin().entry(),
                      audioMasterCallback host = recordingHost)
        : effect(entry ? entry(host) : nullptr)
    {
    }
    ~Instance() { close(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    void setSampleRate(float rateHz) { dispatch(effSetSampleRate, 0, 0, nullptr, rateHz); }
    void switchOn() { dispatch(effMainsChanged, 0, 1); }
    void switchOff() { dispatch(effMainsChanged, 0, 0); }
    std::string programName()
    {
        char name[kVstMaxProgNameLen + 8] = {};
        dispatch(effGetProgramName, 0, 0, name);
        return name;
    }

    // Frames [first, first + frames) of in, replacing those of out.
    void processReplacing(Stereo& in, Stereo& out, std::size_t first, VstInt32 frames)
    {
        float* inputs[2] = {in.left.data() + first, in.right.data() + first};
        float* outputs[2] = {out.left.data() + first, out.right.data() + first};
        effect->processReplacing(effect, inputs, outputs, frames);
    }
    // The whole signal in blocks of blockFrames.
    Stereo render(const Stereo& in, std::size_t blockFrames)
    {
        Stereo copy = in, out(in.frames());
        for (std::size_t at = 0; at < in.frames(); at += blockFrames)
            processReplacing(copy, out, at, VstInt32(std::min(blockFrames, in.frames() - at)));
        return out;
    }
    void close()
    {
        if (effect) dispatch(effClose);
        effect = nullptr;
    }

    AEffect* effect;
};

}  // namespace test
