// The built LV2 library, loaded and driven only through lv2_descriptor, as
// LV2 hosts do. Its audio is compared bit for bit with the VST 2 edition's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "allocation_counter.h"
#include "lv2_host.h"
#include "plugin_host.h"
#include "renders.h"
#include "support.h"

using test::Lv2Instance;
using test::lv2Render;
using test::Stereo;
using test::vst2Render;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinityF = std::numeric_limits<float>::infinity();

// A fatal failure in SetUp keeps the test body from running, so the tests may use the descriptor
// and both editions without checking them again.
class Lv2Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::lv2Library().loaded()) << test::lv2Library().error();
        ASSERT_NE(test::lv2Descriptor(), nullptr);
        ASSERT_TRUE(test::plugin().loaded()) << test::plugin().error();
        test::hostLog().reset();
    }
};

}  // namespace

TEST_F(Lv2Test, TheLibraryDescribesOnePlugin)
{
    const LV2_Descriptor* descriptor = test::lv2Descriptor(0);
    EXPECT_STREQ(descriptor->URI, WIREVOICE_LV2_URI);
    // Hosts list plug-ins by raising the index until they get null, so index 1 has to end the
    // list; the largest index checks that the bound holds far past it.
    EXPECT_EQ(test::lv2Descriptor(1), nullptr);
    EXPECT_EQ(test::lv2Descriptor(0xFFFFFFFFu), nullptr);
    // The callbacks have different function types; the casts to void* let one list hold them all.
    for (auto callback : {(void*)descriptor->instantiate, (void*)descriptor->connect_port,
                          (void*)descriptor->activate, (void*)descriptor->run,
                          (void*)descriptor->deactivate, (void*)descriptor->cleanup,
                          (void*)descriptor->extension_data})
        EXPECT_NE(callback, nullptr);
    EXPECT_EQ(descriptor->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
}

// The host's rate reaches the design as the VST 2 edition's does; a double
// rate is truncated before it is narrowed, and a rate that means nothing
// keeps the 44100 Hz design. The block size changes no bit.
TEST_F(Lv2Test, RendersWhatTheVst2EditionRendersForTheHostsRate)
{
    // The rate given to each edition, and the LV2 block size. The VST 2 side renders in blocks of
    // 1024 throughout, so a match also shows that the block size does not matter.
    struct Case {
        double lv2RateHz;
        float vst2RateHz;
        std::size_t lv2BlockFrames;
    };
    // The fractional rates tell truncating from narrowing first: floats near 44100 are 1/256
    // apart, so 44100.9999999999 would narrow to 44101, while truncating gives 44100. 1e300 is
    // beyond the range of float, so infinity takes its place on the VST 2 side.
    const Case cases[] = {
        {44100.0, 44100.0f, 1},
        {48000.0, 48000.0f, 4096},
        {96000.0, 96000.0f, 333},
        {22050.0, 22050.0f, 64},
        {8000.0, 8000.0f, 512},  // the low-pass corner above half the rate
        {44100.9999999999, 44100.0f, 1000},
        {96000.99999999999, 96000.0f, 1000},
        {0.0, 0.0f, 1000},
        {0.5, 0.5f, 1000},
        {-48000.0, -48000.0f, 1000},
        {2147483648.0, 2147483648.0f, 1000},
        {1e300, kInfinityF, 1000},
        {kInfinity, kInfinityF, 1000},
        {-kInfinity, -kInfinityF, 1000},
        {kNaN, kNaNF, 1000},
    };
    for (const Case& c : cases) {
        // The test signal needs a usable rate of its own: 0.5, -48000 and NaN fall back to 44100
        // here, while the plug-in still gets the odd value.
        const double signalRateHz = std::isfinite(c.lv2RateHz) && c.lv2RateHz >= 1 ? c.lv2RateHz : 44100;
        const Stereo in = test::variedSignal(12000, signalRateHz);
        const Stereo expected = vst2Render(in, c.vst2RateHz, 1024);
        EXPECT_TRUE(lv2Render(in, c.lv2RateHz, c.lv2BlockFrames) == expected)
            << "rate " << c.lv2RateHz << ", blocks of " << c.lv2BlockFrames;
    }
}

TEST_F(Lv2Test, ANonFiniteSampleBehavesAsInTheVst2Edition)
{
    Stereo in = test::variedSignal(8192, 48000.0);
    in.right[1000] = std::numeric_limits<float>::quiet_NaN();
    in.left[5000] = std::numeric_limits<float>::infinity();
    in.left[7000] = -std::numeric_limits<float>::infinity();
    // In blocks of 1024 the bad samples fall inside blocks 0, 4 and 6, with good samples around
    // them; in blocks of 1 each is a call by itself. Both editions use the same block size here.
    for (std::size_t blockFrames : {1u, 1024u}) {
        EXPECT_TRUE(lv2Render(in, 48000.0, blockFrames) == vst2Render(in, 48000.0f, blockFrames))
            << blockFrames;
    }
}

// LV2 lets a host put an output on the buffer of any input. Every pairing
// renders what separate buffers render.
TEST_F(Lv2Test, OutputsMayShareTheInputsBuffers)
{
    const Stereo in = test::variedSignal(9000, 44100.0);
    const Stereo expected = lv2Render(in, 44100.0, 256);
    enum Buffer { left, right, own };
    struct Case {
        const char* name;
        Buffer outLeftOn, outRightOn;
    };
    const Case cases[] = {
        {"in place", left, right},
        {"crossed", right, left},
        {"left output on the left input", left, own},
        {"right output on the left input", own, left},
        {"left output on the right input", right, own},
    };
    for (const Case& c : cases) {
        // Copied anew for each case, because a shared output overwrites the input it lies on.
        Stereo buffers = in, own2(in.frames());
        auto place = [&](Buffer b, std::vector<float>& ownBuffer) {
            return b == left ? buffers.left.data() : b == right ? buffers.right.data() : ownBuffer.data();
        };
        float* outLeft = place(c.outLeftOn, own2.left);
        float* outRight = place(c.outRightOn, own2.right);
        // The noise sequence belongs to the thread, so each case gets a new thread to keep the
        // previous case's rendering from shifting it.
        test::onFreshThread([&] {
            Lv2Instance plugin(44100.0);
            plugin.activate();
            // 9000 frames make 35 blocks of 256 and a last one of 40, which the min keeps inside
            // the buffers.
            for (std::size_t at = 0; at < in.frames(); at += 256)
                plugin.runOver(buffers.left.data(), buffers.right.data(), outLeft, outRight, at,
                               std::min<std::size_t>(256, in.frames() - at));
        });
        // Compares bits, not values: 0.0 and -0.0 would differ. In a shared case the output
        // pointer is the input buffer, which by now holds the rendered signal.
        EXPECT_EQ(std::memcmp(outLeft, expected.left.data(), in.frames() * sizeof(float)), 0) << c.name;
        EXPECT_EQ(std::memcmp(outRight, expected.right.data(), in.frames() * sizeof(float)), 0) << c.name;
    }
}

// Activating again after deactivate starts over: the instance then renders
// what a new one renders at that point of the thread's noise sequence.
TEST_F(Lv2Test, ActivatingAgainForgetsThePast)
{
    Stereo loud(3000);  // ends in the middle of a tone
    for (std::size_t i = 0; i < loud.frames(); ++i)
        loud.left[i] = loud.right[i] = float(0.8 * std::sin(0.13 * double(i)));
    const Stereo in = test::variedSignal(6000, 48000.0, 11);
    Stereo again, fresh, continued;
    test::onFreshThread([&] {
        Lv2Instance plugin(48000.0);
        plugin.activate();
        plugin.render(loud, 512);
        plugin.deactivate();
        plugin.activate();
        again = plugin.render(in, 512);
    });
    test::onFreshThread([&] {
        // The first instance renders the loud signal only to move the thread's noise sequence as
        // far as it moved above. The second then starts at the same point with no past of its own.
        Lv2Instance first(48000.0), second(48000.0);
        first.activate();
        first.render(loud, 512);
        second.activate();
        fresh = second.render(in, 512);
    });
    // The control: the same two renders without the deactivate and activate between them.
    test::onFreshThread([&] {
        Lv2Instance plugin(48000.0);
        plugin.activate();
        plugin.render(loud, 512);
        continued = plugin.render(in, 512);
    });
    EXPECT_TRUE(again == fresh);
    EXPECT_FALSE(again == continued);  // the past does show when it is kept
}

TEST_F(Lv2Test, OnlyInstantiationAllocates)
{
    // Without a working counter the expected count of one below could not be met, so the test is
    // skipped rather than failed.
    if (!test::allocationsAreCounted()) GTEST_SKIP() << "allocations are not seen here";
    // Both signals are made before the first count is taken, so their own storage stays out of the
    // figures.
    Stereo in = test::variedSignal(4096, 44100.0), out(in.frames());
    test::onFreshThread([&] {
        const test::AllocationCount beforeInstance = test::allocations();
        Lv2Instance plugin(44100.0);
        const test::AllocationCount afterInstance = test::allocations();
        EXPECT_EQ(afterInstance.news - beforeInstance.news, 1u);  // the counter sees the plug-in
        plugin.activate();
        // 4096 is exactly 8 blocks of 512, so no block needs shortening.
        for (std::size_t at = 0; at < in.frames(); at += 512)
            plugin.runOver(in.left.data(), in.right.data(), out.left.data(), out.right.data(), at, 512);
        // A call with no frames, made while the ports still point at the last block.
        plugin.run(0);
        plugin.deactivate();
        plugin.activate();
        plugin.runOver(in.left.data(), in.right.data(), out.left.data(), out.right.data(), 0, 512);
        // Read while the instance is still alive, so this covers activating, running and
        // deactivating but not the cleanup.
        EXPECT_EQ(test::allocations().news, afterInstance.news);
    });
}
