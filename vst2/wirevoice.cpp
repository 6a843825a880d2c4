#include "wirevoice.h"

#include <cstring>

#include "constants.h"
#include "design.h"
#include "start_up.h"

namespace wirevoice_vst2 {

namespace {

// Copies at most limit - 1 characters and always ends them with a zero.
void copyText(char* to, const char* from, std::size_t limit)
{
    const std::size_t length = strnlen(from, limit - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

}  // namespace

using namespace constants;

static_assert(sizeof kInsertOnlyMessage == kVstMaxProgNameLen);
static_assert(sizeof kBlankText <= kVstMaxParamStrLen);

wirevoice::wirevoice(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams)
{
    setNumInputs(kNumInputs);
    setNumOutputs(kNumOutputs);
    setUniqueID(kUniqueId);
    canMono(kCanMono);
    canProcessReplacing(kCanProcessReplacing);
    copyText(programName, kProgramName, sizeof programName);
    voice = dsp::VoiceChain{};
    dsp::startVoiceChain(voice, getSampleRate());
}

wirevoice::~wirevoice() = default;

void wirevoice::updateCoefficients() { dsp::updateCoefficients(voice, getSampleRate()); }

void wirevoice::resume()
{
    rateSetWhileOnHz.store(0.0f, std::memory_order_relaxed);  // designed right here
    updateCoefficients();
    switchedOn.store(true, std::memory_order_release);
}

void wirevoice::suspend()
{
    // A rate set while on and not yet designed waits for the switch-on too.
    switchedOn.store(false, std::memory_order_release);
    rateSetWhileOnHz.store(0.0f, std::memory_order_relaxed);
}

void wirevoice::setSampleRate(float sampleRateHz)
{
    const bool sameRate = sampleRateHz == getSampleRate();
    AudioEffectX::setSampleRate(sampleRateHz);
    if (sameRate || !switchedOn.load(std::memory_order_acquire)) return;
    // The latest rate wins. One that means nothing is marked too: the design
    // refuses it and keeps the one in force, as a switch-on would.
    rateSetWhileOnHz.store(sampleRateHz, std::memory_order_release);
}

void wirevoice::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames)
{
    // A plain load first: the exchange, a locked instruction, only when marked.
    if (rateSetWhileOnHz.load(std::memory_order_relaxed) != 0.0f) {
        const float rateHz = rateSetWhileOnHz.exchange(0.0f, std::memory_order_acquire);
        if (rateHz != 0.0f) dsp::updateCoefficients(voice, rateHz);
    }
    dsp::processVoiceChain(voice, inputs, outputs, sampleFrames);
}

void wirevoice::process(float**, float**, VstInt32)
{
    // Written only when the name differs: after the first call a host's UI
    // thread reading the name through effGetProgramName always sees the whole
    // message. The one write that changes the name may still overlap such a
    // read, which then gets the old name, the message or a zero-terminated
    // mix of the two; the next read gets the whole message.
    if (std::strncmp(programName, kInsertOnlyMessage, sizeof programName) != 0)
        copyText(programName, kInsertOnlyMessage, sizeof programName);
    updateDisplay();  // once per call: the host asked for it by calling
}

void wirevoice::setProgramName(char* name)
{
    if (name) copyText(programName, name, sizeof programName);
}

void wirevoice::getProgramName(char* name)
{
    if (name) copyText(name, programName, kVstMaxProgNameLen);
}

void wirevoice::setParameter(VstInt32, float) {}

float wirevoice::getParameter(VstInt32) { return kParameterValue; }

void wirevoice::getParameterLabel(VstInt32, char* label)
{
    if (label) copyText(label, kBlankText, kVstMaxParamStrLen);
}

void wirevoice::getParameterDisplay(VstInt32, char* text)
{
    if (text) copyText(text, kBlankText, kVstMaxParamStrLen);
}

void wirevoice::getParameterName(VstInt32, char* text)
{
    if (text) copyText(text, kBlankText, kVstMaxParamStrLen);
}

}  // namespace wirevoice_vst2
