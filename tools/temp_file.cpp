#include "temp_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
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

// The handlers stay: with nothing pending they do what the default does.
int watchForSignals(const std::string& path)
{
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

namespace {

constexpr char kTempMark[] = ".wirevoice-";
constexpr std::size_t kTempSuffixLength = 6;

// ".NAME.wirevoice-XXXXXX": the names this program gives its temporary
// files, and nothing else.
bool isTempName(const std::string& name)
{
    const std::size_t mark = name.size() >= kTempSuffixLength ? name.rfind(kTempMark) : std::string::npos;
    if (name.size() < 2 || name[0] != '.' || mark == std::string::npos || mark < 2) return false;
    if (name.size() != mark + std::strlen(kTempMark) + kTempSuffixLength) return false;
    for (std::size_t i = name.size() - kTempSuffixLength; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

std::string tempPattern(const std::string& target)
{
    return folderOf(target) + "/." + nameOf(target) + kTempMark + std::string(kTempSuffixLength, 'X');
}

// Every temporary file is locked by the render that writes it for as long
// as that render lives: the system drops the lock of a killed process, so
// an unlocked temporary file belongs to no running render.
bool lockOwn(int fd) { return flock(fd, LOCK_EX | LOCK_NB) == 0; }

// Removes the temporary files in the folder that no running render owns:
// those a render killed outright (SIGKILL, a crash, a power cut) left. Once
// for each folder, before this process makes a temporary file there: on
// NFS, where flock locks are the whole process's, the scan could otherwise
// take another thread's new file for an abandoned one.
void removeAbandoned(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> done;
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(folder).second) return;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (!isTempName(entry->d_name)) continue;
        const int fd = openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened, named;
        // Still the file of that name once locked: then it is no one's.
        if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && lockOwn(fd) &&
            fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
            named.st_dev == opened.st_dev)
            unlinkat(dirFd, entry->d_name, 0);
        ::close(fd);
    }
    closedir(dir);
}

// A name of the temporary pattern that is not taken yet, for the unnamed
// file to be linked as.
std::string freshTempName(const std::string& target)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::string name = tempPattern(target);
    for (std::size_t i = name.size() - kTempSuffixLength; i < name.size(); ++i)
        name[i] = letters[random() % (sizeof letters - 1)];
    return name;
}

}  // namespace

TempFile::TempFile(const std::string& target) : target_(target)
{
    const std::string folder = folderOf(target);
    removeAbandoned(folder);
#ifdef O_TMPFILE
    // A file with no name until commit: a kill leaves nothing behind.
    fd_ = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // It is linked into place through /proc: without /proc, a named one.
    if (fd_ >= 0 && access(("/proc/self/fd/" + std::to_string(fd_)).c_str(), F_OK) == 0) {
        lockOwn(fd_);  // new, so no one else holds it
        return;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        // File systems without unnamed files take a named one; other
        // errors are the folder's.
        throw Failure("cannot write to folder " + folder + ": " + std::strerror(errno));
    }
#endif
    for (int attempt = 0; fd_ < 0; ++attempt) {
        std::string pattern = tempPattern(target);
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        fd_ = mkstemp(buffer.data());
        if (fd_ < 0) throw Failure("cannot write to folder " + folder + ": " + std::strerror(errno));
        // Another run clearing the folder may have taken the new file for
        // an abandoned one: then take another. Where the file system has no
        // locks, no run removes anything, and the file goes unlocked.
        const bool taken = !lockOwn(fd_) && errno == EWOULDBLOCK;
        struct stat st;
        if (taken || fstat(fd_, &st) != 0 || st.st_nlink == 0) {
            ::close(fd_);
            fd_ = -1;
            if (attempt == 100) throw Failure("cannot write to folder " + folder + ": cannot lock a temporary file");
            continue;
        }
        tempPath_ = buffer.data();
    }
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

// Gives the unnamed file a temporary name, from which it is renamed over
// the target (linking it straight to the target could not replace a file).
bool TempFile::linkUnnamed()
{
    const std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = freshTempName(target_);
        watchSlot_ = watchForSignals(name);
        int linked = linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
        if (linked != 0 && errno == ENOENT) linked = linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
#endif
        if (linked == 0) {
            tempPath_ = name;
            return true;
        }
        const int why = errno;
        stopWatching(watchSlot_);
        watchSlot_ = -1;
        if (why != EEXIST) {
            errno = why;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

void TempFile::commit()
{
    // A file that is replaced keeps its permissions; a new one gets the
    // usual ones, which the temporary file's private 0600 would not give.
    struct stat existing;
    const mode_t mode = stat(target_.c_str(), &existing) == 0 ? existing.st_mode & 07777 : newFileMode();
    const char* failed = nullptr;
    if (fsync(fd_) != 0) failed = "cannot write ";
    else if (fchmod(fd_, mode) != 0) failed = "cannot set the permissions of ";
    else if (tempPath_.empty() && !linkUnnamed()) failed = "cannot put the output in place as ";
    else if (rename(tempPath_.c_str(), target_.c_str()) != 0) failed = "cannot put the output in place as ";
    if (failed) {
        const std::string why = std::strerror(errno);
        discard();
        throw Failure(failed + target_ + ": " + why);
    }
    // The lock is held until the file has its name: closing after the
    // fsync above can lose nothing.
    ::close(fd_);
    fd_ = -1;
    tempPath_.clear();
    stopWatching(watchSlot_);
    watchSlot_ = -1;
}

std::string resolveOutputPath(const std::string& path)
{
    // A symbolic link stays and the file it names is written; one that
    // names no file yet (a dangling link) gets that file made.
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::vector<char> link(PATH_MAX + 1);
        const ssize_t n = readlink(at.c_str(), link.data(), link.size() - 1);
        if (n <= 0) break;
        const std::string to(link.data(), std::size_t(n));
        at = to[0] == '/' ? to : folderOf(at) + "/" + to;
    }
    struct stat st;
    if (stat(at.c_str(), &st) != 0) return at;
    if (S_ISDIR(st.st_mode)) throw Failure("cannot write " + path + ": it is a folder");
    // Renaming over a device or a pipe would replace it with a plain file.
    if (!S_ISREG(st.st_mode))
        throw Failure("cannot write " + path + ": it is not a regular file (use '-' for standard output)");
    std::vector<char> real(PATH_MAX + 1);
    if (realpath(at.c_str(), real.data())) return real.data();
    return at;
}

}  // namespace cli
