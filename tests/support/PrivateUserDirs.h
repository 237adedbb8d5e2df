#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// Points HOME and the XDG folders of the whole test process at a fresh private folder, so a
// test never reads or changes the real user's autostart entry, settings or data; removed at exit.
class PrivateUserDirs {
public:
    PrivateUserDirs() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "netvigil-test-home-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            return;
        root_ = pattern;
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ / ".config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ / ".local/share").c_str(), 1);
        setenv("XDG_CACHE_HOME", (root_ / ".cache").c_str(), 1);
    }
    ~PrivateUserDirs() {
        std::error_code ignored; // a leftover temporary folder is no test failure
        if (!root_.empty())
            std::filesystem::remove_all(root_, ignored);
    }
    PrivateUserDirs(const PrivateUserDirs&) = delete;
    PrivateUserDirs& operator=(const PrivateUserDirs&) = delete;

private:
    std::filesystem::path root_;
};
