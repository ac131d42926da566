// The lock file and the hand-over socket between a first and a later instance.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/platform/single_instance.h"
#include "tests/host/temp_dir.h"

using platform::InstanceLock;
using platform::InstanceServer;

namespace {

// Connects to the folder's socket and writes raw bytes, as a foreign sender might.
bool sendRaw(const std::string &folder, const std::string &bytes)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder + "/Vonta.mirelle.socket";
    // The structure is zeroed and the copy stops one byte short of the field, so the path stays
    // terminated; a longer path would be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // MSG_NOSIGNAL turns a connection closed by the server into a failed send instead of a SIGPIPE
    // that would end the test process.
    bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
              ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    ::close(fd);
    return ok;
}

// Builds the eight bytes before a message's text: the four of the tag, then the length with its
// lowest byte first, so 5 becomes 05 00 00 00. The length is independent of the text that follows,
// which lets a case announce more than it sends.
std::string header(uint32_t length, const char *tag = "VNTA")
{
    std::string h(tag, 4);
    for (int i = 0; i < 4; ++i)
        h += char(length >> (8 * i));
    return h;
}

InstanceServer::Result pollOnce(InstanceServer &server, std::string &text)
{
    // The sender has finished before this runs, so the connection is already pending.
    return server.poll(text);
}

} // namespace

TEST(InstanceLock, OnlyOneHolderUntilReleased)
{
    TempDir dir;
    InstanceLock first, second;
    EXPECT_EQ(first.acquire(dir.path()), InstanceLock::Result::Acquired);
    EXPECT_EQ(second.acquire(dir.path()), InstanceLock::Result::Held);
    first.release();
    // The object that was refused can try again once the holder has released the lock.
    EXPECT_EQ(second.acquire(dir.path()), InstanceLock::Result::Acquired);
    // A folder that can't be used is reported apart from a lock held by another instance.
    EXPECT_EQ(first.acquire(""), InstanceLock::Result::Failed);
    EXPECT_EQ(first.acquire(dir.path("no/such/folder")), InstanceLock::Result::Failed);
}

TEST(InstanceHandOver, PathArrivesAndAKnockIsEmpty)
{
    TempDir dir;
    InstanceServer server;
    ASSERT_TRUE(server.listen(dir.path()));
    std::string text;
    EXPECT_EQ(server.poll(text), InstanceServer::Result::None);

    ASSERT_TRUE(platform::sendToInstance(dir.path(), "/games/disk one.dim", 1, 1));
    EXPECT_EQ(pollOnce(server, text), InstanceServer::Result::Message);
    EXPECT_EQ(text, "/games/disk one.dim");

    // An empty path is still a message, not the None of an idle server.
    ASSERT_TRUE(platform::sendToInstance(dir.path(), "", 1, 1));
    EXPECT_EQ(pollOnce(server, text), InstanceServer::Result::Message);
    EXPECT_EQ(text, "");

    // A path of exactly kMaxHandOver bytes passes; one byte more fails at the sender.
    std::string longest(platform::kMaxHandOver, 'a');
    longest[0] = '/';
    ASSERT_TRUE(platform::sendToInstance(dir.path(), longest, 1, 1));
    EXPECT_EQ(pollOnce(server, text), InstanceServer::Result::Message);
    EXPECT_EQ(text, longest);
    EXPECT_FALSE(platform::sendToInstance(dir.path(), longest + "a", 1, 1));
}

