// ns per stereo frame of the voice chain at 44100 Hz, by block size, on a
// speech-band signal and on silence.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "design.h"
#include "voice_chain.h"

namespace {

constexpr int kFramesPerRun = 1 << 16;

std::vector<float> signal(bool silent, int frames, double phaseHz)
{
    std::vector<float> s(std::size_t(frames), 0.0f);
    if (!silent)
        for (int i = 0; i < frames; ++i)
            s[std::size_t(i)] = float(0.7 * std::sin(6.283185307179586 * phaseHz * i / 44100.0));
    return s;
}

void voiceChain(benchmark::State& state)
{
    const int block = int(state.range(0));
    const bool silent = state.range(1) != 0;
    std::vector<float> left = signal(silent, kFramesPerRun, 440.0);
    std::vector<float> right = signal(silent, kFramesPerRun, 1210.0);
    std::vector<float> outLeft(left.size()), outRight(right.size());
    dsp::VoiceChain chain{};
    dsp::resetVoiceChain(chain);
    dsp::updateCoefficients(chain, 44100.0f);

    for (auto _ : state) {
        for (int at = 0; at + block <= kFramesPerRun; at += block) {
            const float* in[2] = {left.data() + at, right.data() + at};
            float* out[2] = {outLeft.data() + at, outRight.data() + at};
            dsp::processVoiceChain(chain, in, out, block);
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    const double frames = double(state.iterations()) * (kFramesPerRun / block) * block;
    state.counters["time_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(silent ? "silence" : "signal");
}

}  // namespace

BENCHMARK(voiceChain)->ArgNames({"block", "silent"})->ArgsProduct({{64, 512, 4096}, {0, 1}});

BENCHMARK_MAIN();
