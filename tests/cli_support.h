// Running the built wirevoice program as a user does, and making and reading
// the audio files it works on.
#pragma once

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;  // the exit status, or -1 when killed
    std::string out, err;
};

// A path that cannot be opened gives an empty string, not an error, so a caller who must tell it
// from an empty file has to check for itself.
inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

struct RunOptions {
    const std::string* input = nullptr;  // fed through a pipe; else /dev/null
    // The input goes in 20 pieces with a sleep after each: 1500 ms gives 75 ms per piece. Zero
    // sends it in one go.
    std::chrono::milliseconds inputSpread{0};  // fed in pieces over this long
    bool stderrOnTerminal = false;  // a pseudo-terminal, read into err
    std::chrono::milliseconds terminateAfter{0};  // then SIGTERM, if not 0
};

// Runs the program with these arguments, no shell between.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {})
{
    // mkstemp writes the chosen name into these arrays, and the slurp and unlink calls below use
    // it. Files instead of pipes let the program print any amount without blocking while waitpid
    // runs.
    char outTemplate[] = "/tmp/wirevoice-test-out-XXXXXX";
    char errTemplate[] = "/tmp/wirevoice-test-err-XXXXXX";
    const int outFd = mkstemp(outTemplate), errFd = mkstemp(errTemplate);
    const std::string* input = options.input;
    int inPipe[2] = {-1, -1};
    if (input && pipe(inPipe) != 0) std::abort();
    int terminal = -1;
    std::string terminalName;
    if (options.stderrOnTerminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) std::abort();
        // ptsname returns a buffer of its own that a later call may overwrite, hence the copy.
        terminalName = ptsname(terminal);
    }

    // A program that stops reading early must not take the test down.
    std::signal(SIGPIPE, SIG_IGN);
    // The feeder and reader threads start after the fork, so the child cannot inherit a lock that
    // one of them holds.
    const pid_t child = fork();
    if (child == 0) {
        // An ignored signal stays ignored across execv, so the default must come back for the
        // program to meet a closed pipe as it normally would.
        std::signal(SIGPIPE, SIG_DFL);
        const int inFd = input ? inPipe[0] : open("/dev/null", O_RDONLY);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(terminal >= 0 ? open(terminalName.c_str(), O_RDWR | O_NOCTTY) : errFd, 2);
        // If the child kept its copy of the write end, its standard input would never reach the
        // end of file.
        if (input) close(inPipe[1]);
        if (terminal >= 0) close(terminal);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // _exit leaves out the exit handlers and buffered output copied from the test process. 127
        // is the shell's status for a command that was not found.
        _exit(127);
    }
    std::thread feeder;
    if (input) {
        // With the read end held by the child alone, a write fails once the child is gone, and the
        // feeder ends instead of blocking on a full pipe.
        close(inPipe[0]);
        feeder = std::thread([&] {
            const std::size_t pieces = options.inputSpread.count() > 0 ? 20 : 1;
            // The added 1 keeps a piece from being empty and the count within 20: 100 bytes give
            // pieces of 6, so 17 writes when each is taken whole.
            const std::size_t pieceSize = input->size() / pieces + 1;
            for (std::size_t at = 0; at < input->size();) {
                const ssize_t n = write(inPipe[1], input->data() + at, std::min(pieceSize, input->size() - at));
                if (n <= 0) break;
                at += std::size_t(n);
                if (pieces > 1) std::this_thread::sleep_for(options.inputSpread / pieces);
            }
            close(inPipe[1]);
        });
    }
    std::string terminalText;
    std::thread terminalReader;
    if (terminal >= 0) {
        // The terminal is drained while the program runs, as its buffer is limited and a full one
        // would block the program.
        terminalReader = std::thread([&] {
            char buffer[4096];
            for (;;) {
                const ssize_t n = read(terminal, buffer, sizeof buffer);
                if (n <= 0) break;  // EIO once the program has closed its side
                terminalText.append(buffer, std::size_t(n));
            }
        });
    }
    if (options.terminateAfter.count() > 0) {
        std::this_thread::sleep_for(options.terminateAfter);
        kill(child, SIGTERM);
    }
    int raw = 0;
    // The child's end closes its sides of the pipe and the terminal, which lets both threads
    // finish, so the joins come after this. The joins also make terminalText complete before it is
    // read.
    waitpid(child, &raw, 0);
    if (feeder.joinable()) feeder.join();
    if (terminalReader.joinable()) terminalReader.join();
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(outTemplate);
    result.err = terminal >= 0 ? terminalText : slurp(errTemplate);
    close(outFd);
    close(errFd);
    if (terminal >= 0) close(terminal);
    unlink(outTemplate);
    unlink(errTemplate);
    return result;
}

inline RunResult wirevoice(const std::vector<std::string>& args, const RunOptions& options = {})
{
    return runProgram(WIREVOICE_PROGRAM, args, options);
}

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/wirevoice-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    // A test may have taken away write permission, without which the contents could not be
    // removed. Errors go into a code because an exception leaving a destructor ends the process.
    ~ScratchFolder()
    {
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        // The iterator gives entries in no set order, so they are sorted for comparison with a
        // fixed list. Folders are listed, but not what is in them.
        for (const auto& entry : fs::directory_iterator(path_)) all.push_back(entry.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    fs::path path_;
};

struct Audio {
    int sampleRateHz = 44100;
    int format = 0;
    int channels = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / std::size_t(channels) : 0; }
};

inline void writeAudio(const std::string& path, const Audio& audio)
{
    SF_INFO info{};
    info.samplerate = audio.sampleRateHz;
    info.channels = audio.channels;
    info.format = audio.format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Integer files get exactly the steps the samples hold (no rescaling).
    sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    std::vector<float> scaled = audio.samples;
    const int sub = audio.format & SF_FORMAT_SUBMASK;
    // Without normalising, libsndfile takes each float as the step itself: 0.5 becomes 16384 in 16
    // bits and 4194304 in 24. Other sample types keep their values and have normalising switched
    // back on.
    const double scale = sub == SF_FORMAT_PCM_16 ? 32768.0 : sub == SF_FORMAT_PCM_24 ? 8388608.0 : 1.0;
    if (scale == 1.0) sf_command(file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    else
        for (float& s : scaled) s = float(double(s) * scale);
    sf_writef_float(file, scaled.data(), sf_count_t(audio.frames()));
    sf_close(file);
}

inline Audio readAudio(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    Audio audio;
    audio.sampleRateHz = info.samplerate;
    audio.format = info.format;
    audio.channels = info.channels;
    audio.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// The raw integer steps of an integer file, scaled to the top of 32 bits.
inline std::vector<int> readSteps(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<int> steps(std::size_t(info.frames) * std::size_t(info.channels));
    // libsndfile puts a narrower sample in the top bits, so step 1 of a 16-bit file reads as
    // 65536.
    sf_readf_int(file, steps.data(), info.frames);
    sf_close(file);
    return steps;
}

// The result has two channels whatever the signal. A test that wants a mono file replaces channels
// and samples together, since frames() divides one by the other.
inline Audio fromStereo(const Stereo& s, int format, int rateHz)
{
    Audio a;
    a.sampleRateHz = rateHz;
    a.format = format;
    a.channels = 2;
    for (std::size_t i = 0; i < s.frames(); ++i) {
        a.samples.push_back(s.left[i]);
        a.samples.push_back(s.right[i]);
    }
    return a;
}

}  // namespace test
