// Running the built wirevoice program as a user does, and making and reading
// the audio files it works on.
#pragma once

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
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

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Runs the program with these arguments, no shell between; standard input
// comes through a pipe when given, else from /dev/null.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const std::string* input = nullptr)
{
    char outTemplate[] = "/tmp/wirevoice-test-out-XXXXXX";
    char errTemplate[] = "/tmp/wirevoice-test-err-XXXXXX";
    const int outFd = mkstemp(outTemplate), errFd = mkstemp(errTemplate);
    int inPipe[2] = {-1, -1};
    if (input && pipe(inPipe) != 0) std::abort();

    // A program that stops reading early must not take the test down.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        const int inFd = input ? inPipe[0] : open("/dev/null", O_RDONLY);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        if (input) close(inPipe[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    std::thread feeder;
    if (input) {
        close(inPipe[0]);
        feeder = std::thread([&] {
            const char* at = input->data();
            std::size_t left = input->size();
            while (left > 0) {
                const ssize_t n = write(inPipe[1], at, left);
                if (n <= 0) break;
                at += n;
                left -= std::size_t(n);
            }
            close(inPipe[1]);
        });
    }
    int raw = 0;
    waitpid(child, &raw, 0);
    if (feeder.joinable()) feeder.join();
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(outTemplate);
    result.err = slurp(errTemplate);
    close(outFd);
    close(errFd);
    unlink(outTemplate);
    unlink(errTemplate);
    return result;
}

inline RunResult wirevoice(const std::vector<std::string>& args, const std::string* input = nullptr)
{
    return runProgram(WIREVOICE_PROGRAM, args, input);
}

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        char name[] = "/tmp/wirevoice-test-XXXXXX";
        path_ = mkdtemp(name);
    }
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
    sf_readf_int(file, steps.data(), info.frames);
    sf_close(file);
    return steps;
}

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
