// The module's exports: GetPluginFactory everywhere, ModuleEntry and
// ModuleExit on Linux, InitDll and ExitDll on Windows. The effect has no
// module-wide resource, so the entries and exits have nothing to do and may
// come any number of times.
#include "factory.h"

#if defined(_WIN32)
#define WIREVOICE_EXPORT __declspec(dllexport)
#else
#define WIREVOICE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

WIREVOICE_EXPORT vst3::IPluginFactory* PLUGIN_API GetPluginFactory() { return wirevoice_vst3::factory(); }

#if defined(_WIN32)
WIREVOICE_EXPORT bool InitDll() { return true; }
WIREVOICE_EXPORT bool ExitDll() { return true; }
#else
WIREVOICE_EXPORT bool ModuleEntry(void*) { return true; }
WIREVOICE_EXPORT bool ModuleExit() { return true; }
#endif
}
