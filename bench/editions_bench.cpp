// ns per stereo frame through the built plug-in modules, loaded as hosts load
// them: the VST 2 processReplacing call, the VST 3 process call and the CLAP
// process call of the same build side by side, at 44100 Hz, on the
// speech-band signal.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "clap_effect.h"
#include "clap_module.h"
#include "plugin_library.h"
#include "vst3_effect.h"
#include "vst3_module.h"

namespace {

// 65536 frames, about 1.49 s at 44100 Hz. Blocks of 64 and 512 divide it exactly, into 1024 and
// 128 calls a pass.
constexpr int kFramesPerRun = 1 << 16;

// The outputs have their own buffers, so a pass leaves the input as it was and the next one reads
// the same samples.
struct Signal {
    std::vector<float> left, right, outLeft, outRight;
    Signal() : left(kFramesPerRun), right(kFramesPerRun), outLeft(kFramesPerRun), outRight(kFramesPerRun)
    {
        for (int i = 0; i < kFramesPerRun; ++i) {
            left[std::size_t(i)] = float(0.7 * std::sin(6.283185307179586 * 440.0 * i / 44100.0));
            right[std::size_t(i)] = float(0.7 * std::sin(6.283185307179586 * 1210.0 * i / 44100.0));
        }
    }
};

// Runs the whole signal through process(inputs, outputs, frames) in blocks.
template <class Process>
void run(benchmark::State& state, Process process)
{
    const int block = int(state.range(0));
    Signal s;
    for (auto _ : state) {
        // A block size that does not divide the signal leaves the remainder unprocessed; the frame
        // count below leaves it out as well.
        for (int at = 0; at + block <= kFramesPerRun; at += block) {
            float* in[2] = {s.left.data() + at, s.right.data() + at};
            float* out[2] = {s.outLeft.data() + at, s.outRight.data() + at};
            process(in, out, block);
        }
        // Together these two make the compiler treat the output as read, so that it cannot drop
        // the writes.
        benchmark::DoNotOptimize(s.outLeft.data());
        benchmark::ClobberMemory();
    }
    // kIsRate divides the frames by the elapsed time and kInvert turns that into seconds per
    // frame: 65536 frames in 1.31072 ms give 2e-8, which is 20 ns.
    const double frames = double(state.iterations()) * (kFramesPerRun / block) * block;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel("signal");
}

// The host callback handed to the entry point, so it can be called before there is an effect.
// Every opcode but the version query gets 0.
VstIntPtr VSTCALLBACK answerVersion(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    return opcode == audioMasterVersion ? 2400 : 0;
}

void vst2ProcessReplacing(benchmark::State& state)
{
    host::PluginLibrary library(WIREVOICE_PLUGIN_PATH);
    // A missing entry point and an entry that returns null both end in the skip below.
    AEffect* effect = library.entry() ? library.entry()(answerVersion) : nullptr;
    if (!effect) {
        state.SkipWithError("cannot load the VST 2 plug-in");
        return;
    }
    // Rate and block size are set before effMainsChanged with 1 switches processing on. All of it
    // runs before the timed loop.
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, state.range(0), nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);
    run(state, [effect](float** in, float** out, int frames) { effect->processReplacing(effect, in, out, frames); });
    // Switched off, then closed, while library is still in scope.
    effect->dispatcher(effect, effMainsChanged, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
}

void vst3Process(benchmark::State& state)
{
    host::Vst3Module module(WIREVOICE_VST3_PATH);
    if (!module.factory()) {
        state.SkipWithError("cannot load the VST 3 module");
        return;
    }
    // Declared after module, so it is destroyed first.
    host::Vst3Effect effect(module.factory());
    // start runs only once configure has succeeded.
    if (!effect.configure(44100.0, vst3::int32(state.range(0))) || !effect.start()) {
        state.SkipWithError("the VST 3 effect does not start");
        return;
    }
    run(state, [&effect](float** in, float** out, int frames) { effect.process(in, out, frames); });
}

void clapProcess(benchmark::State& state)
{
    host::ClapModule module(WIREVOICE_CLAP_PATH);
    if (!module.factory()) {
        state.SkipWithError("cannot load the CLAP module");
        return;
    }
    host::ClapEffect effect(module.factory());
    // An effect that is not ready is never started.
    if (!effect.ready() || !effect.start(44100.0, std::uint32_t(state.range(0)))) {
        state.SkipWithError("the CLAP plug-in does not start");
        return;
    }
    run(state, [&effect](float** in, float** out, int frames) { effect.process(in, out, std::uint32_t(frames)); });
}

}  // namespace

// Each Arg arrives as state.range(0), the frames per call.
BENCHMARK(vst2ProcessReplacing)->Name("vst2_processReplacing")->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(vst3Process)->Name("vst3_process")->ArgName("block")->Arg(64)->Arg(512);
BENCHMARK(clapProcess)->Name("clap_process")->ArgName("block")->Arg(64)->Arg(512);
