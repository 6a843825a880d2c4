#include "clap_module.h"

#include <cstring>
#include <map>
#include <mutex>

namespace host {

namespace {

// A module's entry is initialised once however many users it has, and its
// init and deinit never overlap any other call into it: the first user
// initialises it and the last one deinitialises it, one at a time, whatever
// threads they run on (a batch render loads the module on several).
std::mutex entryLock;
std::map<const clap_plugin_entry*, int> entryUsers;

bool useEntry(const clap_plugin_entry* entry, const char* path)
{
    std::lock_guard<std::mutex> lock(entryLock);
    int& users = entryUsers[entry];
    if (users == 0 && !entry->init(path)) {
        entryUsers.erase(entry);
        return false;
    }
    ++users;
    return true;
}

void releaseEntry(const clap_plugin_entry* entry)
{
    std::lock_guard<std::mutex> lock(entryLock);
    if (--entryUsers[entry] > 0) return;
    entryUsers.erase(entry);
    entry->deinit();
}

}  // namespace

bool isClapPath(const std::string& path)
{
    std::string name = path;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".clap") == 0;
}

std::string versionText(const clap_version& version)
{
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
           std::to_string(version.revision);
}

ClapModule::ClapModule(const std::string& path) : path_(path), library_(path)
{
    if (!library_.loaded()) {
        error_ = library_.error();
        return;
    }
    const auto* entry = static_cast<const clap_plugin_entry*>(library_.symbol(clap_abi::kEntrySymbol));
    if (!entry) {
        error_ = "it exports no clap_entry";
        return;
    }
    if (!clap_abi::isCompatible(entry->clap_version)) {
        error_ = "its entry is of CLAP " + versionText(entry->clap_version) + ", older than 1.0";
        return;
    }
    if (!entry->init || !entry->deinit || !entry->get_factory) {
        error_ = "its entry lacks a function";
        return;
    }
    if (!useEntry(entry, path_.c_str())) {
        error_ = "its entry's init failed";  // and nothing else may be called, deinit neither
        return;
    }
    entry_ = entry;
    factory_ = static_cast<const clap_plugin_factory*>(entry->get_factory(clap_abi::kPluginFactoryId));
    if (!factory_) error_ = "it has no plug-in factory";
}

ClapModule::~ClapModule()
{
    if (entry_) releaseEntry(entry_);
}

}  // namespace host
