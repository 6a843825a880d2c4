// The host side of the wirevoice program: loads a VST 2 plug-in library, or a
// VST 3 bundle or module (a path ending in .vst3), or a CLAP module (.clap),
// creates one effect through its exported entry and drives it through the
// record or the interfaces, as a host does.
#pragma once

#include <memory>
#include <string>

#include "clap_effect.h"
#include "clap_module.h"
#include "plugin_library.h"
#include "vst3_effect.h"
#include "vst3_module.h"

namespace cli {

// What the host callback answers about this host.
inline constexpr VstIntPtr kHostVstVersion = 2400;

// The Wirevoice.so that belongs to this program: the one beside it, the one
// of the build tree it was built in, or the one of its installed layout.
// Throws a Failure listing the places looked at when there is none.
std::string defaultPluginPath();

class EffectHost {
public:
    // Loads the library and calls its entry; throws a Failure with a one-line
    // reason when the file is missing, is no loadable library, exports no
    // entry, or the entry gives no record or one without the VST magic (for
    // VST 3: no factory, no effect class, or an instance that fails to start).
    explicit EffectHost(const std::string& libraryPath);
    ~EffectHost();
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    bool isVst3() const { return vst3Effect_ != nullptr; }
    host::Vst3Module& vst3Module() { return *vst3Module_; }
    host::Vst3Effect& vst3Effect() { return *vst3Effect_; }
    bool isClap() const { return clapEffect_ != nullptr; }
    host::ClapModule& clapModule() { return *clapModule_; }
    host::ClapEffect& clapEffect() { return *clapEffect_; }

    // Either edition, as a render drives it: the channels each way, whether
    // the effect replaces its output, the host's order of rate, block size
    // and switching on, one block, and switching off. Throws a Failure when
    // the effect refuses to start.
    int inputCount() const;
    int outputCount() const;
    bool canProcessReplacing() const;
    void start(float sampleRateHz, VstInt32 blockFrames);
    void process(float** inputs, float** outputs, VstInt32 frames);
    void stop();

    // The VST 2 record and dispatcher.
    AEffect& effect() { return *effect_; }
    const std::string& path() const { return path_; }
    const char* entryName() const { return entryName_; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    // A text the effect writes into a buffer of the host's, read back safely
    // whatever the effect wrote: at most limit - 1 characters.
    std::string text(VstInt32 opcode, VstInt32 index, int limit);

    // The answers the host callback gives from now on.
    void announce(float sampleRateHz, VstInt32 blockFrames);

    // effClose; the effect is gone afterwards. Also done by the destructor.
    void close();

private:
    void openVst3(const std::string& openPath);
    void openClap(const std::string& openPath);

    std::string path_;
    host::PluginLibrary library_;
    AEffect* effect_ = nullptr;
    const char* entryName_ = "";
    std::unique_ptr<host::Vst3Module> vst3Module_;
    std::unique_ptr<host::Vst3Effect> vst3Effect_;
    std::unique_ptr<host::ClapModule> clapModule_;
    std::unique_ptr<host::ClapEffect> clapEffect_;
};

}  // namespace cli
