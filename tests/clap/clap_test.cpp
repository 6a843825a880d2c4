// The CLAP module, loaded through its exported entry and driven only through
// the factory, the plug-in's table and its extensions, as a host does. Audio
// is compared bit for bit with the VST 2 edition of the same build.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "editions.h"
#include "tail.h"

using test::Stereo;

namespace {

// A fatal failure in SetUp keeps the test body from running, so every TEST_F on this fixture may
// dereference the factory without checking it again.
class ClapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(test::clapFactory(), nullptr) << test::clapModule().error(); }
};

// Dereferences the pointer unchecked and relies on ClapTest::SetUp having found it non-null, so
// call it only from tests on that fixture, or from helpers they use.
const clap_plugin_factory& factory() { return *test::clapFactory(); }

// An instance straight from the factory, initialised and nothing more, its
// teardown left to the test.
struct Bare {
    // The plug-in is created with a pointer to this host's table, so the host has to live as long
    // as the plug-in. The destructor's body destroys the plug-in before the members go.
    host::ClapHost host;
    const clap_plugin* plugin = nullptr;

    // Takes the id from descriptor 0 instead of spelling it out. A missing descriptor, a refused
    // creation or a failed init all end with a null plugin, which is why tests assert that it is
    // non-null before using it.
    Bare()
    {
        const clap_plugin_descriptor* d = factory().get_plugin_descriptor(&factory(), 0);
        plugin = d ? factory().create_plugin(&factory(), &host.table, d->id) : nullptr;
        if (plugin && !plugin->init(plugin)) {
            // Destroyed here and then set to null, so that the destructor does not destroy the
            // same instance a second time.
            plugin->destroy(plugin);
            plugin = nullptr;
        }
    }
    // Destroys the instance in whatever state the test left it, active or even processing; one of
    // the lifecycle orders below depends on that.
    ~Bare()
    {
        if (plugin) plugin->destroy(plugin);
    }
    // The cast is unchecked: T must be the table type that belongs to the id. Tests that only ask
    // whether an extension exists use void.
    template <class T>
    const T* extension(const char* id) const
    {
        return static_cast<const T*>(plugin->get_extension(plugin, id));
    }
};

// One process call's data for a stereo pair each way, from frame at on.
struct Call : host::ClapStereoCall {
    // Holds pointers into both signals, not copies, so they must outlive the call and keep their
    // size, and at + frames must not pass their end. With at = 500 and frames = 500 the call
    // covers frames 500 to 999.
    Call(Stereo& from, Stereo& to, std::size_t at, std::uint32_t frames)
        : ClapStereoCall(from.left.data() + at, from.right.data() + at, to.left.data() + at, to.right.data() + at,
                         frames)
    {
    }
};

}  // namespace

// ---- the entry, the factory and the descriptor ----------------------------

TEST_F(ClapTest, TheEntryGivesThePluginFactoryAndNothingElse)
{
    const clap_plugin_entry& entry = *test::clapModule().entry();
    EXPECT_EQ(entry.clap_version.major, 1u);
    EXPECT_EQ(entry.clap_version.minor, 2u);
    EXPECT_EQ(entry.clap_version.revision, 10u);
    EXPECT_EQ(entry.get_factory("clap.plugin-factory"), static_cast<const void*>(test::clapFactory()));
    // Near misses of the real id: one with a suffix, an empty one and one in other case. They fail
    // if the id is matched by prefix or without regard to case.
    for (const char* other : {"clap.preset-discovery-factory", "clap.plugin-factory.draft0", "", "CLAP.PLUGIN-FACTORY"})
        EXPECT_EQ(entry.get_factory(other), nullptr) << other;
    EXPECT_EQ(entry.get_factory(nullptr), nullptr);

    // Hosts may init more often than they deinit, and pair them again later;
    // the module stays usable throughout.
    EXPECT_TRUE(entry.init(test::clapPath().c_str()));
    // The calls here and around it balance: two inits and two deinits, then one of each. The
    // module is shared by the whole test program, so an extra deinit here could take it away from
    // later tests.
    EXPECT_TRUE(entry.init(test::clapPath().c_str()));
    entry.deinit();
    entry.deinit();
    EXPECT_TRUE(entry.init(test::clapPath().c_str()));
    entry.deinit();
    EXPECT_EQ(entry.get_factory("clap.plugin-factory"), static_cast<const void*>(test::clapFactory()));
    // An unchanged factory pointer alone would not show that the factory still works, so an
    // instance is created and initialised as well.
    Bare still;
    EXPECT_NE(still.plugin, nullptr);
}

