// Libraries that look like plug-ins to a host but fail it in one way each,
// chosen by FAKE_KIND when built; and one whose output carries a sequence
// that, like the real effect's noise, belongs to the calling thread.
#include <cstring>

#include "vst2/aeffect.h"

#define FAKE_NO_ENTRY 1
#define FAKE_NO_RECORD 2
#define FAKE_BAD_MAGIC 3
#define FAKE_NO_REPLACING 4
#define FAKE_THREAD_NOISE 5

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

#if FAKE_KIND == FAKE_THREAD_NOISE
// Steps of 2^-12 that count up from the thread's first frame: two renders of
// a file give the same bits only when each starts on a fresh thread.
thread_local unsigned framesOnThisThread = 0;

void VSTCALLBACK addThreadSequence(AEffect*, float** in, float** out, VstInt32 frames)
{
    for (VstInt32 i = 0; i < frames; ++i) {
        const float step = float(++framesOnThisThread % 4096) * (1.0f / 4096.0f);
        out[0][i] = in[0][i] + step;
        out[1][i] = in[1][i] + step;
    }
}

VstIntPtr VSTCALLBACK dispatchOwn(AEffect* e, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    if (opcode == effClose) delete e;
    return 0;
}

AEffect* makeThreadNoiseRecord()
{
    AEffect* record = new AEffect();
    record->magic = kEffectMagic;
    record->dispatcher = dispatchOwn;
    record->processReplacing = addThreadSequence;
    record->flags = effFlagsCanReplacing;
    record->numInputs = 2;
    record->numOutputs = 2;
    return record;
}
#endif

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
#elif FAKE_KIND == FAKE_THREAD_NOISE
    return makeThreadNoiseRecord();
#else
    return makeRecord(kEffectMagic);
#endif
}
#endif
}
