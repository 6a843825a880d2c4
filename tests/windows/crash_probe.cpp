// Loads the plug-in DLL, creates an instance and hands it null channel
// pointers, so that the DLL faults. It prints "survived" only if it did not.
//     crash_probe PATH\Wirevoice.dll
#include <cstdio>

#include "plugin_library.h"

namespace {
VstIntPtr VSTCALLBACK answerVersion(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    host::PluginLibrary library(argv[1]);
    host::PluginEntry entry = library.entry();
    AEffect* effect = entry ? entry(answerVersion) : nullptr;
    if (!effect) {
        std::fprintf(stderr, "crash_probe: no instance from %s %s\n", argv[1], library.error().c_str());
        return 3;
    }
    std::printf("calling processReplacing with null channels\n");
    std::fflush(stdout);
    effect->processReplacing(effect, nullptr, nullptr, 64);
    std::printf("survived\n");
    return 0;
}