TEST_F(ClapTest, OneDescriptorWithTheSharedIdentity)
{
    EXPECT_EQ(factory().get_plugin_count(&factory()), 1u);
    // Index 1 is the first one past the count, and 0xFFFFFFFF becomes -1 if it is converted to a
    // signed 32-bit number, which a check against the upper end alone would let through.
    for (std::uint32_t index : {1u, 2u, 0xFFFFFFFFu}) EXPECT_EQ(factory().get_plugin_descriptor(&factory(), index), nullptr);
    const clap_plugin_descriptor* d = factory().get_plugin_descriptor(&factory(), 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->clap_version.major, 1u);
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_EQ(d->clap_version.revision, 10u);
    EXPECT_STREQ(d->id, "org.wirevoice.stereo");
    EXPECT_STREQ(d->name, "Wirevoice");
    EXPECT_STREQ(d->vendor, "Wirevoice");
    EXPECT_STREQ(d->version, WIREVOICE_VERSION);
    // The links have to be empty strings and not null, so a host can read them without a check of
    // its own.
    for (const char* url : {d->url, d->manual_url, d->support_url}) {
        ASSERT_NE(url, nullptr);
        EXPECT_STREQ(url, "");
    }
    ASSERT_NE(d->description, nullptr);
    EXPECT_NE(d->description[0], '\0');

    // The main category first, then standard subcategories and the layout.
    ASSERT_NE(d->features, nullptr);
    std::vector<std::string> features;
    // Stops at the list's null terminator, or after 32 entries so that a list without one cannot
    // keep the loop running.
    for (int i = 0; d->features[i] && i < 32; ++i) features.emplace_back(d->features[i]);
    const std::vector<std::string> expected = {"audio-effect", "filter", "distortion", "stereo"};
    EXPECT_EQ(features, expected);
    // With the four expected features this reads features[4], the terminator itself.
    EXPECT_EQ(d->features[features.size()], nullptr);
}

// Each refused case has one thing wrong and is otherwise valid, so a null result can be put down
// to that one thing. The third host, none, is kept out of the table and serves only the successful
// creation, whose calls to the host are counted.
TEST_F(ClapTest, CreatePluginRefusesOtherIdsAndUnusableHosts)
{
    host::ClapHost good, old, none;
    // Only the major version makes this host unusable: it is 0, while the minor and revision are
    // ordinary numbers.
    old.table.clap_version = {0, 2, 10};
    const char* id = factory().get_plugin_descriptor(&factory(), 0)->id;
    struct Case {
        const char* what;
        const clap_host* host;
        const char* id;
    } refused[] = {
        {"another id", &good.table, "org.wirevoice.mono"},
        {"a prefix of the id", &good.table, "org.wirevoice"},
        {"the id in other case", &good.table, "ORG.WIREVOICE.STEREO"},
        {"a null id", &good.table, nullptr},
        {"a null host", nullptr, id},
        {"a host of CLAP 0.x", &old.table, id},
    };
    for (const Case& c : refused) EXPECT_EQ(factory().create_plugin(&factory(), c.host, c.id), nullptr) << c.what;

    // Creating and initialising calls nothing of the host's.
    const clap_plugin* plugin = factory().create_plugin(&factory(), &none.table, id);
    ASSERT_NE(plugin, nullptr);
    // The same pointer, not merely equal contents: the instance refers to the factory's own
    // descriptor.
    EXPECT_EQ(plugin->desc, factory().get_plugin_descriptor(&factory(), 0));
    EXPECT_TRUE(plugin->init(plugin));
    plugin->on_main_thread(plugin);
    plugin->destroy(plugin);
    // Checked after destroy, so that the whole life of the instance is covered, on_main_thread and
    // teardown included.
    EXPECT_TRUE(none.extensionsAsked.empty());
    EXPECT_EQ(none.restartRequests + none.processRequests + none.callbackRequests, 0);
}

