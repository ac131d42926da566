/*
 * Lets one process per user be the first instance and later ones pass it a path. All meet in the
 * folder from instanceFolder: the holder of InstanceLock runs InstanceServer there, and the others
 * call sendToInstance. A connection carries one message and no reply: an eight-byte header, with
 * the tag's most significant byte first but the length's least significant byte first, then the
 * text. The lock must be taken before listening, because listen removes the socket it finds.
 */
#include "host/platform/single_instance.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char *kLockName = "Vonta.mirelle.lock";
constexpr const char *kSocketName = "Vonta.mirelle.socket";
// Must stay below 1000, since poll puts it in the microseconds field of a timeval, which holds
// less than a second.
constexpr int kReceiveTimeoutMs = 500;

// lstat does not follow links, so a symbolic link is refused even when it leads to a folder of
// this user. With privateOnly a single permission bit for group or others refuses the folder: 0700
// passes, 0750 does not.
bool ownFolder(const std::string &path, bool privateOnly)
{
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    return !privateOnly || (st.st_mode & 077) == 0;
}

// Room for the socket's name in a sockaddr_un.
bool socketFits(const std::string &folder)
{
    // The 1 is for the slash, and the strict comparison leaves a byte for the closing zero. With
    // Linux's 108 bytes and the 20-character name, the folder may have up to 86.
    return folder.size() + 1 + std::strlen(kSocketName) < sizeof(sockaddr_un{}.sun_path);
}

bool socketAddress(const std::string &folder, sockaddr_un &address)
{
    if (!socketFits(folder))
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::string path = folder + "/" + kSocketName;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool readAll(int fd, void *buffer, size_t length)
{
    auto *p = static_cast<char *>(buffer);
    while (length > 0) {
        // A stream may deliver the bytes in pieces, so this loops until all have come; a peer that
        // closes early (0) or a timeout ends it with false.
        ssize_t n = ::recv(fd, p, length, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

bool writeAll(int fd, const void *buffer, size_t length)
{
    auto *p = static_cast<const char *>(buffer);
    while (length > 0) {
        // MSG_NOSIGNAL makes a closed peer an error here instead of a SIGPIPE, whose default
        // action ends the process.
        ssize_t n = ::send(fd, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        length -= size_t(n);
    }
    return true;
}

} // namespace

std::string instanceFolder()
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') {
        std::string folder = runtime;
        // Trailing slashes go, but a lone "/" stays.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        // A folder too long for the socket's name falls through to the one in /tmp.
        if (ownFolder(folder, false) && socketFits(folder))
            return folder;
    }
    std::string folder = "/tmp/vonta-" + std::to_string(::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    // An existing entry may be a plain file or another user's folder, so it is checked even when
    // mkdir reports EEXIST.
    return ownFolder(folder, true) ? folder : std::string();
}

std::string absolutePath(const std::string &path)
{
    if (path.empty() || path[0] == '/')
        return path;
    std::vector<char> buffer(4096);
    // The buffer doubles while the folder's name does not fit, up to 2 MiB; on giving up, the path
    // is returned still relative.
    while (!::getcwd(buffer.data(), buffer.size())) {
        if (errno != ERANGE || buffer.size() > (1u << 20))
            return path;
        buffer.resize(buffer.size() * 2);
    }
    std::string base = buffer.data();
    if (base.empty() || base.back() != '/')
        base += '/';
    return base + path;
}

InstanceLock::Result InstanceLock::acquire(const std::string &folder)
{
    release();
    if (folder.empty())
        return Result::Failed;
    std::string path = folder + "/" + kLockName;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Result::Failed;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close, which may change errno.
        bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::Held : Result::Failed;
    }
    fd_ = fd;
    return Result::Acquired;
}

// The file itself stays in the folder. Only the flock on it marks a running instance, so a
// leftover file keeps no one out.
void InstanceLock::release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}

bool InstanceServer::listen(const std::string &folder)
{
    close();
    sockaddr_un address{};
    if (!socketAddress(folder, address))
        return false;
    // Non-blocking, so that accept4 in poll returns at once when no one is waiting.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // A socket left by an instance that ended without removing it.
    ::unlink(address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    ::chmod(address.sun_path, 0600);
    fd_ = fd;
    path_ = address.sun_path;
    return true;
}

void InstanceServer::close()
{
    // The socket file is removed only by a server that is listening, so closing an idle one leaves
    // another instance's socket alone.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.c_str());
        path_.clear();
    }
}

InstanceServer::Result InstanceServer::poll(std::string &text)
{
    text.clear();
    if (fd_ < 0)
        return Result::None;
    int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0)
        return Result::None;

    // Stays Refused unless every check below passes.
    Result result = Result::Refused;
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // The accepted socket itself blocks, so this bounds each receive in readAll; it applies to one
    // recv, not to the message as a whole.
    timeval timeout{0, kReceiveTimeoutMs * 1000};
    unsigned char header[8];
    if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
        size == sizeof credentials && credentials.uid == ::getuid() &&
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
        readAll(peer, header, sizeof header)) {
        uint32_t tag = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
        uint32_t length = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                          uint32_t(header[7]) << 24;
        // The length is checked before the body is allocated, as it comes from the peer.
        if (tag == kInstanceTag && length <= kMaxHandOver) {
            std::string body(length, '\0');
            if (readAll(peer, body.data(), length) && body.find('\0') == std::string::npos) {
                text = std::move(body);
                result = Result::Message;
            }
        }
    }
    ::close(peer);
    return result;
}

bool sendToInstance(const std::string &folder, const std::string &text, int tries, int interval_ms)
{
    sockaddr_un address{};
    if (!socketAddress(folder, address) || text.size() > kMaxHandOver)
        return false;
    // The retries cover the time between the first instance taking its lock and listening; the
    // defaults wait about five seconds in all.
    for (int attempt = 0; attempt < tries; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            uint32_t length = uint32_t(text.size());
            unsigned char header[8] = {
                uint8_t(kInstanceTag >> 24), uint8_t(kInstanceTag >> 16), uint8_t(kInstanceTag >> 8),
                uint8_t(kInstanceTag),       uint8_t(length),             uint8_t(length >> 8),
                uint8_t(length >> 16),       uint8_t(length >> 24)};
            // Once connected, the result is final: a failed write is not tried again. True means
            // the bytes were sent, not that the server accepted them.
            bool sent = writeAll(fd, header, sizeof header) && writeAll(fd, text.data(), text.size());
            ::close(fd);
            return sent;
        }
        ::close(fd);
        ::usleep(useconds_t(interval_ms) * 1000);
    }
    return false;
}

} // namespace platform
