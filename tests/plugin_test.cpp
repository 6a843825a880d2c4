// The built plug-in, loaded and driven only through its entry and record, as
// a host does. Audio is compared bit for bit with the processing core.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <cstring>
#include <limits>
#include <string>
#include <thread>

#include "allocation_counter.h"
#include "dsp_support.h"
#include "noise.h"
#include "plugin_host.h"
#include "support.h"

using test::bits;
using test::Instance;
using test::Stereo;

namespace {

// Drives the built plug-in through its entry point and effect record, and holds its audio against
// coreRender, which runs the processing core directly. A test plays a host's order of calls on an
// instance, then gives coreRender the frames at which the filter design must have changed. Both
// sides normally render on a fresh thread, because the noise sequence belongs to the thread and
// must start at the same draw. The host log is shared by all instances, so the fixture clears it
// before each test. The load test stays outside the fixture, whose set-up would load the library
// too early.
class PluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();
        ASSERT_NE(test::plugin().entry(), nullptr);
        test::hostLog().reset();
    }
};

// The core as a new instance would run it: designed for 44100 Hz, then for
// each rate in turn at the frame where it takes effect. drawsBefore noise
// draws are taken first, as other instances on the same thread would take them.
struct Redesign {
    // Counted in frames processed so far. Lists must be in ascending order, since coreRender walks
    // them once with a single index; an entry at or past the end of the input is never reached.
    std::size_t atFrame;
    float rateHz;
};

// Splits the input into blocks of at most blockFrames, cutting a block short where a redesign
// falls. With 12000 frames, blocks of 7000 and a redesign at 5000, the core processes 0 to 4999,
// redesigns, then processes 5000 to 11999. The chain is kept across a redesign, so its histories
// carry over. blockFrames must be above zero, or the loop would not advance.
Stereo coreRender(const Stereo& in, std::size_t blockFrames, std::vector<Redesign> redesigns = {},
                  std::size_t drawsBefore = 0)
{
    Stereo out(in.frames());
    test::onFreshThread([&] {
        // Processing uses one draw per frame, so an instance that ran 4500 frames earlier on the
        // thread is stood in for by 4500 draws here.
        for (std::size_t i = 0; i < drawsBefore; ++i) dsp::nextRandom();
        dsp::VoiceChain chain = test::freshChain();
        Stereo copy = in;
        std::size_t next = 0;
        for (std::size_t at = 0; at < in.frames();) {
            // A loop rather than a single test, so that several redesigns at one frame are all
            // applied, in list order, before that frame is processed.
            while (next < redesigns.size() && redesigns[next].atFrame <= at)
                dsp::updateCoefficients(chain, redesigns[next++].rateHz);
            std::size_t n = std::min(blockFrames, in.frames() - at);
            // The loop above has consumed all entries up to at, so the next one lies beyond it and
            // n stays at least 1.
            if (next < redesigns.size()) n = std::min(n, redesigns[next].atFrame - at);
            const float* inputs[2] = {copy.left.data() + at, copy.right.data() + at};
            float* outputs[2] = {out.left.data() + at, out.right.data() + at};
            dsp::processVoiceChain(chain, inputs, outputs, std::int32_t(n));
            at += n;
        }
    });
    return out;
}

// Runs f(instance) on a fresh thread, so that the plug-in's noise sequence
// starts where the core's does.
template <class F>
void withFreshInstance(F f)
{
    test::onFreshThread([&] {
        Instance effect;
        // A failed assertion returns from this lambda only. The caller goes on with its output as
        // it was, and its comparison with the core's render then fails.
        ASSERT_NE(effect.effect, nullptr);
        f(effect);
    });
}

}  // namespace