// ---- ports and extensions -------------------------------------------------

TEST_F(ClapTest, OneStereoMainPortEachWayAsAnInPlacePair)
{
    Bare effect;
    ASSERT_NE(effect.plugin, nullptr);
    const auto* ports = effect.extension<clap_plugin_audio_ports>("clap.audio-ports");
    ASSERT_NE(ports, nullptr);
    for (bool isInput : {true, false}) {
        SCOPED_TRACE(isInput ? "input" : "output");
        EXPECT_EQ(ports->count(effect.plugin, isInput), 1u);
        clap_audio_port_info info;
        std::memset(&info, 0x55, sizeof info);  // the host's stale bytes: every field written
        ASSERT_TRUE(ports->get(effect.plugin, 0, isInput, &info));
        EXPECT_EQ(info.id, 0u);
        EXPECT_STREQ(info.name, isInput ? "Main In" : "Main Out");
        EXPECT_EQ(info.flags, 1u);  // main, 32-bit samples only
        EXPECT_EQ(info.channel_count, 2u);
        ASSERT_NE(info.port_type, nullptr);
        EXPECT_STREQ(info.port_type, "stereo");
        // In CLAP this names the id of the paired port in the other direction. Both ports have id
        // 0, checked above, so 0 is right for the input and the output alike.
        EXPECT_EQ(info.in_place_pair, 0u);
        for (std::uint32_t index : {1u, 0xFFFFFFFFu}) EXPECT_FALSE(ports->get(effect.plugin, index, isInput, &info));
        // Index 0 is valid here, so it is the null info pointer alone that has to be refused.
        EXPECT_FALSE(ports->get(effect.plugin, 0, isInput, nullptr));
    }
}

TEST_F(ClapTest, AudioPortsAndTailAndNothingElse)
{
    Bare effect;
    ASSERT_NE(effect.plugin, nullptr);
    EXPECT_NE(effect.extension<void>("clap.audio-ports"), nullptr);
    EXPECT_NE(effect.extension<void>("clap.tail"), nullptr);
    // What hosts ask for (Qtractor among them) and a fixed effect lacks.
    for (const char* id : {"clap.params", "clap.state", "clap.gui", "clap.latency", "clap.note-ports",
                           "clap.render", "clap.timer-support", "clap.posix-fd-support", "clap.note-name",
                           "clap.audio-ports-config", "clap.audio-ports.draft", "", "CLAP.AUDIO-PORTS"})
        EXPECT_EQ(effect.extension<void>(id), nullptr) << id;
    EXPECT_EQ(effect.extension<void>(nullptr), nullptr);
}

// Activates one instance at each rate in turn and reads the tail while it is active. The
// deactivate at the end of each round is needed, because a second activation of an active instance
// is refused.
TEST_F(ClapTest, TheTailIsTheVst3EditionsForTheActiveRate)
{
    Bare effect;
    ASSERT_NE(effect.plugin, nullptr);
    const auto* tail = effect.extension<clap_plugin_tail>("clap.tail");
    ASSERT_NE(tail, nullptr);
    for (double rate : {8000.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0}) {
        ASSERT_TRUE(effect.plugin->activate(effect.plugin, rate, 1, 4096)) << rate;
        const std::uint32_t frames = tail->get(effect.plugin);
        EXPECT_EQ(frames, dsp::tailFrames(rate)) << rate;
        EXPECT_GE(frames, 128u);
        // CLAP takes a tail of INT32_MAX frames or more as an endless one, so the count has to
        // stay below that.
        EXPECT_LT(frames, std::uint32_t(std::numeric_limits<std::int32_t>::max())) << "a finite tail";
        effect.plugin->deactivate(effect.plugin);
    }
}

