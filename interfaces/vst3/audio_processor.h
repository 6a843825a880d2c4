// The VST 3 binary interface: the audio processor, its setup and the data of
// one process call.
#pragma once

#include "base.h"

namespace vst3 {

// Defines how a host configures an audio processor and hands it blocks of samples. The host agrees
// on bus arrangements and sample size, calls setupProcessing while the component is inactive,
// activates it, and then passes a ProcessData to each process call. That record points to one
// AudioBusBuffers per bus, whose union is read by the record's symbolicSampleSize. The structures
// and the order of the virtual methods are binary layout shared with the host, so neither may be
// rearranged.
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };

inline constexpr SpeakerArrangement kSpeakerL = 1u << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1u << 1;
inline constexpr SpeakerArrangement kArrangementEmpty = 0;
// One bit per speaker, so the channel count is the number of set bits: stereo is 3, two channels.
// Mono has a bit of its own and is not the left speaker alone.
inline constexpr SpeakerArrangement kArrangementStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement kArrangementMono = 1u << 19;

inline constexpr uint32 kNoTail = 0;
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Not used by this effect; only pointers to them pass through.
class IParameterChanges;
class IEventList;
struct ProcessContext;

VST3_PACK_BEGIN

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // An upper limit: a block's numSamples may be smaller and may vary from call to call.
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    // For a stereo bus, 3 marks both channels as silent.
    uint64 silenceFlags;  // bit n: channel n is all zeros
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // May be 0 when the host only delivers parameter changes; there may then be no audio buffers
    // to touch.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;  // one per audio bus, numInputs of them
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

VST3_PACK_END

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
// Five 32-bit numbers end at 20, where 4-byte pointers follow directly; on 64-bit systems 4 bytes
// of padding move inputs to 24.
static_assert(sizeof(ProcessData) == 48 && offsetof(ProcessData, inputs) == 20 &&
              offsetof(ProcessData, processContext) == 44);
#elif UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, processContext) == 72);
#else
#error "the VST 3 layouts are written for 64-bit systems and 32-bit Windows"
#endif

class IAudioProcessor : public FUnknown {
public:
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // Answers with a result code, not a truth value: yes is kResultTrue, which is 0, so compare it
    // and do not test it as a bool.
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 PLUGIN_API getLatencySamples() = 0;
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;
    virtual uint32 PLUGIN_API getTailSamples() = 0;

    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    // Protected, so that deleting through an interface pointer does not compile.
    ~IAudioProcessor() = default;
};

}  // namespace vst3
