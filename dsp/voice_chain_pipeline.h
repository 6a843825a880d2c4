// The voice chain as a software pipeline over frames.
//
// Each section's recursion (multiply, two subtractions, the division by a0,
// rounding to float and widening again) is a long chain of dependent
// operations, and in frame order the six sections of a channel also wait on
// each other. Here both channels share one pair of doubles, and in iteration i
// section s works on frame i - 2 s: its input is the output that section
// s - 1 produced two iterations earlier, so the six sections of an iteration
// are independent and only each section's own recursion remains in sequence.
// Every section still sees its frames in order with exactly the arithmetic of
// biquadStep, so the results are the same bits as the definition gives.
//
// The frame each section works on in iteration i, for a block of N frames
// (hp high-pass, q the quantiser, lp low-pass; in the drain, iteration N + k
// is shown as +k and frame N - m as -m; "." no frame):
//
//   iteration   0 1 2 3 4 5 6 7 8 9 | 10 .. N-1  | +0  +1  +2  +3  +4  +5  +6  +7  +8  +9
//   s0 hp 1     0 1 2 3 4 5 6 7 8 9 | 10 .. N-1  |  .   .   .   .   .   .   .   .   .   .
//   s1 hp 2     . . 0 1 2 3 4 5 6 7 |  8 .. N-3  | -2  -1   .   .   .   .   .   .   .   .
//   s2 hp 3     . . . . 0 1 2 3 4 5 |  6 .. N-5  | -4  -3  -2  -1   .   .   .   .   .   .
//   s3 q, lp 1  . . . . . . 0 1 2 3 |  4 .. N-7  | -6  -5  -4  -3  -2  -1   .   .   .   .
//   s4 lp 2     . . . . . . . . 0 1 |  2 .. N-9  | -8  -7  -6  -5  -4  -3  -2  -1   .   .
//   s5 lp 3     . . . . . . . . . . |  0 .. N-11 |-10  -9  -8  -7  -6  -5  -4  -3  -2  -1
//               fill                | steady     | drain
//
// Within an iteration the sections run from the last to the first, so that
// each reads the output of the one before it while that still holds its
// frame: the output one step back (y2) of a section one frame ahead, or its
// last output (y1) once it has stepped on frame N - 1.
// The fill and the drain run only the sections that have a frame, and the
// histories left behind are those of the last frame, as in the definition.
// A block of N <= 10 frames has no steady iteration: its fill runs into its
// drain. Blocks of up to three frames the definition runs.
//
// Pair is a type of two doubles (left, right) with the operations used below
// (pair_sse2.h, pair_portable.h). The steady loop keeps the sections in the
// registers of a Sections type (PairSections below; the AVX2 loop's own in
// voice_chain_avx2.cpp), which is how a processor-specific loop plugs in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

#include "noise.h"
#include "quantiser.h"
#include "voice_chain.h"
#include "voice_chain_paths.h"

namespace dsp::pipeline {

inline constexpr int kPipelineSections = 2 * kStages;  // three high-pass, then three low-pass
// Iterations between neighbouring sections. Fixed: a section finds its input
// in the history of the one before, which reaches back one frame more.
inline constexpr int kSkew = 2;
// Iterations of the fill and of the drain.
inline constexpr int kEdgeIterations = kSkew * (kPipelineSections - 1);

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
// wait for the section's last output; recurse finishes the step. The steady
// loop runs the halves apart, so that the preparing never holds up a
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

// One frame's noise draw added to both input samples, as the definition
// adds it.
template <class Pair>
inline Pair noisyInput(std::uint32_t& randomState, const float* left, const float* right)
{
    const float noise = noiseFromDraw(advanceRandom(randomState));
    return roundToFloat(add(Pair::load(left, right), Pair::splat(noise)));
}

// The noisy inputs of the steady loop, a stretch of four frames at a time,
// made a stretch ahead of their iterations so that the processor overlaps
// this work with the sections' long chains (measured: longer stretches cost
// up to 2 ns per frame more). Four frames take one step of FourDraws and the
// pair's noisyFour; a shorter stretch, which only the last one of a block can
// be, takes one draw a frame.
template <class Pair>
class NoiseAhead {
public:
    static constexpr std::int64_t kStretch = 4;

    explicit NoiseAhead(std::uint32_t randomState) : draws_(randomState), state_(randomState) {}

    void make(const float* left, const float* right, std::int64_t count, Pair* noisy)
    {
        if (count == kStretch) {
            noisyFour(draws_, left, right, noisy);
            state_ = draws_.state();
            return;
        }
        for (std::int64_t k = 0; k < count; ++k) noisy[k] = noisyInput<Pair>(state_, left + k, right + k);
        draws_ = FourDraws(state_);
    }

