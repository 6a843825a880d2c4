// Many instances on several threads, created, driven and closed in random
// order, each checked bit for bit against the processing core.
//
// Every instance on a thread draws its noise from that thread's one sequence,
// in call order. Each instance is shadowed by a core chain on the same thread,
// called right after it: the core in this program has a per-thread sequence of
// its own, separate from the module's, so the two sequences advance in step as
// long as every block goes to both, in the same order.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dsp_support.h"
#include "plugin_host.h"
#include "support.h"

using test::Instance;
using test::Stereo;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kThreads = 4;
constexpr std::size_t kMaxLive = 6;
constexpr int kMaxFrames = 1024;

std::chrono::duration<double> soakTime()
{
    const char* seconds = std::getenv("WIREVOICE_SOAK_SECONDS");
    return std::chrono::duration<double>(seconds ? std::atof(seconds) : 3.0);
}

// Usual rates, rates that only the lowered corners keep stable, and rates the
// design refuses.
const float kRatesHz[] = {44100.0f, 48000.0f, 22050.0f, 96000.0f, 192000.0f, 11025.0f,
                          8000.0f,  6000.0f,  1000.0f,  0.0f,     -5.0f,
                          std::numeric_limits<float>::quiet_NaN()};

struct Shadowed {
    int id;
    std::unique_ptr<Instance> effect;
    dsp::VoiceChain core;
    float rateHz = 44100.0f;  // set with effSetSampleRate, designed for at switch-on
    bool on = false;
    bool rateWaits = false;  // set while on: designed for at the next block
};

struct Outcome {
    std::size_t blocks = 0;
    std::size_t instances = 0;
    std::string failure;
};

// A block of the sort hosts send, now and then with a NaN or an infinity in it.
void fillBlock(std::mt19937& rng, Stereo& s, int frames)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const unsigned kind = rng() % 5;
    const float amplitude = 4.0f * std::fabs(unit(rng));
    const double step = 0.3 * std::fabs(unit(rng));
    const double phase = 6.28 * unit(rng);
    for (int i = 0; i < frames; ++i) {
        float l = 0.0f, r = 0.0f;
        switch (kind) {
        case 0: l = amplitude * float(std::sin(phase + step * i)); r = -0.5f * l; break;
        case 1: l = amplitude * unit(rng); r = amplitude * unit(rng); break;
        case 2: break;  // silence
        case 3: l = 1e-40f * unit(rng); r = 1e-39f; break;  // denormals
        default: l = amplitude * float(std::sin(step * i)); r = unit(rng); break;
        }
        s.left[std::size_t(i)] = l;
        s.right[std::size_t(i)] = r;
    }
    if (frames > 0 && rng() % 40 == 0) {
        const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity(), -3e38f};
        (rng() % 2 ? s.left : s.right)[rng() % unsigned(frames)] = odd[rng() % 3];
    }
}

int blockFrames(std::mt19937& rng)
{
    switch (rng() % 16) {
    case 0: return 0;
    case 1: return -int(rng() % 1000) - 1;
    case 2: return 1;
    default: return 1 + int(rng() % kMaxFrames);
    }
}

// Runs one block through an instance and its shadow; false on the first bit
// that differs.
bool processBoth(std::mt19937& rng, Shadowed& s, Outcome& outcome)
{
    const int frames = blockFrames(rng);
    const std::size_t n = std::size_t(std::max(frames, 0));
    Stereo in(n), out(n), expected(n);
    fillBlock(rng, in, frames);
    Stereo coreIn = in;

    const bool inPlace = rng() % 3 == 0;  // as some hosts pass the same arrays
    float* inputs[2] = {in.left.data(), in.right.data()};
    float* outputs[2] = {out.left.data(), out.right.data()};
    AEffect* e = s.effect->effect;
    e->processReplacing(e, inputs, inPlace ? inputs : outputs, frames);
    const Stereo& got = inPlace ? in : out;

    const float* coreInputs[2] = {coreIn.left.data(), coreIn.right.data()};
    float* coreOutputs[2] = {expected.left.data(), expected.right.data()};
    if (s.rateWaits) dsp::updateCoefficients(s.core, s.rateHz);
    s.rateWaits = false;
    dsp::processVoiceChain(s.core, coreInputs, coreOutputs, frames);

    ++outcome.blocks;
    if (got == expected) return true;
    std::size_t at = 0;
    while (at < n && test::bits(got.left[at]) == test::bits(expected.left[at]) &&
           test::bits(got.right[at]) == test::bits(expected.right[at]))
        ++at;
    std::ostringstream why;
    why << "instance " << s.id << ", block " << outcome.blocks << " of " << frames
        << " frames: frame " << at << " differs from the core";
    outcome.failure = why.str();
    return false;
}

// Each thread soaks for its own stretch from when it starts, and for at least
// a few hundred calls: a checker such as valgrind runs one thread at a time.
void soak(unsigned seed, Outcome& outcome)
{
    constexpr int kMinCalls = 300;
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(soakTime());
    std::mt19937 rng(seed);
    std::vector<Shadowed> live;
    int nextId = 0;
    for (int call = 0; (call < kMinCalls || Clock::now() < until) && outcome.failure.empty();
         ++call) {
        const unsigned op = rng() % 12;
        if (live.empty() || (op < 2 && live.size() < kMaxLive)) {
            Shadowed s{nextId++, std::make_unique<Instance>(test::plugin().entry(), test::quietHost),
                       test::freshChain()};
            if (!s.effect->effect) {
                outcome.failure = "main gave no record";
                break;
            }
            live.push_back(std::move(s));
            ++outcome.instances;
            continue;
        }
        Shadowed& s = live[rng() % live.size()];
        switch (op) {
        case 2:
            s.effect->close();
            live.erase(live.begin() + (&s - live.data()));
            break;
        case 3: {
            const float rateHz = kRatesHz[rng() % std::size(kRatesHz)];
            // While on, a rate other than the one set last waits for the next block.
            if (s.on && !(rateHz == s.rateHz)) s.rateWaits = true;
            s.rateHz = rateHz;
            s.effect->setSampleRate(s.rateHz);
            break;
        }
        case 4:
            s.effect->switchOn();
            dsp::updateCoefficients(s.core, s.rateHz);
            s.on = true;
            s.rateWaits = false;
            break;
        case 5:
            s.effect->switchOff();
            s.on = false;
            s.rateWaits = false;  // the design waits for the switch-on now
            break;
        case 6: {  // a send-style call: no sample and no noise draw
            Stereo in(64), out(64);
            float* inputs[2] = {in.left.data(), in.right.data()};
            float* outputs[2] = {out.left.data(), out.right.data()};
            s.effect->effect->process(s.effect->effect, inputs, outputs, 64);
            break;
        }
        default: processBoth(rng, s, outcome); break;
        }
    }
    for (Shadowed& s : live) s.effect->close();
}

}  // namespace

TEST(Soak, ManyInstancesOnSeveralThreadsMatchTheCore)
{
    ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();
    Outcome outcomes[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(soak, 1000u + unsigned(t), std::ref(outcomes[t]));
    for (std::thread& t : threads) t.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(outcomes[t].failure, "") << "thread " << t << " (seed " << 1000 + t << ")";
        EXPECT_GT(outcomes[t].blocks, 0u) << "thread " << t;
        EXPECT_GT(outcomes[t].instances, 1u) << "thread " << t;
    }
}
