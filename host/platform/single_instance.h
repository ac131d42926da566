// One running program per user: a lock file held for the life of the first instance and a
// Unix-domain socket beside it on which later instances hand over a file to open.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The tag that opens every hand-over message: "VNTA", first character most significant.
constexpr uint32_t kInstanceTag = (uint32_t('V') << 24) | (uint32_t('N') << 16) | (uint32_t('T') << 8) | uint32_t('A');
// Longest path a hand-over may carry.
constexpr uint32_t kMaxHandOver = 4096;

// "$XDG_RUNTIME_DIR" when it is an absolute folder owned by this user, else "/tmp/vonta-UID"
// (created with mode 0700; refused unless it is a real folder of this user that no one else
// may enter). Empty when neither can be used.
std::string instanceFolder();

// Makes a path absolute against the current folder; an absolute path is returned unchanged.
std::string absolutePath(const std::string &path);

// The lock file "Vonta.mirelle.lock" in the folder, held with flock until release or exit.
class InstanceLock {
public:
    InstanceLock() = default;
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;
    ~InstanceLock() { release(); }

    enum class Result { Acquired, Held, Failed };
    // Acquired: this process is the first instance. Held: another process holds the lock.
    // Failed: no lock file can be made in the folder.
    Result acquire(const std::string &folder);
    void release();

private:
    int fd_ = -1;
};

// The first instance's end of the socket "Vonta.mirelle.socket".
class InstanceServer {
public:
    InstanceServer() = default;
    InstanceServer(const InstanceServer &) = delete;
    InstanceServer &operator=(const InstanceServer &) = delete;
    ~InstanceServer() { close(); }

    // Binds the socket (replacing a stale one; call only while holding the lock).
    bool listen(const std::string &folder);
    void close();

    enum class Result { None, Message, Refused };
    // Takes one pending connection without waiting for one. Message: 'text' holds what was
    // handed over (empty: only bring the window forward). Refused: a peer of another user,
    // a wrong tag, a length over the bound, a short message or an embedded NUL.
    Result poll(std::string &text);

private:
    int fd_ = -1;
    std::string path_;
};

// Second instance: connects to the first one's socket, up to 'tries' times 'interval_ms'
// apart, and hands 'text' over. False when no instance answered.
bool sendToInstance(const std::string &folder, const std::string &text, int tries = 50, int interval_ms = 100);

} // namespace platform
