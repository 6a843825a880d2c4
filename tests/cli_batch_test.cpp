// wirevoice render --out-dir: many files at a time, each output the same
// bytes as its single render, failures told per file, collisions refused.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "cli_support.h"

using test::Audio;
using test::RunResult;
using test::ScratchFolder;
using test::wirevoice;
namespace fs = std::filesystem;

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

Audio signalFile(std::size_t frames, int channels, int format, unsigned seed)
{
    const test::Stereo s = test::variedSignal(frames, 44100.0, seed);
    Audio a = test::fromStereo(s, format, 44100);
    if (channels == 1) {
        a.channels = 1;
        a.samples = s.left;
    }
    return a;
}

// A folder of inputs: a few at the top, more in two levels of subfolders, a
// hidden file and one that is no audio file by its name.
void makeTree(const ScratchFolder& dir)
{
    fs::create_directories(dir.path() / "in/sub/deeper");
    test::writeAudio(dir / "in/a.wav", signalFile(30000, 2, kFloatWav, 1));
    test::writeAudio(dir / "in/b.flac", signalFile(20000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2));
    test::writeAudio(dir / "in/c.aiff", signalFile(25000, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 3));
    test::writeAudio(dir / "in/sub/d.wav", signalFile(15000, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4));
    test::writeAudio(dir / "in/sub/e.wav", signalFile(22000, 1, kFloatWav, 5));
    test::writeAudio(dir / "in/sub/deeper/f.wav", signalFile(18000, 2, kFloatWav, 6));
    test::writeAudio(dir / "in/.hidden.wav", signalFile(1000, 2, kFloatWav, 7));
    std::ofstream(dir / "in/notes.txt") << "not audio\n";
}

std::vector<std::string> filesUnder(const fs::path& root)
{
    std::vector<std::string> all;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) all.push_back(entry.path().lexically_relative(root).string());
    std::sort(all.begin(), all.end());
    return all;
}

// Each output against a single render of its input, byte for byte.
void expectSingleRenders(const ScratchFolder& dir, const fs::path& in, const fs::path& out,
                         const std::vector<std::string>& extra = {})
{
    for (const std::string& name : filesUnder(out)) {
        SCOPED_TRACE(name);
        std::vector<std::string> args{"render"};
        args.insert(args.end(), extra.begin(), extra.end());
        const fs::path single = dir.path() / "single" / fs::path(name).filename();
        fs::create_directories(single.parent_path());
        args.insert(args.end(), {(in / name).string(), single.string()});
        const RunResult run = wirevoice(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(test::slurp(out / name) == test::slurp(single));
    }
}

}  // namespace

TEST(WirevoiceBatch, EveryOutputIsItsSingleRenderWhateverTheJobs)
{
    ScratchFolder dir;
    makeTree(dir);
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> files;
    };
    const std::vector<std::string> top{"a.wav", "b.flac", "c.aiff"};
    const std::vector<std::string> all{"a.wav", "b.flac", "c.aiff", "sub/d.wav", "sub/deeper/f.wav", "sub/e.wav"};
    const Case cases[] = {
        {{}, top},
        {{"-j", "1", "--recursive"}, all},
        {{"-j2", "--recursive"}, all},
        {{"--jobs=4", "--recursive"}, all},
        {{"--recursive"}, all},
        {{"--recursive", "--plugin", WIREVOICE_VST3_PATH}, all},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& o : c.options) label += o + " ";
        SCOPED_TRACE(label);
        fs::remove_all(dir.path() / "out");
        std::vector<std::string> args{"render", "--out-dir", dir / "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir / "in");
        const RunResult run = wirevoice(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(filesUnder(dir.path() / "out"), c.files);
        // Against the VST 2 edition's single renders; a batch through the
        // VST 3 edition against that edition's own too.
        expectSingleRenders(dir, dir.path() / "in", dir.path() / "out");
        if (std::find(c.options.begin(), c.options.end(), WIREVOICE_VST3_PATH) != c.options.end())
            expectSingleRenders(dir, dir.path() / "in", dir.path() / "out", {"--plugin", WIREVOICE_VST3_PATH});
    }
}

