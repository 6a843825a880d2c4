// A file that appears under its name only when it is complete: written to a
// temporary file in the target's folder and renamed into place on commit.
// On Linux the temporary file has no name until then, so that even a kill
// leaves nothing; elsewhere it is named .NAME.wirevoice-XXXXXX, an error,
// an exception or a signal such as Ctrl-C removes it, and what a kill
// leaves the next render into that folder removes (each temporary file is
// locked by the render that writes it while it lives).
#pragma once

#include <string>

namespace cli {

class TempFile {
public:
    // Creates the temporary file beside target; throws a Failure when the
    // folder cannot be written.
    explicit TempFile(const std::string& target);
    ~TempFile();  // removes the temporary file unless committed
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    int fd() const { return fd_; }
    const std::string& target() const { return target_; }

    // Starts writing what has been written so far to disk, without waiting,
    // so that the flush in commit has little left to do.
    void startWriteback();

    // Flushes to disk, gives the file the target's permissions and renames it
    // into place; throws a Failure (and removes it) when any of that fails.
    void commit();

private:
    void discard();
    bool linkUnnamed();

    std::string target_;
    std::string tempPath_;
    int fd_ = -1;
    int watchSlot_ = -1;  // where the signal handler finds tempPath_
};

// Where output named by the user really goes: a symbolic link is followed,
// so the link stays and its file is replaced, or made when the link names
// no file yet. Throws a Failure when the name is a folder or anything else
// but a regular file.
std::string resolveOutputPath(const std::string& path);

}  // namespace cli
