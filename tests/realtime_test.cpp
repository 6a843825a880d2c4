// Real-time safety of the built plug-in, driven through its entry and record:
// the processing call allocates nothing, takes no lock and makes no system
// call, also for the first block on a fresh thread (the noise state is
// thread-local, and a thread's first touch of it must not allocate); and an
// instance allocates nothing from the moment main returned until effClose
// frees it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "no_system_calls.h"
#include "thread_watch.h"
#include "plugin_host.h"
#include "support.h"

using test::Instance;
using test::Stereo;

namespace {

constexpr std::size_t kFrames = 512;

// Blocks that take every path of the chain: ordinary and loud signals,
// silence, denormals, NaN and infinities, a huge value, and frame counts of
// 0 and less; some in place.
struct Workload {
    std::vector<Stereo> blocks;
    Workload()
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        blocks.push_back(test::variedSignal(kFrames, 44100.0));
        blocks.push_back(test::variedSignal(kFrames, 8000.0, 3));
        Stereo odd(kFrames);
        for (std::size_t i = 0; i < kFrames; ++i) {
            odd.left[i] = i % 3 ? 1e-41f : 3e38f;
            odd.right[i] = float(i % 7) - 3.0f;
        }
        odd.left[100] = nan;
        odd.right[200] = inf;
        odd.right[300] = -inf;
        blocks.push_back(odd);
        blocks.push_back(Stereo(kFrames));
    }
};

// Every block once into separate outputs and once in place, then the counts
// that do nothing.
void processAll(AEffect* e, Workload& work, Stereo& out)
{
    for (Stereo& block : work.blocks) {
        float* inputs[2] = {block.left.data(), block.right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        e->processReplacing(e, inputs, outputs, VstInt32(kFrames));
        e->processReplacing(e, inputs, inputs, VstInt32(kFrames));
        e->processReplacing(e, inputs, outputs, 0);
        e->processReplacing(e, inputs, outputs, -1);
        e->processReplacing(e, inputs, outputs, std::numeric_limits<VstInt32>::min());
    }
}

// An instance switched on at a rate, with its blocks and an output buffer.
struct Running {
    explicit Running(float rateHz) : effect(test::plugin().entry(), test::quietHost)
    {
        if (!effect.effect) return;
        effect.setSampleRate(rateHz);
        effect.switchOn();
    }
    void processAll() { ::processAll(effect.effect, work, out); }

    Instance effect;
    Workload work;
    Stereo out{kFrames};
};

using test::Seen;
using test::expectQuiet;
using test::watchedOnFreshThread;

class RealTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();
        ASSERT_NE(test::plugin().entry(), nullptr);
    }
};

}  // namespace

// The watch itself: it sees what a library does as well as what this
// program does, so a plug-in's calls cannot slip past it.
TEST_F(RealTime, TheWatchSeesHeapAndLockCalls)
{
    std::mutex m;
    char* (*volatile duplicate)(const char*) = &strdup;  // through pointers: not optimised away
    void (*volatile release)(void*) = &std::free;
    const Seen seen = watchedOnFreshThread([&] {
        release(duplicate("from the C library"));  // its malloc comes here too
        std::lock_guard<std::mutex> guard(m);
    });
    EXPECT_EQ(seen.activity.allocations, 1u);
    EXPECT_EQ(seen.activity.frees, 1u);
    EXPECT_EQ(seen.activity.locks, 1u);
    if (test::allocationsAreCounted()) {
        void* (*volatile allocate)(std::size_t) = &::operator new;
        void (*volatile deallocate)(void*) noexcept = &::operator delete;
        const Seen news = watchedOnFreshThread([&] { deallocate(allocate(4)); });
        EXPECT_EQ(news.news, 1u);
        EXPECT_EQ(news.activity.allocations, 1u);
    }
}

TEST_F(RealTime, ProcessingAllocatesNothingAndTakesNoLockFromTheFirstBlockOnAThread)
{
    Running running(48000.0f);
    ASSERT_NE(running.effect.effect, nullptr);
    for (int thread = 0; thread < 3; ++thread) {  // each thread's first block included
        // A rate set while on: the first block under watch designs for it.
        running.effect.setSampleRate(thread % 2 ? 44100.0f : 96000.0f);
        const Seen seen = watchedOnFreshThread([&] { running.processAll(); });
        SCOPED_TRACE("thread " + std::to_string(thread));
        expectQuiet(seen);
    }
}

TEST_F(RealTime, AnInstanceAllocatesOnlyInMainAndFreesOnlyInClose)
{
    AEffect* e = nullptr;
    const Seen created = watchedOnFreshThread([&] { e = test::plugin().entry()(test::quietHost); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(created.activity.allocations, 1u);  // the instance, its record inside
    EXPECT_EQ(created.activity.frees, 0u);
    EXPECT_EQ(created.activity.locks, 0u);

    // Everything a host may ask between main and effClose, buffers and texts
    // made beforehand.
    Workload work;
    Stereo out(kFrames);
    alignas(16) char buffer[256];
    alignas(16) char second[256];
    const Seen lifetime = watchedOnFreshThread([&] {
        auto dispatch = [&](VstInt32 op, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
            return e->dispatcher(e, op, index, value, ptr, opt);
        };
        dispatch(effOpen, 0, 0, nullptr, 0.0f);
        dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
        dispatch(effSetBlockSize, 0, 512, nullptr, 0.0f);
        dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
        for (VstInt32 op = -5; op <= 90; ++op) {
            if (op == effClose) continue;
            std::memset(buffer, 0, sizeof buffer);
            std::strcpy(buffer, "a text of the host's");
            const VstIntPtr value = op == effSetSpeakerArrangement || op == effGetSpeakerArrangement
                                        ? reinterpret_cast<VstIntPtr>(second)
                                        : (op == effMainsChanged ? 1 : 0);
            dispatch(op, 0, value, buffer, op == effSetSampleRate ? 44100.0f : 0.0f);
            dispatch(op, -1, value, nullptr, 0.0f);
        }
        for (float rate : {8000.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), 192000.0f}) {
            dispatch(effSetSampleRate, 0, 0, nullptr, rate);
            dispatch(effMainsChanged, 0, 1, nullptr, 0.0f);
            processAll(e, work, out);
        }
        e->setParameter(e, 0, 0.5f);
        e->setParameter(e, 7, std::numeric_limits<float>::quiet_NaN());
        e->getParameter(e, -1);
        float* inputs[2] = {work.blocks[0].left.data(), work.blocks[0].right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        e->process(e, inputs, outputs, VstInt32(kFrames));
        dispatch(effMainsChanged, 0, 0, nullptr, 0.0f);
    });
    expectQuiet(lifetime);

    const Seen closed = watchedOnFreshThread([&] { e->dispatcher(e, effClose, 0, 0, nullptr, 0.0f); });
    EXPECT_EQ(closed.activity.allocations, 0u);
    EXPECT_EQ(closed.activity.frees, 1u);  // the instance
    EXPECT_EQ(closed.activity.locks, 0u);
}

// A child process lets a fresh thread process under a seccomp filter that
// ends the process at any system call but exit_group.
TEST_F(RealTime, ProcessingMakesNoSystemCall)
{
    Running running(22050.0f);
    ASSERT_NE(running.effect.effect, nullptr);
    running.effect.setSampleRate(96000.0f);  // designed by the first block, under the filter
    const test::SystemCallCheck check = test::runWithoutSystemCalls([&] { running.processAll(); });
    if (!check.available) GTEST_SKIP() << check.failure;
    EXPECT_TRUE(check.clean) << check.failure;
}
