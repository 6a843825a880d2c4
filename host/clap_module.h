// Loads a CLAP module the way a host does: opens the file, reads the data
// object clap_entry, checks its version, calls init with the module's path
// and takes the plug-in factory; the destructor calls deinit and unloads.
#pragma once

#include <string>

#include "clap/clap.h"
#include "plugin_library.h"

namespace host {

// Whether a path names a CLAP module: it ends in ".clap".
bool isClapPath(const std::string& path);

class ClapModule {
public:
    explicit ClapModule(const std::string& path);
    ~ClapModule();
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    // The entry once it is initialised, and its plug-in factory; null with
    // the reason in error() when the module cannot be used.
    const clap_plugin_entry* entry() const { return entry_; }
    const clap_plugin_factory* factory() const { return factory_; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    const PluginLibrary& library() const { return library_; }

private:
    std::string path_;
    PluginLibrary library_;
    const clap_plugin_entry* entry_ = nullptr;
    const clap_plugin_factory* factory_ = nullptr;
    std::string error_;
};

// A CLAP version as text: "1.2.10".
std::string versionText(const clap_version& version);

}  // namespace host
