// A VST 3 module that only watches its entry and exit: each call writes a
// line to the file named by $FAKE_VST3_LOG, and a line of its own when a
// call overlaps another or comes out of turn (an entry while entered, an
// exit while not). Its factory is none, so a render through it fails
// right after the entry.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

std::atomic<int> callsInside{0};
std::atomic<bool> entered{false};

void log(const char* line)
{
    const char* path = std::getenv("FAKE_VST3_LOG");
    if (!path) return;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    // One write each: lines from threads at once stay whole.
    if (write(fd, line, std::strlen(line)) < 0) {
    }
    close(fd);
}

// Slow enough that calls from threads started together overlap.
void call(const char* name, bool enters)
{
    if (callsInside++ > 0) log("overlap\n");
    if (entered.exchange(enters) == enters) log(enters ? "entry while entered\n" : "exit while not entered\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    log(name);
    --callsInside;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) bool ModuleEntry(void*)
{
    call("entry\n", true);
    return true;
}

extern "C" __attribute__((visibility("default"))) bool ModuleExit()
{
    call("exit\n", false);
    return true;
}

extern "C" __attribute__((visibility("default"))) void* GetPluginFactory() { return nullptr; }