// Hosts start their audio threads before they load plug-ins. The noise state
// of such a thread must still start at the first draw, and reaching it must
// not fault: on Windows it is the module's TLS, which the system's loader
// adds to the threads that are already running. This test comes first, so
// that its thread is started before the suite loads the library here.
TEST(PluginLoad, AThreadStartedBeforeTheLoadDrawsAFreshSequence)
{
    const Stereo in = test::variedSignal(6000, 44100.0);
    Stereo out;
    std::mutex lock;
    std::condition_variable changed;
    bool loaded = false;
    // The thread exists before the library is loaded, but creates and renders its instance only
    // after the load. Its noise state is therefore first touched on a thread older than the
    // module.
    std::thread audio([&] {
        std::unique_lock<std::mutex> guard(lock);
        // The predicate covers both a wake-up without cause and a load that finishes before this
        // thread begins to wait, when the notification would otherwise be lost.
        changed.wait(guard, [&] { return loaded; });
        Instance effect;
        ASSERT_NE(effect.effect, nullptr);
        out = effect.render(in, 600);
    });
    {
        ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();
        // The flag is changed under the lock, so the change cannot slip in between the waiter's
        // check of it and its going to sleep.
        std::lock_guard<std::mutex> guard(lock);
        loaded = true;
    }
    changed.notify_one();
    audio.join();
    // The join above makes out safe to read here without the lock.
    EXPECT_TRUE(out == coreRender(in, 600));
}

TEST_F(PluginTest, TheRecordAfterMain)
{
    Instance effect;
    ASSERT_NE(effect.effect, nullptr);
    const AEffect& e = *effect.effect;
    EXPECT_EQ(e.magic, kEffectMagic);
    EXPECT_EQ(e.numPrograms, 1);
    EXPECT_EQ(e.numParams, 1);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.flags, 24);
    EXPECT_EQ(e.uniqueID, 0x37307657);
    // Reads the ID's bytes in memory order, which gives this text on a little-endian machine: 0x57
    // is W, 0x76 is v, 0x30 is 0 and 0x37 is 7.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&e.uniqueID), 4), "Wv07");
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(bits(e.ioRatio), bits(1.0f));
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_NE(e.object, nullptr);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    ASSERT_NE(e.processReplacing, nullptr);
    ASSERT_NE(e.process, nullptr);
    // The accumulating call must be a function of its own, because it leaves the audio alone and
    // only warns the user, while the replacing call renders.
    EXPECT_NE(reinterpret_cast<void*>(e.process), reinterpret_cast<void*>(e.processReplacing));
    EXPECT_EQ(effect.programName(), "Wirevoice");

    // Creating the instance and reading its program name must together cost the host a single
    // call, the version query.
    const std::vector<test::HostCall> calls = test::hostLog().snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
}

TEST_F(PluginTest, EveryEntryNameGivesAnInstance)
{
#if defined(_WIN32)
    // A Windows module exports main and nothing else.
    const char* const names[] = {"main"};
    EXPECT_EQ(test::plugin().symbol("VSTPluginMain"), nullptr);
#else
    const char* const names[] = {"main", "VSTPluginMain"};
#endif
    for (const char* name : names) {
        // Each exported name is looked up and called by itself, so an alias that resolves but does
        // not build a working record would be caught.
        auto entry = reinterpret_cast<host::PluginEntry>(test::plugin().symbol(name));
        ASSERT_NE(entry, nullptr) << name;
        Instance effect(entry);
        ASSERT_NE(effect.effect, nullptr) << name;
        EXPECT_EQ(effect.effect->uniqueID, 0x37307657) << name;
    }
}

TEST_F(PluginTest, AHostAnsweringNoVersionGetsNoRecord)
{
    // The answer stays at 0 until the log is reset, which the next test's set-up does.
    test::hostLog().versionAnswer = 0;
    AEffect* effect = test::plugin().entry()(test::recordingHost);
    EXPECT_EQ(effect, nullptr);

    // The version is asked exactly once and before any instance exists, hence the null effect; the
    // remaining arguments must be zero as well.
    const std::vector<test::HostCall> calls = test::hostLog().snapshot();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].effect, nullptr);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[0].value, 0);
    EXPECT_EQ(calls[0].ptr, nullptr);
    EXPECT_EQ(bits(calls[0].opt), 0u);
}

