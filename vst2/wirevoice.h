// The effect instance: the VST 2 face of the voice chain. It holds all of its
// state by value and allocates nothing after construction.
#pragma once

#include <atomic>

#include "audio_effect.h"
#include "voice_chain.h"

namespace wirevoice_vst2 {

// The effect keeps the lower-case class name that VST 2 effects are known by.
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
    // call. Must not overlap resume, which rewrites the coefficients. A rate
    // set while the effect is switched on is designed here, before the first
    // frame of the next call.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;

    // Program-name and parameter texts; null buffers are ignored.
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;

    // Switching on designs for the rate the host set since; the histories
    // carry over. Switching off designs nothing: a rate set while on that no
    // processing call has designed yet waits for the next switch-on.
    void resume() override;
    void suspend() override;

    // The host's thread, any time. While the effect is off the rate waits for
    // the next switch-on. While it is on, a new rate is only marked: hosts set
    // it from their own thread while the audio thread runs, and some (an
    // editor applying the effect to a project of another rate) never switch
    // on again after it. The next processing call designs for it.
    void setSampleRate(float sampleRateHz) override;

    void updateCoefficients();

private:
    char programName[kVstMaxProgNameLen];
    dsp::VoiceChain voice;

    // Between the host's threads and the audio thread: whether the effect is
    // switched on, and the rate set while it was, 0 when none waits (0 is no
    // designable rate, so nothing is lost by that).
    std::atomic<bool> switchedOn{false};
    std::atomic<float> rateSetWhileOnHz{0.0f};
    static_assert(std::atomic<bool>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
};

}  // namespace wirevoice_vst2
