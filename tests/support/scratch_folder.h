/*
 * Creates a uniquely named directory under /tmp, hands out paths inside it and deletes the whole
 * tree on destruction.
 */
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace test {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class ScratchFolder {
public:
    ScratchFolder()
    {
        // A writable array, because mkdtemp replaces the Xs in place.
        char name[] = "/tmp/wirevoice-test-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        // A test may have taken away the owner's rights, without which the contents could not be
        // removed. The error_code overloads keep the destructor from throwing.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const fs::path& path() const { return path_; }
    std::vector<std::string> names() const { return namesIn(path_); }
    static std::vector<std::string> namesIn(const fs::path& folder)
    {
        std::vector<std::string> all;
        for (const auto& entry : fs::directory_iterator(folder)) all.push_back(entry.path().filename().string());
        // Directory iteration has no specified order; sorting lets callers compare against a fixed
        // list.
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    fs::path path_;
};

}  // namespace test