TEST_F(PluginTest, AHostAnsweringNoVersionCostsNoAllocation)
{
    if (!test::allocationsAreCounted()) GTEST_SKIP() << "allocations are not seen here";
    test::hostLog().versionAnswer = 0;
    const test::AllocationCount before = test::allocations();
    EXPECT_EQ(test::plugin().entry()(test::recordingHost), nullptr);
    EXPECT_EQ(test::allocations().news, before.news);

    // The counter does see the plug-in: a host that answers gets one
    // allocation, the instance itself.
    test::hostLog().reset();
    const test::AllocationCount beforeInstance = test::allocations();
    Instance answered;
    // Taken straight after the constructor and before any assertion, so that the difference covers
    // the creation of the instance and nothing later.
    const test::AllocationCount afterInstance = test::allocations();
    ASSERT_NE(answered.effect, nullptr);
    EXPECT_EQ(afterInstance.news - beforeInstance.news, 1u);
}

TEST_F(PluginTest, ANullHostCallbackGetsNoRecord)
{
    EXPECT_EQ(test::plugin().entry()(nullptr), nullptr);
}

TEST_F(PluginTest, TheFullHostLifecycleRendersWhatTheCoreRenders)
{
    // The plug-in starts with the 44100 Hz design, so the other rates show that the switch-on
    // redesigns before the first frame, which the expected render states as a redesign at frame 0.
    // The 30000 frames are 58 blocks of 512 and one of 304.
    const float rates[] = {44100.0f, 48000.0f, 22050.0f, 96000.0f, 8000.0f};
    for (float rate : rates) {
        const Stereo in = test::variedSignal(30000, rate);
        Stereo out;
        withFreshInstance([&](Instance& effect) {
            effect.dispatch(effOpen);
            effect.setSampleRate(rate);
            effect.dispatch(effSetBlockSize, 0, 512);
            effect.switchOn();
            effect.dispatch(effStartProcess);
            out = effect.render(in, 512);
            effect.dispatch(effStopProcess);
            effect.switchOff();
        });
        EXPECT_TRUE(out == coreRender(in, 512, {{0, rate}})) << rate;
    }
}

TEST_F(PluginTest, BeforeTheFirstSwitchOnTheDesignIsFor44100Hz)
{
    const Stereo in = test::variedSignal(8000, 44100.0);
    Stereo out;
    // The instance is neither opened nor switched on; processing must work all the same, with the
    // design it was created with.
    withFreshInstance([&](Instance& effect) { out = effect.render(in, 1000); });
    EXPECT_TRUE(out == coreRender(in, 1000));
}

TEST_F(PluginTest, ARateSetWhileOffTakesEffectOnlyAtTheNextSwitchOn)
{
    const Stereo in = test::variedSignal(12000, 48000.0);
    Stereo out(in.frames());
    withFreshInstance([&](Instance& effect) {
        Stereo copy = in;
        effect.setSampleRate(48000.0f);
        // The rate was set while the effect was off, so these 5000 frames must still use the 44100
        // Hz design. The switch-on below brings in 48000 Hz from frame 5000, without clearing the
        // histories.
        effect.processReplacing(copy, out, 0, 5000);
        effect.switchOff();
        effect.switchOn();
        effect.processReplacing(copy, out, 5000, 7000);
    });
    EXPECT_TRUE(out == coreRender(in, 7000, {{5000, 48000.0f}}));
}

// A rate set while the effect is on is designed at the next processing call,
// before its first frame; while the effect is off it waits for the switch-on.
// Each case is a host's order of calls; the core redesigns where the plug-in
// must have, the histories carrying over.
struct HostStep {
    enum Kind { rate, blockAndRate, on, off, process } kind;
    // Steps that switch on or off do not read it and carry 0.
    float value;  // the rate, or the frames to process
};