// ---- the lifecycle ----------------------------------------------------------

TEST_F(ClapTest, TheOrdersHostsUseEachEndCleanly)
{
    // Each order is a list of step names that the chain of comparisons below turns into calls. The
    // chain has no final else, so a new step name needs a branch of its own or it does nothing.
    const double rate = 48000.0;
    const Stereo in = test::variedSignal(3000, rate);
    struct Order {
        const char* what;
        std::vector<const char*> steps;
    } orders[] = {
        // Qtractor's scanner and its own probe: ports read, never activated.
        {"scan", {"ports"}},
        {"plain", {"activate", "start", "process", "process", "stop", "deactivate"}},
        // Qtractor at exit: no stop_processing before deactivate.
        {"qtractor", {"ports", "activate", "start", "process", "process", "deactivate"}},
        {"again", {"activate", "start", "process", "stop", "deactivate", "activate", "start", "process", "stop",
                   "deactivate"}},
        {"reset", {"activate", "start", "process", "reset", "process", "stop", "start", "process", "stop",
                   "deactivate"}},
        {"activate only", {"activate", "deactivate", "activate", "deactivate"}},
        {"destroyed while processing", {"activate", "start", "process"}},
    };
    for (const Order& order : orders) {
        SCOPED_TRACE(order.what);
        // A new instance for each order, destroyed at the end of the round. That makes destroy the
        // unwritten last step of every order, from the state its listed steps leave behind.
        Bare effect;
        ASSERT_NE(effect.plugin, nullptr);
        const clap_plugin* p = effect.plugin;
        Stereo source = in, out(in.frames());
        for (const char* step : order.steps) {
            const std::string s = step;
            if (s == "ports") {
                const auto* ports = effect.extension<clap_plugin_audio_ports>("clap.audio-ports");
                ASSERT_NE(ports, nullptr);
                clap_audio_port_info info{};
                for (bool isInput : {true, false}) {
                    EXPECT_EQ(ports->count(p, isInput), 1u);
                    EXPECT_TRUE(ports->get(p, 0, isInput, &info));
                }
            } else if (s == "activate") {
                // The range of 1024 to 2048 frames includes the 1024 that each process step
                // passes.
                EXPECT_TRUE(p->activate(p, rate, 1024, 2048));
            } else if (s == "deactivate") {
                p->deactivate(p);
            } else if (s == "start") {
                EXPECT_TRUE(p->start_processing(p));
            } else if (s == "stop") {
                p->stop_processing(p);
            } else if (s == "reset") {
                p->reset(p);
            } else if (s == "process") {
                // Each process step reads the same first 1024 of the 3000 frames. Only the status
                // counts in this test; the samples are compared in the audio tests.
                Call call(source, out, 0, 1024);
                EXPECT_EQ(p->process(p, &call.process), clap_abi::kProcessTail);
            }
        }
        EXPECT_TRUE(effect.host.extensionsAsked.empty());
    }
}

TEST_F(ClapTest, CallsOutOfOrderAreRefusedAndTouchNothing)
{
    Bare effect;
    ASSERT_NE(effect.plugin, nullptr);
    const clap_plugin* p = effect.plugin;
    Stereo in = test::variedSignal(256, 44100.0), out(256);
    // A known non-zero value, so that a refused call which cleared the buffer would show up
    // against the copy taken next.
    std::fill(out.left.begin(), out.left.end(), 0.25f);
    const Stereo before = out;

    // Inactive: processing cannot start and a process call fails untouched.
    EXPECT_FALSE(p->start_processing(p));
    Call call(in, out, 0, 256);
    EXPECT_EQ(p->process(p, &call.process), clap_abi::kProcessError);
    EXPECT_TRUE(out == before);
    // None of these three has a result to check on an inactive instance. They have to return and
    // leave it usable, which the successful activation further down confirms.
    p->stop_processing(p);
    p->reset(p);
    p->deactivate(p);

    // Rates no design can be made for.
    for (double rate : {0.0, -48000.0, 0.5, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e300})
        EXPECT_FALSE(p->activate(p, rate, 1, 512)) << rate;
    // A second activation while active, whatever its rate.
    ASSERT_TRUE(p->activate(p, 44100.0, 1, 512));
    // Both another rate and the current one are tried, so a repeated activation is not let through
    // as a harmless no-op.
    EXPECT_FALSE(p->activate(p, 96000.0, 1, 512));
    EXPECT_FALSE(p->activate(p, 44100.0, 1, 512));
    // A null process pointer has to give an error status even though the instance is active by
    // now.
    EXPECT_EQ(p->process(p, nullptr), clap_abi::kProcessError);
    p->deactivate(p);
}

