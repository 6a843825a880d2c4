// The program's files, tried as a user would break them: inputs that end
// before their header says, outputs past 4 GB, renders killed outright, a
// full disk, a damaged MP3, a dangling link as the output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <regex>
#include <thread>

#include "cli_support.h"

using test::Audio;
using test::RunResult;
using test::ScratchFolder;
using test::wirevoice;
namespace fs = std::filesystem;

namespace {

constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

// Within full scale, which every encoder takes as it is.
Audio stereoFile(std::size_t frames, int format, unsigned seed = 3)
{
    Audio audio = test::fromStereo(test::variedSignal(frames, 44100.0, seed), format, 44100);
    for (float& sample : audio.samples) sample *= 0.25f;
    return audio;
}

sf_count_t framesIn(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return -1;
    sf_close(file);
    return info.frames;
}

void cutTo(const std::string& path, double share)
{
    fs::resize_file(path, std::uintmax_t(double(fs::file_size(path)) * share));
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> all;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
    return all;
}

// The frames that the program's line says it read, from "only N of the M
// frames" or "after N frames"; -1 when the line says neither.
long long framesToldRead(const std::string& err)
{
    std::smatch m;
    if (std::regex_search(err, m, std::regex("only ([0-9]+) of the ([0-9]+) frames")) ||
        std::regex_search(err, m, std::regex("after ([0-9]+) frames")))
        return std::stoll(m[1]);
    return -1;
}

// The program started and left running, for a signal at a moment chosen.
class Running {
public:
    explicit Running(const std::vector<std::string>& args)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            test::execProgram(WIREVOICE_PROGRAM, args);
        }
    }
    ~Running()
    {
        if (pid_ > 0) kill(pid_, SIGKILL), wait();
    }
    pid_t pid() const { return pid_; }
    // The exit status, or -1 when a signal ended it.
    int wait()
    {
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

private:
    pid_t pid_ = -1;
};

// Where the process has got reading the file at path: the offset of the
// descriptor it reads it through, or -1 while it has none open.
long long readOffset(pid_t pid, const std::string& path)
{
    std::error_code error;
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const auto& fd : fs::directory_iterator(fds, error)) {
        if (fs::read_symlink(fd.path(), error) != path) continue;
        std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd.path().filename().string());
        std::string key;
        long long offset = -1;
        if (info >> key >> offset && key == "pos:") return offset;
    }
    return -1;
}

// The words that run a command in a mount namespace of its own ("unshare
// -m", or with a user namespace for a user who is not root); empty when the
// system allows neither.
std::string mountNamespace()
{
    for (const char* candidate : {"unshare -m", "unshare -r -m"})
        if (test::runProgram("/bin/sh", {"-c", std::string(candidate) + " true"}).status == 0) return candidate;
    return "";
}

// Runs a shell script in a mount namespace of its own.
RunResult inMountNamespace(const std::string& unshare, const std::string& script)
{
    return test::runProgram("/bin/sh", {"-c", unshare + " sh -c \"$0\"", script});
}

std::vector<std::string> hiddenNames(const fs::path& folder)
{
    std::vector<std::string> hidden;
    for (const std::string& name : ScratchFolder::namesIn(folder))
        if (name[0] == '.') hidden.push_back(name);
    return hidden;
}

}  // namespace