TEST_F(PluginTest, ARateSetWhileSwitchedOnTakesEffectAtTheNextProcessingCall)
{
    using S = HostStep;
    struct Case {
        const char* name;
        std::vector<HostStep> steps;
        // What the core must do to match: an empty list means that the initial 44100 Hz design
        // holds throughout. Frames count processed audio only; in the case that waits while off,
        // two calls of 2000 frames come before the second switch-on, so its redesign stands at
        // 4000.
        std::vector<Redesign> redesigns;
    };
    const Case cases[] = {
        {"an editor's order: rate, on, new rate, process",
         {{S::rate, 44100}, {S::on, 0}, {S::rate, 48000}, {S::process, 3000}, {S::process, 3000}},
         {{0, 48000}}},
        {"a new rate mid-stream",
         {{S::rate, 44100}, {S::on, 0}, {S::process, 2500}, {S::rate, 96000}, {S::process, 3500}},
         {{2500, 96000}}},
        {"block size and rate together, while on",
         {{S::on, 0}, {S::process, 1000}, {S::blockAndRate, 22050}, {S::process, 5000}},
         {{1000, 22050}}},
        {"two rates before the next call: the later one",
         {{S::on, 0}, {S::rate, 96000}, {S::rate, 32000}, {S::process, 6000}},
         {{0, 32000}}},
        {"the rate in force again: nothing changes",
         {{S::rate, 48000}, {S::on, 0}, {S::process, 3000}, {S::rate, 48000}, {S::process, 3000}},
         {{0, 48000}}},
        {"back to the design in force before a call",
         {{S::on, 0}, {S::rate, 48000}, {S::rate, 44100}, {S::process, 6000}}, {}},
        {"a meaningless rate while on keeps the design",
         {{S::rate, 48000}, {S::on, 0}, {S::process, 2000}, {S::rate, 0}, {S::process, 2000},
          {S::rate, -1}, {S::process, 2000}},
         {{0, 48000}}},
        {"while off the rate waits for the switch-on",
         {{S::on, 0}, {S::process, 2000}, {S::off, 0}, {S::rate, 48000}, {S::process, 2000},
          {S::on, 0}, {S::process, 2000}},
         {{4000, 48000}}},
        {"a fresh instance: 44100 Hz until switched on",
         {{S::rate, 96000}, {S::process, 3000}, {S::on, 0}, {S::process, 3000}},
         {{3000, 96000}}},
        {"set while on, then off: the design waits for the switch-on",
         {{S::on, 0}, {S::rate, 48000}, {S::off, 0}, {S::process, 3000}, {S::on, 0},
          {S::process, 3000}},
         {{3000, 48000}}},
        {"set while on, then off and on: designed at the switch-on",
         {{S::on, 0}, {S::rate, 48000}, {S::off, 0}, {S::on, 0}, {S::process, 6000}},
         {{0, 48000}}},
    };
    for (const Case& c : cases) {
        // The length of the signal is the sum of the processing steps, so each case uses its input
        // up exactly.
        std::size_t frames = 0;
        for (const HostStep& step : c.steps)
            if (step.kind == S::process) frames += std::size_t(step.value);
        const Stereo in = test::variedSignal(frames, 48000.0);
        Stereo out(frames);
        withFreshInstance([&](Instance& effect) {
            Stereo copy = in;
            std::size_t at = 0;
            for (const HostStep& step : c.steps) {
                switch (step.kind) {
                case S::rate: effect.setSampleRate(step.value); break;
                case S::blockAndRate:
                    EXPECT_EQ(effect.dispatch(effSetBlockSizeAndSampleRate, 0, 256, nullptr, step.value), 1);
                    break;
                case S::on: effect.switchOn(); break;
                case S::off: effect.switchOff(); break;
                case S::process:
                    effect.processReplacing(copy, out, at, VstInt32(step.value));
                    // Only processing moves the position. Rate changes and switches between two
                    // calls all fall on the same frame.
                    at += std::size_t(step.value);
                    break;
                }
            }
        });
        // The core gets one block for the whole signal and is cut only at redesigns, while the
        // plug-in is cut at each processing step. Equality therefore also shows that call
        // boundaries do not affect the sound.
        EXPECT_TRUE(out == coreRender(in, frames, c.redesigns)) << c.name;
    }
}

