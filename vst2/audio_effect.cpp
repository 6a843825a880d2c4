/*
 * Connects the plain function table a host calls to C++ effect objects. The constructor fills the
 * record with the entry functions and a pointer to the instance; each host call arrives at an
 * entry, which finds the instance and calls the method of the same purpose. Control requests go
 * through dispatcher: AudioEffectX answers the 2.x opcodes and hands the older ones to
 * AudioEffect, which stores the settings or calls a method that does little by default. Calls the
 * other way, from effect to host, go through callHost. The instance lives until the host sends
 * effClose, after which the record must not be used.
 */
#include "audio_effect.h"

#include <cstring>

#include "constants.h"

namespace wirevoice_vst2 {

namespace defaults = constants::layer;

// ---------------------------------------------------------------------------
// The record's entries: each follows `object` back to the instance and passes
// its arguments on unchanged.
// ---------------------------------------------------------------------------

namespace {

// The constructor stored an AudioEffect pointer in object, so the cast back must name that same
// type. Nothing is checked: effect has to be a live record.
AudioEffect* instanceOf(AEffect* effect) { return static_cast<AudioEffect*>(effect->object); }

VstIntPtr VSTCALLBACK dispatcherEntry(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                      VstIntPtr value, void* ptr, float opt)
{
    return instanceOf(effect)->dispatcher(opcode, index, value, ptr, opt);
}

void VSTCALLBACK processEntry(AEffect* effect, float** inputs, float** outputs,
                              VstInt32 sampleFrames)
{
    instanceOf(effect)->process(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                       VstInt32 sampleFrames)
{
    instanceOf(effect)->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value)
{
    instanceOf(effect)->setParameter(index, value);
}

float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index)
{
    return instanceOf(effect)->getParameter(index);
}

}  // namespace

// ---------------------------------------------------------------------------
// AudioEffect: the record, the stored host settings and the 1.x operations.
// ---------------------------------------------------------------------------

AudioEffect::AudioEffect(audioMasterCallback audioMaster_, VstInt32 numPrograms_,
                         VstInt32 numParams_)
    : audioMaster(audioMaster_),
      sampleRate(defaults::kSampleRateHz),
      blockSize(defaults::kBlockSize),
      numPrograms(numPrograms_),
      numParams(numParams_),
      curProgram(defaults::kProgram)
{
    // Clears the whole record first, so that fields not assigned below reach the host as zero. It
    // has to stay ahead of the assignments.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatcherEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms_;
    cEffect.numParams = numParams_;
    cEffect.numInputs = defaults::kRecordNumInputs;
    cEffect.numOutputs = defaults::kRecordNumOutputs;
    cEffect.flags = defaults::kRecordFlags;
    cEffect.ioRatio = defaults::kRecordIoRatio;
    // The link instanceOf follows from the record back to this instance.
    cEffect.object = this;
    cEffect.uniqueID = defaults::kRecordUniqueId;
    cEffect.version = defaults::kRecordVersion;
    cEffect.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

// Cases that end in break return kNoAnswer, so the host gets the same answer for a setting that
// was taken as for an opcode not known here. Which of index, value, ptr and opt carries the
// argument depends on the opcode.
VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    char* const text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen: open(); break;
    case effClose:
        // close runs while the object is still whole. After the delete no member may be touched,
        // hence the direct return of a constant. It also means that instances must be created with
        // new.
        close();
        delete this;  // the host's handle ends here
        return defaults::kClosed;
    case effSetProgram:
        // Only a program that exists: effGetProgram answers what is stored.
        if (value >= 0 && value < numPrograms) setProgram(VstInt32(value));
        break;
    case effGetProgram: return getProgram();
    case effSetProgramName: setProgramName(text); break;
    case effGetProgramName: getProgramName(text); break;
    case effGetParamLabel: getParameterLabel(index, text); break;
    case effGetParamDisplay: getParameterDisplay(index, text); break;
    case effGetParamName: getParameterName(index, text); break;
    // The rate arrives in the float argument, the block size below in the integer one.
    case effSetSampleRate: setSampleRate(opt); break;
    case effSetBlockSize: setBlockSize(VstInt32(value)); break;
    case effMainsChanged:
        // Zero means switched off; any other value counts as on.
        if (value == 0) suspend();
        else resume();
        break;
    case effIdentify: return defaults::kIdentify;
    default: break;
    }
    return defaults::kNoAnswer;
}

