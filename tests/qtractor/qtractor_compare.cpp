// The Qtractor test's signal and its judge.
//     qtractor_compare signal OUT.f32
//     qtractor_compare check SIGNAL.f32 RECORDED.f32 MODULE.clap MAX_SILENT_CYCLES
// The signal: white noise on every other frame with exact zeros between (a
// noise draw decides a quantiser step there about five times a second, so a
// wrong count of frames before it shows at once), then tones at 1 kHz,
// 100 Hz and 8 kHz, then the tests' varied signal.
//
// What Qtractor's monitored track gives back must be, bit for bit, what our
// CLAP module renders once Qtractor's own processing is modelled:
//  - it runs the plug-in on silence, a whole number of 1024-frame cycles,
//    from activation until the signal arrives: the noise sequence advances
//    a draw per frame of it, so our render first runs as many silent frames
//    (the count is searched, and exactly one must match);
//  - the recording lags the playing by whole cycles (searched too);
//  - the output bus adds the track into a cleared buffer, which turns the
//    plug-in's negative zeros into positive ones;
//  - its audio thread may run with flush-to-zero and denormals-are-zero set
//    (both ways are tried; the result says which).
// The levels of the three tones are also held against the design's.
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "clap_effect.h"
#include "clap_module.h"
#include "design.h"
#include "noise.h"
#include "response.h"
#include "support.h"
#include "voice_chain.h"

namespace {

using test::Stereo;

constexpr int kRateHz = 48000;
constexpr std::uint32_t kCycleFrames = 1024;  // jackd -p 1024
constexpr std::size_t kRevealingFrames = kRateHz;
constexpr std::size_t kToneFrames = kRateHz;
struct Tone {
    double hz, amplitude;  // loud enough for many quantiser steps behind the high-pass, below its wrap
};
constexpr Tone kTones[] = {{1000.0, 1.5}, {100.0, 300.0}, {8000.0, 1.5}};
constexpr double kLevelToleranceDb = 0.5;

Stereo makeSignal()
{
    const Stereo varied = test::variedSignal(kRateHz, kRateHz);
    Stereo s(kRevealingFrames + std::size(kTones) * kToneFrames + varied.frames());
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> white(-0.9f, 0.9f);
    for (std::size_t i = 1; i < kRevealingFrames; i += 2) {
        s.left[i] = white(rng);
        s.right[i] = white(rng);
    }
    for (std::size_t k = 0; k < std::size(kTones); ++k)
        for (std::size_t i = 0; i < kToneFrames; ++i) {
            const double x = kTones[k].amplitude * std::sin(6.283185307179586 * kTones[k].hz * double(i) / kRateHz);
            s.left[kRevealingFrames + k * kToneFrames + i] = float(x);
            s.right[kRevealingFrames + k * kToneFrames + i] = float(-x);
        }
    std::copy(varied.left.begin(), varied.left.end(), s.left.end() - long(varied.frames()));
    std::copy(varied.right.begin(), varied.right.end(), s.right.end() - long(varied.frames()));
    return s;
}

bool writeRaw(const char* path, const Stereo& s)
{
    std::vector<float> interleaved(2 * s.frames());
    for (std::size_t i = 0; i < s.frames(); ++i) {
        interleaved[2 * i] = s.left[i];
        interleaved[2 * i + 1] = s.right[i];
    }
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), f) == interleaved.size();
    return std::fclose(f) == 0 && ok;
}

bool readRaw(const char* path, Stereo& s)
{
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::vector<float> all;
    float chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, sizeof(float), 4096, f)) > 0;) all.insert(all.end(), chunk, chunk + n);
    std::fclose(f);
    s = Stereo(all.size() / 2);
    for (std::size_t i = 0; i < s.frames(); ++i) {
        s.left[i] = all[2 * i];
        s.right[i] = all[2 * i + 1];
    }
    return true;
}

// The bus's sum into a cleared buffer: -0 + 0 = +0, every other value kept.
float busSum(float x) { return x + 0.0f; }

