#include "temp_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "failure.h"

namespace cli {

namespace {

// The temporary files that a signal handler must remove: one for each file
// being rendered at the time. A slot is free (0), being filled (1) or holds
// a path (2).
constexpr int kPendingSlots = 1100;
struct PendingFile {
    char path[PATH_MAX + 64];
    std::atomic<int> state;
};
PendingFile pending[kPendingSlots];
const int cleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void removePendingAndDie(int signal)
{
    for (PendingFile& p : pending)
        if (p.state.load() == 2) unlink(p.path);  // async-signal-safe
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

std::atomic<bool> signalsLeftAlone{false};

// The handlers stay: with nothing pending they do what the default does.
int watchForSignals(const std::string& path)
{
    if (signalsLeftAlone.load()) return -1;
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (int s : cleanupSignals) std::signal(s, removePendingAndDie);
    });
    for (int i = 0; i < kPendingSlots; ++i) {
        int expected = 0;
        if (!pending[i].state.compare_exchange_strong(expected, 1)) continue;
        std::snprintf(pending[i].path, sizeof pending[i].path, "%s", path.c_str());
        pending[i].state = 2;
        return i;
    }
    return -1;  // more at once than any batch runs: this one goes unwatched
}

void stopWatching(int slot)
{
    if (slot >= 0) pending[slot].state = 0;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t newFileMode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void leaveSignalsAlone() { signalsLeftAlone = true; }

std::string resolveOutputPath(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return path;
    if (S_ISDIR(st.st_mode)) throw Failure("cannot write " + path + ": it is a folder");
    // Renaming over a device or a pipe would replace it with a plain file.
    if (!S_ISREG(st.st_mode))
        throw Failure("cannot write " + path + ": it is not a regular file (use '-' for standard output)");
    std::vector<char> real(PATH_MAX + 1);
    if (realpath(path.c_str(), real.data())) return real.data();
    return path;
}

TempFile::TempFile(const std::string& target) : target_(target)
{
    const std::string folder = folderOf(target);
    std::string pattern = folder + "/." + nameOf(target) + ".wirevoice-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    fd_ = mkstemp(buffer.data());
    if (fd_ < 0) throw Failure("cannot write to folder " + folder + ": " + std::strerror(errno));
    tempPath_ = buffer.data();
    watchSlot_ = watchForSignals(tempPath_);
}

TempFile::~TempFile() { discard(); }

void TempFile::discard()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) unlink(tempPath_.c_str());
    tempPath_.clear();
    stopWatching(watchSlot_);
    watchSlot_ = -1;
}

void TempFile::startWriteback()
{
#if defined(__linux__)
    // Only a hint: commit's fsync still reports any error.
    sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void TempFile::commit()
{
    // A file that is replaced keeps its permissions; a new one gets the
    // usual ones, which mkstemp's private 0600 would not give.
    struct stat existing;
    const mode_t mode = stat(target_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode();
    const char* failed = nullptr;
    if (fsync(fd_) != 0) failed = "cannot write ";
    else if (fchmod(fd_, mode) != 0) failed = "cannot set the permissions of ";
    if (!failed) {
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0) failed = "cannot write ";
        else if (rename(tempPath_.c_str(), target_.c_str()) != 0) failed = "cannot put the output in place as ";
    }
    if (failed) {
        const std::string why = std::strerror(errno);
        discard();
        throw Failure(failed + target_ + ": " + why);
    }
    tempPath_.clear();
    stopWatching(watchSlot_);
    watchSlot_ = -1;
}

}  // namespace cli
