// A careless or hostile VST 3 host, driven by libFuzzer: each input is a
// script of calls played on instances of the built VST 3 module, made through
// its factory and reached only through the interfaces. The module is built
// with ASan, UBSan and coverage, so a crash, an out-of-bounds access or
// undefined behaviour anywhere in it ends the run; on top of that every call
// is checked here:
//
// - process with a stereo pair each way writes every output sample, finite
//   whatever the input (see host_calls_fuzz.cpp for why), and leaves separate
//   inputs alone; a call without frames, buses or buffers, or with 64-bit
//   samples, touches no sample; a call without a stereo pair leaves silence
//   in the output buffers it got;
// - channel-pointer arrays and sample buffers are exactly as long as the call
//   says, so reading past them stops ASan;
// - answers are one of the interface's result codes, queryInterface stores
//   null with every refusal, and once every instance is gone the host's
//   context, handler and streams are held by nobody.
//
// Script format as in host_calls_fuzz.cpp: per call one byte picks one of two
// instance slots (an empty one is first made by createInstance), then one
// byte picks the call, which reads its own arguments; see play().
#include <memory>

#include "fuzz_support.h"
#include "vst3_effect.h"
#include "vst3_foreign_ids.h"
#include "vst3_host_objects.h"
#include "vst3_module.h"

namespace {

using namespace fuzz;
using namespace vst3;

IPluginFactory* factory = nullptr;
host::HostApplication application;
host::ComponentHandler handler;
PClassInfo classInfo{};

bool isResultCode(tresult r)
{
    switch (r) {
    case kResultOk:
    case kResultFalse:
    case kNoInterface:
    case kInvalidArgument:
    case kNotImplemented:
    case kInternalError:
    case kNotInitialized:
    case kOutOfMemory: return true;
    default: return false;
    }
}

tresult checked(const char* what, tresult r)
{
    if (!isResultCode(r)) fail("%s answered %d, which is no result code", what, int(r));
    return r;
}

struct Slot {
    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;