// Whether our samples from first on, through the bus, equal the recording
// from lag on; stops at the first difference.
bool sameFrom(const Stereo& ours, const Stereo& recorded, std::size_t lag, std::size_t* firstDifference = nullptr)
{
    for (std::size_t i = 0; i < ours.frames(); ++i) {
        const std::size_t at = lag + i;
        const bool same = at < recorded.frames() && test::bits(busSum(ours.left[i])) == test::bits(recorded.left[at]) &&
                          test::bits(busSum(ours.right[i])) == test::bits(recorded.right[at]);
        if (!same) {
            if (firstDifference) *firstDifference = i;
            return false;
        }
    }
    return true;
}

struct Match {
    bool found = false;
    bool flushDenormals = false;
    std::size_t silentCycles = 0, lag = 0, candidates = 0;
};

// The signal through the voice chain as the module runs it, after silent
// cycles, for every count up to the limit and every lag of up to four
// cycles: the chain and the thread's noise state are copied after each
// silent cycle, so each count costs only its render up to its first
// difference.
Match search(const Stereo& signal, const Stereo& recorded, std::size_t maxCycles, bool flushDenormals, std::size_t* bestRun)
{
    Match match;
    match.flushDenormals = flushDenormals;
    std::thread([&] {
        if (flushDenormals) _mm_setcsr(_mm_getcsr() | 0x8040);
        dsp::VoiceChain silent{};
        dsp::resetVoiceChain(silent);
        dsp::updateCoefficients(silent, 44100.0f);
        dsp::updateCoefficients(silent, dsp::designRateForHostRate(double(kRateHz)));
        std::vector<float> zeros(kCycleFrames, 0.0f), sink(kCycleFrames);
        Stereo ours(signal.frames());
        for (std::size_t cycles = 0; cycles <= maxCycles; ++cycles) {
            const std::uint32_t noiseState = dsp::threadRandomState();
            for (std::size_t lag = 0; lag <= 4 * kCycleFrames; lag += kCycleFrames) {
                dsp::VoiceChain chain = silent;
                dsp::threadRandomState() = noiseState;
                // Rendered in pieces, compared as it goes: most counts fail early.
                bool same = true;
                std::size_t done = 0;
                for (; same && done < signal.frames(); done += kCycleFrames) {
                    const std::size_t n = std::min<std::size_t>(kCycleFrames, signal.frames() - done);
                    const float* in[2] = {signal.left.data() + done, signal.right.data() + done};
                    float* out[2] = {ours.left.data() + done, ours.right.data() + done};
                    dsp::processVoiceChain(chain, in, out, std::int32_t(n));
                    for (std::size_t i = done; same && i < done + n; ++i) {
                        const std::size_t at = lag + i;
                        same = at < recorded.frames() &&
                               test::bits(busSum(ours.left[i])) == test::bits(recorded.left[at]) &&
                               test::bits(busSum(ours.right[i])) == test::bits(recorded.right[at]);
                        if (!same && i > *bestRun) *bestRun = i;
                    }
                }
                if (same) {
                    if (!match.found) {
                        match.found = true;
                        match.silentCycles = cycles;
                        match.lag = lag;
                    }
                    ++match.candidates;
                }
            }
            dsp::threadRandomState() = noiseState;
            float* out[2] = {sink.data(), sink.data()};
            const float* in[2] = {zeros.data(), zeros.data()};
            dsp::processVoiceChain(silent, in, out, std::int32_t(kCycleFrames));
        }
    }).join();
    return match;
}

// The real module's render of the found count of silent cycles and then the
// signal, on a fresh thread in the found floating-point setting.
Stereo moduleRender(const std::string& modulePath, const Stereo& signal, const Match& m, std::string& error)
{
    Stereo out;
    std::thread([&] {
        if (m.flushDenormals) _mm_setcsr(_mm_getcsr() | 0x8040);
        host::ClapModule module(modulePath);
        if (!module.factory()) {
            error = module.error();
            return;
        }
        host::ClapEffect effect(module.factory());
        if (!effect.ready() || !effect.start(double(kRateHz), kCycleFrames)) {
            error = effect.error();
            return;
        }
        std::vector<float> zeros(kCycleFrames, 0.0f), sinkLeft(kCycleFrames), sinkRight(kCycleFrames);
        for (std::size_t c = 0; c < m.silentCycles; ++c) {
            float* in[2] = {zeros.data(), zeros.data()};
            float* o[2] = {sinkLeft.data(), sinkRight.data()};
            effect.process(in, o, kCycleFrames);
        }
        Stereo source = signal;
        out = Stereo(signal.frames());
        for (std::size_t at = 0; at < signal.frames(); at += kCycleFrames) {
            const auto n = std::uint32_t(std::min<std::size_t>(kCycleFrames, signal.frames() - at));
            float* in[2] = {source.left.data() + at, source.right.data() + at};
            float* o[2] = {out.left.data() + at, out.right.data() + at};
            if (!host::processSucceeded(effect.process(in, o, n))) error = "a process call failed";
        }
    }).join();
    return out;
}

