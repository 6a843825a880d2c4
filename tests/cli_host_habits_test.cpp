// wirevoice render --ftz and --preroll: the program gives what a host gives
// that sets flush-to-zero on its processing thread, or that runs silence
// through the effect before the file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "cli_support.h"
#include "floating_point_settings.h"
#include "plugin_host.h"

namespace {

using test::Stereo;

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
constexpr float kRateHz = 48000.0f;

// Bursts of white noise on every other frame, exact zeros between, where a
// noise draw decides a quantiser step a few times a second, so that the
// noise sequence shows; silence after each burst, long enough for the
// low-pass tails to decay below the smallest normal float, which
// flush-to-zero removes.
Stereo burstsAndTails()
{
    constexpr std::size_t kPeriod = 24000, kBurst = 18000;
    Stereo s(4 * kPeriod);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> white(-0.9f, 0.9f);
    for (std::size_t b = 0; b < 4; ++b)
        for (std::size_t i = 1; i < kBurst; i += 2) {
            s.left[b * kPeriod + i] = white(rng);
            s.right[b * kPeriod + i] = white(rng);
        }
    return s;
}

// The plug-in driven directly on a fresh thread with the setting given:
// silenceFrames of silence, then in; the output of in.
Stereo hostRender(const Stereo& in, std::size_t silenceFrames, const test::FloatingPointSetting& setting)
{
    Stereo all(silenceFrames + in.frames());
    std::copy(in.left.begin(), in.left.end(), all.left.begin() + long(silenceFrames));
    std::copy(in.right.begin(), in.right.end(), all.right.begin() + long(silenceFrames));
    Stereo out;
    test::onFreshThread([&] {
        const test::ScopedFloatingPointSetting scoped(setting);
        ASSERT_EQ(scoped.unavailable(), "");
        test::Instance effect;
        effect.setSampleRate(kRateHz);
        effect.switchOn();
        const Stereo rendered = effect.render(all, 512);
        out = Stereo(in.frames());
        std::copy(rendered.left.begin() + long(silenceFrames), rendered.left.end(), out.left.begin());
        std::copy(rendered.right.begin() + long(silenceFrames), rendered.right.end(), out.right.begin());
    });
    return out;
}

std::vector<float> interleaved(const Stereo& s)
{
    std::vector<float> all;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        all.push_back(s.left[i]);
        all.push_back(s.right[i]);
    }
    return all;
}

std::size_t subnormals(const std::vector<float>& samples)
{
    std::size_t n = 0;
    for (float x : samples) n += std::fpclassify(x) == FP_SUBNORMAL;
    return n;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(WirevoiceRenderAsHosts, FlushToZeroAndPrerollGiveTheHostsBits)
{
    const test::FloatingPointSetting& plain = test::kFloatingPointSettings[0];
    const test::FloatingPointSetting& flushing = test::kFloatingPointSettings[3];
    ASSERT_STREQ(flushing.name, "ftz_daz");
    test::ScratchFolder dir;
    const Stereo in = burstsAndTails();
    test::writeAudio(dir / "in.wav", test::fromStereo(in, kFloatWav, int(kRateHz)));

    struct Case {
        std::vector<std::string> options;
        std::size_t silenceFrames;
        const test::FloatingPointSetting& setting;
    };
    const Case cases[] = {
        {{}, 0, plain},
        {{"--ftz"}, 0, flushing},
        {{"--preroll", "0"}, 0, plain},
        // not a whole number of blocks, so that the file starts within one
        {{"--preroll", "73001"}, 73001, plain},
        {{"--ftz", "--preroll=3000", "--block", "1024"}, 3000, flushing},
    };
    std::vector<std::vector<float>> outputs;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"render", "--float"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {dir / "in.wav", dir / "out.wav"});
        const test::RunResult run = test::wirevoice(args);
        ASSERT_EQ(run.status, 0) << run.err;
        outputs.push_back(test::readAudio(dir / "out.wav").samples);
        EXPECT_TRUE(sameBits(outputs.back(), interleaved(hostRender(in, c.silenceFrames, c.setting))))
            << testing::PrintToString(c.options);
    }
    // The batch renders on threads of its own, each set up the same way.
    const test::RunResult batch = test::wirevoice(
        {"render", "--float", "--ftz", "--preroll=3000", "--block", "1024", "--out-dir", dir / "batch", dir / "in.wav"});
    ASSERT_EQ(batch.status, 0) << batch.err;
    EXPECT_TRUE(sameBits(test::readAudio(dir / "batch/in.wav").samples, outputs.back()));
    // The signal shows what each option changes: tails below the smallest
    // normal float that flush-to-zero removes, and another noise sequence
    // after the silence.
    EXPECT_GT(subnormals(outputs[0]), 0u);
    EXPECT_EQ(subnormals(outputs[1]), 0u);
    EXPECT_FALSE(sameBits(outputs[0], outputs[3]));
}

TEST(WirevoiceRenderAsHosts, RefusesABadPrerollAndLeavesNoOutput)
{
    test::ScratchFolder dir;
    test::writeAudio(dir / "in.wav", test::fromStereo(test::variedSignal(1000, kRateHz), kFloatWav, 48000));
    for (const char* count : {"-1", "1.5", "x", "", "68719476737"}) {
        const test::RunResult run = test::wirevoice({"render", "--preroll", count, dir / "in.wav", dir / "out.wav"});
        EXPECT_EQ(run.status, 2) << count;
        EXPECT_NE(run.err.find("--preroll wants a whole number from 0 to 68719476736, not '" + std::string(count) + "'"),
                  std::string::npos)
            << run.err;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.wav"));
    }
    const test::RunResult run = test::wirevoice({"render", "--ftz=1", dir / "in.wav", dir / "out.wav"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--ftz takes no value"), std::string::npos) << run.err;
}