    void make()
    {
        void* object = &object;
        checked("createInstance", factory->createInstance(classInfo.cid, IComponent::iid.data(), &object));
        if (!object) fail("createInstance gave no component");
        component = static_cast<IComponent*>(object);
        object = nullptr;
        if (component->queryInterface(IAudioProcessor::iid.data(), &object) != kResultOk || !object)
            fail("the component has no audio processor");
        processor = static_cast<IAudioProcessor*>(object);
        object = nullptr;
        if (component->queryInterface(IEditController::iid.data(), &object) != kResultOk || !object)
            fail("the component is no controller");
        controller = static_cast<IEditController*>(object);
    }
    void destroy()
    {
        processor->release();
        controller->release();
        const uint32 left = component->release();
        if (left != 0) fail("the last release left %u references", unsigned(left));
        *this = Slot{};
    }
};

int32 anyInt(Script& s)
{
    switch (s.byte() % 4) {
    case 0: return 0;
    case 1: return -1;
    case 2: return int32(s.byte() % 4);
    default: return s.next<int32>();
    }
}

// The IDs a host asks for: known ones, and anything.
Uid anyIid(Script& s)
{
    static const Uid known[] = {
        FUnknown::iid,
        IPluginBase::iid,
        IComponent::iid,
        IAudioProcessor::iid,
        IEditController::iid,
        IPluginFactory::iid,
        host::kConnectionPointIid,
        host::kEditController2Iid,
    };
    if (s.byte() % 2) return known[s.byte() % std::size(known)];
    Uid id;
    for (char& b : id.bytes) b = char(s.byte());
    return id;
}

// A host's stream: random bytes, reads that may come short.
std::unique_ptr<host::MemoryStream> anyStream(Script& s)
{
    std::vector<char> bytes(s.byte() % 64);
    for (char& b : bytes) b = char(s.byte());
    auto stream = std::make_unique<host::MemoryStream>(bytes);
    stream->readLimit = s.byte() % 8 == 0 ? 0 : 1 + s.byte() % 16;
    return stream;
}

// One bus of a process call: numChannels channel pointers exactly, each
// pointing at exactly frames samples or null.
struct Bus {
    int32 declared = 0;
    std::unique_ptr<float*[]> pointers;
    std::vector<std::unique_ptr<float[]>> buffers;
    AudioBusBuffers buffer{};
};

constexpr float kUnwritten = 0x1.5p-3f;  // a value the effect never leaves in silence

void makeBus(Script& s, Bus& bus, int32 frames, bool stereo)
{
    const int32 channels = stereo ? 2 : int32(s.byte() % 4);
    bus.declared = channels;
    bus.buffer.numChannels = channels;
    bus.buffer.silenceFlags = s.next<uint64>();
    const bool nullArray = !stereo && s.byte() % 4 == 0;
    if (nullArray) return;
    bus.pointers.reset(new float*[std::size_t(std::max(channels, 1))]);
    for (int32 c = 0; c < channels; ++c) {
        const bool nullChannel = !stereo && s.byte() % 5 == 0;
        if (nullChannel) {
            bus.pointers[c] = nullptr;
            continue;
        }
        bus.buffers.emplace_back(new float[std::size_t(std::max(frames, 1))]);
        float* x = bus.buffers.back().get();
        fillSignal(s, x, frames);
        bus.pointers[c] = x;
    }
    bus.buffer.channelBuffers32 = bus.pointers.get();
}

void process(Script& s, Slot& slot)
{
    const int32 frames = anyFrameCount(s);
    const bool stereo = s.byte() % 4 != 0;  // mostly a well-formed call
    const bool inPlace = stereo && s.byte() % 3 == 0;
    const bool sample64 = s.byte() % 16 == 0;
    const int32 numInputs = stereo ? 1 : int32(s.byte() % 3), numOutputs = stereo ? 1 : int32(s.byte() % 3);
    Bus inputs[2], outputs[2];
    AudioBusBuffers inBuffers[2], outBuffers[2];
    for (int32 b = 0; b < numInputs; ++b) {
        makeBus(s, inputs[b], frames, stereo);
        inBuffers[b] = inputs[b].buffer;
    }
    for (int32 b = 0; b < numOutputs; ++b) {
        makeBus(s, outputs[b], frames, stereo);
        if (inPlace) outputs[b].buffer.channelBuffers32 = inputs[b].buffer.channelBuffers32;
        for (int32 c = 0; c < outputs[b].declared && outputs[b].buffer.channelBuffers32 && !inPlace; ++c)
            if (float* x = outputs[b].buffer.channelBuffers32[c]) std::fill_n(x, std::max(frames, 0), kUnwritten);
        outBuffers[b] = outputs[b].buffer;
    }
    ProcessData data{};
    data.processMode = s.byte() % 3;
    data.symbolicSampleSize = sample64 ? kSample64 : kSample32;
    data.numSamples = frames;
    data.numInputs = numInputs;
    data.numOutputs = numOutputs;
    data.inputs = numInputs ? inBuffers : (s.byte() % 2 ? inBuffers : nullptr);
    data.outputs = numOutputs ? outBuffers : (s.byte() % 2 ? outBuffers : nullptr);

    // What every sample was before the call.
    auto samplesOf = [frames](AudioBusBuffers* buses, int32 count) {
        std::vector<std::vector<float>> all;
        for (int32 b = 0; b < count; ++b)
            for (int32 c = 0; c < buses[b].numChannels && buses[b].channelBuffers32; ++c)
                if (const float* x = buses[b].channelBuffers32[c]) all.push_back(copyOf(x, std::size_t(std::max(frames, 0))));
        return all;
    };
    const auto inBefore = samplesOf(inBuffers, numInputs), outBefore = samplesOf(outBuffers, numOutputs);
    // Bit for bit: a NaN sample is unchanged when it is still the same NaN.
    auto unchanged = [](const std::vector<std::vector<float>>& now, const std::vector<std::vector<float>>& before) {
        if (now.size() != before.size()) return false;
        for (std::size_t k = 0; k < now.size(); ++k)
            if (now[k].size() != before[k].size() || !sameBits(before[k], now[k].data())) return false;
        return true;
    };

    trace("process %d frames, %d in, %d out%s%s%s", int(frames), int(numInputs), int(numOutputs),
          stereo ? " stereo" : "", inPlace ? " in place" : "", sample64 ? " 64-bit" : "");
    checked("process", slot.processor->process(data));

    const bool noAudio = frames <= 0 || numInputs < 1 || numOutputs < 1 || !data.inputs || !data.outputs;
    if (noAudio || sample64) {
        if (!unchanged(samplesOf(inBuffers, numInputs), inBefore) ||
            !unchanged(samplesOf(outBuffers, numOutputs), outBefore))
            fail("a process call without audio, or with 64-bit samples, changed a sample");
        return;
    }
    if (!inPlace && !unchanged(samplesOf(inBuffers, numInputs), inBefore)) fail("process wrote into its inputs");
    // Whether the first bus each way carries a stereo pair, by chance too.
    auto hasPair = [](const AudioBusBuffers& bus) {
        return bus.numChannels >= 2 && bus.channelBuffers32 && bus.channelBuffers32[0] && bus.channelBuffers32[1];
    };
    const AudioBusBuffers& out = outBuffers[0];
    const bool processed = hasPair(inBuffers[0]) && hasPair(out);
    for (int32 c = 0; c < out.numChannels && (processed ? c < 2 : c < 64) && out.channelBuffers32; ++c) {
        const float* x = out.channelBuffers32[c];
        if (!x) continue;
        for (int32 i = 0; i < frames; ++i) {
            if (!std::isfinite(x[i])) fail("process gave %g in channel %d, frame %d", double(x[i]), int(c), int(i));
            if (!processed && x[i] != 0.0f) fail("a call without a stereo pair left %g in its output", double(x[i]));
        }
    }
}

void play(Script& s, Slot& slot)
{
    if (!slot.component) {
        slot.make();
        trace("createInstance");
    }
    switch (s.byte() % 14) {
    case 0: {
        const bool withContext = s.byte() % 4 != 0;
        trace("initialize (%s context)", withContext ? "a" : "no");
        checked("initialize", (s.byte() % 2 ? static_cast<IPluginBase*>(slot.component)
                                             : static_cast<IPluginBase*>(slot.controller))
                                  ->initialize(withContext ? &application : nullptr));
        break;
    }
    case 1:
        trace("terminate");
        checked("terminate", slot.component->terminate());
        break;
    case 2: {
        const TBool state = TBool(s.byte() % 3);
        trace("setActive %d", int(state));
        checked("setActive", slot.component->setActive(state));
        break;
    }
    case 3: {
        const TBool state = TBool(s.byte() % 3);
        trace("setProcessing %d", int(state));
        checked("setProcessing", slot.processor->setProcessing(state));
        break;
    }
    case 4: {
        ProcessSetup setup{int32(s.byte() % 3), s.byte() % 8 == 0 ? kSample64 : kSample32, anyInt(s), 0.0};
        setup.sampleRate = s.byte() % 4 == 0 ? std::bit_cast<double>(s.next<uint64>()) : double(anySampleRate(s));
        trace("setupProcessing %.17g", setup.sampleRate);
        checked("setupProcessing", slot.processor->setupProcessing(setup));
        break;
    }
    case 5:
    case 6:
    case 7: process(s, slot); break;
    case 8: {
        SpeakerArrangement arrangements[4];
        for (SpeakerArrangement& a : arrangements) a = s.byte() % 2 ? kArrangementStereo : s.next<uint64>();
        const int32 ins = int32(s.byte() % 3), outs = int32(s.byte() % 3);
        trace("setBusArrangements %d, %d", int(ins), int(outs));
        checked("setBusArrangements", slot.processor->setBusArrangements(ins ? arrangements : nullptr, ins,
                                                                         outs ? arrangements + 2 : nullptr, outs));
        SpeakerArrangement now = 0;
        if (slot.processor->getBusArrangement(anyInt(s), anyInt(s), now) == kResultOk && now != kArrangementStereo)
            fail("the buses left stereo");
        break;
    }
    case 9: {
        const MediaType type = anyInt(s);
        const BusDirection dir = anyInt(s);
        const int32 index = anyInt(s);
        trace("bus calls %d %d %d", int(type), int(dir), int(index));
        slot.component->getBusCount(type, dir);
        BusInfo bus{};
        checked("getBusInfo", slot.component->getBusInfo(type, dir, index, bus));
        checked("activateBus", slot.component->activateBus(type, dir, index, TBool(s.byte())));
        RoutingInfo in{}, out{};
        checked("getRoutingInfo", slot.component->getRoutingInfo(in, out));
        checked("setIoMode", slot.component->setIoMode(anyInt(s)));
        break;
    }
    case 10: {
        auto stream = anyStream(s);
        const bool null = s.byte() % 8 == 0;
        IBStream* given = null ? nullptr : stream.get();
        trace("state calls (%s stream)", null ? "null" : "a");
        checked("setState", slot.component->setState(given));
        checked("setComponentState", slot.controller->setComponentState(given));
        checked("getState", slot.controller->getState(given));
        if (stream->references() != 1) fail("the effect kept a stream");
        break;
    }
    case 11: {
        const bool null = s.byte() % 3 == 0;
        trace("setComponentHandler %s", null ? "null" : "a handler");
        checked("setComponentHandler", slot.controller->setComponentHandler(null ? nullptr : &handler));
        break;
    }
    case 12: {
        const Uid iid = anyIid(s);
        FUnknown* faces[3] = {slot.component, slot.processor, slot.controller};
        FUnknown* face = faces[s.byte() % 3];
        void* object = &object;
        trace("queryInterface");
        if (checked("queryInterface", face->queryInterface(iid.data(), &object)) == kResultOk) {
            if (!object) fail("queryInterface answered kResultOk with null");
            static_cast<FUnknown*>(object)->release();
        } else if (object) {
            fail("a refused queryInterface left its pointer");
        }
        if (slot.controller->createView("editor")) fail("createView made a view");
        const ParamID id = ParamID(anyInt(s));
        ParameterInfo info{};
        String128 string{};
        ParamValue value = 0;
        slot.controller->getParameterCount();
        checked("getParameterInfo", slot.controller->getParameterInfo(anyInt(s), info));
        checked("getParamStringByValue", slot.controller->getParamStringByValue(id, 0.5, string));
        checked("getParamValueByString", slot.controller->getParamValueByString(id, string, value));
        checked("setParamNormalized", slot.controller->setParamNormalized(id, 0.25));
        slot.controller->getParamNormalized(id);
        slot.processor->getTailSamples();
        slot.processor->getLatencySamples();
        checked("canProcessSampleSize", slot.processor->canProcessSampleSize(anyInt(s)));
        break;
    }
    default:
        trace("release");
        slot.destroy();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tracing = std::getenv("WIREVOICE_FUZZ_TRACE") != nullptr;
    static host::Vst3Module module(WIREVOICE_VST3_PATH);
    factory = module.factory();
    if (!factory) fail("%s", module.error().c_str());
    if (factory->getClassInfo(0, &classInfo) != kResultOk) fail("the factory describes no class");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Slot slots[2];
    playScript(data, size, slots, play);
    for (Slot& slot : slots)
        if (slot.component) slot.destroy();
    if (application.references() != 1 || handler.references() != 1)
        fail("with every instance gone the host's context has %u and its handler %u references",
             unsigned(application.references()), unsigned(handler.references()));
    return 0;
}
