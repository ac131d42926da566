// A fresh folder below the system's temporary folder, removed with its contents.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

class TempDir {
public:
    TempDir()
    {
        std::random_device seed;
        // Two random numbers in the name keep tests that run at the same time out of each other's
        // folders.
        path_ = std::filesystem::temp_directory_path() / ("vonta-host-" + std::to_string(seed()) + "-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        std::error_code ignored;
        // A test may have taken rights away from the folder; without them its entries could not be
        // deleted. The error_code overloads report failure without throwing, as a destructor must
        // not throw.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    std::string file(const std::string &name, const std::string &content) const
    {
        std::string full = (path_ / name).string();
        // The temporary stream is closed at the end of this statement, so the content is written
        // out before the path is returned.
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string path(const std::string &name = "") const { return name.empty() ? path_.string() : (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The names in a folder, sorted.
inline std::vector<std::string> folderNames(const std::string &folder)
{
    std::vector<std::string> list;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        list.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no fixed order.
    std::sort(list.begin(), list.end());
    return list;
}

// A file that can't be opened reads as an empty string.
inline std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
