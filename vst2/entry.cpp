// The library's one entry for the effect. A host calls it once per instance
// it wants, with its callback, on whatever thread it loads plug-ins on.
#include <new>

#include "wirevoice.h"

namespace {

AEffect* createEffect(audioMasterCallback audioMaster)
{
    if (!audioMaster) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* effect = new (std::nothrow) wirevoice_vst2::wirevoice(audioMaster);
    return effect ? effect->getAeffect() : nullptr;
}

}  // namespace

extern "C" {
#if defined(_WIN32)
// wirevoice.def exports this as "main" and nothing else: a module definition
// file keeps the name undecorated on 32-bit Windows too, where the C name
// would carry a leading underscore.
AEffect* VSTCALLBACK wirevoiceMain(audioMasterCallback audioMaster)
{
    return createEffect(audioMaster);
}
#else
// Linux hosts look the entry up as "VSTPluginMain" or as "main". A C++
// function cannot be called main, so that name is given to the symbol directly.
__attribute__((visibility("default")))
AEffect* VSTCALLBACK VSTPluginMain(audioMasterCallback audioMaster)
{
    return createEffect(audioMaster);
}

__attribute__((visibility("default")))
AEffect* VSTCALLBACK pluginMain(audioMasterCallback audioMaster) __asm__("main");
AEffect* VSTCALLBACK pluginMain(audioMasterCallback audioMaster)
{
    return createEffect(audioMaster);
}
#endif
}
