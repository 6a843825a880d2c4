// The wirevoice program with the CLAP edition: batches load the module as
// hosts do, probe shows what a CLAP host reads, and a file that is no CLAP
// module is refused with the reason (its renders are held to the VST 2
// edition's in cli_test.cpp).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "cli_support.h"

using test::RunResult;
using test::ScratchFolder;

TEST(WirevoiceClap, ABatchOnSeveralThreadsRendersEachFileAsAlone)
{
    // Each job loads the module: its entry is initialised once for all of
    // them, and each file gets the bits the VST 2 edition gives it.
    ScratchFolder dir;
    ::mkdir((dir / "in").c_str(), 0755);
    for (int k = 0; k < 6; ++k) {
        const test::Stereo in = test::variedSignal(20000 + 1000 * std::size_t(k), 48000.0, unsigned(k + 1));
        test::writeAudio(dir / ("in/" + std::to_string(k) + ".wav"),
                         test::fromStereo(in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000));
    }
    ASSERT_EQ(test::wirevoice({"render", "--quiet", "-j", "1", "--out-dir", dir / "vst2", dir / "in"}).status, 0);
    const RunResult run = test::wirevoice(
        {"render", "--quiet", "--plugin", WIREVOICE_CLAP_MODULE, "-j", "4", "--out-dir", dir / "clap", dir / "in"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int k = 0; k < 6; ++k) {
        const std::string name = std::to_string(k) + ".wav";
        const auto clap = test::readAudio(dir / ("clap/" + name)).samples;
        const auto vst2 = test::readAudio(dir / ("vst2/" + name)).samples;
        ASSERT_EQ(clap.size(), vst2.size()) << name;
        EXPECT_EQ(std::memcmp(clap.data(), vst2.data(), clap.size() * sizeof(float)), 0) << name;
    }
}

TEST(WirevoiceClap, ABatchCallsTheModulesEntryOneThreadAtATime)
{
    // The stand-in's init fails when it overlaps another entry call; its
    // factory has no plug-in, so every file fails after a good init.
    ScratchFolder dir;
    ::mkdir((dir / "in").c_str(), 0755);
    for (int k = 0; k < 4; ++k)
        test::writeAudio(dir / ("in/" + std::to_string(k) + ".wav"),
                         test::fromStereo(test::variedSignal(1000, 48000.0), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000));
    const RunResult run = test::wirevoice(
        {"render", "--quiet", "--plugin", FAKE_CLAP_ENTRY_PATH, "-j", "4", "--out-dir", dir / "out", dir / "in"});
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(run.err.find("init failed"), std::string::npos) << run.err;
    std::size_t told = 0;
    for (std::size_t at = 0; (at = run.err.find("has no plug-in 0", at)) != std::string::npos; ++at) ++told;
    EXPECT_EQ(told, 4u) << run.err;
}

TEST(WirevoiceClap, ProbeShowsTheEntryTheDescriptorThePortsAndTheExtensions)
{
    test::expectProbeShows({"--plugin", WIREVOICE_CLAP_MODULE}, {
             "entry:            clap_entry, CLAP 1.2.10\n",
             "plug-ins:         1\n",
             "  id:             \"org.wirevoice.stereo\"\n",
             "  name:           \"Wirevoice\"\n",
             "  version:        \"" WIREVOICE_VERSION "\"\n",
             "  features:       \"audio-effect\" \"filter\" \"distortion\" \"stereo\"\n",
             "  port 0: id 0, \"Main In\", 2 channels, type \"stereo\", flags 1 (main), in-place pair 0\n",
             "  port 0: id 0, \"Main Out\", 2 channels, type \"stereo\", flags 1 (main), in-place pair 0\n",
             "extensions:       clap.audio-ports clap.tail\n",
             "tail at 44100 Hz: 128 frames\n",
             "host extensions asked for: none\n",
         });
}

TEST(WirevoiceClap, AFileThatIsNoClapModuleIsRefusedWithTheReason)
{
    ScratchFolder dir;
    struct Case {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"missing", dir / "Missing.clap", "No such file or directory"},
        {"a VST 2 library by that name", dir / "Vst2.clap", "exports no clap_entry"},
        {"no library at all", dir / "Text.clap", "is not a usable CLAP module"},
    };
    std::ifstream vst2(WIREVOICE_PLUGIN_PATH, std::ios::binary);
    std::ofstream(dir / "Vst2.clap", std::ios::binary) << vst2.rdbuf();
    std::ofstream(dir / "Text.clap") << "not a module\n";
    for (const Case& c : cases) {
        const RunResult run = test::wirevoice({"probe", "--plugin", c.path});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << c.what << ": " << run.err;
    }
}
