// Running a program as a user does: arguments without a shell, its output
// and error streams collected.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test {

namespace fs = std::filesystem;

struct RunResult {
    int status = -1;  // the exit status, or -1 when killed
    int signal = 0;   // the signal that killed it, if one did
    std::string out, err;
};

inline std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

struct RunOptions {
    const std::string* input = nullptr;  // fed through a pipe; else /dev/null
    std::chrono::milliseconds inputSpread{0};  // fed in pieces over this long
    bool stderrOnTerminal = false;  // a pseudo-terminal, read into err
    std::chrono::milliseconds terminateAfter{0};  // then SIGTERM, if not 0
    // In a user namespace of its own with no user mapped: even when the test
    // runs as root, the program is then a user whom file permissions stop.
    bool asUnmappedUser = false;
};

// Whether this system lets a process enter a user namespace of its own.
inline bool canRunAsUnmappedUser()
{
    const pid_t child = fork();
    if (child == 0) _exit(unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int raw = 0;
    waitpid(child, &raw, 0);
    return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// The words that come before a program of this build on its command line: in
// a cross build tested under an emulator (WIREVOICE_EMULATOR, its words
// separated by '|'), the emulator, so that the machine needs no binfmt
// registration for the build's programs; none in a native build. A test
// program compiled with WIREVOICE_EMULATOR runs only the build's programs.
inline std::vector<std::string> programPrefix()
{
    std::vector<std::string> words;
#ifdef WIREVOICE_EMULATOR
    std::string all = WIREVOICE_EMULATOR;
    for (std::size_t at = 0; at <= all.size();) {
        const std::size_t end = std::min(all.find('|', at), all.size());
        if (end > at) words.push_back(all.substr(at, end - at));
        at = end + 1;
    }
#endif
    return words;
}

// In a child process: becomes the program with these arguments (through the
// emulator where there is one); exits 127 when it cannot.
[[noreturn]] inline void execProgram(const std::string& program, const std::vector<std::string>& args)
{
    std::vector<std::string> words = programPrefix();
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
}

// Runs the program with these arguments, no shell between.
inline RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                            const RunOptions& options = {})
{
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
        terminalName = ptsname(terminal);
    }

    // A program that stops reading early must not take the test down.
    std::signal(SIGPIPE, SIG_IGN);
    const pid_t child = fork();
    if (child == 0) {
        std::signal(SIGPIPE, SIG_DFL);
        if (options.asUnmappedUser && unshare(CLONE_NEWUSER) != 0) _exit(126);
        const int inFd = input ? inPipe[0] : open("/dev/null", O_RDONLY);
        dup2(inFd, 0);
        dup2(outFd, 1);
        dup2(terminal >= 0 ? open(terminalName.c_str(), O_RDWR | O_NOCTTY) : errFd, 2);
        if (input) close(inPipe[1]);
        if (terminal >= 0) close(terminal);
        execProgram(program, args);
    }
    std::thread feeder;
    if (input) {
        close(inPipe[0]);
        feeder = std::thread([&] {
            const std::size_t pieces = options.inputSpread.count() > 0 ? 20 : 1;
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
    waitpid(child, &raw, 0);
    if (feeder.joinable()) feeder.join();
    if (terminalReader.joinable()) terminalReader.join();
    RunResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    result.out = slurp(outTemplate);
    result.err = terminal >= 0 ? terminalText : slurp(errTemplate);
    close(outFd);
    close(errFd);
    if (terminal >= 0) close(terminal);
    unlink(outTemplate);
    unlink(errTemplate);
    return result;
}

}  // namespace test
