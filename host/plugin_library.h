// Loads a plug-in library the way a host does and finds its entry by name:
// dlopen and dlsym on Linux, LoadLibrary and GetProcAddress on Windows.
#pragma once

#include <string>

#include "vst2/aeffect.h"

namespace host {

typedef AEffect*(VSTCALLBACK* PluginEntry)(audioMasterCallback);

class PluginLibrary {
public:
    PluginLibrary() = default;
    explicit PluginLibrary(const std::string& path);
    ~PluginLibrary();
    PluginLibrary(PluginLibrary&& other) noexcept;
    PluginLibrary& operator=(PluginLibrary&& other) noexcept;

    bool loaded() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; }
    // What dlopen or LoadLibrary gave.
    void* handle() const { return handle_; }
    // The exported function of that name, or null.
    void* symbol(const char* name) const;
    // The entry as hosts look for it: "VSTPluginMain" first, then "main".
    PluginEntry entry() const;

private:
    // Gives the library back to the system; the error stays.
    void unload();

    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace host
