/*
 * Turns the host's calls through a C record of function pointers into virtual calls on a C++
 * object. The constructor fills the record with the free functions below and points its object
 * field at the instance, which is how they find their way back. AudioEffectX's dispatcher answers
 * the 2.x opcodes and hands the rest to AudioEffect's, which calls the small virtual methods that
 * a plug-in overrides. Rate, block size and program are merely stored here. The close opcode
 * destroys the instance, so it must be the last call.
 */
#include "audio_effect.h"

#include <cstring>

// ---------------------------------------------------------------------------
// The record's entries: each follows `object` back to the instance and passes
// its arguments on unchanged.
// ---------------------------------------------------------------------------

namespace {

// The cast back from void* is right because the constructor stored an AudioEffect pointer; a
// pointer to another class of the hierarchy need not have the same address.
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

// Puts the first character into the highest byte: 'N', 'v', 'E', 'f' gives 0x4E764566. Going
// through uint8_t keeps a negative char from spreading its sign over the higher bytes, and the
// shifts are unsigned so that the top bit may be set.
constexpr VstInt32 fourCharacters(char a, char b, char c, char d)
{
    return VstInt32((std::uint32_t(std::uint8_t(a)) << 24) | (std::uint32_t(std::uint8_t(b)) << 16) |
                    (std::uint32_t(std::uint8_t(c)) << 8) | std::uint32_t(std::uint8_t(d)));
}

}  // namespace

// ---------------------------------------------------------------------------
// AudioEffect: the record, the stored host settings and the 1.x operations.
// ---------------------------------------------------------------------------

AudioEffect::AudioEffect(audioMasterCallback audioMaster_, VstInt32 numPrograms_,
                         VstInt32 numParams_)
    : audioMaster(audioMaster_),
      sampleRate(44100.0f),
      blockSize(1024),
      numPrograms(numPrograms_),
      numParams(numParams_),
      curProgram(0)
{
    // Zeroing first leaves the record fields that are not assigned below at 0 instead of
    // indeterminate.
    std::memset(&cEffect, 0, sizeof cEffect);
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatcherEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = numPrograms_;
    cEffect.numParams = numParams_;
    // Defaults only: an effect with other channel counts, or an ID of its own, has to overwrite
    // these in the record.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = 0;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = fourCharacters('f', 'E', 'o', 'N');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() = default;

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt)
{
    switch (opcode) {
    case effOpen: open(); return 0;
    // close runs while the derived object is still whole. After the delete no member may be
    // touched, so the answer is a constant, and the instance must have been created with new.
    case effClose:
        close();
        delete this;  // the host's handle ends here
        return 1;
    // The range is tested at the full width of value, before the cast to VstInt32 could cut a
    // large number down to a valid index. With one program, 0 alone passes.
    case effSetProgram:
        // Only a program that exists: effGetProgram answers what is stored.
        if (value >= 0 && value < numPrograms) setProgram(VstInt32(value));
        return 0;
    case effGetProgram: return getProgram();
    case effSetProgramName: setProgramName(static_cast<char*>(ptr)); return 0;
    case effGetProgramName: getProgramName(static_cast<char*>(ptr)); return 0;
    case effGetParamLabel: getParameterLabel(index, static_cast<char*>(ptr)); return 0;
    case effGetParamDisplay: getParameterDisplay(index, static_cast<char*>(ptr)); return 0;
    case effGetParamName: getParameterName(index, static_cast<char*>(ptr)); return 0;
    case effSetSampleRate: setSampleRate(opt); return 0;
    case effSetBlockSize: setBlockSize(VstInt32(value)); return 0;
    // Any value other than 0 counts as switching on.
    case effMainsChanged:
        if (value == 0) suspend();
        else resume();
        return 0;
    case effIdentify: return fourCharacters('N', 'v', 'E', 'f');
    default: return 0;
    }
}

void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::open() {}
void AudioEffect::close() {}
void AudioEffect::setProgram(VstInt32 program) { curProgram = program; }
VstInt32 AudioEffect::getProgram() { return curProgram; }
void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name)
{
    // The default answer is an empty string, so the host's buffer is terminated even if a subclass
    // supplies no text.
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
// Stores the rate unchecked and redesigns nothing; a subclass has to act on it later, as wirevoice
// does in resume.
void AudioEffect::setSampleRate(float rate) { sampleRate = rate; }
void AudioEffect::setBlockSize(VstInt32 size) { blockSize = size; }
void AudioEffect::suspend() {}
void AudioEffect::resume() {}

bool AudioEffect::updateDisplay() { return callHost(audioMasterUpdateDisplay) != 0; }

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt)
{
    // An effect built without a host callback gets 0, which makes updateDisplay report false.
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setFlag(VstInt32 flag, bool state)
{
    // Changes just the bits given in flag; the others keep their state.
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

VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt)
{
    switch (opcode) {
    case effCanBeAutomated:
    case effGetNumProgramCategories:
    case effConnectInput:
    case effConnectOutput:
    case effKeysRequired: return 1;
    // One opcode carries both settings: the block size in value and the rate in opt.
    case effSetBlockSizeAndSampleRate:
        setBlockSize(VstInt32(value));
        setSampleRate(opt);
        return 1;
    case effGetVstVersion: return 2300;
    case effGetCurrentMidiProgram: return -1;
    case effSetTotalSampleToProcess: return value;
    case effGetPlugCategory: return kPlugCategUnknown;
    default:
        // Opcodes above effIdentify that have no case here get 0 and do not reach the base class;
        // those up to it are the 1.x operations, which the base answers.
        if (opcode > effIdentify) return 0;  // every other 2.x operation
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}