void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }
// Leaves the output buffers as they were; an effect that makes sound has to supply its own.
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::open() {}
void AudioEffect::close() {}
// Stores the number unchecked. The range test is in dispatcher, so code calling this directly must
// pass an existing program itself.
void AudioEffect::setProgram(VstInt32 program) { curProgram = program; }
VstInt32 AudioEffect::getProgram() { return curProgram; }
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name)
{
    // An empty string replaces whatever the host's buffer held, so the host does not read leftover
    // bytes as a name. A null buffer is passed over. The three parameter texts below do the same.
    if (name) name[0] = '\0';
}
void AudioEffect::getParameterLabel(VstInt32, char* label)
{
    if (label) label[0] = '\0';
}
void AudioEffect::getParameterDisplay(VstInt32, char* text)
{
    if (text) text[0] = '\0';
}
void AudioEffect::getParameterName(VstInt32, char* text)
{
    if (text) text[0] = '\0';
}
// Only records the rate; nothing is checked or recomputed here.
void AudioEffect::setSampleRate(float rate) { sampleRate = rate; }
void AudioEffect::setBlockSize(VstInt32 size) { blockSize = size; }
void AudioEffect::suspend() {}
void AudioEffect::resume() {}

// True only if the host answers with something other than zero, so it is false when there is no
// host callback.
bool AudioEffect::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    // Passes this instance's own record, by which the host can tell who is calling. Without a
    // callback the answer is 0, the same as a host's own zero.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// Changes only the bits given in flag: clearing 4 in flags of 5 leaves 1. The host is not told; it
// sees the change when it next reads the record.
void AudioEffect::setFlag(VstInt32 flag, bool state)
{
    if (state) cEffect.flags |= flag;
    else cEffect.flags &= ~flag;
}

// ---------------------------------------------------------------------------
// AudioEffectX: the 2.x operations. Whatever an effect does not answer itself
// gets these answers.
// ---------------------------------------------------------------------------

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster_, VstInt32 numPrograms_,
                           VstInt32 numParams_)
    : AudioEffect(audioMaster_, numPrograms_, numParams_)
{
}

// Handles the 2.x opcodes first and passes the rest down, so an opcode listed here does not reach
// the base class.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    switch (opcode) {
    case effCanBeAutomated: return defaults::kCanBeAutomated;
    case effGetNumProgramCategories: return defaults::kNumProgramCategories;
    case effConnectInput:
    case effConnectOutput: return defaults::kConnected;
    case effKeysRequired: return defaults::kKeysRequired;
    // Goes through the same two setters as the separate opcodes, so an effect that reacts to
    // either setting needs no extra handling for the combined call.
    case effSetBlockSizeAndSampleRate:
        setBlockSize(VstInt32(value));
        setSampleRate(opt);
        return defaults::kBlockSizeAndSampleRateTaken;
    case effGetVstVersion: return defaults::kVstVersion;
    case effGetCurrentMidiProgram: return defaults::kCurrentMidiProgram;
    // Hands the host's sample count back unchanged; it is not stored.
    case effSetTotalSampleToProcess: return value;
    case effGetPlugCategory: return defaults::kPlugCategory;
    // The same answer for every question: the text in ptr is not looked at.
    case effCanDo: return defaults::kCanDo;
    default:
        // effIdentify itself is still the base class's to answer, so the comparison is strict;
        // only higher opcodes stop here.
        if (opcode > effIdentify) return defaults::kNoAnswer;  // every other 2.x operation
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

}  // namespace wirevoice_vst2