    // The generator's state after the last frame made.
    std::uint32_t state() const { return state_; }

private:
    FourDraws draws_;
    std::uint32_t state_;
};

template <class Pair>
struct Pipeline;

// The steady loop's registers: the six sections as pairs, in locals of the
// loop so that the compiler can keep them in registers. Any Sections type
// has these members: its Pair; a constructor that loads the pipeline's
// coefficients and sections; recurse, the six recursions of an iteration,
// storing the last section's output; prepare, the next iteration's steps up
// to their recursions, given the frame's noisy input; save, the sections
// back into the pipeline.
template <class PairType>
class PairSections {
public:
    using Pair = PairType;

    explicit PairSections(const Pipeline<Pair>& p)
        : hp_(p.highPass), lp_(p.lowPass),
          s0_(p.section[0]), s1_(p.section[1]), s2_(p.section[2]),
          s3_(p.section[3]), s4_(p.section[4]), s5_(p.section[5])
    {
    }

    // The six recursions of an iteration, and the last section's output.
    void recurse(float* left, float* right)
    {
        pipeline::recurse(lp_, s5_);
        pipeline::recurse(lp_, s4_);
        pipeline::recurse(lp_, s3_);
        pipeline::recurse(hp_, s2_);
        pipeline::recurse(hp_, s1_);
        pipeline::recurse(hp_, s0_);
        storeFrame(s5_.y1, left, right);
    }

    // The next iteration's inputs and the sums of their terms: y2 of section
    // s - 1 is the input of section s.
    void prepare(Pair noisy)
    {
        pipeline::prepare(lp_, s5_, s4_.y2);
        pipeline::prepare(lp_, s4_, s3_.y2);
        pipeline::prepare(lp_, s3_, quantise(s2_.y2));
        pipeline::prepare(hp_, s2_, s1_.y2);
        pipeline::prepare(hp_, s1_, s0_.y2);
        pipeline::prepare(hp_, s0_, noisy);
    }

    void save(Pipeline<Pair>& p) const
    {
        p.section[0] = s0_, p.section[1] = s1_, p.section[2] = s2_;
        p.section[3] = s3_, p.section[4] = s4_, p.section[5] = s5_;
    }

private:
    const Coefficients<Pair> hp_, lp_;
    Section<Pair> s0_, s1_, s2_, s3_, s4_, s5_;
};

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

    // Section s's step in iteration i = k of the fill or i = frames + k of
    // the drain, if it has a frame there. Its input is the output of section
    // s - 1 for the same frame: y2 of that section, or y1 where it has just
    // stepped on the block's last frame, which in the drain only the first
    // section with a frame reads. In a block longer than the fill this is
    // all known to the compiler; in a shorter one the fill runs into the
    // drain, and its steps ask.
    template <int s, bool drain, int k, bool shortBlock>
    void stepOf(std::int64_t i)
    {
        const std::int64_t frame = i - std::int64_t(kSkew) * s;
        constexpr bool asks = shortBlock && !drain;
        if (asks && frame >= frames) return;
        Pair x;
        if constexpr (s == 0) {
            x = noisyInput<Pair>(randomState, inLeft + frame, inRight + frame);
        } else {
            const bool inputIsLast = asks ? frame == frames - 1 : drain && kSkew * s == k + 1;
            const Pair y = inputIsLast ? section[s - 1].y1 : section[s - 1].y2;
            x = s == kStages ? quantise(y) : y;
        }
        const Pair y = step(s < kStages ? highPass : lowPass, section[s], x);
        if constexpr (s == kPipelineSections - 1) storeFrame(y, outLeft + frame, outRight + frame);
    }

    // Iteration k of the fill or the drain, unrolled: the sections from the
    // last down to the first that can have a frame there, and the steps of
    // neighbouring iterations overlap. In a short block the drain leaves out
    // the iterations that the fill has run.
    template <bool drain, int k, bool shortBlock>
    void edgeIteration()
    {
        constexpr int first = drain ? k / kSkew + 1 : 0;
        constexpr int last = drain ? kPipelineSections - 1 : std::min(k / kSkew, kPipelineSections - 1);
        const std::int64_t i = drain ? frames + k : k;
        if (shortBlock && drain && i < kEdgeIterations) return;
        [&]<int... n>(std::integer_sequence<int, n...>) {
            (stepOf<last - n, drain, k, shortBlock>(i), ...);
        }(std::make_integer_sequence<int, last - first + 1>{});
    }

    // The fill reads inputs and writes no output, the drain the other way
    // round, so the outputs may be the inputs.
    template <bool drain, bool shortBlock>
    void edge()
    {
        [&]<int... k>(std::integer_sequence<int, k...>) {
            (edgeIteration<drain, k, shortBlock>(), ...);
        }(std::make_integer_sequence<int, kEdgeIterations>{});
    }

