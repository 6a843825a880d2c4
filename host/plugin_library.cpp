/*
 * Owns one handle from the system's loader, with at most one object holding it: a move leaves null
 * behind, and unloading clears it. Lookups give null while no library is loaded, and a failed load
 * leaves its reason as text.
 */
#include "plugin_library.h"

#include <utility>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace host {

PluginLibrary::PluginLibrary(const std::string& path)
{
#if defined(_WIN32)
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (!handle_) error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // dlerror forgets its message once it has given it, so one call's result is kept; it may
        // be null, which a std::string cannot be built from.
        const char* why = dlerror();
        error_ = why ? why : ("cannot load " + path);
    }
#endif
}

PluginLibrary::~PluginLibrary() { unload(); }

void PluginLibrary::unload()
{
    if (!handle_) return;
#if defined(_WIN32)
    FreeLibrary(reinterpret_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
}

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_))
{
}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept
{
    if (this != &other) {
        // The old library goes first, since overwriting handle_ would lose it.
        unload();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

void* PluginLibrary::symbol(const char* name) const
{
    if (!handle_) return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
}

PluginEntry PluginLibrary::entry() const
{
    void* found = symbol("VSTPluginMain");
    if (!found) found = symbol("main");
    return reinterpret_cast<PluginEntry>(found);
}

}  // namespace host
