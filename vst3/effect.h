// The VST 3 instance of the effect: one object that is both the component
// (buses, activation, processing) and its edit controller, around the same
// voice chain as the other editions. It holds its state by value and
// allocates nothing after it is made.
//
// Threads: the host makes every call but process from its main thread, and
// process (with setProcessing, which some hosts send there too) from its audio
// thread; the two never overlap on one object except as the interface allows,
// so the object takes no lock. Only the reference count is shared between
// threads.
#pragma once

#include <atomic>

#include "vst3/audio_processor.h"
#include "vst3/component.h"
#include "vst3/edit_controller.h"
#include "start_up.h"
#include "voice_chain.h"

namespace wirevoice_vst3 {

using namespace vst3;

class Effect final : public IComponent, public IAudioProcessor, public IEditController {
public:
    Effect();

    // FUnknown, for all three interfaces. FUnknown and IPluginBase are always
    // answered with the IComponent face, so that identity comparisons work.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    // IPluginBase, reached as component and as controller: a host initializes
    // and terminates the one object twice. The host's context is kept from
    // the first initialize to the last terminate.
    tresult PLUGIN_API initialize(FUnknown* context) override;
    tresult PLUGIN_API terminate() override;

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID classId) override;
    tresult PLUGIN_API setIoMode(IoMode mode) override;
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override;
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    // Switching on designs the filters for the rate of the last setup and
    // starts every history from silence; switching on again while on, or off
    // while off, changes nothing.
    tresult PLUGIN_API setActive(TBool state) override;
    // Component and controller state alike: the effect has none. Any stream
    // loads, and nothing is written.
    tresult PLUGIN_API setState(IBStream* state) override;
    tresult PLUGIN_API getState(IBStream* state) override;

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                          int32 numOuts) override;
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override;
    // Records the rate for the next activation; refused while active, where
    // it would change the design under the audio thread.
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
    // Changes no state: only activation starts from silence.
    tresult PLUGIN_API setProcessing(TBool state) override;
    // The audio thread's call. Runs every frame whatever the silence flags
    // say, since the noise sequence advances per frame. A call without frames,
    // buses or buffers touches nothing. Outputs may be the inputs. Real-time
    // safe: no allocation, lock or system call.
    tresult PLUGIN_API process(ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override;

    // IEditController: no parameters, no editor.
    tresult PLUGIN_API setComponentState(IBStream* state) override;
    int32 PLUGIN_API getParameterCount() override;
    tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) override;
    tresult PLUGIN_API getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) override;
    ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
    ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue PLUGIN_API getParamNormalized(ParamID id) override;
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) override;
    // Kept (with a reference) until replaced, cleared with null, or the last
    // terminate.
    tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) override;
    IPlugView* PLUGIN_API createView(FIDString name) override;

private:
    ~Effect();
    void releaseHostObjects();

    std::atomic<uint32> references_{1};
    int initializations_ = 0;
    FUnknown* context_ = nullptr;
    IComponentHandler* handler_ = nullptr;
    bool active_ = false;
    double sampleRateHz_ = dsp::kDefaultSampleRateHz;
    dsp::VoiceChain voice_{};
};

}  // namespace wirevoice_vst3
