// ns per stereo frame of the voice chain at 44100 Hz, the frame-by-frame
// definition and the shipped path side by side, by block size, on a
// speech-band signal, on silence and on the tail that a loud signal leaves,
// with the processor's default floating-point settings and with flush-to-zero
// and denormals-are-zero set, as many hosts run their audio threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "design.h"
#include "start_up.h"
#include "voice_chain.h"
#include "voice_chain_paths.h"

namespace {

constexpr int kFramesPerRun = 1 << 16;

enum Input { signal, silence, tail };
enum Settings { defaults, ftzDaz };

using Process = void (*)(dsp::VoiceChain&, const float* const*, float* const*, std::int32_t);

std::vector<float> tone(Input input, int frames, double hz)
{
    std::vector<float> s(std::size_t(frames), 0.0f);
    if (input == signal)
        for (int i = 0; i < frames; ++i)
            s[std::size_t(i)] = float(0.7 * std::sin(6.283185307179586 * hz * i / 44100.0));
    return s;
}

// The settings for the time of one benchmark, as a host sets them on its
// audio thread; the library itself never changes them.
class FloatingPointSettings {
public:
    explicit FloatingPointSettings(Settings s)
    {
#if defined(__SSE2__)
        saved_ = _mm_getcsr();
        if (s == ftzDaz) _mm_setcsr(saved_ | 0x8040u);
#else
        (void)s;
#endif
    }
    ~FloatingPointSettings()
    {
#if defined(__SSE2__)
        _mm_setcsr(saved_);
#endif
    }
    static bool available(Settings s)
    {
#if defined(__SSE2__)
        return true;
#else
        return s == defaults;
#endif
    }

private:
    unsigned saved_ = 0;
};

template <Process process>
void voiceChain(benchmark::State& state)
{
    const int block = int(state.range(0));
    const Input input = Input(state.range(1));
    const Settings settings = Settings(state.range(2));
    if (!FloatingPointSettings::available(settings)) {
        state.SkipWithError("flush-to-zero is not set on this processor");
        return;
    }
    const FloatingPointSettings set(settings);
    std::vector<float> left = tone(input, kFramesPerRun, 440.0);
    std::vector<float> right = tone(input, kFramesPerRun, 1210.0);
    std::vector<float> outLeft(left.size()), outRight(right.size());
    dsp::VoiceChain chain{};
    dsp::startVoiceChain(chain, dsp::kDefaultSampleRateHz);
    if (input == tail) {
        // A second of loud signal; its low-pass tails end in subnormal floats.
        std::vector<float> loudLeft = tone(signal, 44100, 440.0);
        std::vector<float> loudRight = tone(signal, 44100, 1210.0);
        for (float& v : loudLeft) v *= 2.5f;
        const float* in[2] = {loudLeft.data(), loudRight.data()};
        float* out[2] = {loudLeft.data(), loudRight.data()};
        process(chain, in, out, 44100);
    }

    for (auto _ : state) {
        for (int at = 0; at + block <= kFramesPerRun; at += block) {
            const float* in[2] = {left.data() + at, right.data() + at};
            float* out[2] = {outLeft.data() + at, outRight.data() + at};
            process(chain, in, out, block);
        }
        benchmark::DoNotOptimize(outLeft.data());
        benchmark::ClobberMemory();
    }
    const double frames = double(state.iterations()) * (kFramesPerRun / block) * block;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    static const char* const inputs[] = {"signal", "silence", "tail"};
    static const char* const settingNames[] = {"", ", ftz+daz"};
    state.SetLabel(std::string(inputs[input]) + settingNames[settings]);
}

template <dsp::FramesPath path>
void onePath(dsp::VoiceChain& chain, const float* const* in, float* const* out, std::int32_t n)
{
    path(chain, in, out, n);
    dsp::recoverNonFiniteChannels(chain);
}

void arguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"block", "input", "ftz_daz"})
        ->ArgsProduct({{8, 64, 512, 4096}, {signal, silence, tail}, {defaults, ftzDaz}})
        // Other work on the machine only ever adds time: the least of several
        // repetitions is the figure to read.
        ->ComputeStatistics("min", [](const std::vector<double>& v) {
            return *std::min_element(v.begin(), v.end());
        });
}

}  // namespace

BENCHMARK(voiceChain<onePath<dsp::processFramesByDefinition>>)->Name("definition")->Apply(arguments);
BENCHMARK(voiceChain<dsp::processVoiceChain>)->Name("fast")->Apply(arguments);
#if defined(__SSE2__)
BENCHMARK(voiceChain<onePath<dsp::processFramesSse2>>)->Name("fast_sse2")->Apply(arguments);
#endif
BENCHMARK(voiceChain<onePath<dsp::processFramesPortable>>)->Name("portable")->Apply(arguments);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
#if defined(__SSE2__)
    // The AVX2 path on its own, where the processor has it.
    if (dsp::hasAvx2())
        benchmark::RegisterBenchmark("fast_avx2", voiceChain<onePath<dsp::processFramesAvx2>>)
            ->Apply(arguments);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
