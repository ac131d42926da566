// A fresh folder under the system's temporary folder, removed with all it holds at the end.
#pragma once

#include <filesystem>

namespace probe {

class TempFolder {
public:
    // 'prefix' starts the folder's name (e.g. "vonta-bench"); path() is empty when none could be made.
    explicit TempFolder(const char *prefix);
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace probe
