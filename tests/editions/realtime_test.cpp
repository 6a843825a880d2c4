// Real-time safety of every edition, each driven as its hosts drive it: the
// audio thread's calls allocate nothing, take no lock and make no system
// call, also for the first block on a fresh thread (the noise state is
// thread-local, and a thread's first touch of it must not allocate); and an
// instance allocates only when it is made and frees only when it ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "editions.h"
#include "no_system_calls.h"
#include "thread_watch.h"

using test::Edition;
using test::Seen;
using test::Stereo;
using test::expectQuiet;
using test::watchedOnFreshThread;

namespace {

constexpr std::size_t kFrames = 512;

// Blocks that take every path of the chain: ordinary and loud signals,
// silence, denormals, NaN and infinities, a huge value.
std::vector<Stereo> workload()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<Stereo> blocks;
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
    return blocks;
}

void audioThreadCalls(test::Running& running, std::vector<Stereo>& blocks, Stereo& out)
{
    for (Stereo& block : blocks) running.audioThreadCalls(block, out);
}

class RealTime : public ::testing::TestWithParam<const Edition*> {
protected:
    void SetUp() override
    {
        const std::string missing = edition().missing();
        ASSERT_EQ(missing, "");
    }
    const Edition& edition() const { return *GetParam(); }
};

}  // namespace

// The watch itself: it sees what a library does as well as what this
// program does, so a plug-in's calls cannot slip past it.
TEST(RealTimeWatch, SeesHeapAndLockCalls)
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

TEST_P(RealTime, TheAudioThreadsCallsAllocateNothingAndTakeNoLockFromTheFirstBlockOnAThread)
{
    const std::unique_ptr<test::Running> running = edition().start(48000.0);
    ASSERT_NE(running, nullptr);
    std::vector<Stereo> blocks = workload();
    Stereo out(kFrames);
    for (int thread = 0; thread < 3; ++thread) {  // each thread's first block included
        running->hostThreadCalls(thread);
        const Seen seen = watchedOnFreshThread([&] { audioThreadCalls(*running, blocks, out); });
        SCOPED_TRACE("thread " + std::to_string(thread));
        expectQuiet(seen);
    }
}

TEST_P(RealTime, AnInstanceAllocatesOnlyWhenMadeAndFreesOnlyWhenItEnds)
{
    const std::unique_ptr<test::Lifecycle> life = edition().lifecycle();
    const Seen made = watchedOnFreshThread([&] { life->make(); });
    ASSERT_TRUE(life->made());
    EXPECT_EQ(made.activity.allocations, 1u);  // the instance, all its state inside
    EXPECT_EQ(made.activity.frees, 0u);
    EXPECT_EQ(made.activity.locks, 0u);

    // Buffers and texts made beforehand.
    std::vector<Stereo> blocks = workload();
    Stereo out(kFrames);
    const Seen lifetime = watchedOnFreshThread([&] { life->live(blocks, out); });
    expectQuiet(lifetime);

    const Seen ended = watchedOnFreshThread([&] { life->end(); });
    EXPECT_EQ(ended.activity.allocations, 0u);
    EXPECT_EQ(ended.activity.frees, 1u);  // the instance
    EXPECT_EQ(ended.activity.locks, 0u);
}

// A child process lets a fresh thread process under a seccomp filter that
// ends the process at any system call but exit_group.
TEST_P(RealTime, ProcessingMakesNoSystemCall)
{
    const std::unique_ptr<test::Running> running = edition().start(22050.0);
    ASSERT_NE(running, nullptr);
    running->hostThreadCalls(0);  // a VST 2 rate set while on: designed by the first block, under the filter
    std::vector<Stereo> blocks = workload();
    Stereo out(kFrames);
    const test::SystemCallCheck check = test::runWithoutSystemCalls([&] { audioThreadCalls(*running, blocks, out); });
    if (!check.available) GTEST_SKIP() << check.failure;
    EXPECT_TRUE(check.clean) << check.failure;
}

INSTANTIATE_TEST_SUITE_P(Editions, RealTime, ::testing::ValuesIn(test::editions()), test::EditionName());
