// One instance of a VST 3 effect class, driven in the order hosts use: made
// from the factory as a component, initialized with the host's context, its
// controller found (the component itself, or the class it names) and
// initialized with a component handler; then setup, activation, processing of
// one stereo bus each way, and the teardown in reverse.
#pragma once

#include <string>

#include "vst3/audio_processor.h"
#include "vst3/component.h"
#include "vst3/edit_controller.h"
#include "vst3_host_objects.h"

namespace host {

// The index of the factory's first class of the effect category, or -1.
vst3::int32 firstEffectClass(vst3::IPluginFactory* factory);

// One process call's data for a stereo bus each way, its parts open so that
// a caller may change one before the call. It points into itself, so it is
// never copied.
struct StereoProcessCall {
    float* in[2];
    float* out[2];
    vst3::AudioBusBuffers inBus{};
    vst3::AudioBusBuffers outBus{};
    vst3::ProcessData data{};

    StereoProcessCall(float* inLeft, float* inRight, float* outLeft, float* outRight, vst3::int32 frames);
    StereoProcessCall(const StereoProcessCall&) = delete;
    StereoProcessCall& operator=(const StereoProcessCall&) = delete;
};

class Vst3Effect {
public:
    // classIndex -1: the factory's first effect class. On failure ready() is
    // false and error() says why.
    explicit Vst3Effect(vst3::IPluginFactory* factory, vst3::int32 classIndex = -1);
    ~Vst3Effect();
    Vst3Effect(const Vst3Effect&) = delete;
    Vst3Effect& operator=(const Vst3Effect&) = delete;

    bool ready() const { return processor_ != nullptr; }
    const std::string& error() const { return error_; }

    vst3::IComponent* component() const { return component_; }
    vst3::IAudioProcessor* processor() const { return processor_; }
    vst3::IEditController* controller() const { return controller_; }
    const vst3::PClassInfo& classInfo() const { return classInfo_; }

    // Stereo buses each way, activated, and the processing setup; false with
    // error() when the effect refuses one of them.
    bool configure(double sampleRateHz, vst3::int32 maxBlockFrames,
                   vst3::int32 processMode = vst3::kRealtime);
    // setActive(true), setProcessing(true); and back.
    bool start();
    void stop();
    // One call of frames frames from two input channels into two output ones
    // (they may be the same).
    vst3::tresult process(float* const* inputs, float* const* outputs, vst3::int32 frames);

    // What the host kept for the effect.
    HostApplication application;
    ComponentHandler handler;

private:
    bool fail(const std::string& why);

    vst3::IComponent* component_ = nullptr;
    vst3::IAudioProcessor* processor_ = nullptr;
    vst3::IEditController* controller_ = nullptr;
    bool componentInitialized_ = false;
    bool controllerInitialized_ = false;
    bool started_ = false;
    vst3::PClassInfo classInfo_{};
    vst3::int32 processMode_ = vst3::kRealtime;
    std::string error_;
};

// A result code as text: "kResultOk", "kNoInterface", ... or the number.
std::string resultName(vst3::tresult result);

// The text form of an ID of this system's byte order: its four numbers in
// hex, as moduleinfo.json and hosts' caches write it.
std::string idText(const vst3::char8* id);

}  // namespace host