TEST_F(PluginTest, SwitchingOnTwiceKeepsTheDesignAndTheHistories)
{
    const Stereo in = test::variedSignal(6000, 44100.0);
    Stereo once, twice;
    withFreshInstance([&](Instance& effect) {
        effect.switchOn();
        once = effect.render(in, 600);
    });
    // The second run differs in two ways: a repeated switch-on before any audio, and another
    // between two calls of 3000 frames. Cleared histories would change the samples from frame 3000
    // on.
    withFreshInstance([&](Instance& effect) {
        effect.switchOn();
        effect.switchOn();
        Stereo copy = in;
        twice = Stereo(in.frames());
        effect.processReplacing(copy, twice, 0, 3000);
        effect.switchOn();  // mid-stream: histories carry over
        effect.processReplacing(copy, twice, 3000, 3000);
    });
    EXPECT_TRUE(once == twice);
}

TEST_F(PluginTest, ProgramNames)
{
    Instance effect;
    struct Step {
        const char* set;  // null: an accumulating process call instead
        const char* expected;
    };
    // The steps run in order on one instance, so each starts from the name the last one left. A
    // name keeps at most 23 characters: the thirty-character one is cut after \"thirt\", and the
    // last one, of exactly 23, survives whole. A processing step replaces the name with the
    // warning, and a later set replaces the warning.
    const Step steps[] = {
        {"Short", "Short"},
        {"A name of exactly thirty chars", "A name of exactly thirt"},
        {"", ""},
        {nullptr, "Use plug as Insert only"},
        {"Voice 2", "Voice 2"},
        {nullptr, "Use plug as Insert only"},
        {"Exactly twenty-three ch", "Exactly twenty-three ch"},
    };
    Stereo in(4), out(4);
    for (const Step& step : steps) {
        if (step.set) {
            char name[64];
            std::snprintf(name, sizeof name, "%s", step.set);
            effect.dispatch(effSetProgramName, 0, 0, name);
        } else {
            float* inputs[2] = {in.left.data(), in.right.data()};
            float* outputs[2] = {out.left.data(), out.right.data()};
            effect.effect->process(effect.effect, inputs, outputs, 4);
        }
        EXPECT_EQ(effect.programName(), step.expected);
    }
}

TEST_F(PluginTest, TheAccumulatingCallTouchesNoSampleAndAsksForOneRedraw)
{
    // Zero and negative frame counts are included because the warning and the redraw do not depend
    // on there being any audio.
    for (VstInt32 frames : {0, 1, 512, -3}) {
        test::hostLog().reset();
        Instance effect;
        // The output starts as a signal and not as zeros, so that clearing it would show as well
        // as adding to it or copying over it.
        Stereo in = test::variedSignal(512, 44100.0), out = test::variedSignal(512, 44100.0, 99);
        const Stereo inBefore = in, outBefore = out;
        for (int call = 1; call <= 3; ++call) {
            float* inputs[2] = {in.left.data(), in.right.data()};
            float* outputs[2] = {out.left.data(), out.right.data()};
            effect.effect->process(effect.effect, inputs, outputs, frames);
            // One redraw is asked for per call, not per instance: the count reaches 3 after the
            // third call, although the name no longer changes.
            EXPECT_EQ(test::hostLog().count(audioMasterUpdateDisplay), std::size_t(call)) << frames;
        }
        EXPECT_TRUE(in == inBefore) << frames;
        EXPECT_TRUE(out == outBefore) << frames;
        EXPECT_EQ(effect.programName(), "Use plug as Insert only");
        for (const test::HostCall& c : test::hostLog().snapshot()) {
            // The log also holds the version query from the instance's creation, which is skipped
            // here.
            if (c.opcode != audioMasterUpdateDisplay) continue;
            EXPECT_EQ(c.effect, effect.effect);
            EXPECT_EQ(c.index, 0);
            EXPECT_EQ(c.value, 0);
            EXPECT_EQ(c.ptr, nullptr);
            EXPECT_EQ(bits(c.opt), 0u);
        }
    }
}