// ---- audio ----------------------------------------------------------------

TEST_F(ClapTest, ConstantAndSilentBuffersRunEveryFrame)
{
    // A host's constant flags say nothing the effect may skip on: every
    // frame runs, silence included, and the output's flags are cleared.
    const double rate = 44100.0;
    // Twelve blocks of 500 frames: the first six are silent and the last six carry the signal. The
    // signal comes second so that anything skipped during the silence shows in what follows.
    Stereo in(6000);
    const Stereo laterHalf = test::variedSignal(3000, rate);
    std::copy(laterHalf.left.begin(), laterHalf.left.end(), in.left.begin() + 3000);
    std::copy(laterHalf.right.begin(), laterHalf.right.end(), in.right.begin() + 3000);
    Stereo expected, out(in.frames());
    // The noise sequence belongs to the thread and runs on from one render to the next. A fresh
    // thread for each edition starts both at the same point, without which the outputs could not
    // match.
    test::onFreshThread([&] { expected = test::renderThrough(test::vst2Edition(), in, rate, {500}); });
    test::onFreshThread([&] {
        host::ClapEffect effect(test::clapFactory());
        // A failed assertion leaves only this lambda, not the test. The output then stays
        // unrendered and is still compared at the end.
        ASSERT_TRUE(effect.ready() && effect.start(rate, 500)) << effect.error();
        Stereo source = in;
        for (std::size_t at = 0; at < in.frames(); at += 500) {
            Call call(source, out, at, 500);
            // One bit per channel, so 3 marks both left and right as constant, for the blocks at 0
            // to 2500.
            if (at < 3000) call.inBuffer.constant_mask = 3;
            call.outBuffer.constant_mask = 0xFF;  // stale bits of the host's
            EXPECT_EQ(effect.plugin()->process(effect.plugin(), &call.process), clap_abi::kProcessTail);
            EXPECT_EQ(call.outBuffer.constant_mask, 0u);
        }
    });
    // Had the flagged blocks been skipped, the noise drawn for them would be missing and the
    // second half would no longer line up with the reference.
    EXPECT_TRUE(out == expected);
}

// Reactivation forgets the past as in the other editions (Editions/Restart);
// reset does too, and stopping and starting processing alone keeps it.
TEST_F(ClapTest, ResetStartsFromSilenceAndStopAndStartKeepThePast)
{
    const double rate = 48000.0;
    const test::CutOffThenQuiet signal = test::cutOffThenQuiet(rate);
    const std::vector<std::int32_t>& blocks = test::changingBlocks();
    Stereo fresh;
    test::onFreshThread([&] {
        // The result is dropped on purpose. This render moves the thread's noise sequence on by as
        // many frames as the loud pass through the CLAP instance does, so the quiet reference
        // differs from that run only in having no past.
        test::renderThrough(test::vst2Edition(), signal.loud, rate, blocks);
        fresh = test::renderThrough(test::vst2Edition(), signal.quiet, rate, blocks);
    });
    struct Way {
        const char* what;
        // Also the expected outcome of the comparison below: true if the quiet part must equal the
        // render without a past, false if it must differ from it.
        bool forgets;
        void (*between)(const clap_plugin*);
    } ways[] = {
        {"reset", true, [](const clap_plugin* p) { p->reset(p); }},
        {"stop and start", false, [](const clap_plugin* p) {
             p->stop_processing(p);
             EXPECT_TRUE(p->start_processing(p));
         }},
    };
    for (const Way& way : ways) {
        Stereo after;
        test::onFreshThread([&] {
            host::ClapEffect effect(test::clapFactory());
            ASSERT_TRUE(effect.ready() && effect.start(rate, 4096)) << effect.error();
            // Only fills the instance with a past. The same instance and the same thread must go
            // on to the quiet part, or there would be nothing to forget or keep.
            test::processThrough(effect, signal.loud, blocks, false);
            way.between(effect.plugin());
            after = test::processThrough(effect, signal.quiet, blocks, false);
        });
        // The inequality matters as much as the equality: if stopping and starting also cleared
        // the past, both ways would match the reference and the second would fail.
        EXPECT_EQ(after == fresh, way.forgets) << way.what;
    }
}