// Each format cut to 57 % of its bytes before the render: the program says
// how many of the declared frames it could read, keeps them, exits with 3.
TEST(WirevoiceShortInput, AFileCutShortIsToldInEachFormat)
{
    struct Case {
        const char* name;
        int format;
        bool exactCount;  // the output holds the frames told (lossy codecs pad)
    };
    const Case cases[] = {
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},   {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, true},
        {"in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},     {"in.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, true},
        {"in.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, true}, {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
        {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
        {"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder dir;
        test::writeAudio(dir / c.name, stereoFile(132300, c.format));
        RunResult run = wirevoice({"render", "--quiet", dir / c.name, dir / "whole.wav"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");

        cutTo(dir / c.name, 0.57);
        run = wirevoice({"render", "--quiet", dir / c.name, dir / "out.wav"});
        EXPECT_EQ(run.status, 3) << run.err;
        ASSERT_EQ(lines(run.err).size(), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("wirevoice: " + (dir / c.name) + " ended early: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("; the output holds them\n"), std::string::npos) << run.err;
        const long long told = framesToldRead(run.err);
        EXPECT_GT(told, 0) << run.err;
        EXPECT_LT(told, 132300);
        if (std::string(c.name) != "in.ogg") EXPECT_NE(run.err.find(" of the 132300 frames"), std::string::npos);
        if (c.exactCount) EXPECT_EQ(framesIn(dir / "out.wav"), told);
        EXPECT_TRUE(hiddenNames(dir.path()).empty());
    }
}

// A file that shrinks while the program reads it: the frames it declared
// when the render began are the ones told.
TEST(WirevoiceShortInput, AFileCutWhileItRendersIsTold)
{
    ScratchFolder dir;
    constexpr long long kFrames = 120 * 44100;
    test::writeAudio(dir / "in.wav", stereoFile(std::size_t(kFrames), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // One frame a call keeps the render going long enough to stop it midway.
    Running render({"render", "--block", "1", dir / "in.wav", dir / "out.wav"});
    long long offset = -1;
    for (int i = 0; i < 20000 && offset < (1 << 20); ++i) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        offset = readOffset(render.pid(), dir / "in.wav");
    }
    ASSERT_GE(offset, 1 << 20) << "the program did not start reading";
    kill(render.pid(), SIGSTOP);
    const auto size = fs::file_size(dir / "in.wav");
    const bool early = std::uintmax_t(readOffset(render.pid(), dir / "in.wav")) < size / 2;
    cutTo(dir / "in.wav", 0.5);
    kill(render.pid(), SIGCONT);
    const int status = render.wait();
    if (!early) GTEST_SKIP() << "the render had read half the file before it could be stopped";
    EXPECT_EQ(status, 3);
    const long long frames = framesIn(dir / "out.wav");
    EXPECT_GT(frames, 0);
    EXPECT_LE(frames, kFrames / 2 + 1);
    // The message, from a second render of the cut file against the length
    // the header still declares.
    const RunResult again = wirevoice({"render", dir / "in.wav", dir / "again.wav"});
    EXPECT_EQ(again.status, 3);
    EXPECT_NE(again.err.find("only " + std::to_string(frames) + " of the " + std::to_string(kFrames) + " frames"),
              std::string::npos) << again.err;
}

// What streaming writers put in a header for "length not known" is no
// length: a stream so written is read whole without a word.
TEST(WirevoiceShortInput, AStreamOfNoDeclaredLengthIsUnaffected)
{
    ScratchFolder dir;
    test::writeAudio(dir / "in.wav", stereoFile(20000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::string bytes = test::slurp(dir / "in.wav");
    const std::size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    for (std::size_t at : {std::size_t(4), data + 4}) bytes.replace(at, 4, "\xff\xff\xff\xff");
    for (const bool piped : {true, false}) {
        SCOPED_TRACE(piped ? "through a pipe" : "from a file");
        std::ofstream(dir / "streamed.wav", std::ios::binary) << bytes;
        const RunResult run = piped ? wirevoice({"render", "-", dir / "out.wav"}, {.input = &bytes})
                                    : wirevoice({"render", dir / "streamed.wav", dir / "out.wav"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("ended early"), std::string::npos) << run.err;
        EXPECT_EQ(framesIn(dir / "out.wav"), 20000);
        // Of a length not known, a .wav output is made ready to grow past
        // 4 GB as RF64; one that stays small is written back as WAV.
        EXPECT_EQ(run.err.find("RF64"), std::string::npos) << run.err;
        EXPECT_EQ(test::slurp(dir / "out.wav").substr(0, 4), "RIFF");
    }
}

// In a batch each short input gets its line, the summary their count, and
// the exit status 3 unless a file failed (then 1).
TEST(WirevoiceShortInput, ABatchTellsItsShortInputsApart)
{
    ScratchFolder dir;
    fs::create_directory(dir.path() / "in");
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        test::writeAudio(dir / ("in/" + std::string(name)), stereoFile(30000, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    cutTo(dir / "in/b.wav", 0.5);
    RunResult run = wirevoice({"render", "--quiet", "--out-dir", dir / "out", dir / "in"});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(lines(run.err),
              (std::vector<std::string>{"wirevoice: incomplete: " + (dir / "in/b.wav") + " ended early: only 14994 of "
                                        "the 30000 frames it declares could be read",
                                        "wirevoice: 1 of 3 files ended early; their outputs hold what could be read"}));
    EXPECT_EQ(ScratchFolder::namesIn(dir.path() / "out"), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
    EXPECT_EQ(framesIn(dir / "out/b.wav"), 14994);

    std::ofstream(dir / "in/d.wav") << "not audio";
    run = wirevoice({"render", "--out-dir", dir / "out", dir / "in"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("1 of 4 files ended early"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("wirevoice: 1 of 4 files failed\n"), std::string::npos) << run.err;
}

// SIGKILL at random moments of a single render and of a batch: afterwards
// the folders hold complete outputs and nothing else, and a rerun
// completes them.
TEST(WirevoiceKill, LeavesOnlyCompleteOutputs)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    ScratchFolder dir;
    fs::create_directory(dir.path() / "in");
    constexpr sf_count_t kFrames = 20 * 44100;
    for (int i = 0; i < 12; ++i)
        test::writeAudio(dir / ("in/f" + std::to_string(i) + ".wav"), stereoFile(std::size_t(kFrames), kFloatWav, unsigned(i)));
    auto onlyComplete = [&](const fs::path& folder, const std::vector<std::string>& allowed) {
        for (const std::string& name : ScratchFolder::namesIn(folder)) {
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name;
            if (name.find(".wav") != std::string::npos && name[0] != '.')
                EXPECT_EQ(framesIn((folder / name).string()), kFrames) << name;
        }
    };
    std::vector<std::string> inputs;
    for (const std::string& name : ScratchFolder::namesIn(dir.path() / "in")) inputs.push_back(name);

    for (int round = 0; round < 4; ++round) {
        Running single({"render", dir / "in/f0.wav", dir / "single.wav"});
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 120));
        kill(single.pid(), SIGKILL);
        single.wait();
        const std::vector<std::string> allowed{"in", "out", "single.wav"};
        onlyComplete(dir.path(), allowed);

        Running batch({"render", "-j", "4", "--out-dir", dir / "out", dir / "in"});
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        kill(batch.pid(), SIGKILL);
        batch.wait();
        if (fs::exists(dir.path() / "out")) onlyComplete(dir.path() / "out", inputs);
    }
    EXPECT_EQ(wirevoice({"render", dir / "in/f0.wav", dir / "single.wav"}).status, 0);
    EXPECT_EQ(wirevoice({"render", "-j", "4", "--out-dir", dir / "out", dir / "in"}).status, 0);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"in", "out", "single.wav"}));
    EXPECT_EQ(ScratchFolder::namesIn(dir.path() / "out"), inputs);
    onlyComplete(dir.path() / "out", inputs);
}

// Where the system gives no unnamed files, a killed render leaves a named
// temporary file: the next render into its folder removes it, unless a
// running render still holds it.
TEST(WirevoiceKill, TheNextRenderRemovesAbandonedTemporaries)
{
    ScratchFolder dir;
    test::writeAudio(dir / "in.wav", stereoFile(3000, kFloatWav));
    const std::string abandoned = ".a.wav.wirevoice-Ab12Cd", held = ".b.wav.wirevoice-Zz99zz";
    const std::vector<std::string> others{".c.wav.wirevoice-notes", ".wirevoice-AAAAAA", "d.wav.wirevoice-Ab12Cd"};
    for (const std::string& name : others) std::ofstream(dir / name) << "x";
    std::ofstream(dir / abandoned) << "half a file";
    std::ofstream(dir / held) << "being written";
    const int holder = open((dir / held).c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    EXPECT_EQ(wirevoice({"render", dir / "in.wav", dir / "out.wav"}).status, 0);
    std::vector<std::string> expected{others[0], others[1], held, "d.wav.wirevoice-Ab12Cd", "in.wav", "out.wav"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);

    // Once no render holds it, a batch into the folder removes it too.
    close(holder);
    fs::create_directory(dir.path() / "src");
    fs::copy_file(dir / "in.wav", dir / "src/x.wav");
    EXPECT_EQ(wirevoice({"render", "--out-dir", dir.path().string(), dir / "src/x.wav"}).status, 0);
    expected.erase(std::find(expected.begin(), expected.end(), held));
    expected.insert(expected.end(), {"src", "x.wav"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.names(), expected);
}

// Without /proc the program cannot link an unnamed file into place and
// writes a named one: a render killed outright leaves it, and the next
// render into the folder removes it.
TEST(WirevoiceKill, ANamedTemporaryThatAKillLeavesIsRemovedByTheNextRender)
{
#ifdef WIREVOICE_EMULATOR
    GTEST_SKIP() << "the emulator that runs the program here needs the /proc that this test takes away";
#endif
    const std::string unshare = mountNamespace();
    if (unshare.empty()) GTEST_SKIP() << "this system lets the test make no mount namespace to take /proc away in";
    ScratchFolder dir;
    Audio in = stereoFile(120 * 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    test::writeAudio(dir / "in.wav", in);
    fs::create_directory(dir.path() / "out");
    const std::string render = "'" WIREVOICE_PROGRAM "' render --plugin '" WIREVOICE_PLUGIN_PATH "' '" + (dir / "in.wav") +
                               "' '" + (dir / "out/out.wav") + "'";
    // One frame a call: the render lasts long enough to be killed midway.
    const std::string script = "umount -l /proc || exit 77; " + render + " --block 1 & pid=$!; sleep 0.2; kill -9 $pid; "
                               "wait $pid; ls -A '" + (dir / "out") + "'; echo ---; " + render + "; echo \"status $?\"";
    const RunResult run = inMountNamespace(unshare, script);
    if (run.status == 77) GTEST_SKIP() << "/proc cannot be taken away here: " << run.err;
    const std::vector<std::string> out = lines(run.out);
    ASSERT_EQ(out.size(), 3u) << run.out << run.err;
    if (out[0] == "out.wav") GTEST_SKIP() << "the render had finished before it could be killed";
    EXPECT_EQ(out[0].rfind(".out.wav.wirevoice-", 0), 0u) << run.out;
    EXPECT_EQ(out[2], "status 0") << run.err;
    EXPECT_EQ(ScratchFolder::namesIn(dir.path() / "out"), std::vector<std::string>{"out.wav"});
}

// A sparse RF64 file of 64-bit floats, stereo, whose samples pass 4 GB: a
// signal at its start and its end, silence between that takes no disk.
void writeSparseRf64(const std::string& path, std::uint64_t frames, const test::Stereo& ends)
{
    auto le = [](std::string& to, std::uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) to.push_back(char(v >> (8 * i) & 0xff));
    };
    const std::uint64_t dataBytes = frames * 16;
    std::string header = "RF64";
    le(header, 0xffffffff, 4);
    header += "WAVEds64";
    le(header, 28, 4);
    le(header, 0, 8);  // the RIFF size, set below
    le(header, dataBytes, 8);
    le(header, frames, 8);
    le(header, 0, 4);
    header += "fmt ";
    le(header, 16, 4);
    le(header, 3, 2);  // IEEE float
    le(header, 2, 2);
    le(header, 44100, 4);
    le(header, 44100 * 16, 4);
    le(header, 16, 2);
    le(header, 64, 2);
    header += "data";
    le(header, 0xffffffff, 4);
    std::string riffSize;
    le(riffSize, header.size() - 8 + dataBytes, 8);
    header.replace(20, 8, riffSize);

    std::vector<double> samples;
    for (std::size_t i = 0; i < ends.frames(); ++i) samples.insert(samples.end(), {ends.left[i], ends.right[i]});
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const auto bytes = std::streamsize(samples.size() * sizeof(double));
    ASSERT_EQ(pwrite(fd, header.data(), header.size(), 0), ssize_t(header.size()));
    ASSERT_EQ(pwrite(fd, samples.data(), std::size_t(bytes), off_t(header.size())), bytes);
    ASSERT_EQ(pwrite(fd, samples.data(), std::size_t(bytes), off_t(header.size() + dataBytes) - bytes), bytes);
    close(fd);
}

// Past 4 GB a .wav output takes WAV's large form, RF64, and every frame
// reads back; a format of 32-bit sizes refuses before any work.
TEST(WirevoiceLargeFiles, AWavPast4GBIsWrittenAsRf64AndReadsBackWhole)
{
    ScratchFolder dir;
    constexpr std::uint64_t kFrames = (std::uint64_t(1) << 32) / 16 + 65536;  // 4 GB and 1 MB of doubles
    const test::Stereo ends = test::variedSignal(44100, 44100.0, 5);
    writeSparseRf64(dir / "long.rf64", kFrames, ends);
    ASSERT_EQ(framesIn(dir / "long.rf64"), sf_count_t(kFrames));

    for (const char* refused : {"out.aiff", "out.au"}) {
        const RunResult run = wirevoice({"render", dir / "long.rf64", dir / refused});
        EXPECT_EQ(run.status, 1) << refused;
        EXPECT_NE(run.err.find("files cannot hold more than 4 GB; write .w64, .rf64, .caf or .flac instead\n"),
                  std::string::npos) << run.err;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"long.rf64"});
    }

#ifdef WIREVOICE_EMULATOR
    GTEST_SKIP() << "rendering 4.3 GB under an emulator takes many minutes; the native build renders it";
#endif
    struct statvfs disk;
    ASSERT_EQ(statvfs(dir.path().c_str(), &disk), 0);
    const double freeGB = double(disk.f_bavail) * double(disk.f_frsize) / 1e9;
    if (freeGB < 6.0)
        GTEST_SKIP() << "the 4.3 GB output needs 6 GB free in " << dir.path() << ", which has " << freeGB << " GB";
    // The head of the long render is the render of the head alone.
    test::writeAudio(dir / "head.wav", test::fromStereo(ends, SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100));
    ASSERT_EQ(wirevoice({"render", dir / "head.wav", dir / "head-out.wav"}).status, 0);
    const Audio head = test::readAudio(dir / "head-out.wav");

    // Through a pipe the length counts as not known: AIFF fails when the
    // file reaches 4 GB, and leaves nothing.
    const RunResult piped = test::runProgram(
        "/bin/sh", {"-c", "cat \"$1\" | \"$2\" render --quiet - \"$3\"", "sh", dir / "long.rf64", WIREVOICE_PROGRAM,
                    dir / "piped.aiff"});
    EXPECT_EQ(piped.status, 1);
    EXPECT_EQ(piped.err, "wirevoice: cannot write " + (dir / "piped.aiff") +
                             ": AIFF (Apple/SGI) files cannot hold more than 4 GB; write .w64, .rf64, .caf or .flac "
                             "instead\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"head-out.wav", "head.wav", "long.rf64"}));

    const RunResult run = wirevoice({"render", dir / "long.rf64", dir / "long-out.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "wirevoice: note: " + (dir / "long-out.wav") +
                           ": written as RF64, the form of WAV for files of more than 4 GB\n");
    fs::remove(dir / "long.rf64");
    SF_INFO info{};
    SNDFILE* out = sf_open((dir / "long-out.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_RF64 | SF_FORMAT_DOUBLE);
    EXPECT_EQ(info.frames, sf_count_t(kFrames));
    std::vector<float> chunk(1 << 21);
    sf_count_t read = 0, got = 0;
    std::size_t headWrong = 0;
    double tailEnergy = 0;
    while ((got = sf_readf_float(out, chunk.data(), sf_count_t(chunk.size() / 2))) > 0) {
        for (sf_count_t i = 0; i < got * 2; ++i) {
            const std::uint64_t at = std::uint64_t(read) * 2 + std::uint64_t(i);
            if (at < head.samples.size()) headWrong += test::bits(chunk[std::size_t(i)]) != test::bits(head.samples[at]);
            if (at >= kFrames * 2 - ends.frames()) tailEnergy += double(chunk[std::size_t(i)]) * chunk[std::size_t(i)];
        }
        read += got;
    }
    sf_close(out);
    EXPECT_EQ(read, sf_count_t(kFrames));
    EXPECT_EQ(headWrong, 0u);
    EXPECT_GT(tailEnergy, 1.0);  // the signal at the end came through
}

// A full disk is called one whatever the encoder; nothing is left. The
// disk is a small tmpfs mounted in a mount namespace of the program's own.
TEST(WirevoiceMessages, AFullDiskIsCalledOneInEveryFormat)
{
#ifdef WIREVOICE_EMULATOR
    GTEST_SKIP() << "the program runs under an emulator here, which the shell that mounts the small disk would not "
                    "start it through";
#endif
    const std::string unshare = mountNamespace();
    if (unshare.empty()) GTEST_SKIP() << "this system lets the test make no mount namespace for a small full disk";
    ScratchFolder dir;
    Audio in = stereoFile(20 * 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    in.sampleRateHz = 48000;  // a rate that Opus takes
    test::writeAudio(dir / "in.wav", in);
    fs::create_directory(dir.path() / "disk");
    for (const char* extension : {"wav", "flac", "ogg", "opus", "mp3", "aiff", "au", "w64", "caf", "rf64"}) {
        SCOPED_TRACE(extension);
        const std::string out = dir / ("disk/out." + std::string(extension));
        const std::string script = "mount -t tmpfs -o size=64k tmpfs '" + (dir / "disk") + "' || exit 77; '" +
                                   WIREVOICE_PROGRAM "' render --quiet '" + (dir / "in.wav") + "' '" + out +
                                   "'; echo \"status $?\"; ls -A '" + (dir / "disk") + "'";
        const RunResult run = inMountNamespace(unshare, script);
        if (run.status == 77) GTEST_SKIP() << "tmpfs cannot be mounted here: " << run.err;
        if (std::string(extension) == "mp3" && run.err.find("cannot write MP3") != std::string::npos) continue;
        EXPECT_EQ(run.out, "status 1\n");  // and no file on the disk
        EXPECT_EQ(run.err, "wirevoice: cannot write " + out + ": the disk is full\n");
    }
}

TEST(WirevoiceMessages, ADamagedMp3IsCalledOneAndTheDecoderKeepsQuiet)
{
    ScratchFolder dir;
    test::writeAudio(dir / "good.mp3", stereoFile(44100, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III));
    const std::string good = test::slurp(dir / "good.mp3");
    std::mt19937 random(3);
    std::string garbage(3000, '\0');
    for (char& c : garbage) c = char(random());
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {"frame.mp3", "\xff\xfb\x90\x00" + garbage, 1, "frame.mp3 could not be decoded as MP3: its audio frames are damaged\n"},
        {"one-frame.mp3", good.substr(0, 400), 1, "one-frame.mp3 could not be decoded as MP3: its audio frames are damaged\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        const RunResult run = wirevoice({"render", dir / c.name, dir / "out.wav"});
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "wirevoice: " + (dir / c.message)) << run.err;
        EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }
    // Damage within: what could be decoded is kept and told, and the
    // decoder's notes of its resyncing stay off the terminal.
    std::string damaged = good;
    for (int i = 0; i < 200; ++i) damaged[600 + random() % (damaged.size() - 600)] = char(random());
    std::ofstream(dir / "damaged.mp3", std::ios::binary) << damaged;
    const RunResult run = wirevoice({"render", "--quiet", dir / "damaged.mp3", dir / "out.wav"});
    for (const std::string& line : lines(run.err)) EXPECT_EQ(line.rfind("wirevoice: ", 0), 0u) << run.err;
}

// An output that is a symbolic link stays one, the file it names written;
// a link that names no file yet gets it made.
TEST(WirevoiceMessages, AnOutputLinkStaysALinkEvenDangling)
{
    ScratchFolder dir;
    test::writeAudio(dir / "in.wav", stereoFile(3000, kFloatWav));
    fs::create_directory(dir.path() / "takes");
    fs::create_symlink("takes/new.wav", dir.path() / "dangling.wav");
    const RunResult run = wirevoice({"render", dir / "in.wav", dir / "dangling.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.wav"));
    EXPECT_EQ(framesIn(dir / "takes/new.wav"), 3000);
    EXPECT_EQ(ScratchFolder::namesIn(dir.path() / "takes"), std::vector<std::string>{"new.wav"});
}

// A batch through a VST 3 module loads it on many threads at once: the
// module's entry and exit are still called one at a time, in turn.
TEST(WirevoiceVst3Modules, EntryAndExitAreCalledInTurnHoweverManyThreadsLoad)
{
    ScratchFolder dir;
    fs::create_directory(dir.path() / "in");
    for (int i = 0; i < 8; ++i) test::writeAudio(dir / ("in/" + std::to_string(i) + ".wav"), stereoFile(100, kFloatWav));
    const std::string log = dir / "calls.log";
    setenv("FAKE_VST3_LOG", log.c_str(), 1);
    const RunResult run =
        wirevoice({"render", "-j", "8", "--plugin", FAKE_VST3_ENTRY_PATH, "--out-dir", dir / "out", dir / "in"});
    unsetenv("FAKE_VST3_LOG");
    EXPECT_NE(run.err.find("wirevoice: 8 of 8 files failed\n"), std::string::npos) << run.err;
    const std::vector<std::string> calls = lines(test::slurp(log));
    ASSERT_FALSE(calls.empty());
    for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], i % 2 == 0 ? "entry" : "exit") << i;
    EXPECT_EQ(calls.size() % 2, 0u);
}
