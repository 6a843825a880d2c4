// The wirevoice program with the VST 3 edition: its bundle or its module named
// with --plugin renders the same bits as the VST 2 edition, and probe shows
// what a VST 3 host sees.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "cli_support.h"

using test::RunResult;
using test::ScratchFolder;

TEST(WirevoiceVst3, RendersTheBitsOfTheVst2Edition)
{
    const std::string module = WIREVOICE_VST3_MODULE;
    for (float rate : {44100.0f, 96000.0f}) {
        ScratchFolder dir;
        const test::Stereo in = test::variedSignal(40000, rate);
        test::writeAudio(dir / "in.wav", test::fromStereo(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, int(rate)));
        ASSERT_EQ(test::wirevoice({"render", dir / "in.wav", dir / "vst2.wav"}).status, 0);
        const auto expected = test::readAudio(dir / "vst2.wav").samples;
        struct Case {
            std::string plugin, block;
        } cases[] = {{WIREVOICE_VST3_PATH, "512"}, {WIREVOICE_VST3_PATH, "333"}, {module, "4096"}};
        for (const Case& c : cases) {
            const RunResult run =
                test::wirevoice({"render", "--plugin", c.plugin, "--block", c.block, dir / "in.wav", dir / "vst3.wav"});
            ASSERT_EQ(run.status, 0) << run.err;
            const auto out = test::readAudio(dir / "vst3.wav").samples;
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
                << c.plugin << ", block " << c.block << ", " << rate << " Hz";
        }
    }
}

TEST(WirevoiceVst3, ProbeShowsTheFactoryTheClassAndTheBuses)
{
    test::expectProbeShows({"--plugin", WIREVOICE_VST3_PATH}, {
             "entry:            GetPluginFactory\n",
             "factory vendor:   \"Wirevoice\"\n",
             "classes:          1\n",
             "  cid:            C4F1973AA4F320B6BCADDA8A61B7B4BB\n",
             "  category:       \"Audio Module Class\"\n",
             "  name:           \"Wirevoice\"\n",
             "  sub-categories: \"Fx|Filter\"\n",
             "controller:       the component itself (single component)\n",
             "  bus 0: \"Stereo In\", 2 channels, main, flags 1 (default active)\n",
             "  bus 0: \"Stereo Out\", 2 channels, main, flags 1 (default active)\n",
             "event inputs:     0\n",
             "64-bit samples:   no\n",
             "parameters:       0\n",
         });
}

TEST(WirevoiceVst3, ABundleWithoutAModuleForThisSystemSaysSo)
{
    ScratchFolder dir;
    const std::string bundle = dir / "Empty.vst3";
    ASSERT_EQ(::mkdir(bundle.c_str(), 0755), 0);
    const RunResult run = test::wirevoice({"probe", "--plugin", bundle});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is not a loadable VST 3 module"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Contents/" WIREVOICE_VST3_ARCH_DIR "/Empty.so"), std::string::npos) << run.err;
}
