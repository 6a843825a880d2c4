// Libraries that look like plug-ins to a host but fail it in one way each,
// chosen by FAKE_KIND when built.
#include <cstring>

#include "vst2/aeffect.h"

#define FAKE_NO_ENTRY 1
#define FAKE_NO_RECORD 2
#define FAKE_BAD_MAGIC 3
#define FAKE_NO_REPLACING 4

namespace {

VstIntPtr VSTCALLBACK dispatch(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

AEffect* makeRecord(VstInt32 magic)
{
    static AEffect record;
    std::memset(&record, 0, sizeof record);
    record.magic = magic;
    record.dispatcher = dispatch;
    record.numInputs = 2;
    record.numOutputs = 2;
    return &record;  // no processReplacing, no replacing flag
}

}  // namespace

extern "C" {
#if FAKE_KIND == FAKE_NO_ENTRY
__attribute__((visibility("default"))) int notAnEntry(void) { return 1; }
#else
__attribute__((visibility("default"))) AEffect* VSTPluginMain(audioMasterCallback host)
{
    if (!host || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
#if FAKE_KIND == FAKE_NO_RECORD
    return nullptr;
#elif FAKE_KIND == FAKE_BAD_MAGIC
    return makeRecord(0x12345678);
#else
    return makeRecord(kEffectMagic);
#endif
}
#endif
}
