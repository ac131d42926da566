// A module folder's entries that are no files, and folders that cannot be read, through the
// host's load: every entry has one report line, one that is no file is "not used" with why (and
// under a documented name refused as that file); a named pipe is never opened (the load would
// wait on it); a folder that cannot be read says why.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/synth/synth_host.h"
#include "tests/host/temp_dir.h"
#include "tests/probe/kit_folder.h"
#include "tools/probe-support/probe.h"

namespace {

namespace fs = std::filesystem;

struct Kit {
    const char *name;
    const char *module;
    const char *documented; // a kit file the load needs, by its documented name
};

void PrintTo(const Kit &k, std::ostream *os) { *os << k.name; }

const Kit kKits[] = {
    {"SC55", "sc55", "sc55_control.bin"},
    {"SC88Pro", "sc88pro", "Sample_ROM_B.bin"},
    {"CM64", "cm64", "cm32l_control.rom"},
    {"MU2000", "mu2000", "zi2000_vuzud.bin"},
};

bool makeDirectory(const std::string &path) { return fs::create_directory(path); }
bool makeFifo(const std::string &path) { return ::mkfifo(path.c_str(), 0644) == 0; }
bool makeDangling(const std::string &path) { return ::symlink("no-such-file", path.c_str()) == 0; }
bool makeLoop(const std::string &path) { return ::symlink(fs::path(path).filename().c_str(), path.c_str()) == 0; }

// The socket's name stays in the folder after it is closed.
bool makeSocket(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool made = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd);
    return made;
}

// An entry that is no file: how it is made, and the reason its report line gives.
struct Entry {
    const char *kind;
    bool (*make)(const std::string &path);
    std::string reason;
};

const std::vector<Entry> &entries()
{
    static const std::vector<Entry> list{
        {"directory", &makeDirectory, "a directory"},
        {"named pipe", &makeFifo, "a named pipe (FIFO)"},
        {"socket", &makeSocket, "a socket"},
        {"dangling link", &makeDangling, "a dangling symbolic link"},
        {"link to itself", &makeLoop,
         "cannot be read: " + std::make_error_code(std::errc::too_many_symbolic_link_levels).message()},
    };
    return list;
}

using probetest::Outcome;

Outcome loadFolder(const probe::Adapter &adapter, const std::string &folder)
{
    return probetest::load_folder(adapter, folder);
}

// The report line of 'name'; fails the test unless there is exactly one.
modules::FileLine lineOf(const Outcome &o, const std::string &name)
{
    modules::FileLine found;
    int count = 0;
    for (const modules::FileLine &line : o.report)
        if (line.name == name) {
            found = line;
            ++count;
        }
    EXPECT_EQ(count, 1) << name;
    return found;
}

class FolderEntries : public ::testing::TestWithParam<Kit> {
protected:
    const probe::Adapter &adapter() const { return *probe::find_adapter(GetParam().module); }

    void writeKit(const TempDir &kit) const
    {
        std::string message;
        ASSERT_TRUE(adapter().mkroms(kit.path(), {}, message)) << message;
    }
};

TEST_P(FolderEntries, AnEntryThatIsNoFileHasALineSayingItIsNotUsedAndWhy)
{
    for (const Entry &e : entries()) {
        SCOPED_TRACE(e.kind);
        TempDir kit;
        writeKit(kit);
        const std::string name = "zz extra";
        ASSERT_TRUE(e.make(kit.path(name)));
        ::testing::internal::CaptureStderr();
        const Outcome o = loadFolder(adapter(), kit.path());
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(o.loaded) << o.text;
        const modules::FileLine line = lineOf(o, name);
        EXPECT_EQ(line.verdict, "not used: " + e.reason);
        EXPECT_TRUE(line.sha256.empty());
        // The log line has no size: the entry has none.
        std::string logged = "[";
        logged.append(GetParam().module).append("] ").append(name).append(": ").append(line.verdict).append("\n");
        EXPECT_NE(log.find(logged), std::string::npos) << log;
        // Every entry of the folder has its line.
        std::vector<std::string> listed;
        for (const modules::FileLine &l : o.report)
            listed.push_back(l.name);
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, folderNames(kit.path()));
    }
}

TEST_P(FolderEntries, UnderADocumentedNameItIsRefusedAsThatFile)
{
    const std::string name = GetParam().documented;
    for (const Entry &e : entries()) {
        SCOPED_TRACE(e.kind);
        TempDir kit;
        writeKit(kit);
        ASSERT_TRUE(fs::remove(kit.path(name)));
        ASSERT_TRUE(e.make(kit.path(name)));
        const Outcome o = loadFolder(adapter(), kit.path());
        EXPECT_EQ(lineOf(o, name).verdict.rfind("refused as ", 0), 0u) << lineOf(o, name).verdict;
        EXPECT_NE(lineOf(o, name).verdict.find(e.reason), std::string::npos) << lineOf(o, name).verdict;
        EXPECT_NE(o.text.find(name), std::string::npos) << o.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, FolderEntries, ::testing::ValuesIn(kKits),
                         [](const ::testing::TestParamInfo<Kit> &info) { return std::string(info.param.name); });

// The load's message for a folder this process cannot read. Where a mode does not keep this
// process out (it runs as root), the load runs in a child process as another user; empty when
// neither works.
std::string unreadableFolderMessage(const probe::Adapter &adapter, const std::string &folder)
{
    fs::permissions(folder, fs::perms::none);
    if (::access(folder.c_str(), R_OK) != 0)
        return loadFolder(adapter, folder).text;
    if (::geteuid() != 0)
        return std::string();
    int out[2];
    if (::pipe(out) != 0)
        return std::string();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        constexpr uid_t kNobody = 65534;
        if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0 || ::access(folder.c_str(), R_OK) == 0)
            ::_exit(1);
        const std::string text = loadFolder(adapter, folder).text;
        const bool written = ::write(out[1], text.data(), text.size()) == ssize_t(text.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string();
    return text;
}

TEST(ModuleFolder, OneThatCannotBeReadSaysWhyAndOneThatIsNotThereSaysSo)
{
    const probe::Adapter &sc55 = *probe::find_adapter("sc55");
    TempDir dir;
    EXPECT_EQ(loadFolder(sc55, dir.path("sc55")).text, "no sc55 folder");
    dir.file("sc55", "a file");
    EXPECT_EQ(loadFolder(sc55, dir.path("sc55")).text,
              "sc55 folder cannot be read: " + std::make_error_code(std::errc::not_a_directory).message());

    const probe::Adapter &mu2000 = *probe::find_adapter("mu2000");
    TempDir kit;
    std::string message;
    ASSERT_TRUE(mu2000.mkroms(kit.path(), {}, message)) << message;
    const std::string text = unreadableFolderMessage(mu2000, kit.path());
    if (text.empty())
        GTEST_SKIP() << "no way to make a folder this process cannot read";
    EXPECT_EQ(text, "mu2000 folder cannot be read: " + std::make_error_code(std::errc::permission_denied).message());
}

} // namespace
