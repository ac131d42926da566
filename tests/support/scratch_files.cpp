/*
 * Gives each test its own folder below a root in the system's temporary directory, with helpers
 * that create, measure, read and patch files. The process id in the root's name keeps test
 * programs that run side by side apart. A gtest environment deletes the root after the last test.
 */
#include "tests/support/scratch_files.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace testsupport {

namespace {

std::filesystem::path scratchRoot()
{
    return std::filesystem::temp_directory_path() / ("vonta-test-" + std::to_string(getpid()));
}

// Removes the scratch folders when the test program ends.
struct ScratchCleanup : testing::Environment {
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove_all(scratchRoot(), ec);
    }
};
// Registered during static initialisation, ahead of the test run; gtest owns the object and
// deletes it.
const testing::Environment *const cleanup = testing::AddGlobalTestEnvironment(new ScratchCleanup);

} // namespace

std::string scratchDir()
{
    const testing::TestInfo *info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
    // Parameterised tests have slashes in their names, which would otherwise create nested
    // folders.
    for (char &c : name)
        if (c == '/')
            c = '_';
    std::filesystem::path dir = scratchRoot() / name;
    // A second call within one test empties the same folder again.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

// i * 7 alone repeats every 256 bytes; the second term adds 13 per 512-byte block, so neighbouring
// blocks differ. With seed 0, byte 0 is 0 and byte 512 is 13.
uint8_t pattern(int64_t i, uint8_t seed) { return uint8_t((i * 7 + (i >> 9) * 13 + seed) & 0xFF); }

std::string makeImage(const std::string &path, int64_t size, uint8_t seed)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    std::vector<uint8_t> chunk(65536);
    for (int64_t at = 0; at < size; at += int64_t(chunk.size())) {
        // The last chunk may be short: 70,000 bytes are written as 65,536 and 4,464.
        size_t n = size_t(std::min<int64_t>(int64_t(chunk.size()), size - at));
        for (size_t i = 0; i < n; ++i)
            chunk[i] = pattern(at + int64_t(i), seed);
        std::fwrite(chunk.data(), 1, n, f);
    }
    std::fclose(f);
    return path;
}

std::string makeSparse(const std::string &path, int64_t size)
{
    std::FILE *f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr) << path;
    std::fclose(f);
    EXPECT_EQ(truncate(path.c_str(), off_t(size)), 0);
    return path;
}

int64_t fileSize(const std::string &path)
{
    std::error_code ec;
    auto n = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(n);
}

std::vector<uint8_t> readAt(const std::string &path, int64_t offset, int length)
{
    std::vector<uint8_t> out(static_cast<size_t>(length));
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    fseeko(f, off_t(offset), SEEK_SET);
    // A read that meets the end of the file returns only the bytes it got.
    out.resize(std::fread(out.data(), 1, out.size(), f));
    std::fclose(f);
    return out;
}

void writeAt(const std::string &path, int64_t offset, const std::vector<uint8_t> &bytes)
{
    // "r+b" keeps the other bytes and needs an existing file.
    std::FILE *f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr) << path;
    fseeko(f, off_t(offset), SEEK_SET);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

} // namespace testsupport
