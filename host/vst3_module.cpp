/*
 * Turns a path into a loaded library whose entry has run and whose factory is taken. The
 * constructor stops at the first failure and keeps the reason; entered_ records that this object
 * was counted, so the destructor undoes only what was reached. The counts per handle, shared under
 * one mutex, decide which object runs the entry and which the exit. library_ is destroyed after
 * the destructor's body, so the exit still finds its code loaded.
 */
#include "vst3_module.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace host {

namespace {

#if defined(_WIN32)
using EntryProc = bool(PLUGIN_API*)();
#else
using EntryProc = bool (*)(void*);
#endif
using ExitProc = bool(PLUGIN_API*)();

bool isFolder(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string lastName(const std::string& path)
{
    // Without the trimming, "/p/Name.vst3/" would give an empty name instead of "Name.vst3".
    std::string trimmed = path;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    const auto slash = trimmed.find_last_of("/\\");
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

// A module's entry and exit are made for a host that calls them once per
// process: however many threads load the module at a time, the entry runs
// when the first of them loads it and the exit when the last one lets go,
// each under this lock. The count is kept by the library's handle, which
// the system gives once for each library however often it is loaded.
std::mutex entryMutex;
std::map<void*, int> entryCounts;

}  // namespace

bool isVst3Path(const std::string& path)
{
    const std::string name = lastName(path);
    // A bare ".vst3" has five characters and is refused, so the stem is never empty.
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0;
}

std::string vst3ArchitectureFolder()
{
#if defined(_WIN64)
    return "x86_64-win";
#elif defined(_WIN32)
    return "x86-win";
#else
    struct utsname system;
    if (uname(&system) != 0) return "x86_64-linux";
    return std::string(system.machine) + "-linux";
#endif
}

std::string vst3ModulePath(const std::string& bundleOrModule)
{
    if (!isFolder(bundleOrModule)) return bundleOrModule;
    const std::string name = lastName(bundleOrModule);
    // On x86-64 Linux the folder "/p/Name.vst3/" gives
    // "/p/Name.vst3/Contents/x86_64-linux/Name.so"; a folder without the ending keeps its whole
    // name as the stem.
    const std::string stem = isVst3Path(name) ? name.substr(0, name.size() - 5) : name;
#if defined(_WIN32)
    const std::string file = stem + ".vst3";
    const char separator = '\\';
#else
    const std::string file = stem + ".so";
    const char separator = '/';
#endif
    std::string folder = bundleOrModule;
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder + separator + "Contents" + separator + vst3ArchitectureFolder() + separator + file;
}

Vst3Module::Vst3Module(const std::string& bundleOrModule) : modulePath_(vst3ModulePath(bundleOrModule))
{
    library_ = PluginLibrary(modulePath_);
    if (!library_.loaded()) {
        error_ = library_.error();
        return;
    }
#if defined(_WIN32)
    // Both optional on Windows.
    auto entry = reinterpret_cast<EntryProc>(library_.symbol("InitDll"));
    {
        std::lock_guard<std::mutex> lock(entryMutex);
        int& users = entryCounts[library_.handle()];
        // A module without InitDll is counted too, so that its ExitDll, if there is one, waits for
        // the last user.
        if (users == 0 && entry && !entry()) {
            error_ = modulePath_ + ": InitDll failed";
            return;
        }
        ++users;
    }
    entered_ = true;
#else
    auto entry = reinterpret_cast<EntryProc>(library_.symbol("ModuleEntry"));
    // Both are looked up before either is called, so no module is entered that could not be left.
    if (!entry || !library_.symbol("ModuleExit")) {
        error_ = modulePath_ + " exports no ModuleEntry and ModuleExit";
        return;
    }
    {
        std::lock_guard<std::mutex> lock(entryMutex);
        // A new handle starts at 0, and a failed entry leaves it there, so the next load tries the
        // entry again.
        int& users = entryCounts[library_.handle()];
        if (users == 0 && !entry(library_.handle())) {
            error_ = modulePath_ + ": ModuleEntry failed";
            return;
        }
        ++users;
    }
    entered_ = true;
#endif
    auto getFactory = reinterpret_cast<vst3::GetFactoryProc>(library_.symbol("GetPluginFactory"));
    if (!getFactory) {
        error_ = modulePath_ + " exports no GetPluginFactory";
        return;
    }
    factory_ = getFactory();
    if (!factory_) error_ = modulePath_ + ": GetPluginFactory gave no factory";
}

Vst3Module::~Vst3Module()
{
    // The factory is the module's own object, so it goes back before the exit runs.
    if (factory_) factory_->release();
    if (!entered_) return;
#if defined(_WIN32)
    const char* exitName = "ExitDll";
#else
    const char* exitName = "ModuleExit";
#endif
    std::lock_guard<std::mutex> lock(entryMutex);
    const auto users = entryCounts.find(library_.handle());
    // With two users the first takes the count from 2 to 1 and returns; the second reaches 0 and
    // runs the exit, still under the lock, so no other thread can run the entry meanwhile.
    if (--users->second > 0) return;
    entryCounts.erase(users);
    if (auto exit = reinterpret_cast<ExitProc>(library_.symbol(exitName))) exit();
}

}  // namespace host