TEST_F(PluginTest, TheParameterIsABlankThatIgnoresWrites)
{
    const Stereo in = test::variedSignal(4000, 44100.0);
    Stereo out;
    withFreshInstance([&](Instance& effect) {
        // The record declares one parameter, so 5 and -1 name none. They must get the same blank
        // answers as 0 and must not disturb anything.
        for (VstInt32 index : {0, 5, -1}) {
            for (VstInt32 opcode : {effGetParamName, effGetParamDisplay, effGetParamLabel}) {
                char text[kVstMaxParamStrLen];
                // Filled with a visible character, so that the comparison below passes only if the
                // plug-in wrote both the blank and its terminating zero.
                std::memset(text, 'x', sizeof text);
                EXPECT_EQ(effect.dispatch(opcode, index, 0, text), 0);
                EXPECT_STREQ(text, " ") << opcode << " index " << index;
            }
            effect.effect->setParameter(effect.effect, index, 0.7f);
            EXPECT_EQ(bits(effect.effect->getParameter(effect.effect, index)), bits(0.0f));
        }
        // Rendered after the writes, on the same instance, so a parameter value that reached the
        // audio would show against the core.
        out = effect.render(in, 400);
    });
    EXPECT_TRUE(out == coreRender(in, 400));
}

// What the host gets for every operation the effect leaves to the interface.
TEST_F(PluginTest, TheInterfaceDefaults)
{
    // Maps an opcode to its expected answer. The range is first filled with 0 and the exceptions
    // then overwrite their entries; the last loop adds numbers that must also answer 0. Open and
    // close come before effSetProgram and are left out, because close ends the instance; they are
    // tried at the end.
    std::map<VstInt32, VstIntPtr> answers;
    for (VstInt32 op = effSetProgram; op <= effLastKnownOpcode; ++op) answers[op] = 0;
    answers[effIdentify] = 0x4E764566;  // "NvEf"
    answers[effGetVstVersion] = 2300;
    answers[effCanBeAutomated] = 1;
    answers[effGetNumProgramCategories] = 1;
    answers[effKeysRequired] = 1;
    answers[effConnectInput] = 1;
    answers[effConnectOutput] = 1;
    answers[effSetBlockSizeAndSampleRate] = 1;
    answers[effGetCurrentMidiProgram] = -1;
    answers[effSetTotalSampleToProcess] = 4321;
    for (VstInt32 op : {77, 78, 79, 90, -1, -5}) answers[op] = 0;

    Instance effect;
    for (const auto& [op, expected] : answers) {
        char buffer[256];
        std::memset(buffer, 0x5A, sizeof buffer);
        // These opcodes take or return text through the pointer, so the check that the buffer is
        // untouched does not apply to them. The indexed program name is exempted below for the
        // same reason.
        const bool textOp = op >= effSetProgramName && op <= effGetParamName;
        // A sample rate, block size or switch-on is tested elsewhere; here only its answer.
        const VstIntPtr value = op == effSetTotalSampleToProcess ? 4321 : (op == effSetBlockSizeAndSampleRate ? 512 : 0);
        const float opt = op == effSetBlockSizeAndSampleRate || op == effSetSampleRate ? 44100.0f : 0.0f;
        EXPECT_EQ(effect.dispatch(op, 0, value, buffer, opt), expected) << "opcode " << op;
        if (!textOp && op != effGetProgramNameIndexed) {
            // An operation that answers with a default must not write through the host's pointer
            // either; a single changed byte of the fill gives it away.
            for (unsigned char byte : buffer) ASSERT_EQ(byte, 0x5A) << "opcode " << op << " wrote";
        }
    }
    EXPECT_EQ(effect.dispatch(effGetProgram), 0);
    effect.dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(effect.dispatch(effGetProgram), 0);
    for (VstIntPtr program : {1, 7, -1, -100}) {  // no such program: not stored
        effect.dispatch(effSetProgram, 0, program);
        EXPECT_EQ(effect.dispatch(effGetProgram), 0) << program;
    }
    EXPECT_EQ(effect.dispatch(effOpen), 0);
    EXPECT_EQ(effect.dispatch(effOpen), 0);
    EXPECT_EQ(effect.dispatch(effClose), 1);
    // The close above has ended the instance, so the pointer is cleared to keep the helper from
    // using it again.
    effect.effect = nullptr;
}

