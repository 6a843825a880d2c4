// The wirevoice program with the VST 3 edition: probe shows what a VST 3 host
// sees (its renders are held to the VST 2 edition's in cli_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "cli_support.h"

using test::RunResult;
using test::ScratchFolder;

// The expected lines spell out the column padding and the newline, so this list has to change
// together with probe's layout as well as with the factory's own strings.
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
    // The bundle is a real but empty folder, so the path exists and the failure comes from the
    // module that is not in it.
    ASSERT_EQ(::mkdir(bundle.c_str(), 0755), 0);
    const RunResult run = test::wirevoice({"probe", "--plugin", bundle});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("is not a loadable VST 3 module"), std::string::npos) << run.err;
    // The message must name the file that was looked for: the bundle's name without .vst3, so
    // Empty.vst3 leads to Empty.so in this system's folder. The architecture macro has to be a
    // string literal, as it is joined to its neighbours at compile time.
    EXPECT_NE(run.err.find("Contents/" WIREVOICE_VST3_ARCH_DIR "/Empty.so"), std::string::npos) << run.err;
}
