// One file through the plug-in: the whole of it, block by block, as a host
// would play it, into an output that appears only once it is complete. The
// single render and the batch both run it (render_command.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "host_habits.h"
#include "plugin_library.h"

namespace cli {

struct RenderJob {
    std::string input, output;  // "-" for standard input or output
    std::string pluginPath;     // empty: the plug-in that belongs to this program
    std::string formatName;     // the output format by extension; empty: from the output's name
    VstInt32 blockFrames = 512;
    bool wantFloat = false;
    HostHabits habits;
};

struct RenderOutcome {
    std::string note;  // "written as X, from Y" when the sample type is not the input's
    long long clippedSamples = 0;
    std::string cutShort;  // "IN ended early: only N of the M frames ..."; empty when read whole
};

// Told how far the render has got, on the thread that renders.
class RenderWatcher {
public:
    virtual ~RenderWatcher() = default;
    virtual void started(std::int64_t totalFrames, int sampleRateHz) = 0;  // totalFrames 0: not known
    virtual void advanced(std::int64_t framesDone) = 0;
};

// Throws a Failure with a one-line reason; the output is then left as it was.
// The plug-in's noise continues the calling thread's sequence: a render that
// must equal any other render of the same file runs on a fresh thread.
RenderOutcome renderFile(const RenderJob& job, RenderWatcher& watcher);

}  // namespace cli
