// Real-time safety of the CLAP module, driven through its table: the audio
// thread's calls (process in every shape, start and stop, reset) allocate
// nothing and take no lock, also for the first block on a fresh thread, and
// make no system call; an instance allocates only when the factory makes it
// and frees only when it is destroyed.
#include <gtest/gtest.h>

#include <limits>

#include "clap_support.h"
#include "no_system_calls.h"
#include "thread_watch.h"

using test::Stereo;

namespace {

constexpr std::uint32_t kFrames = 512;

using test::Seen;
using test::expectQuiet;
using test::watchedOnFreshThread;

// Calls through every path: signal, loud and non-finite samples, separate
// buffers and in place, no frames, a mono input, no buffers, stopping,
// starting and resetting in between.
void processAll(const clap_plugin* p, Stereo& in, Stereo& out)
{
    for (std::uint32_t frames : {kFrames, 0u, 1u}) {
        host::ClapStereoCall separate(in.left.data(), in.right.data(), out.left.data(), out.right.data(), frames);
        p->process(p, &separate.process);
        host::ClapStereoCall inPlace(in.left.data(), in.right.data(), in.left.data(), in.right.data(), frames);
        p->process(p, &inPlace.process);
    }
    host::ClapStereoCall odd(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kFrames);
    odd.inBuffer.channel_count = 1;
    p->process(p, &odd.process);
    odd.process.audio_inputs_count = odd.process.audio_outputs_count = 0;
    p->process(p, &odd.process);
    p->stop_processing(p);
    p->start_processing(p);
    p->reset(p);
    host::ClapStereoCall again(in.left.data(), in.right.data(), out.left.data(), out.right.data(), kFrames);
    p->process(p, &again.process);
}

}  // namespace

TEST(ClapRealTime, TheAudioThreadsCallsAllocateNothingAndTakeNoLock)
{
    ASSERT_NE(test::clapFactory(), nullptr) << test::clapModule().error();
    host::ClapEffect effect(test::clapFactory());
    ASSERT_TRUE(effect.ready() && effect.start(48000.0, kFrames)) << effect.error();
    Stereo in = test::oddSignal(kFrames), out(kFrames);
    for (int thread = 0; thread < 3; ++thread) {  // each thread's first block included
        const Seen seen = watchedOnFreshThread([&] { processAll(effect.plugin(), in, out); });
        SCOPED_TRACE("thread " + std::to_string(thread));
        expectQuiet(seen);
    }
}

TEST(ClapRealTime, AnInstanceAllocatesOnlyWhenMadeAndFreesOnlyWhenDestroyed)
{
    ASSERT_NE(test::clapFactory(), nullptr) << test::clapModule().error();
    const clap_plugin_factory& f = *test::clapFactory();
    host::ClapHost host;
    const clap_plugin* plugin = nullptr;
    const Seen made = watchedOnFreshThread(
        [&] { plugin = f.create_plugin(&f, &host.table, f.get_plugin_descriptor(&f, 0)->id); });
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(made.activity.allocations, 1u);
    EXPECT_EQ(made.activity.frees, 0u);
    EXPECT_EQ(made.activity.locks, 0u);

    Stereo in = test::oddSignal(kFrames), out(kFrames);
    const Seen lifetime = watchedOnFreshThread([&] {
        plugin->init(plugin);
        const auto* ports = static_cast<const clap_plugin_audio_ports*>(plugin->get_extension(plugin, "clap.audio-ports"));
        clap_audio_port_info info;
        ports->get(plugin, 0, true, &info);
        ports->get(plugin, 0, false, &info);
        for (double rate : {96000.0, 8000.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
            plugin->activate(plugin, rate, 1, kFrames);
            plugin->start_processing(plugin);
            processAll(plugin, in, out);
            plugin->deactivate(plugin);
        }
    });
    expectQuiet(lifetime);

    const Seen destroyed = watchedOnFreshThread([&] { plugin->destroy(plugin); });
    EXPECT_EQ(destroyed.activity.allocations, 0u);
    EXPECT_EQ(destroyed.activity.frees, 1u);
    EXPECT_EQ(destroyed.activity.locks, 0u);
}

TEST(ClapRealTime, ProcessingMakesNoSystemCall)
{
    ASSERT_NE(test::clapFactory(), nullptr) << test::clapModule().error();
    host::ClapEffect effect(test::clapFactory());
    ASSERT_TRUE(effect.ready() && effect.start(22050.0, kFrames)) << effect.error();
    Stereo in = test::oddSignal(kFrames), out(kFrames);
    const test::SystemCallCheck check = test::runWithoutSystemCalls([&] { processAll(effect.plugin(), in, out); });
    if (!check.available) GTEST_SKIP() << check.failure;
    EXPECT_TRUE(check.clean) << check.failure;
}
