// Real-time safety of the VST 3 module, driven through its interfaces: the
// audio thread's calls (process in every shape, and setProcessing and
// setActive, which some hosts send there too) allocate nothing and take no
// lock, also for the first block on a fresh thread, and make no system call;
// and an instance allocates only when the factory makes it and frees only at
// its last release.
#include <gtest/gtest.h>

#include <limits>

#include "no_system_calls.h"
#include "thread_watch.h"
#include "vst3_support.h"

using namespace vst3;
using test::Stereo;

namespace {

// Serves both as the largest block given to the set-up and as the length of the test signals, so
// no call in processAll asks for more frames than either allows.
constexpr int32 kFrames = 512;

using test::Seen;
using test::expectQuiet;
using test::watchedOnFreshThread;

// Blocks through every path: signal, loud and non-finite samples, separate
// buffers and in place, calls without frames or buses, a mono bus.
void processAll(IAudioProcessor& processor, Stereo& in, Stereo& out)
{
    float* ins[2] = {in.left.data(), in.right.data()};
    float* outs[2] = {out.left.data(), out.right.data()};
    AudioBusBuffers inBus{}, outBus{}, placeBus{};
    inBus.numChannels = outBus.numChannels = placeBus.numChannels = 2;
    // The in-place bus shares the input's pointers, so each in-place call overwrites the input,
    // and later calls process what earlier ones wrote.
    inBus.channelBuffers32 = placeBus.channelBuffers32 = ins;
    outBus.channelBuffers32 = outs;
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    // A full block, then counts without audio, down to the one int32 value that cannot be negated,
    // then a single frame to show that processing goes on after them.
    for (int32 frames : {kFrames, 0, -1, std::numeric_limits<int32>::min(), 1}) {
        data.numSamples = frames;
        data.outputs = &outBus;
        processor.process(data);
        data.outputs = &placeBus;
        processor.process(data);
    }
    data.numSamples = kFrames;
    // The loop leaves the outputs on the in-place bus, so the separate buffers are put back before
    // the mono input is tried.
    data.outputs = &outBus;
    inBus.numChannels = 1;
    processor.process(data);
    inBus.numChannels = 2;
    data.numInputs = data.numOutputs = 0;
    processor.process(data);
}

}  // namespace

TEST(Vst3RealTime, TheAudioThreadsCallsAllocateNothingAndTakeNoLock)
{
    ASSERT_NE(test::factory(), nullptr) << test::vst3Module().error();
    host::Vst3Effect effect(test::factory());
    ASSERT_TRUE(effect.configure(48000.0, kFrames) && effect.start()) << effect.error();
    // The buffers are made before the watch starts, so their own allocations are not counted.
    Stereo in = test::oddSignal(kFrames), out(kFrames);
    // One effect goes through three threads in turn, so anything set up per thread on first use
    // would show in each round.
    for (int thread = 0; thread < 3; ++thread) {  // each thread's first block included
        const Seen seen = watchedOnFreshThread([&] {
            processAll(*effect.processor(), in, out);
            // Switching off goes from processing to active and switching on goes back the other
            // way. The blocks after it cover the first audio of a reactivated instance.
            effect.processor()->setProcessing(0);
            effect.component()->setActive(0);
            effect.component()->setActive(1);
            effect.processor()->setProcessing(1);
            processAll(*effect.processor(), in, out);
        });
        // Building this string may allocate, so it happens here, after the watched thread has
        // finished.
        SCOPED_TRACE("thread " + std::to_string(thread));
        expectQuiet(seen);
    }
}

TEST(Vst3RealTime, AnInstanceAllocatesOnlyWhenMadeAndFreesOnlyAtItsLastRelease)
{
    ASSERT_NE(test::factory(), nullptr) << test::vst3Module().error();
    PClassInfo info{};
    ASSERT_EQ(test::factory()->getClassInfo(0, &info), kResultOk);
    void* object = nullptr;
    const Seen made = watchedOnFreshThread(
        [&] { test::factory()->createInstance(info.cid, IComponent::iid.data(), &object); });
    ASSERT_NE(object, nullptr);
    // The whole instance is one block of memory, which is why the lifetime below can be held to no
    // allocation and the last release to one free.
    EXPECT_EQ(made.activity.allocations, 1u);
    EXPECT_EQ(made.activity.frees, 0u);
    EXPECT_EQ(made.activity.locks, 0u);
    auto* component = static_cast<IComponent*>(object);

    host::HostApplication application;
    host::ComponentHandler handler;
    // The stream's bytes are allocated ahead of the watch, and there are some of them, so that
    // loading state has something to read.
    host::MemoryStream stream(std::vector<char>(16, 'x'));
    Stereo in = test::oddSignal(kFrames), out(kFrames);
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    // Everything between creation and the last release runs here. The two queries add a reference
    // each and both are given back at the end, which leaves the creation reference for the step
    // below.
    const Seen lifetime = watchedOnFreshThread([&] {
        void* face = nullptr;
        component->queryInterface(IAudioProcessor::iid.data(), &face);
        processor = static_cast<IAudioProcessor*>(face);
        component->queryInterface(IEditController::iid.data(), &face);
        controller = static_cast<IEditController*>(face);
        component->initialize(&application);
        controller->initialize(&application);
        controller->setComponentHandler(&handler);
        component->setState(&stream);
        controller->setComponentState(&stream);
        component->getState(&stream);
        SpeakerArrangement stereo = kArrangementStereo;
        processor->setBusArrangements(&stereo, 1, &stereo, 1);
        // Two ordinary rates, then zero, not-a-number and one too large for a float. The instance
        // is switched off at the end of each round because set-up is refused while it is active.
        for (double rate : {96000.0, 8000.0, 0.0, std::numeric_limits<double>::quiet_NaN(), 1e300}) {
            ProcessSetup setup{kRealtime, kSample32, kFrames, rate};
            processor->setupProcessing(setup);
            component->setActive(1);
            processAll(*processor, in, out);
            component->setActive(0);
        }
        controller->setComponentHandler(nullptr);
        controller->terminate();
        component->terminate();
        processor->release();
        controller->release();
    });
    expectQuiet(lifetime);

    // A count of 0 means that this release was the last, and the single free matches the single
    // allocation seen at creation.
    const Seen released = watchedOnFreshThread([&] { EXPECT_EQ(component->release(), 0u); });
    EXPECT_EQ(released.activity.allocations, 0u);
    EXPECT_EQ(released.activity.frees, 1u);
    EXPECT_EQ(released.activity.locks, 0u);
}

TEST(Vst3RealTime, ProcessingMakesNoSystemCall)
{
    ASSERT_NE(test::factory(), nullptr) << test::vst3Module().error();
    host::Vst3Effect effect(test::factory());
    ASSERT_TRUE(effect.configure(22050.0, kFrames) && effect.start()) << effect.error();
    Stereo in = test::oddSignal(kFrames), out(kFrames);
    // Creation, set-up and start are done before the check begins, so it covers just the blocks
    // and the processing switch.
    const test::SystemCallCheck check = test::runWithoutSystemCalls([&] {
        processAll(*effect.processor(), in, out);
        effect.processor()->setProcessing(0);
        effect.processor()->setProcessing(1);
        processAll(*effect.processor(), in, out);
    });
    // Where the check cannot run, the test is skipped and not failed. This has to come before the
    // result is read, which means nothing without a run.
    if (!check.available) GTEST_SKIP() << check.failure;
    EXPECT_TRUE(check.clean) << check.failure;
}
