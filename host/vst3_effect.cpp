/*
 * Builds one effect from a factory and drives it through its life. The constructor goes step by
 * step, stops at the first failure and stores the processor last, so a null processor marks an
 * incomplete build. After that the order is configure(), start(), process() for each block, then
 * stop(). The destructor undoes what the flags and pointers show was reached. Failures go through
 * fail(), with resultName() putting the codes into words.
 */
#include "vst3_effect.h"

#include <cstring>

namespace host {

using namespace vst3;

// data points to the two bus structs and these to the channel arrays, all inside this object, so
// data must not outlive it. The process mode is left for the caller to set.
StereoProcessCall::StereoProcessCall(float* inLeft, float* inRight, float* outLeft, float* outRight, int32 frames)
    : in{inLeft, inRight}, out{outLeft, outRight}
{
    inBus.numChannels = 2;
    inBus.channelBuffers32 = in;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = out;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
}

int32 firstEffectClass(IPluginFactory* factory)
{
    if (!factory) return -1;
    const int32 count = factory->countClasses();
    for (int32 i = 0; i < count; ++i) {
        PClassInfo info{};
        // A class whose info cannot be read is skipped, so the search still reaches the ones after
        // it.
        if (factory->getClassInfo(i, &info) != kResultOk) continue;
        // The module filled this array and may have left out the terminator, without which strcmp
        // would read past its end.
        info.category[sizeof info.category - 1] = '\0';
        if (std::strcmp(info.category, "Audio Module Class") == 0) return i;
    }
    return -1;
}

std::string resultName(tresult result)
{
    switch (result) {
    // kResultTrue has the same value as kResultOk in VST 3, so it needs no case.
    case kResultOk: return "kResultOk";
    case kResultFalse: return "kResultFalse";
    case kNoInterface: return "kNoInterface";
    case kInvalidArgument: return "kInvalidArgument";
    case kNotImplemented: return "kNotImplemented";
    case kInternalError: return "kInternalError";
    case kNotInitialized: return "kNotInitialized";
    case kOutOfMemory: return "kOutOfMemory";
    default: return std::to_string(result);
    }
}

// Reads exactly 16 bytes and gives 32 hex digits without separators. On Windows the bytes 6F 15 A4
// 70 at the start print as 70A4156F, since order begins 3, 2, 1, 0; elsewhere they print as
// stored.
std::string idText(const char8* id)
{
#if defined(_WIN32)
    // The first two numbers lie in GUID order: little-endian fields.
    const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
#else
    const int order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
#endif
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int i : order) {
        // char8 may be signed: without the cast a byte such as A4 could be negative and index
        // before kHex. As unsigned it gives 10 and 4, so "A4".
        const auto byte = static_cast<unsigned char>(id[i]);
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

// Keeps only the first message, as later failures tend to follow from it. The constant false lets
// callers write return fail(...).
bool Vst3Effect::fail(const std::string& why)
{
    if (error_.empty()) error_ = why;
    return false;
}

Vst3Effect::Vst3Effect(IPluginFactory* factory, int32 classIndex)
{
    if (classIndex < 0) classIndex = firstEffectClass(factory);
    // Still negative when the search found no class or the factory was null, so the factory is not
    // used below in that case.
    if (classIndex < 0) {
        fail("the module has no class of the category \"Audio Module Class\"");
        return;
    }
    if (factory->getClassInfo(classIndex, &classInfo_) != kResultOk) {
        fail("getClassInfo failed");
        return;
    }
    void* object = nullptr;
    tresult result = factory->createInstance(classInfo_.cid, IComponent::iid.data(), &object);
    if (result != kResultOk || !object) {
        fail("createInstance of the component answered " + resultName(result));
        return;
    }
    component_ = static_cast<IComponent*>(object);
    result = component_->initialize(&application);
    if (result != kResultOk) {
        fail("the component's initialize answered " + resultName(result));
        return;
    }
    // Set only after success, so that the destructor does not call terminate() on a component that
    // never initialized.
    componentInitialized_ = true;

    // The controller: the component itself in a single-component effect,
    // otherwise the class whose ID the component names.
    object = nullptr;
    if (component_->queryInterface(IEditController::iid.data(), &object) == kResultOk && object) {
        controller_ = static_cast<IEditController*>(object);
    } else {
        TUID controllerId{};
        // Cleared again because the failed query may have left a value behind.
        object = nullptr;
        if (component_->getControllerClassId(controllerId) == kResultOk &&
            factory->createInstance(controllerId, IEditController::iid.data(), &object) == kResultOk && object)
            controller_ = static_cast<IEditController*>(object);
    }
    if (!controller_) {
        fail("the effect has no edit controller");
        return;
    }
    result = controller_->initialize(&application);
    if (result != kResultOk) {
        fail("the controller's initialize answered " + resultName(result));
        return;
    }
    controllerInitialized_ = true;
    result = controller_->setComponentHandler(&handler);
    if (result != kResultOk) {
        fail("setComponentHandler answered " + resultName(result));
        return;
    }

    object = nullptr;
    result = component_->queryInterface(IAudioProcessor::iid.data(), &object);
    if (result != kResultOk || !object) {
        fail("the component has no audio processor (" + resultName(result) + ")");
        return;
    }
    // ready() tests this pointer, so it turns true only once all the steps above have succeeded.
    processor_ = static_cast<IAudioProcessor*>(object);
}

// Also runs after a constructor that returned early, hence the checks. Processing stops first,
// then the controller and the component terminate, and only then are the references released,
// since the pointers may belong to one object.
Vst3Effect::~Vst3Effect()
{
    stop();
    if (controller_) {
        if (controllerInitialized_) {
            // Takes the handler back before it is destroyed along with this object's members.
            controller_->setComponentHandler(nullptr);
            controller_->terminate();
        }
    }
    if (component_ && componentInitialized_) component_->terminate();
    if (processor_) processor_->release();
    if (controller_) controller_->release();
    if (component_) component_->release();
}

bool Vst3Effect::configure(double sampleRateHz, int32 maxBlockFrames, int32 processMode)
{
    if (!ready()) return false;
    SpeakerArrangement in = kArrangementStereo, out = kArrangementStereo;
    tresult result = processor_->setBusArrangements(&in, 1, &out, 1);
    if (result != kResultOk) return fail("setBusArrangements(stereo, stereo) answered " + resultName(result));
    // Only bus 0 of each direction is checked and activated. The channel count is read after the
    // arrangement was accepted, so it reflects the layout now in force.
    for (BusDirection dir : {kInput, kOutput}) {
        BusInfo bus{};
        if (component_->getBusCount(kAudio, dir) < 1 || component_->getBusInfo(kAudio, dir, 0, bus) != kResultOk)
            return fail(std::string("the effect has no audio ") + (dir == kInput ? "input" : "output"));
        if (bus.channelCount < 2)
            return fail(std::string("the effect's audio ") + (dir == kInput ? "input" : "output") + " is not stereo");
        result = component_->activateBus(kAudio, dir, 0, 1);
        if (result != kResultOk) return fail("activateBus answered " + resultName(result));
    }
    result = processor_->canProcessSampleSize(kSample32);
    if (result != kResultTrue) return fail("the effect cannot process 32-bit samples");
    ProcessSetup setup{processMode, kSample32, maxBlockFrames, sampleRateHz};
    result = processor_->setupProcessing(setup);
    if (result != kResultOk) return fail("setupProcessing answered " + resultName(result));
    // Remembered for process(), so that each block carries the mode given to setupProcessing.
    processMode_ = processMode;
    return true;
}

bool Vst3Effect::start()
{
    if (!ready()) return false;
    tresult result = component_->setActive(1);
    if (result != kResultOk) return fail("setActive(true) answered " + resultName(result));
    // Set before setProcessing, so that if that call fails, stop() still deactivates the
    // component.
    started_ = true;
    result = processor_->setProcessing(1);
    if (result != kResultOk) return fail("setProcessing(true) answered " + resultName(result));
    return true;
}

// Reverses start(): processing ends before the component is deactivated. A second call, or one
// without a start, does nothing.
void Vst3Effect::stop()
{
    if (!started_) return;
    processor_->setProcessing(0);
    component_->setActive(0);
    started_ = false;
}

// Needs ready() to be true and two channel pointers each way, as neither is checked here; frames
// should stay within the maxBlockFrames given to configure(). The call data lives on the stack for
// this one block.
tresult Vst3Effect::process(float* const* inputs, float* const* outputs, int32 frames)
{
    StereoProcessCall call(inputs[0], inputs[1], outputs[0], outputs[1], frames);
    call.data.processMode = processMode_;
    return processor_->process(call.data);
}

}  // namespace host