// The stand-in plug-in adds a sequence that counts the frames its thread has
// run: outputs equal their single renders only if each file starts afresh.
TEST(WirevoiceBatch, EachFileStartsTheNoiseOfItsOwnThreadAfresh)
{
    ScratchFolder dir;
    fs::create_directory(dir.path() / "in");
    std::vector<std::string> names;
    for (int i = 0; i < 6; ++i) {
        names.push_back("f" + std::to_string(i) + ".wav");
        test::writeAudio(dir / ("in/" + names.back()), signalFile(5000 + 700 * std::size_t(i), 2, kFloatWav, 10 + i));
    }
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        fs::remove_all(dir.path() / "out");
        const RunResult run =
            wirevoice({"render", "--plugin", FAKE_THREAD_NOISE_PATH, "-j", jobs, "--out-dir", dir / "out", dir / "in"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(filesUnder(dir.path() / "out"), names);
        expectSingleRenders(dir, dir.path() / "in", dir.path() / "out", {"--plugin", FAKE_THREAD_NOISE_PATH});
    }
}

TEST(WirevoiceBatch, NamesFormatsAndFolders)
{
    ScratchFolder dir;
    makeTree(dir);
    // Files and folders together, the format given: every name ends in it.
    RunResult run = wirevoice({"render", "--format", "flac", "--out-dir", dir / "made/here", dir / "in/sub",
                               dir / "in/a.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesUnder(dir.path() / "made/here"), (std::vector<std::string>{"a.flac", "d.flac", "e.flac"}));
    EXPECT_EQ(test::readAudio(dir / "made/here/a.flac").format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    // Notes alike are told once for all the files they concern.
    EXPECT_NE(run.err.find("wirevoice: note: 2 files written as Signed 24 bit PCM, from 32 bit float\n"),
              std::string::npos) << run.err;
}

// Run again into a folder within the one it renders, a batch does not take
// its earlier outputs for inputs.
TEST(WirevoiceBatch, AnOutputFolderWithinTheInputsIsNoInput)
{
    ScratchFolder dir;
    makeTree(dir);
    for (int run = 0; run < 2; ++run) {
        const RunResult result = wirevoice({"render", "--recursive", "--out-dir", dir / "in/out", dir / "in"});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    EXPECT_EQ(filesUnder(dir.path() / "in/out"),
              (std::vector<std::string>{"a.wav", "b.flac", "c.aiff", "sub/d.wav", "sub/deeper/f.wav", "sub/e.wav"}));
}

TEST(WirevoiceBatch, AFailedFileIsToldAndTheOthersAreStillWritten)
{
    ScratchFolder dir;
    makeTree(dir);
    std::ofstream(dir / "in/broken.wav") << "these are not samples\n";
    const RunResult run = wirevoice({"render", "--quiet", "--out-dir", dir / "out", dir / "in", dir / "missing.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(filesUnder(dir.path() / "out"), (std::vector<std::string>{"a.wav", "b.flac", "c.aiff"}));
    // --quiet keeps the notes back, never the failures.
    EXPECT_EQ(run.err, "wirevoice: failed: " + (dir / "in/broken.wav") + ": " + (dir / "in/broken.wav") +
                           " is not an audio file that can be read (Format not recognised.)\n"
                           "wirevoice: failed: " + (dir / "missing.wav") + ": cannot read " + (dir / "missing.wav") +
                           ": No such file or directory\n"
                           "wirevoice: 2 of 5 files failed\n");
}

TEST(WirevoiceBatch, CollidingOutputsAreRefusedBeforeAnyWork)
{
    ScratchFolder dir;
    makeTree(dir);
    fs::create_directory(dir.path() / "other");
    fs::copy_file(dir / "in/a.wav", dir / "other/a.wav");
    const std::vector<std::vector<std::string>> cases = {
        {dir / "in", dir / "other"},
        {dir / "in/a.wav", dir / "in/a.wav"},
        {dir / "in/sub/d.wav", "--recursive", dir / "in/sub"},
    };
    for (const auto& inputs : cases) {
        std::vector<std::string> args{"render", "--out-dir", dir / "out"};
        args.insert(args.end(), inputs.begin(), inputs.end());
        const RunResult run = wirevoice(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("would both be written to"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was rendered"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(dir.path() / "out"));
    }
}

// The bar shows once a batch takes more than a second; here the two inputs
// are pipes that trickle in for a second and a half each, one after the other.
TEST(WirevoiceBatch, ShowsOneBarOnATerminal)
{
    ScratchFolder dir;
    test::writeAudio(dir / "source.wav", signalFile(20000, 2, kFloatWav, 3));
    const std::string bytes = test::slurp(dir / "source.wav");
    std::vector<std::thread> feeders;
    for (const char* name : {"one.wav", "two.wav"}) {
        ASSERT_EQ(mkfifo((dir / name).c_str(), 0600), 0);
        feeders.emplace_back([path = dir / name, &bytes] {
            const int fd = open(path.c_str(), O_WRONLY);
            for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 10 + 1) {
                if (write(fd, bytes.data() + at, std::min(bytes.size() - at, bytes.size() / 10 + 1)) <= 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
            }
            close(fd);
        });
    }
    const RunResult run = wirevoice({"render", "-j", "1", "--out-dir", dir / "out", dir / "one.wav", dir / "two.wav"},
                                    {.stderrOnTerminal = true});
    for (std::thread& t : feeders) t.join();
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind("\rwirevoice: [", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("] 1/2 files, 0:0"), std::string::npos) << run.err;  // and the time left
    EXPECT_NE(run.err.find("] 2/2 files in 0:0"), std::string::npos) << run.err;
    EXPECT_EQ(filesUnder(dir.path() / "out"), (std::vector<std::string>{"one.wav", "two.wav"}));
}
