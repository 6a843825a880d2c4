// The effect instance: the VST 2 face of the voice chain. It holds all of its
// state by value and allocates nothing after construction.
#pragma once

#include "vst2/audio_effect.h"
#include "voice_chain.h"

class wirevoice : public AudioEffectX {
public:
    explicit wirevoice(audioMasterCallback audioMaster);
    ~wirevoice() override;

    // Parameter entries: any thread, any time. The one parameter is a blank.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;

    // The accumulating call, as a send effect is driven: refused. The buffers
    // stay untouched and the program name tells the user why.
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    // The audio thread's call. Real-time safe: no allocation, lock or system
    // call. Must not overlap resume, which rewrites the coefficients.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // Program-name and parameter texts; null buffers are ignored.
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;

    // Switching on designs for the rate the host set since; the histories
    // carry over.
    void resume() override;

    void updateCoefficients();

private:
    char programName[kVstMaxProgNameLen];
    dsp::VoiceChain voice;
};
