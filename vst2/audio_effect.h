// The effect-side base classes of the VST 2 interface. AudioEffect owns the
// record the host holds and routes the host's calls to virtual operations;
// AudioEffectX adds the answers of the 2.x operations. An effect derives from
// AudioEffectX and overrides what it does itself; everything else keeps the
// defaults below.
//
// Threading: the host calls in on its own threads; nothing here locks, so
// calls on one instance that touch the same member must not overlap.
#pragma once

#include "vst2/aeffect.h"

namespace wirevoice_vst2 {

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    // Every dispatcher code ends here first; effClose deletes the instance.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    virtual void setParameter(VstInt32 index, float value);
    virtual float getParameter(VstInt32 index);
    // Accumulating process: adds into the outputs. No default.
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // Replacing process: the audio thread's call; must not allocate or block.
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);

    virtual void open();
    virtual void close();
    virtual void setProgram(VstInt32 program);
    virtual VstInt32 getProgram();
    virtual void setProgramName(char* name);
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);
    virtual void setSampleRate(float sampleRate);
    virtual void setBlockSize(VstInt32 blockSize);
    virtual void suspend();
    virtual void resume();

    AEffect* getAeffect() { return &cEffect; }
    float getSampleRate() const { return sampleRate; }

    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void canMono(bool state = true) { setFlag(effFlagsCanMono, state); }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }

    // Asks the host to redraw the effect's texts; true when the host said yes.
    virtual bool updateDisplay();

protected:
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                       void* ptr = nullptr, float opt = 0.0f);
    void setFlag(VstInt32 flag, bool state);

    audioMasterCallback audioMaster;
    float sampleRate;
    VstInt32 blockSize;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram;
    AEffect cEffect;

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;
};

}  // namespace wirevoice_vst2