// Five refused calls come before each good one, and a call of no frames after it. The good blocks
// together must still equal a plain render, so neither the refused nor the empty calls may move
// the noise or the effect's state.
TEST_F(ClapTest, ACallWithoutAStereoPairFailsWithSilenceAndDrawsNoNoise)
{
    const Stereo in = test::variedSignal(4000, 44100.0);
    Stereo expected, out(in.frames());
    test::onFreshThread([&] { expected = test::renderThrough(test::vst2Edition(), in, 44100.0, {500}); });
    test::onFreshThread([&] {
        host::ClapEffect effect(test::clapFactory());
        ASSERT_TRUE(effect.ready() && effect.start(44100.0, 500)) << effect.error();
        const clap_plugin* p = effect.plugin();
        Stereo source = in, junk(500);
        for (std::size_t at = 0; at < in.frames(); at += 500) {
            // A mono input, a missing right output, 64-bit buffers only, no
            // input buffer, no buffers at all.
            for (int kind = 0; kind < 5; ++kind) {
                SCOPED_TRACE(kind);
                // Refilled for each kind, since the previous refused call has silenced it. The 0.5
                // tells written silence from a buffer left alone.
                std::fill(junk.left.begin(), junk.left.end(), 0.5f);
                std::fill(junk.right.begin(), junk.right.end(), 0.5f);
                Call odd(source, out, at, 500);
                // The outputs point at the junk buffers, so the silence written by a refused call
                // never lands in the output that is compared at the end.
                odd.out[0] = junk.left.data();
                odd.out[1] = junk.right.data();
                if (kind == 0) odd.inBuffer.channel_count = 1;
                if (kind == 1) odd.out[1] = nullptr;
                if (kind == 2) odd.inBuffer.data32 = nullptr;
                if (kind == 3) odd.process.audio_inputs_count = 0;
                if (kind == 4) odd.process.audio_inputs_count = odd.process.audio_outputs_count = 0;
                EXPECT_EQ(p->process(p, &odd.process), clap_abi::kProcessError);
                // With an output count of 0 the junk pointers are still set but no longer offered,
                // so the 0.5 must survive.
                if (kind == 4) {
                    EXPECT_EQ(junk.left, std::vector<float>(500, 0.5f));  // no buffer it may write
                    continue;
                }
                EXPECT_EQ(junk.left, std::vector<float>(500, 0.0f));
                // For kind 1 the right pointer is null and the junk buffer behind it is out of the
                // call's reach, so it is not checked.
                if (kind != 1) EXPECT_EQ(junk.right, std::vector<float>(500, 0.0f));
                // Both channels are flagged as constant, since silence was written, and that holds
                // even when the right pointer is missing.
                EXPECT_EQ(odd.outBuffer.constant_mask, 3u);
            }
            Call call(source, out, at, 500);
            EXPECT_EQ(p->process(p, &call.process), clap_abi::kProcessTail);
            // No frames is a valid call, not an error: it returns the same status as a full block.
            Call none(source, out, at, 0);
            EXPECT_EQ(p->process(p, &none.process), clap_abi::kProcessTail);
        }
    });
    // Eight good blocks among forty refused calls. A single noise value drawn by one of those
    // would shift the sequence for the blocks after it and break the match.
    EXPECT_TRUE(out == expected);
}