double rms(const std::vector<float>& v, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += double(v[i]) * double(v[i]);
    return std::sqrt(sum / double(to - from));
}

int check(const char* signalPath, const char* recordedPath, const std::string& modulePath, std::size_t maxCycles)
{
    Stereo signal, recorded;
    if (!readRaw(signalPath, signal) || !readRaw(recordedPath, recorded)) {
        std::printf("FAIL cannot read %s or %s\n", signalPath, recordedPath);
        return 1;
    }
    int failures = 0;
    std::size_t bestRun = 0;
    Match match = search(signal, recorded, maxCycles, false, &bestRun);
    if (!match.found) match = search(signal, recorded, maxCycles, true, &bestRun);

    // The levels, read where the recording lines up (the lag found, else one cycle).
    const std::size_t lag = match.found ? match.lag : kCycleFrames;
    const cli::ChannelSections sections = cli::designedSections(float(kRateHz));
    for (std::size_t k = 0; k < std::size(kTones); ++k) {
        const std::size_t from = kRevealingFrames + k * kToneFrames + kToneFrames / 4;
        const std::size_t to = from + kToneFrames / 2;
        if (lag + to > recorded.frames()) {
            std::printf("FAIL the recording ends before the %g Hz tone\n", kTones[k].hz);
            ++failures;
            continue;
        }
        double level = 0;
        for (const std::vector<float>* channel : {&recorded.left, &recorded.right})
            level += 20.0 * std::log10(rms(*channel, lag + from, lag + to) / (kTones[k].amplitude / std::sqrt(2.0)));
        level /= 2;
        const double design = cli::channelLevelDb(sections, kTones[k].hz);
        const bool ok = std::fabs(level - design) <= kLevelToleranceDb;
        std::printf("%s level at %g Hz: %.2f dB through Qtractor, %.2f dB by the design\n", ok ? "PASS" : "FAIL",
                    kTones[k].hz, level, design);
        failures += !ok;
    }

    if (!match.found) {
        std::printf("FAIL no count of up to %zu silent cycles and no lag of up to 4 cycles gives Qtractor's "
                    "output bit for bit (the longest agreement: %zu frames of %zu)\n",
                    maxCycles, bestRun, signal.frames());
        return 1;
    }
    std::printf("found: %zu silent cycles of %u frames before the signal, the recording %zu frames late, "
                "flush-to-zero %s; %zu count(s) and lag(s) match\n",
                match.silentCycles, unsigned(kCycleFrames), match.lag, match.flushDenormals ? "on" : "off",
                match.candidates);
    if (match.candidates != 1) {
        std::printf("FAIL more than one count of silent cycles matches: the signal does not reveal the noise sequence\n");
        ++failures;
    }
    std::string error;
    const Stereo rendered = moduleRender(modulePath, signal, match, error);
    std::size_t difference = 0;
    if (!error.empty()) {
        std::printf("FAIL our module's render: %s\n", error.c_str());
        ++failures;
    } else if (!sameFrom(rendered, recorded, match.lag, &difference)) {
        std::printf("FAIL our module's own render differs from Qtractor's output at frame %zu\n", difference);
        ++failures;
    } else {
        std::printf("PASS Qtractor's output equals our module's render bit for bit (%zu frames)\n", signal.frames());
    }
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "signal") == 0) return writeRaw(argv[2], makeSignal()) ? 0 : 1;
    if (argc == 6 && std::strcmp(argv[1], "check") == 0)
        return check(argv[2], argv[3], argv[4], std::size_t(std::strtoul(argv[5], nullptr, 10)));
    std::fprintf(stderr,
                 "usage: qtractor_compare signal OUT.f32\n"
                 "       qtractor_compare check SIGNAL.f32 RECORDED.f32 MODULE.clap MAX_SILENT_CYCLES\n");
    return 2;
}
