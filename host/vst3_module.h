// Loads a VST 3 module the way a host does: from its bundle (Name.vst3, a
// folder holding Contents/<architecture>/<module>) or from the module file
// itself, calls the module's entry (ModuleEntry with the library handle on
// Linux, InitDll on Windows) and takes its factory; the destructor releases
// the factory, calls the exit and unloads. Modules of one library loaded
// side by side, on any threads, share one entry and one exit: the first
// to load calls the entry, the last to go the exit.
#pragma once

#include <string>

#include "vst3/factory.h"
#include "plugin_library.h"

namespace host {

// Whether a path names a VST 3 bundle or module: it ends in ".vst3".
bool isVst3Path(const std::string& path);

// This system's architecture folder in a bundle: x86_64-linux, x86_64-win, ...
std::string vst3ArchitectureFolder();

// The module inside a bundle for this system, or the path itself when it is no
// folder.
std::string vst3ModulePath(const std::string& bundleOrModule);

class Vst3Module {
public:
    explicit Vst3Module(const std::string& bundleOrModule);
    ~Vst3Module();
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    // The factory, or null with the reason in error().
    vst3::IPluginFactory* factory() const { return factory_; }
    const std::string& error() const { return error_; }
    const std::string& modulePath() const { return modulePath_; }
    const PluginLibrary& library() const { return library_; }

private:
    std::string modulePath_;
    PluginLibrary library_;
    bool entered_ = false;
    vst3::IPluginFactory* factory_ = nullptr;
    std::string error_;
};

}  // namespace host
