// The wirevoice program, run as a user runs it: its renders against the
// plug-in driven directly, bit for bit, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cli_support.h"
#include "plugin_host.h"
#include "support.h"

using test::Audio;
using test::RunResult;
using test::ScratchFolder;
using test::Stereo;
using test::wirevoice;
namespace fs = std::filesystem;

namespace {

// The plug-in as a host drives it on a fresh thread: the rate, the block
// size, switched on, the whole signal in blocks, switched off.
Stereo directRender(const Stereo& in, float rateHz, std::size_t blockFrames = 512)
{
    Stereo out;
    test::onFreshThread([&] {
        // Each call makes an instance of its own, so no filter or noise state from an earlier
        // render reaches this one. The rate and the block size are set before the effect is
        // switched on, and the announced block size is the one that render then uses.
        test::Instance effect;
        effect.dispatch(effOpen);
        effect.setSampleRate(rateHz);
        effect.dispatch(effSetBlockSize, 0, VstIntPtr(blockFrames));
        effect.switchOn();
        out = effect.render(in, blockFrames);
        effect.switchOff();
    });
    return out;
}

// Float samples that a file of `bits`-bit integers holds exactly.
Stereo onIntegerSteps(const Stereo& in, int bits)
{
    // For 16 bits top is 32768, so 0.3 becomes step 9830 and comes back as 9830/32768. The steps
    // are not symmetric: 1.0 would be step 32768, which does not exist, and is held to 32767. The
    // direct render must get these rounded values, or its input would differ from what the program
    // reads out of the file.
    const double top = std::ldexp(1.0, bits - 1);
    auto step = [&](float x) { return float(std::clamp(std::round(double(x) * top), -top, top - 1) / top); };
    Stereo out = in;
    std::transform(out.left.begin(), out.left.end(), out.left.begin(), step);
    std::transform(out.right.begin(), out.right.end(), out.right.begin(), step);
    return out;
}

// The integer steps the program must write for the plug-in's output:
// nearest, half away from zero, clipped, scaled to the top of 32 bits as
// libsndfile reads them back.
int expectedStep(float y, int bits)
{
    const double top = std::ldexp(1.0, bits - 1);
    // Clamping comes before rounding, which keeps the result within the type's range. In 16 bits,
    // 1.0 gives 32767 and so 2147418112 after scaling, while -1.0 gives -32768 and so -2147483648,
    // the lowest int. The product is taken in 64 bits and converted to int at the end.
    const double v = std::clamp(double(y) * top, -top, top - 1);
    return int((long long)std::llround(v) * (1LL << (32 - bits)));
}

// Both sides get the left signal, which is what the plug-in receives for a mono file. The direct
// render needs this too, as it takes two inputs.
Stereo leftOnly(const Stereo& s)
{
    Stereo mono = s;
    mono.right = mono.left;
    return mono;
}

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN equals
// another with the same bits. The sizes are checked first so that memcmp does not read past the
// shorter vector.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// With one channel the right side is dropped, which matches a mono output file that holds the left
// output alone.
std::vector<float> interleave(const Stereo& s, int channels)
{
    std::vector<float> all;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        all.push_back(s.left[i]);
        if (channels == 2) all.push_back(s.right[i]);
    }
    return all;
}

// Looks for the mark in the names at the top of the folder, so a leftover inside a subfolder would
// not show here.
bool noTempFiles(const ScratchFolder& folder)
{
    for (const std::string& name : folder.names())
        if (name.find(".wirevoice-") != std::string::npos) return false;
    return true;
}

// Float files hold the plug-in's output without rounding, which is what lets the tests compare
// bits.
constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

}  // namespace

