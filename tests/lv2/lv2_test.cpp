// The built LV2 library, loaded and driven only through lv2_descriptor, as
// LV2 hosts do. Its audio is compared bit for bit with the VST 2 edition's.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "lv2_host.h"
#include "plugin_host.h"
#include "renders.h"
#include "support.h"

using test::Lv2Instance;
using test::lv2Render;
using test::Stereo;

namespace {

// Loads the built LV2 library, checks its one descriptor, and renders a signal with outputs laid
// over the input buffers. The fixture stops a test early when either edition's library fails to
// load, and clears the shared host log. The reference is a render with separate buffers, so the
// sharing test proves only that aliasing changes nothing. Both renders use 256-frame calls.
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
    EXPECT_EQ(test::lv2Descriptor(1), nullptr);
    EXPECT_EQ(test::lv2Descriptor(0xFFFFFFFFu), nullptr);
    for (auto callback : {(void*)descriptor->instantiate, (void*)descriptor->connect_port,
                          (void*)descriptor->activate, (void*)descriptor->run,
                          (void*)descriptor->deactivate, (void*)descriptor->cleanup,
                          (void*)descriptor->extension_data})
        EXPECT_NE(callback, nullptr);
    EXPECT_EQ(descriptor->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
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
        // Each case needs its own copy of the input, because a shared run overwrites it. own2
        // backs only the output marked own.
        Stereo buffers = in, own2(in.frames());
        auto place = [&](Buffer b, std::vector<float>& ownBuffer) {
            return b == left ? buffers.left.data() : b == right ? buffers.right.data() : ownBuffer.data();
        };
        float* outLeft = place(c.outLeftOn, own2.left);
        float* outRight = place(c.outRightOn, own2.right);
        // A fresh thread starts the noise sequence at its first draw. On a reused thread later
        // cases would draw other noise and differ from expected.
        test::onFreshThread([&] {
            Lv2Instance plugin(44100.0);
            plugin.activate();
            // 9000 frames make 35 calls of 256, which is 8960 frames, and a last call of 40.
            for (std::size_t at = 0; at < in.frames(); at += 256)
                plugin.runOver(buffers.left.data(), buffers.right.data(), outLeft, outRight, at,
                               std::min<std::size_t>(256, in.frames() - at));
        });
        // memcmp compares bits, so even 0.0 against -0.0 fails.
        EXPECT_EQ(std::memcmp(outLeft, expected.left.data(), in.frames() * sizeof(float)), 0) << c.name;
        EXPECT_EQ(std::memcmp(outRight, expected.right.data(), in.frames() * sizeof(float)), 0) << c.name;
    }
}
