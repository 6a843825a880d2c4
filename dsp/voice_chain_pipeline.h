// The voice chain as a software pipeline over frames.
//
// Each section's recursion (multiply, two subtractions, the division by a0,
// rounding to float and widening again) is a long chain of dependent
// operations, and in frame order the six sections of a channel also wait on
// each other. Here both channels share one pair of doubles, and in iteration i
// section s works on frame i - kSkew * s: its input was produced by section
// s - 1 kSkew iterations earlier, so the six sections of an iteration are
// independent and only each section's own recursion remains in sequence.
// Every section still sees its frames in order with exactly the arithmetic of
// biquadStep, so the results are the same bits as the definition gives.
//
// The pipeline is filled and drained within each call: the first and last
// 5 * kSkew iterations run only the sections that have a frame to work on, and
// the histories left behind are those of the last frame, as in the definition.
//
// Pair is a type of two doubles (left, right) with the operations used below
// (pair_sse2.h, pair_portable.h).
#pragma once

#include <cstdint>
#include <utility>

#include "noise.h"
#include "quantiser.h"
#include "voice_chain.h"
#include "voice_chain_paths.h"

namespace dsp::pipeline {

inline constexpr int kPipelineSections = 2 * kStages;  // three high-pass, then three low-pass
inline constexpr int kSkew = 2;  // iterations between neighbouring sections

// A section's history in the field order of BiquadState, as registers, and
// the two terms of its next step that do not wait for its own last output.
// Reg is any register kind: a pair of doubles here, two sections' pairs in
// one AVX2 register elsewhere.
template <class Reg>
struct Section {
    Reg x2, x1, y2, y1;  // inputs and outputs two and one frames back, as doubles
    Reg inputTerms;      // b0 x + b1 x1 + b2 x2 of the step being prepared
    Reg a2y2;            // a2 y2 of the step being prepared
};

template <class Reg>
struct Coefficients {
    Reg a0, a1, a2, b0, b1, b2;
};

template <class Pair>
Coefficients<Pair> loadCoefficients(const BiquadCoefficients& c)
{
    return {Pair::splat(c.a0), Pair::splat(c.a1), Pair::splat(c.a2),
            Pair::splat(c.b0), Pair::splat(c.b1), Pair::splat(c.b2)};
}

// biquadStep for both channels, the same operations in the same order, in
// two halves: prepare takes the new input and sums the terms that do not
// wait for the section's last output; recurse finishes the step. The full
// iterations run the halves apart, so that the preparing never holds up a
// recursion.
template <class Pair>
inline void prepare(const Coefficients<Pair>& c, Section<Pair>& s, Pair x)
{
    Pair sum = mul(c.b0, x);
    sum = addProduct(sum, c.b1, s.x1);
    s.inputTerms = addProduct(sum, c.b2, s.x2);
    s.a2y2 = mul(c.a2, s.y2);
    s.x2 = s.x1;
    s.x1 = x;
}

template <class Pair>
inline Pair recurse(const Coefficients<Pair>& c, Section<Pair>& s)
{
    const Pair y = roundToFloat(div(sub(subtractProduct(s.inputTerms, c.a1, s.y1), s.a2y2), c.a0));
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

template <class Pair>
inline Pair step(const Coefficients<Pair>& c, Section<Pair>& s, Pair x)
{
    prepare(c, s, x);
    return recurse(c, s);
}

template <class Pair>
struct Pipeline {
    const float* inLeft;
    const float* inRight;
    float* outLeft;
    float* outRight;
    std::int64_t frames;
    std::uint32_t randomState;
    Coefficients<Pair> highPass, lowPass;
    Section<Pair> section[kPipelineSections];

    // The frame's noise draw added to both input samples.
    Pair noisyInput(std::int64_t frame)
    {
        const float noise = noiseFromDraw(advanceRandom(randomState));
        return roundToFloat(add(Pair::load(inLeft + frame, inRight + frame), Pair::splat(noise)));
    }

    // Section s's input for frame i - kSkew * s, taken from section s - 1 before
    // that runs in this iteration: its output of the frame before its last
    // one, or of its last one once it has reached the end of the block.
    Pair sectionInput(int s, std::int64_t frame) const
    {
        const Section<Pair>& before = section[s - 1];
        const Pair y = (kSkew == 2 && frame != frames - 1) ? before.y2 : before.y1;
        return s == kStages ? quantise(y) : y;
    }

    // An iteration of the fill or the drain: only the sections with a frame.
    void partialIteration(std::int64_t i)
    {
        const std::int64_t pastEnd = i - (frames - 1);
        const int first = pastEnd <= 0 ? 0 : int((pastEnd + kSkew - 1) / kSkew);
        const int last = i / kSkew < kPipelineSections - 1 ? int(i / kSkew) : kPipelineSections - 1;
        for (int s = last; s >= first; --s) {
            const std::int64_t frame = i - std::int64_t(kSkew) * s;
            const Pair x = s == 0 ? noisyInput(frame) : sectionInput(s, frame);
            const Pair y = step(s < kStages ? highPass : lowPass, section[s], x);
            if (s == kPipelineSections - 1) storeFrame(y, outLeft + frame, outRight + frame);
        }
    }

    // Section s's step of iteration i in the fill or the drain, with s known
    // to the compiler.
    template <int s>
    void stepOf(std::int64_t i)
    {
        const std::int64_t frame = i - std::int64_t(kSkew) * s;
        Pair x;
        if constexpr (s == 0)
            x = noisyInput(frame);
        else
            x = sectionInput(s, frame);
        const Pair y = step(s < kStages ? highPass : lowPass, section[s], x);
        if constexpr (s == kPipelineSections - 1) storeFrame(y, outLeft + frame, outRight + frame);
    }

    // The sections from last down to first, each before the one it reads.
    template <int first, int last>
    void stepsOf(std::int64_t i)
    {
        [&]<int... k>(std::integer_sequence<int, k...>) {
            (stepOf<last - k>(i), ...);
        }(std::make_integer_sequence<int, last - first + 1>{});
    }

    // The sections with a frame in iteration k of the fill and of the drain
    // of a block with full iterations between them.
    static constexpr int fillLast(int k) { return k / kSkew < kPipelineSections - 1 ? k / kSkew : kPipelineSections - 1; }
    static constexpr int drainFirst(int k) { return (k + kSkew) / kSkew; }

    // The fill and the drain unrolled: which sections have a frame in each of
    // their iterations is then known to the compiler, and the steps of
    // neighbouring iterations overlap. The fill reads inputs and writes no
    // output, the drain the other way round, so either can run again alone.
    void unrolledFill()
    {
        [&]<int... k>(std::integer_sequence<int, k...>) {
            (stepsOf<0, fillLast(k)>(k), ...);
        }(std::make_integer_sequence<int, 5 * kSkew>{});
    }

    void unrolledDrain()
    {
        [&]<int... k>(std::integer_sequence<int, k...>) {
            (stepsOf<drainFirst(k), kPipelineSections - 1>(frames + k), ...);
        }(std::make_integer_sequence<int, 5 * kSkew>{});
    }

    // The noisy inputs of a few frames at a time, computed together ahead of
    // their iterations. The stretch is short so that the processor overlaps
    // this work with the sections' long chains (measured: longer stretches
    // cost up to 2 ns per frame more).
    static constexpr std::int64_t kStretch = 4;
    void noisyInputs(std::int64_t first, std::int64_t count, Pair* noisy)
    {
        std::int64_t k = 0;
        if constexpr (requires { Pair::noisyInputs(randomState, inLeft, inRight, count, noisy); })
            k = Pair::noisyInputs(randomState, inLeft + first, inRight + first, count, noisy);
        for (; k < count; ++k) noisy[k] = noisyInput(first + k);
    }

    // Iterations in which every section has a frame; the state lives in locals
    // so that the compiler can keep it in registers. Each iteration first
    // runs the six recursions, then prepares the next iteration: the inputs
    // and the sums of their terms, which do not wait for the recursions.
    // Placed after them, that work never holds up a recursion's operation.
    void fullIterations(std::int64_t begin, std::int64_t end)
    {
        static_assert(kSkew == 2);
        Section<Pair> t0 = section[0], t1 = section[1], t2 = section[2];
        Section<Pair> t3 = section[3], t4 = section[4], t5 = section[5];
        const Coefficients<Pair> hp = highPass, lp = lowPass;
        // Before an iteration's recursions, y2 of section s - 1 is the input
        // of section s in the next iteration (skew 2).
        const auto prepareAll = [&](Pair noisy) {
            prepare(lp, t5, t4.y2);
            prepare(lp, t4, t3.y2);
            prepare(lp, t3, quantise(t2.y2));
            prepare(hp, t2, t1.y2);
            prepare(hp, t1, t0.y2);
            prepare(hp, t0, noisy);
        };
        // The noisy inputs of each stretch are made during the stretch before.
        Pair noisy[2][kStretch];
        const auto stretch = [end](std::int64_t at) { return end - at < kStretch ? end - at : kStretch; };
        noisyInputs(begin, stretch(begin), noisy[0]);
        prepareAll(noisy[0][0]);
        float* const left = outLeft - 5 * kSkew;
        float* const right = outRight - 5 * kSkew;
        for (std::int64_t at = begin, n = 0; at < end; at += kStretch, n ^= 1) {
            const std::int64_t count = stretch(at);
            if (at + count < end) noisyInputs(at + count, stretch(at + count), noisy[n ^ 1]);
            for (std::int64_t k = 0; k < count; ++k) {
                recurse(lp, t5);
                recurse(lp, t4);
                recurse(lp, t3);
                recurse(hp, t2);
                recurse(hp, t1);
                recurse(hp, t0);
                storeFrame(t5.y1, left + at + k, right + at + k);
                if (at + k + 1 < end) prepareAll(k + 1 < count ? noisy[n][k + 1] : noisy[n ^ 1][0]);
            }
        }
        section[0] = t0, section[1] = t1, section[2] = t2;
        section[3] = t3, section[4] = t4, section[5] = t5;
    }

    // A processor-specific loop for the full iterations, or null.
    using FullIterations = void (*)(Pipeline&, std::int64_t begin, std::int64_t end);
    FullIterations full = nullptr;

    void run()
    {
        const std::int64_t fillEnd = 5 * kSkew;
        if (frames > fillEnd) {
            unrolledFill();
            if (full)
                full(*this, fillEnd, frames);
            else
                fullIterations(fillEnd, frames);
            unrolledDrain();
            return;
        }
        // No full iteration: every iteration fills or drains.
        for (std::int64_t i = 0; i < frames + 5 * kSkew; ++i) partialIteration(i);
    }
};

template <class Pair>
void loadSections(Section<Pair>* sections, const FilterSet& set)
{
    for (int stage = 0; stage < kStages; ++stage) {
        const BiquadState& l = set.history[sectionIndex(stage, 0)];
        const BiquadState& r = set.history[sectionIndex(stage, 1)];
        Section<Pair>& s = sections[stage];
        s.x2 = Pair::of(l.xn2, r.xn2);
        s.x1 = Pair::of(l.xn1, r.xn1);
        s.y2 = Pair::of(l.yn2, r.yn2);
        s.y1 = Pair::of(l.yn1, r.yn1);
    }
}

// Every value is a float widened to double, so narrowing it again is exact.
template <class Pair>
void storeSections(FilterSet& set, const Section<Pair>* sections)
{
    for (int stage = 0; stage < kStages; ++stage) {
        const Section<Pair>& s = sections[stage];
        for (int channel = 0; channel < kChannels; ++channel) {
            const int k = sectionIndex(stage, channel);
            BiquadState& h = set.history[k];
            h.xn2 = float(lane(s.x2, channel));
            h.xn1 = float(lane(s.x1, channel));
            h.yn2 = float(lane(s.y2, channel));
            h.yn1 = float(lane(s.y1, channel));
            set.stageOut[k] = h.yn1;
        }
    }
}

// A pipeline over the chain's coefficients and histories and the thread's
// noise state.
template <class Pair>
Pipeline<Pair> pipelineFor(const VoiceChain& chain, const float* const* inputs,
                           float* const* outputs, std::int32_t sampleFrames)
{
    Pipeline<Pair> p;
    p.inLeft = inputs[0];
    p.inRight = inputs[1];
    p.outLeft = outputs[0];
    p.outRight = outputs[1];
    p.frames = sampleFrames;
    p.randomState = threadRandomState();
    p.highPass = loadCoefficients<Pair>(chain.highPass.coefficients);
    p.lowPass = loadCoefficients<Pair>(chain.lowPass.coefficients);
    loadSections(p.section, chain.highPass);
    loadSections(p.section + kStages, chain.lowPass);
    return p;
}

// The last frame's noisy inputs and quantiser levels, where frame by frame
// leaves them, from the histories and stage outputs.
inline void settleLastFrame(VoiceChain& chain)
{
    chain.noisyLeft = chain.highPass.history[sectionIndex(0, 0)].xn1;
    chain.noisyRight = chain.highPass.history[sectionIndex(0, 1)].xn1;
    chain.quantLeft = quantiserLevel(chain.highPass.stageOut[sectionIndex(kStages - 1, 0)]);
    chain.quantRight = quantiserLevel(chain.highPass.stageOut[sectionIndex(kStages - 1, 1)]);
}

// Blocks this short run as the definition runs them: here the pipeline
// would spend most of its iterations filling and draining, and loading and
// storing its state costs more than the chain's own latency (measured: one
// frame 74 ns against 128 through the pipeline, three frames 67 against 71,
// four 65 against 50).
inline constexpr std::int32_t kDefinitionFramesMax = 3;

// Runs sampleFrames >= 1 frames and leaves the chain and the thread's noise
// state exactly as the definition does; the caller recovers
// non-finite channels. Inputs and outputs may be the same arrays.
template <class Pair>
void processFrames(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                   std::int32_t sampleFrames,
                   typename Pipeline<Pair>::FullIterations full = nullptr)
{
    if (sampleFrames <= kDefinitionFramesMax) {
        processFramesByDefinition(chain, inputs, outputs, sampleFrames);
        return;
    }
    Pipeline<Pair> p = pipelineFor<Pair>(chain, inputs, outputs, sampleFrames);
    p.full = full;
    p.run();
    threadRandomState() = p.randomState;
    storeSections(chain.highPass, p.section);
    storeSections(chain.lowPass, p.section + kStages);
    settleLastFrame(chain);
}

}  // namespace dsp::pipeline