TEST_F(PluginTest, InstancesAreIndependent)
{
    const Stereo in = test::variedSignal(9000, 44100.0);
    Stereo second;
    test::onFreshThread([&] {
        // Both instances live on one thread. They share its noise sequence but must share neither
        // design nor histories.
        Instance a, b;
        a.setSampleRate(96000.0f);
        a.switchOn();
        Stereo copy = in, scratch(in.frames());
        // a takes the first draws of this thread; b the draws after them
        a.processReplacing(copy, scratch, 0, 4500);
        // Closing a before b renders shows that b depends on nothing a owned. b must sound like a
        // new 44100 Hz core that starts after 4500 draws, with no trace of the 96000 Hz design.
        a.close();
        second = b.render(in, 500);
    });
    EXPECT_TRUE(second == coreRender(in, 500, {}, 4500));
}

TEST_F(PluginTest, AMeaninglessRateKeepsTheDesignInForce)
{
    const Stereo in = test::variedSignal(6000, 48000.0);
    const Stereo expected = coreRender(in, 1000, {{0, 48000.0f}});
    // The values fail in different ways: zero, a fraction below 1, negatives, 2147483648, which is
    // one more than a signed 32-bit integer holds, and numbers that are not finite. NaN compares
    // false with every bound, so a check must be written to reject it.
    for (float rate : {0.0f, 0.5f, -1.0f, -44100.0f, 2147483648.0f, 1e30f,
                       std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
        Stereo out;
        withFreshInstance([&](Instance& effect) {
            effect.setSampleRate(48000.0f);
            effect.switchOn();
            // The bad rate arrives while the effect is on, and a second switch-on follows. Neither
            // the switch-on nor the next processing call may replace the 48000 Hz design.
            effect.setSampleRate(rate);
            effect.switchOn();
            out = effect.render(in, 1000);
        });
        EXPECT_TRUE(out == expected) << rate;
    }
}

// Below 8334 Hz the low-pass corner lies at or above half the rate and the
// design lowers it (the design tests check that the sections are stable);
// here the rendered output of such rates stays finite and below 8.
TEST_F(PluginTest, LowRatesGiveFiniteOutputBelow8)
{
    // All five rates lie below 8334 Hz, so each goes through the lowered corner.
    for (float rate : {8000.0f, 6000.0f, 4000.0f, 500.0f, 1.0f}) {
        Stereo in = test::variedSignal(40000, rate), out;
        withFreshInstance([&](Instance& effect) {
            effect.setSampleRate(rate);
            effect.switchOn();
            out = effect.render(in, 512);
        });
        float peak = 0;
        for (std::size_t i = 0; i < out.frames(); ++i)
            peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
        EXPECT_TRUE(std::isfinite(peak)) << rate;
        EXPECT_LT(peak, 8.0f) << rate;
    }
}

TEST_F(PluginTest, ANonFiniteSampleSilencesItsChannelOnlyUntilTheBlockEnds)
{
    Stereo in = test::variedSignal(8192, 44100.0);
    // With blocks of 1024, frame 1000 falls in the first block and frame 5000 in the fifth, which
    // spans 4096 to 5119.
    in.right[1000] = std::numeric_limits<float>::quiet_NaN();
    in.left[5000] = std::numeric_limits<float>::infinity();
    Stereo out;
    withFreshInstance([&](Instance& effect) { out = effect.render(in, 1024); });
    // The core must run with the same block size here, because the end of a block decides when a
    // silenced channel comes back.
    EXPECT_TRUE(out == coreRender(in, 1024));
    // True only if the whole range is finite and holds at least one sample other than zero, so
    // neither lasting silence nor a spreading NaN passes.
    auto moves = [](const std::vector<float>& s, std::size_t from, std::size_t to) {
        bool moved = false;
        for (std::size_t i = from; i < to; ++i) {
            if (!std::isfinite(s[i])) return false;
            moved |= s[i] != 0.0f;
        }
        return moved;
    };
    // The right channel must sound again in the block straight after its NaN. The left is checked
    // after its infinity, in the seventh block, and also in the second, while only the right had
    // been hit.
    EXPECT_TRUE(moves(out.right, 1024, 2048));
    EXPECT_TRUE(moves(out.left, 6144, 7168));
    EXPECT_TRUE(moves(out.left, 1024, 2048));
}

TEST_F(PluginTest, CarelessTextPointersAreIgnoredAndTextsStayWithinTheirLimits)
{
    Instance effect;
    for (VstInt32 op : {effSetProgramName, effGetProgramName, effGetParamLabel,
                        effGetParamDisplay, effGetParamName})
        EXPECT_EQ(effect.dispatch(op, 0, 0, nullptr), 0) << op;
    // The null pointer sent with effSetProgramName must leave the name as it was, not empty it.
    EXPECT_EQ(effect.programName(), "Wirevoice");

    struct Limit { VstInt32 opcode; std::size_t bytes; };
    const Limit limits[] = {{effGetProgramName, kVstMaxProgNameLen},
                            {effGetParamLabel, kVstMaxParamStrLen},
                            {effGetParamDisplay, kVstMaxParamStrLen},
                            {effGetParamName, kVstMaxParamStrLen}};
    char longName[100];
    // 99 characters and a terminator, far more than a program name holds, so the plug-in has to
    // cut the text when it stores it or hands it out.
    std::memset(longName, 'n', sizeof longName - 1);
    longName[sizeof longName - 1] = '\0';
    effect.dispatch(effSetProgramName, 0, 0, longName);
    for (const Limit& limit : limits) {
        char buffer[128];
        std::memset(buffer, 0x7F, sizeof buffer);
        effect.dispatch(limit.opcode, 0, 0, buffer);
        // The terminating zero must lie inside the limit itself: a text may use at most one byte
        // less than the limit.
        const void* zero = std::memchr(buffer, 0, limit.bytes);
        EXPECT_NE(zero, nullptr) << limit.opcode;
        // Bytes from the limit on must keep their fill, since a host may have allocated no more
        // than the limit.
        for (std::size_t i = limit.bytes; i < sizeof buffer; ++i)
            ASSERT_EQ(buffer[i], 0x7F) << "opcode " << limit.opcode << " wrote byte " << i;
    }
}

// The loader's move assignment replaces what the library held, a failed
// load's message included, and gives up a loaded library; hosts reuse one
// object that way.
TEST(PluginLibrary, MoveAssignmentReplacesAFailedLoadAndALoadedLibrary)
{
    host::PluginLibrary library("/no/such/folder/for/a/plug-in/named/Wirevoice.so");
    ASSERT_FALSE(library.loaded());
    ASSERT_GT(library.error().size(), 32u);  // more than a short string holds in place
    library = host::PluginLibrary();
    EXPECT_FALSE(library.loaded());
    EXPECT_EQ(library.error(), "");

    library = host::PluginLibrary(test::pluginPath());
    ASSERT_TRUE(library.loaded()) << library.error();
    EXPECT_NE(library.entry(), nullptr);
    // Assigning a failed load over a loaded library must leave the failed state in full: not
    // loaded, the new path in the message, and no entry pointer left over from the old module.
    library = host::PluginLibrary("/no/such/folder/for/another/plug-in/either.so");
    EXPECT_FALSE(library.loaded());
    EXPECT_NE(library.error().find("either.so"), std::string::npos) << library.error();
    EXPECT_EQ(library.entry(), nullptr);
}