TEST(WirevoiceRender, EqualsThePluginDrivenDirectly)
{
    for (float rate : {44100.0f, 48000.0f}) {
        ScratchFolder dir;
        // The length is no multiple of the 512-frame block: 58 blocks cover 29696 frames and the
        // last one has 315. The comparison therefore covers a short final block as well.
        const Stereo in = test::variedSignal(30011, rate);
        test::writeAudio(dir / "in.wav", test::fromStereo(in, kFloatWav, int(rate)));
        const RunResult run = wirevoice({"render", dir / "in.wav", dir / "out.wav"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");  // no progress bar when standard error is no terminal
        EXPECT_EQ(run.out, "");
        const Audio out = test::readAudio(dir / "out.wav");
        EXPECT_EQ(out.sampleRateHz, int(rate));
        EXPECT_EQ(out.format, kFloatWav);
        EXPECT_TRUE(sameBits(out.samples, interleave(directRender(in, rate), 2))) << rate;
        // The full listing also shows that the render left no temporary file beside its output.
        EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav", "out.wav"}));
    }
}

TEST(WirevoiceRender, EveryBlockSizeGivesTheSameBits)
{
    ScratchFolder dir;
    // Longer than the frames that the program reads at a time, which are a
    // whole number of blocks.
    const Stereo in = test::variedSignal(150001, 44100.0);
    test::writeAudio(dir / "in.wav", test::fromStereo(in, kFloatWav, 44100));
    // One direct render in blocks of 512 serves as the reference for every block size, so the test
    // would also catch a plug-in whose output depends on how the signal is cut.
    const std::vector<float> expected = interleave(directRender(in, 44100.0f), 2);
    // The sizes run from a single frame to more than 65536. Most leave a short last block: 150001
    // frames are 21428 blocks of 7 and 5 frames over, or two blocks of 65537 and 18927 over.
    for (const char* block : {"1", "7", "64", "512", "4096", "10000", "65537"}) {
        const RunResult run = wirevoice({"render", "--block", block, dir / "in.wav", dir / "out.wav"});
        // The same output name is used on each pass, so a failed run has to stop the test here.
        // Otherwise the file from the pass before could be compared in its place.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(sameBits(test::readAudio(dir / "out.wav").samples, expected)) << "block " << block;
    }
}

// Sample types and channel counts: what goes in, what the file gets, and that
// every sample written is the plug-in's output in that type.
TEST(WirevoiceRender, RoundTrips)
{
    // Besides naming the formats, a case picks the comparison: with bits at 0 the floats must
    // match bit for bit, otherwise the integer steps must match expectedStep.
    struct Case {
        const char* name;
        int inFormat, channels;
        const char* outName;
        std::vector<std::string> options;
        int outFormat;
        int bits;  // of the output's integers; 0 for float
    };
    // With no option the output keeps the input's sample type where the container can hold it.
    // FLAC stores integers only, so float input ends up as 24-bit there. The upper-case .AIFF
    // checks that the case of the extension does not matter.
    const Case cases[] = {
        {"stereo float", kFloatWav, 2, "out.wav", {}, kFloatWav, 0},
        {"mono float", kFloatWav, 1, "out.wav", {}, kFloatWav, 0},
        {"stereo 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
        {"mono 16-bit", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, "out.wav", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
        {"16-bit to float", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "out.wav", {"--float"}, kFloatWav, 0},
        {"16-bit to FLAC", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
        {"24-bit to AIFF", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, "out.AIFF", {}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24},
        {"float to FLAC", kFloatWav, 1, "out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        Stereo in = test::variedSignal(20000, 44100.0, 11);
        const int inBits = (c.inFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 16
                           : (c.inFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24 : 0;
        // The signal itself is rounded, not just the copy for the file, because it is also the
        // input of the direct render further down.
        if (inBits) in = onIntegerSteps(in, inBits);
        if (c.channels == 1) in = leftOnly(in);
        Audio file = test::fromStereo(in, c.inFormat, 44100);
        // fromStereo has filled in two channels, so a mono case must replace the count and the
        // samples. For a stereo case these two lines put back the same values.
        file.channels = c.channels;
        file.samples = interleave(in, c.channels);
        test::writeAudio(dir / "in.wav", file);

        std::vector<std::string> args{"render"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {dir / "in.wav", dir / c.outName});
        const RunResult run = wirevoice(args);
        ASSERT_EQ(run.status, 0) << run.err;

        const Audio out = test::readAudio(dir / c.outName);
        EXPECT_EQ(out.format, c.outFormat);
        EXPECT_EQ(out.channels, c.channels);
        EXPECT_EQ(out.sampleRateHz, 44100);
        // A mono file feeds both inputs; the left output is written.
        const std::vector<float> expected = interleave(directRender(in, 44100.0f), c.channels);
        if (c.bits == 0) {
            EXPECT_TRUE(sameBits(out.samples, expected));
        } else {
            // The steps are read as integers so that no conversion to float and back can hide or
            // cause a difference of one step.
            const std::vector<int> steps = test::readSteps(dir / c.outName);
            // The loop indexes both vectors by the length of steps, so unequal lengths must stop
            // the test before it.
            ASSERT_EQ(steps.size(), expected.size());
            std::size_t wrong = 0;
            // Mismatches are counted instead of checked one by one: a stereo case has 40000
            // samples, and a wrong render would otherwise print a message for each.
            for (std::size_t i = 0; i < steps.size(); ++i) wrong += steps[i] != expectedStep(expected[i], c.bits);
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST(WirevoiceRender, PipesInAndOut)
{
    ScratchFolder dir;
    const Stereo in = test::variedSignal(9000, 44100.0);
    test::writeAudio(dir / "in.wav", test::fromStereo(in, kFloatWav, 44100));
    const std::string bytes = test::slurp(dir / "in.wav");
    // A dash has no extension to tell the container from, so --format names it. The input's format
    // needs no option, since libsndfile recognises it from the header.
    const RunResult run = wirevoice({"render", "--format", "au", "-", "-"}, {.input = &bytes});
    ASSERT_EQ(run.status, 0) << run.err;
    {
        // The stream is a temporary that ends with this statement, so the file is flushed and
        // closed before readAudio opens it.
        std::ofstream(dir / "out.au", std::ios::binary) << run.out;
    }
    const Audio out = test::readAudio(dir / "out.au");
    // Only the container is compared. The mask leaves out the sample type and byte order, which
    // share the same number.
    EXPECT_EQ(out.format & SF_FORMAT_TYPEMASK, SF_FORMAT_AU);
    EXPECT_TRUE(sameBits(out.samples, interleave(directRender(in, 44100.0f), 2)));
}

TEST(WirevoiceRender, ANewFileGetsTheUsualPermissionsAndAReplacedOneKeepsItsOwn)
{
    ScratchFolder dir;
    test::writeAudio(dir / "in.wav", test::fromStereo(test::variedSignal(2000, 44100.0), kFloatWav, 44100));
    // The program inherits this mask, so the expected mode is fixed whatever the tester's own
    // setting: 0666 without the bits of 022 is 0644. The mask belongs to the whole test process
    // and is put back after the run.
    const mode_t mask = umask(022);
    ASSERT_EQ(wirevoice({"render", dir / "in.wav", dir / "new.wav"}).status, 0);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat((dir / "new.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // 0640 differs from the 0644 that a new file would get under the mask above, so finding 0640
    // afterwards means the mode was carried over.
    ASSERT_EQ(chmod((dir / "new.wav").c_str(), 0640), 0);
    // The target is relative and is resolved from the link's own folder, so the link works
    // wherever the test is started.
    ASSERT_EQ(symlink("new.wav", (dir / "link.wav").c_str()), 0);
    ASSERT_EQ(wirevoice({"render", dir / "in.wav", dir / "link.wav"}).status, 0);
    // lstat describes the link itself, while the stat call below follows a path to the file. Both
    // are needed to see that the link survived and that the mode was kept.
    ASSERT_EQ(lstat((dir / "link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));  // the link stays; its file is replaced
    ASSERT_EQ(stat((dir / "new.wav").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(noTempFiles(dir));
}

// Every refusal: its exit status, a one-line message that says why, and no
// output file, no temporary file, and an existing output left as it was.
TEST(WirevoiceErrors, EachFailureSaysWhyAndLeavesNoOutput)
{
    ScratchFolder dir;
    test::writeAudio(dir / "in.wav", test::fromStereo(test::variedSignal(3000, 44100.0), kFloatWav, 44100));
    test::writeAudio(dir / "in.flac", test::fromStereo(test::variedSignal(3000, 44100.0), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100));
    // 300 samples in 3 channels make 100 valid frames, so the channel count is the only thing to
    // refuse.
    Audio three;
    three.channels = 3;
    three.format = kFloatWav;
    three.samples.assign(300, 0.25f);
    test::writeAudio(dir / "three.wav", three);
    std::ofstream(dir / "notes.wav") << "these are not samples\n";
    std::ofstream(dir / "plain-file") << "x";
    fs::create_directory(dir.path() / "folder");
    // The hard link and the symbolic link are the input under other names. Comparing path text
    // would miss them, and writing to them would destroy the input.
    fs::create_hard_link(dir / "in.wav", dir / "hardlink.wav");
    fs::create_symlink(dir / "in.wav", dir / "symlink.wav");
    // This file has contents so that the loop can tell an output left alone from one that was
    // emptied or replaced.
    std::ofstream(dir / "existing.wav") << "keep me";
    const std::string in = dir / "in.wav";
    const std::string out = dir / "out.wav";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
        std::string output;  // the file that must not appear (or must stay as it was)
    };
    // Missing files and unusable plug-ins end with status 1, while unknown commands, unknown
    // options and bad option values end with 2. Messages are given as parts of the line, long
    // enough to tell one refusal from another. A new row needs an output path that does not exist
    // yet, or one whose contents must be kept.
    const std::vector<Case> cases = {
        // the input
        {{"render", dir / "missing.wav", out}, 1, "cannot read " + (dir / "missing.wav") + ": No such file or directory", out},
        {{"render", dir / "folder", out}, 1, "cannot read " + (dir / "folder") + ": it is a folder", out},
        {{"render", dir / "notes.wav", out}, 1, "is not an audio file that can be read", out},
        {{"render", dir / "three.wav", out}, 1, "has 3 channels; wirevoice takes mono and stereo files only", out},
        // the output
        {{"render", in, dir / "no-such-folder/out.wav"}, 1, "cannot write to folder " + (dir / "no-such-folder"), dir / "no-such-folder/out.wav"},
        {{"render", in, dir / "plain-file/out.wav"}, 1, "cannot write to folder " + (dir / "plain-file"), dir / "plain-file/out.wav"},
        {{"render", in, dir / "folder"}, 1, "cannot write " + (dir / "folder") + ": it is a folder", dir / "folder/out.wav"},
        {{"render", in, "/dev/null"}, 1, "cannot write /dev/null: it is not a regular file", out},
        {{"render", in, in}, 1, "is the input file", out},
        {{"render", in, dir / "folder/../in.wav"}, 1, "is the input file", out},
        {{"render", in, dir / "hardlink.wav"}, 1, "is the input file", out},
        {{"render", in, dir / "symlink.wav"}, 1, "is the input file", out},
        {{"render", "--float", in, dir / "out.flac"}, 1, "cannot hold 32-bit float samples", dir / "out.flac"},
        {{"render", in, dir / "out.xyz"}, 2, "cannot tell the output format from the name", dir / "out.xyz"},
        {{"render", in, "-"}, 2, "cannot be written to standard output; use --format au", out},
        // the plug-in
        {{"render", "--plugin", dir / "missing.so", in, out}, 1, "plug-in " + (dir / "missing.so") + ": No such file or directory", out},
        {{"render", "--plugin", dir / "notes.wav", in, out}, 1, "is not a loadable library", out},
        {{"render", "--plugin", dir / "folder", in, out}, 1, "is a folder, not a library", out},
        {{"render", "--plugin", FAKE_NO_ENTRY_PATH, in, out}, 1, "exports no VST 2 entry (VSTPluginMain or main)", out},
        {{"render", "--plugin", FAKE_NO_RECORD_PATH, in, out}, 1, "its entry gave no effect record", out},
        {{"render", "--plugin", FAKE_BAD_MAGIC_PATH, in, out}, 1, "is not a VST 2 plug-in: its record lacks the VST magic", out},
        {{"render", "--plugin", FAKE_NO_REPLACING_PATH, in, out}, 1, "cannot process replacing", out},
        {{"render", "--plugin", FAKE_BAD_MAGIC_PATH, in, dir / "existing.wav"}, 1, "lacks the VST magic", dir / "existing.wav"},
        {{"probe", "--plugin", FAKE_NO_ENTRY_PATH}, 1, "exports no VST 2 entry", out},
        {{"probe", "--plugin", dir / "missing.so"}, 1, "No such file or directory", out},
        // the command line
        {{}, 2, "no command given", out},
        {{"mix", in, out}, 2, "unknown command mix", out},
        {{"render", in}, 2, "render needs an input and an output file", out},
        {{"render", in, out, out}, 2, "render takes one input and one output file", out},
        {{"render", "--block", "0", in, out}, 2, "--block wants a whole number from 1 to 1048576, not '0'", out},
        {{"render", "--block", "12x", in, out}, 2, "--block wants a whole number", out},
        {{"render", "--block=2000000", in, out}, 2, "--block wants a whole number", out},
        {{"render", in, out, "--block"}, 2, "--block needs a value", out},
        {{"render", "--loud", in, out}, 2, "unknown option --loud", out},
        {{"render", "-x", in, out}, 2, "unknown option -x", out},
        {{"render", "--quiet=yes", in, out}, 2, "--quiet takes no value", out},
        {{"render", "--format", "xyz", in, out}, 2, "--format xyz is no format this program knows", out},
        {{"render", "--plugin=", in, out}, 2, "--plugin needs a path", out},
        {{"render", "--recursive", in, out}, 2, "--recursive goes with --out-dir", out},
        {{"render", "-j", "2", in, out}, 2, "--jobs goes with --out-dir", out},
        {{"render", "--out-dir", dir / "batch", "-j0", in}, 2, "--jobs wants a whole number from 1 to 1024", dir / "batch"},
        {{"render", "--out-dir", dir / "batch"}, 2, "render --out-dir needs at least one input", dir / "batch"},
        {{"render", "--out-dir", dir / "batch", "-"}, 2, "standard input cannot be part of a batch", dir / "batch"},
        {{"render", "--out-dir", dir / "batch", "--format", "xyz", in}, 2, "--format xyz is no format", dir / "batch"},
        {{"render", "--out-dir", dir / "batch", dir / "folder"}, 1, "found no audio files to render", dir / "batch"},
        {{"render", "--out-dir", dir / "plain-file", in}, 1, "cannot make the folder " + (dir / "plain-file"), dir / "plain-file/in.wav"},
        {{"response", "--rate", "0"}, 2, "--rate wants a sample rate in Hz", out},
        {{"response", "--rate", "fast"}, 2, "--rate wants a sample rate in Hz", out},
        {{"response", "--svg", dir / "no-such-folder/plot.svg"}, 1, "cannot write to folder", dir / "no-such-folder/plot.svg"},
        {{"response", "extra"}, 2, "response takes no operand: extra", out},
        {{"probe", "extra"}, 2, "probe takes no operand: extra", out},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& a : c.args) command += a + " ";
        SCOPED_TRACE(command);
        // The listing is taken anew for each case, so a file left by one refusal is reported under
        // the command that left it.
        const std::vector<std::string> before = dir.names();
        // An empty string here means that there was no output file with contents, and the check
        // after the run then demands that no such file exists.
        const std::string outputBefore = fs::is_regular_file(c.output) ? test::slurp(c.output) : "";
        const RunResult run = wirevoice(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with the program's name.
        EXPECT_EQ(run.err.rfind("wirevoice: ", 0), 0u) << run.err;
        // Exactly one line break means one line of message, with no usage text or second error
        // after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(dir.names(), before);  // nothing new, nothing half-written
        if (!outputBefore.empty()) {
            EXPECT_EQ(test::slurp(c.output), outputBefore);
        } else {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    // One case names this device as the output. A program that puts a finished file in place of
    // its output could replace the device when run as root, so the test makes sure it is still a
    // device.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(WirevoiceErrors, AStoppedRenderLeavesNoOutput)
{
    ScratchFolder dir;
    test::writeAudio(dir / "in.wav", test::fromStereo(test::variedSignal(40000, 44100.0), kFloatWav, 44100));
    const std::string bytes = test::slurp(dir / "in.wav");
    // The signal comes after 500 ms, when about a third of the input has been sent. The program
    // cannot have seen the end of its input by then, so it is stopped in the middle of a render.
    const RunResult run = wirevoice({"render", "-", dir / "out.wav"},
                                    {.input = &bytes,
                                     .inputSpread = std::chrono::milliseconds(1500),
                                     .terminateAfter = std::chrono::milliseconds(500)});
    EXPECT_EQ(run.status, -1);  // killed by the signal
    // The listing has to be complete: a half-written temporary file would fail the test just as an
    // output file would.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in.wav"}));
}

// Permissions stop an ordinary user. Root, whom they do not stop, runs the
// program in a user namespace of its own with no user mapped, where it is a
// user who owns none of the files and is one of the "others".
TEST(WirevoiceErrors, UnreadableInputAndUnwritableFolder)
{
    const bool root = geteuid() == 0;
#ifdef WIREVOICE_EMULATOR
    // qemu-user runs threads of its own in every process, and a process with
    // more than one thread may not enter a new user namespace.
    if (root && !test::canRunAsUnmappedUser())
        GTEST_SKIP() << "running as root under qemu-user, whose own threads keep a process from entering a "
                        "user namespace to run the program as a user whom permissions stop";
#endif
    if (root && !test::canRunAsUnmappedUser())
        GTEST_SKIP() << "running as root, and this system gives no user namespace to run the program as a user "
                        "whom permissions stop";
    const test::RunOptions asUser{.asUnmappedUser = root};
    ScratchFolder dir;
    const auto readable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec;
    const auto readOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                          fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
    // mkdtemp makes the folder for its owner alone. A user who counts as one of the others could
    // not even enter it, and the cases below would fail for the wrong reason.
    fs::permissions(dir.path(), readable);
    test::writeAudio(dir / "in.wav", test::fromStereo(test::variedSignal(1000, 44100.0), kFloatWav, 44100));
    test::writeAudio(dir / "secret.wav", test::fromStereo(test::variedSignal(1000, 44100.0), kFloatWav, 44100));
    fs::permissions(dir / "in.wav", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // The mode is taken away only after the file has been written, as the test itself may be an
    // ordinary user.
    fs::permissions(dir / "secret.wav", fs::perms::none);
    fs::create_directory(dir.path() / "locked");
    fs::create_directory(dir.path() / "open");
    fs::permissions(dir.path() / "locked", readOnly);
    // Everyone may write here, so when the unreadable input is refused, the output folder cannot
    // be the cause.
    fs::permissions(dir.path() / "open", fs::perms::all);

    RunResult run = wirevoice({"render", dir / "in.wav", dir / "locked/out.wav"}, asUser);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "wirevoice: cannot write to folder " + (dir / "locked") + ": Permission denied\n");
    // An empty folder rules out a temporary file as well as the output.
    EXPECT_TRUE(fs::is_empty(dir.path() / "locked"));

    run = wirevoice({"render", dir / "secret.wav", dir / "open/out.wav"}, asUser);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "wirevoice: cannot read " + (dir / "secret.wav") + ": Permission denied\n");
    EXPECT_TRUE(fs::is_empty(dir.path() / "open"));

    // In a batch the unreadable file fails alone; a folder that cannot be
    // written fails every file.
    run = wirevoice({"render", "--out-dir", dir / "open", dir / "secret.wav", dir / "in.wav"}, asUser);
    // One failed file is enough for status 1, even though the other was rendered, as the listing
    // below confirms.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("wirevoice: failed: " + (dir / "secret.wav") + ": cannot read " + (dir / "secret.wav") +
                           ": Permission denied\nwirevoice: 1 of 2 files failed\n"),
              std::string::npos) << run.err;
    EXPECT_EQ(test::ScratchFolder::namesIn(dir.path() / "open"), std::vector<std::string>{"in.wav"});
    run = wirevoice({"render", "--out-dir", dir / "locked", dir / "in.wav"}, asUser);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write to folder " + (dir / "locked") + ": Permission denied"), std::string::npos)
        << run.err;
    EXPECT_TRUE(fs::is_empty(dir.path() / "locked"));
}

TEST(WirevoiceCommandLine, HelpAndVersion)
{
    struct Case {
        std::vector<std::string> args;
        std::string starts;
    };
    // Help asked for is a success: it goes to standard output with status 0, unlike a usage error.
    // The row with in.wav names a file that this test does not create, so -h must win before any
    // input is opened.
    const Case cases[] = {
        {{"--help"}, "usage: wirevoice COMMAND"},
        {{"-h"}, "usage: wirevoice COMMAND"},
        {{"--version"}, "wirevoice " WIREVOICE_VERSION "\n"},
        {{"render", "--help"}, "usage: wirevoice render [options] IN OUT"},
        {{"render", "in.wav", "-h"}, "usage: wirevoice render"},
        {{"response", "--help"}, "usage: wirevoice response"},
        {{"probe", "--help"}, "usage: wirevoice probe"},
    };
    for (const Case& c : cases) {
        const RunResult run = wirevoice(c.args);
        EXPECT_EQ(run.status, 0) << c.args[0];
        EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << run.out;
        EXPECT_EQ(run.err, "");
    }
}

// Every edition named with --plugin (the VST 3 bundle or its module, the
// CLAP module) renders the VST 2 edition's bits, in any blocks.
TEST(WirevoiceRender, EveryEditionRendersTheBitsOfTheVst2Edition)
{
    for (float rate : {44100.0f, 96000.0f}) {
        ScratchFolder dir;
        const test::Stereo in = test::variedSignal(40000, rate);
        test::writeAudio(dir / "in.wav", test::fromStereo(in, kFloatWav, int(rate)));
        // Without --plugin the program renders with the VST 2 edition, and this file is the
        // reference for all the cases at this rate.
        ASSERT_EQ(test::wirevoice({"render", dir / "in.wav", dir / "vst2.wav"}).status, 0);
        const auto expected = test::readAudio(dir / "vst2.wav").samples;
        // None of the block sizes divides the 40000 frames: 333 leaves 40 over, 512 leaves 64 and
        // 4096 leaves 3136. Each edition therefore also has to handle a short last block.
        struct Case {
            std::string plugin, block;
        } cases[] = {{WIREVOICE_VST3_PATH, "512"},   {WIREVOICE_VST3_PATH, "333"},   {WIREVOICE_VST3_MODULE, "4096"},
                     {WIREVOICE_CLAP_MODULE, "512"}, {WIREVOICE_CLAP_MODULE, "333"}, {WIREVOICE_CLAP_MODULE, "4096"}};
        for (const Case& c : cases) {
            const RunResult run =
                test::wirevoice({"render", "--plugin", c.plugin, "--block", c.block, dir / "in.wav", dir / "out.wav"});
            ASSERT_EQ(run.status, 0) << run.err;
            const auto out = test::readAudio(dir / "out.wav").samples;
            // memcmp below takes its length from out, so a longer out would make it read past the
            // end of expected.
            ASSERT_EQ(out.size(), expected.size());
            EXPECT_EQ(std::memcmp(out.data(), expected.data(), out.size() * sizeof(float)), 0)
                << c.plugin << ", block " << c.block << ", " << rate << " Hz";
        }
    }
}

TEST(WirevoiceProbe, ShowsWhatAHostSees)
{
    // The lines are compared with their spacing. The two spellings of the ID are the same four
    // bytes read in opposite directions: 57 76 30 37 is Wv07. Flags 24 is 8 for effFlagsCanMono
    // plus 16 for effFlagsCanReplacing.
    const std::string out = test::expectProbeShows({}, {
             "entry:            VSTPluginMain\n",
             "uniqueID:         0x37307657 (925922903), \"Wv07\" from the lowest byte up, \"70vW\" from the highest down\n",
             "version:          1\n",
             "VST version:      2300\n",
             "programs:         1\n",
             "parameters:       1\n",
             "inputs:           2\n",
             "outputs:          2\n",
             "flags:            24 (effFlagsCanMono | effFlagsCanReplacing)\n",
             "program name:     \"Wirevoice\"\n",
             "parameter 0       name \" \", display \" \", label \" \", value 0\n",
         });
    // Parameters are numbered from 0, so with a count of 1 a line for parameter 1 would be one too
    // many. The space after the number keeps the search to that exact number.
    EXPECT_EQ(out.find("parameter 1 "), std::string::npos);
}

// A render that takes more than a second shows a bar on a terminal; here the
// input trickles in through a pipe for a second and a half.
TEST(WirevoiceRender, ShowsProgressOnATerminalUnlessQuiet)
{
    ScratchFolder dir;
    test::writeAudio(dir / "in.wav", test::fromStereo(test::variedSignal(40000, 44100.0), kFloatWav, 44100));
    const std::string bytes = test::slurp(dir / "in.wav");
    // Both passes use the same slow input and the same terminal, so the option is the only thing
    // that can account for a missing bar.
    for (bool quiet : {false, true}) {
        std::vector<std::string> args{"render", "-", dir / "out.wav"};
        if (quiet) args.push_back("--quiet");
        const RunResult run =
            wirevoice(args, {.input = &bytes, .inputSpread = std::chrono::milliseconds(1500), .stderrOnTerminal = true});
        ASSERT_EQ(run.status, 0) << run.err;
        if (quiet) {
            EXPECT_EQ(run.err, "");
        } else {
            // The leading carriage return moves to the start of the line, which lets each drawing
            // of the bar cover the one before.
            EXPECT_EQ(run.err.rfind("\rwirevoice: [", 0), 0u) << run.err;
            // The terminal turns a line feed into a carriage return and a line feed, so the end of
            // the finished bar reads as \r\n here.
            EXPECT_NE(run.err.find("] 100% 0:00 of 0:00\r\n"), std::string::npos) << run.err;
        }
    }
}

TEST(DemoVoice, IsAFewSecondsOfMono16BitSound)
{
    ScratchFolder dir;
    const RunResult run = test::runProgram(WIREVOICE_DEMO_VOICE, {dir / "voice.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Audio voice = test::readAudio(dir / "voice.wav");
    EXPECT_EQ(voice.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_EQ(voice.channels, 1);
    EXPECT_EQ(voice.sampleRateHz, 44100);
    // The limits are 3 and 8 seconds in frames, 132300 and 352800, both excluded.
    EXPECT_GT(voice.frames(), 3u * 44100);
    EXPECT_LT(voice.frames(), 8u * 44100);
    float peak = 0;
    for (float v : voice.samples) peak = std::max(peak, std::fabs(v));
    // The peak is taken over absolute values, since the largest swing may be negative. The
    // tolerance of 0.001 is about 33 steps of 16 bits, far more than rounding to a step can add.
    EXPECT_NEAR(peak, 0.5f, 0.001f);
}
