/*
 * Answers a VST 3 host's calls on one reference-counted object and runs its audio through the
 * voice chain. setupProcessing only stores a rate; the next switch-on in setActive designs the
 * chain for it and restarts it, and process then works on that chain, so the order is setup,
 * activate, process. References to the host's context and handler are held until
 * releaseHostObjects drops both, at the last terminate or at destruction. The controller calls
 * answer with constants or hand their input back, apart from the one that stores the handler.
 */
#include "effect.h"

#include <cmath>
#include <new>

#include "class_info.h"
#include "design.h"
#include "start_up.h"
#include "tail.h"

namespace wirevoice_vst3 {

namespace {

// One count sizes both pointer arrays in process, hence the assertion. stereoChannels fills
// entries 0 and 1, so a count below 2 would make it write past them.
constexpr int32 kChannels = wirevoice_identity::kInputChannels;
static_assert(wirevoice_identity::kOutputChannels == kChannels);

void copyName(String128 to, const char* from)
{
    // Stops at 127 characters so that the zero still fits in the 128. Going through unsigned char
    // keeps a high byte from being sign-extended: 0xE9 becomes 0x00E9, not 0xFFE9.
    int i = 0;
    for (; from[i] && i < 127; ++i) to[i] = char16(static_cast<unsigned char>(from[i]));
    to[i] = 0;
}

bool isOurBus(MediaType type, BusDirection dir, int32 index)
{
    return type == kAudio && (dir == kInput || dir == kOutput) && index == 0;
}

// The two channel pointers of a bus, or false where the bus cannot carry
// them (a flush call's empty bus, an inactive bus without buffers).
bool stereoChannels(const AudioBusBuffers& bus, Sample32** channels)
{
    // The count is tested before entries 0 and 1 are read, since a mono bus has no second entry. A
    // wider bus passes, and its first two channels are used.
    if (bus.numChannels < kChannels || !bus.channelBuffers32) return false;
    channels[0] = bus.channelBuffers32[0];
    channels[1] = bus.channelBuffers32[1];
    return channels[0] && channels[1];
}

}  // namespace

// process does not look at active_, so the chain is given a valid design before any setup or
// activation.
Effect::Effect() { dsp::startVoiceChain(voice_, dsp::kDefaultSampleRateHz); }

Effect::~Effect() { releaseHostObjects(); }

// Clearing each pointer lets this run twice, at the last terminate and again in the destructor,
// without releasing a reference twice.
void Effect::releaseHostObjects()
{
    if (handler_) handler_->release();
    handler_ = nullptr;
    if (context_) context_->release();
    context_ = nullptr;
}

// ---- FUnknown -------------------------------------------------------------

tresult PLUGIN_API Effect::queryInterface(const TUID iid, void** obj)
{
    if (!obj) return kInvalidArgument;
    // Each interface is a separate base at its own address, so the cast must pick the base before
    // the pointer becomes void*.
    void* face = nullptr;
    if (FUnknown::iid.is(iid) || IPluginBase::iid.is(iid) || IComponent::iid.is(iid))
        face = static_cast<IComponent*>(this);
    else if (IAudioProcessor::iid.is(iid))
        face = static_cast<IAudioProcessor*>(this);
    else if (IEditController::iid.is(iid))
        face = static_cast<IEditController*>(this);
    *obj = face;
    if (!face) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API Effect::addRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 PLUGIN_API Effect::release()
{
    // fetch_sub returns the count before the change: from 1 it gives left = 0 and the object goes.
    // The acquire-release order makes other threads' earlier work on the object visible before the
    // delete. left is a local because no member may be read afterwards.
    const uint32 left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
}

// ---- IPluginBase ----------------------------------------------------------

tresult PLUGIN_API Effect::initialize(FUnknown* context)
{
    if (initializations_++ == 0 && context) {
        context->addRef();
        context_ = context;
    }
    return kResultOk;
}

tresult PLUGIN_API Effect::terminate()
{
    // With two initialize calls the count is 2; the first terminate leaves 1 and keeps the host's
    // objects, the second reaches 0 and drops them. The test for > 0 keeps a surplus terminate
    // from driving the count negative.
    if (initializations_ > 0 && --initializations_ == 0) releaseHostObjects();
    return kResultOk;
}

// ---- IComponent -----------------------------------------------------------

// The controller is this object: a host finds it by asking the component for
// IEditController, not by a class ID.
tresult PLUGIN_API Effect::getControllerClassId(TUID) { return kNotImplemented; }

tresult PLUGIN_API Effect::setIoMode(IoMode) { return kResultOk; }

int32 PLUGIN_API Effect::getBusCount(MediaType type, BusDirection dir)
{
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult PLUGIN_API Effect::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus)
{
    if (!isOurBus(type, dir, index)) return kInvalidArgument;
    bus = BusInfo{};
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = kChannels;
    copyName(bus.name, dir == kInput ? class_info::kInputBusName : class_info::kOutputBusName);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API Effect::getRoutingInfo(RoutingInfo&, RoutingInfo&) { return kNotImplemented; }

// Either bus may be switched off and on; process copes with whatever buffers
// come, so there is nothing to keep.
tresult PLUGIN_API Effect::activateBus(MediaType type, BusDirection dir, int32 index, TBool)
{
    return isOurBus(type, dir, index) ? kResultOk : kInvalidArgument;
}

tresult PLUGIN_API Effect::setActive(TBool state)
{
    const bool on = state != 0;
    // Without the test of active_, a repeated switch-on would wipe the histories in the middle of
    // a stream.
    if (on && !active_) {
        dsp::startVoiceChain(voice_, dsp::designRateForHostRate(sampleRateHz_));
    }
    active_ = on;
    return kResultOk;
}

tresult PLUGIN_API Effect::setState(IBStream*) { return kResultOk; }

tresult PLUGIN_API Effect::getState(IBStream*) { return kResultOk; }

// ---- IAudioProcessor ------------------------------------------------------

tresult PLUGIN_API Effect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                              int32 numOuts)
{
    // Counts and pointers are checked before element 0 is read. A refusal changes nothing, and
    // getBusArrangement goes on answering stereo.
    const bool stereo = numIns == 1 && numOuts == 1 && inputs && outputs && inputs[0] == kArrangementStereo &&
                        outputs[0] == kArrangementStereo;
    return stereo ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Effect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    if (!isOurBus(kAudio, dir, index)) return kInvalidArgument;
    arr = kArrangementStereo;
    return kResultOk;
}

tresult PLUGIN_API Effect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Effect::getLatencySamples() { return 0; }

tresult PLUGIN_API Effect::setupProcessing(ProcessSetup& setup)
{
    if (active_ || setup.symbolicSampleSize != kSample32) return kResultFalse;
    // getTailSamples follows the new rate at once, the filters only at the next switch-on.
    sampleRateHz_ = setup.sampleRate;
    return kResultOk;
}

tresult PLUGIN_API Effect::setProcessing(TBool) { return kResultOk; }

tresult PLUGIN_API Effect::process(ProcessData& data)
{
    // A call without audio carries parameter changes at most: nothing to do.
    if (data.numSamples <= 0 || data.numInputs < 1 || data.numOutputs < 1 || !data.inputs || !data.outputs)
        return kResultOk;
    // Must come before channelBuffers32 is used: samples of another size would be read as 32-bit
    // floats.
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;

    AudioBusBuffers& out = data.outputs[0];
    Sample32* inputs[kChannels];
    Sample32* outputs[kChannels];
    if (!stereoChannels(data.inputs[0], inputs) || !stereoChannels(out, outputs)) {
        // No stereo pair to run: what output buffers there are get silence,
        // flagged as such, and the noise sequence stays where it is. A call
        // without any buffer is left alone entirely.
        if (!out.channelBuffers32) return kResultOk;
        uint64 silenced = 0;
        // One flag bit per channel, so the loop ends at 64, where the shift would be undefined.
        // Channels 0 and 1 both cleared give 1 | 2 = 3; with channel 0 null the result is 2.
        for (int32 c = 0; c < out.numChannels && c < 64; ++c) {
            Sample32* channel = out.channelBuffers32[c];
            if (!channel) continue;
            for (int32 i = 0; i < data.numSamples; ++i) channel[i] = 0.0f;
            silenced |= uint64(1) << c;
        }
        if (silenced) out.silenceFlags = silenced;
        return kResultOk;
    }
    dsp::processVoiceChain(voice_, inputs, outputs, data.numSamples);
    // The chain has just written the outputs, so a flag left set would wrongly declare them
    // silent.
    out.silenceFlags = 0;
    return kResultOk;
}

uint32 PLUGIN_API Effect::getTailSamples() { return dsp::tailFrames(sampleRateHz_); }

// ---- IEditController ------------------------------------------------------

tresult PLUGIN_API Effect::setComponentState(IBStream*) { return kResultOk; }

int32 PLUGIN_API Effect::getParameterCount() { return 0; }

tresult PLUGIN_API Effect::getParameterInfo(int32, ParameterInfo&) { return kInvalidArgument; }

tresult PLUGIN_API Effect::getParamStringByValue(ParamID, ParamValue, String128) { return kInvalidArgument; }

tresult PLUGIN_API Effect::getParamValueByString(ParamID, char16*, ParamValue&) { return kInvalidArgument; }

// Plain and normalized values are the same for every ID: 0.25 comes back as 0.25.
ParamValue PLUGIN_API Effect::normalizedParamToPlain(ParamID, ParamValue valueNormalized) { return valueNormalized; }

ParamValue PLUGIN_API Effect::plainParamToNormalized(ParamID, ParamValue plainValue) { return plainValue; }

ParamValue PLUGIN_API Effect::getParamNormalized(ParamID) { return 0.0; }

tresult PLUGIN_API Effect::setParamNormalized(ParamID, ParamValue) { return kInvalidArgument; }

tresult PLUGIN_API Effect::setComponentHandler(IComponentHandler* handler)
{
    if (handler == handler_) return kResultOk;
    // The new reference is taken before the old one is dropped, in case releasing the old handler
    // would otherwise end the new one's life.
    if (handler) handler->addRef();
    if (handler_) handler_->release();
    handler_ = handler;
    return kResultOk;
}

IPlugView* PLUGIN_API Effect::createView(FIDString) { return nullptr; }

}  // namespace wirevoice_vst3