TEST(InstanceHandOver, MalformedMessagesAreRefused)
{
    TempDir dir;
    InstanceServer server;
    ASSERT_TRUE(server.listen(dir.path()));
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"embedded NUL", header(5) + std::string("/a\0bc", 5)},
        {"wrong tag", header(2, "XNTA") + "/a"},
        {"length over the bound", header(platform::kMaxHandOver + 1) + "/a"},
        {"short body", header(10) + "/a"},
        {"short header", "VNT"},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(sendRaw(dir.path(), c.bytes)) << c.what;
        // Filled beforehand, so the check for "" proves that a refused poll clears the text.
        std::string text = "unchanged";
        EXPECT_EQ(pollOnce(server, text), InstanceServer::Result::Refused) << c.what;
        EXPECT_EQ(text, "") << c.what;
    }
    // A good message after the refused ones still arrives.
    ASSERT_TRUE(platform::sendToInstance(dir.path(), "/ok.dim", 1, 1));
    std::string text;
    EXPECT_EQ(pollOnce(server, text), InstanceServer::Result::Message);
    EXPECT_EQ(text, "/ok.dim");
}

TEST(InstanceHandOver, APeerOfAnotherUserIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to send as another user";
    // The folder, and the socket once listen has created it, are opened to everyone, so that file
    // permissions don't stop the other user and the refusal has to come from the server.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    InstanceServer server;
    ASSERT_TRUE(server.listen(dir.path()));
    ::chmod((dir.path() + "/Vonta.mirelle.socket").c_str(), 0777);
    pid_t child = ::fork();
    if (child == 0) {
        // The group changes first, because after setuid the process no longer has the right to
        // change it. The child leaves through _exit, which skips destructors and so keeps its copy
        // of the TempDir from cleaning up the folder the parent still uses.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(platform::sendToInstance(dir.path(), "/etc/passwd", 1, 1) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // The sender sees success even here; the refusal shows only in the server's poll. Exit code 2
    // would mean the user change failed, 1 that sending did.
    ASSERT_EQ(WEXITSTATUS(status), 0);
    std::string text;
    EXPECT_EQ(server.poll(text), InstanceServer::Result::Refused);
    EXPECT_EQ(text, "");
}

TEST(InstanceHandOver, NoInstanceMeansEveryTryFails)
{
    TempDir dir;
    EXPECT_FALSE(platform::sendToInstance(dir.path(), "/a.dim", 3, 1));
    // A socket file left by an ended instance is replaced by the next one.
    {
        // The inner scope ends this server before the next one listens on the same folder.
        InstanceServer ended;
        ASSERT_TRUE(ended.listen(dir.path()));
    }
    dir.file("Vonta.mirelle.socket", "stale");
    InstanceServer server;
    ASSERT_TRUE(server.listen(dir.path()));
    // Sending succeeds though the server never polls: the connection waits in the listening
    // socket's queue.
    EXPECT_TRUE(platform::sendToInstance(dir.path(), "/a.dim", 1, 1));
}

TEST(InstanceFolder, RuntimeFolderOrAPrivateOneInTmp)
{
    TempDir dir;
    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before the first setenv, which may invalidate the pointer getenv returned.
    std::string keep = saved ? saved : "";
    ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
    EXPECT_EQ(platform::instanceFolder(), dir.path());

    ::setenv("XDG_RUNTIME_DIR", "relative/folder", 1);
    // A relative XDG_RUNTIME_DIR is not used; the folder in /tmp carries the user id, so each user
    // gets a separate one.
    std::string fallback = platform::instanceFolder();
    EXPECT_EQ(fallback, "/tmp/vonta-" + std::to_string(::getuid()));
    struct stat st{};
    // lstat doesn't follow links, so a symbolic link to a folder would fail the directory check.
    ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // No permission bits for group or others: 0700 & 077 is 0, while 0755 would leave 055.
    EXPECT_EQ(st.st_mode & 077, 0u);

    if (saved)
        ::setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(InstanceHandOver, RelativePathsBecomeAbsolute)
{
    std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(platform::absolutePath("disk.dim"), cwd + "/disk.dim");
    EXPECT_EQ(platform::absolutePath("/abs/disk.dim"), "/abs/disk.dim");
    // Empty stays empty instead of becoming the current folder, so it can still be sent as a
    // message without a path.
    EXPECT_EQ(platform::absolutePath(""), "");
}