    // Iterations kEdgeIterations to frames - 1, in which every section has a
    // frame. Each iteration first runs the six recursions, then prepares the
    // next iteration: the inputs and the sums of their terms, which do not
    // wait for the recursions. Placed after them, that work never holds up a
    // recursion's operation.
    template <class Sections>
    void steady()
    {
        constexpr std::int64_t kStretch = NoiseAhead<Pair>::kStretch;
        const std::int64_t begin = kEdgeIterations, end = frames;
        const auto stretch = [end](std::int64_t at) { return end - at < kStretch ? end - at : kStretch; };
        Sections sections(*this);
        NoiseAhead<Pair> noise(randomState);
        Pair noisy[2][kStretch];
        noise.make(inLeft + begin, inRight + begin, stretch(begin), noisy[0]);
        sections.prepare(noisy[0][0]);
        // Section 5 works on frame i - kEdgeIterations in iteration i.
        float* const left = outLeft - kEdgeIterations;
        float* const right = outRight - kEdgeIterations;
        for (std::int64_t at = begin, n = 0; at < end; at += kStretch, n ^= 1) {
            const std::int64_t count = stretch(at), next = at + count;
            if (next < end) noise.make(inLeft + next, inRight + next, stretch(next), noisy[n ^ 1]);
            for (std::int64_t k = 0; k < count; ++k) {
                sections.recurse(left + at + k, right + at + k);
                if (at + k + 1 < end) sections.prepare(k + 1 < count ? noisy[n][k + 1] : noisy[n ^ 1][0]);
            }
        }
        sections.save(*this);
        randomState = noise.state();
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
// The stage outputs are the histories' last outputs, as after a frame of the
// definition.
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

// The chain as the definition leaves it after the block's last frame: the
// histories and stage outputs, and the last noisy inputs and quantiser
// levels, which are the first section's last input and the levels of the
// third high-pass outputs.
template <class Pair>
void storeChain(VoiceChain& chain, const Pipeline<Pair>& p)
{
    storeSections(chain.highPass, p.section);
    storeSections(chain.lowPass, p.section + kStages);
    chain.noisyLeft = chain.highPass.history[sectionIndex(0, 0)].xn1;
    chain.noisyRight = chain.highPass.history[sectionIndex(0, 1)].xn1;
    chain.quantLeft = quantiserLevel(chain.highPass.stageOut[sectionIndex(kStages - 1, 0)]);
    chain.quantRight = quantiserLevel(chain.highPass.stageOut[sectionIndex(kStages - 1, 1)]);
}

// Blocks this short run as the definition runs them: here the pipeline
// spends most of its iterations filling and draining, and loading and
// storing its state costs more than the chain's own latency (measured per
// frame, the definition against the pipeline: one frame 53 ns against 106,
// two 48 against 58, three 46 against 42 here and 67 against 71 on an older
// processor, four 42 against 34).
inline constexpr std::int32_t kDefinitionFramesMax = 3;

// A block of more than kDefinitionFramesMax frames through the pipeline
// whose steady loop keeps its sections in Sections, or, in a block with no
// steady iteration, through the fill and the drain alone.
template <class Sections, bool shortBlock>
void runPipeline(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                 std::int32_t sampleFrames)
{
    using Pair = typename Sections::Pair;
    Pipeline<Pair> p{inputs[0], inputs[1], outputs[0], outputs[1], sampleFrames, threadRandomState(),
                     loadCoefficients<Pair>(chain.highPass.coefficients),
                     loadCoefficients<Pair>(chain.lowPass.coefficients), {}};
    loadSections(p.section, chain.highPass);
    loadSections(p.section + kStages, chain.lowPass);
    p.template edge<false, shortBlock>();
    if constexpr (!shortBlock) p.template steady<Sections>();
    p.template edge<true, shortBlock>();
    threadRandomState() = p.randomState;
    storeChain(chain, p);
}

// Kept out of line: inlined beside the long blocks' code, it slowed those by
// up to a tenth (measured).
template <class Pair>
[[gnu::noinline]] void runShortBlock(VoiceChain& chain, const float* const* inputs,
                                     float* const* outputs, std::int32_t sampleFrames)
{
    runPipeline<PairSections<Pair>, true>(chain, inputs, outputs, sampleFrames);
}

// Runs sampleFrames >= 1 frames and leaves the chain and the thread's noise
// state exactly as the definition does; the caller recovers non-finite
// channels. Inputs and outputs may be the same arrays.
template <class Sections>
void processFrames(VoiceChain& chain, const float* const* inputs, float* const* outputs,
                   std::int32_t sampleFrames)
{
    if (sampleFrames <= kDefinitionFramesMax)
        processFramesByDefinition(chain, inputs, outputs, sampleFrames);
    else if (sampleFrames <= kEdgeIterations)
        runShortBlock<typename Sections::Pair>(chain, inputs, outputs, sampleFrames);
    else
        runPipeline<Sections, false>(chain, inputs, outputs, sampleFrames);
}

}  // namespace dsp::pipeline
