/*
 * Starts a program with a changed environment, collects its output through pipes and reaps it. The
 * constructor spawns the child and leaves the read ends non-blocking, so the other methods can
 * poll without hanging on a silent child. running() notices and reaps an ended child; wait() loops
 * over it while draining the pipes, and stop() sends SIGTERM before handing over to wait(). Pids
 * of running children sit in a set shared by all Child objects and guarded by a mutex.
 */
#include "tests/program/child_process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Children still running. A test program that ends through exit() (Xlib's answer to a lost
// display connection is one) kills them, so no program outlives its test holding the test
// runner's output open.
std::mutex children_mutex;
std::set<pid_t> &children()
{
    static std::set<pid_t> set;
    return set;
}

void killChildren()
{
    std::lock_guard<std::mutex> lock(children_mutex);
    for (pid_t pid : children())
        ::kill(pid, SIGKILL);
}

void track(pid_t pid)
{
    static bool registered = (std::atexit(&killChildren), true);
    (void)registered;
    std::lock_guard<std::mutex> lock(children_mutex);
    children().insert(pid);
}

// Called once waitpid has reaped the child, since from then on the system may give the pid to
// another process.
void untrack(pid_t pid)
{
    std::lock_guard<std::mutex> lock(children_mutex);
    children().erase(pid);
}

} // namespace

namespace {

// Appends what a non-blocking pipe holds now.
void drain(int fd, std::string &text)
{
    if (fd < 0)
        return;
    char buffer[4096];
    ssize_t n;
    // Ends at end of file and also on an error, which is how an empty non-blocking pipe answers.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, size_t(n));
}

} // namespace

Child::Child(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env, bool capture,
             bool capture_errors)
{
    std::map<std::string, std::string> merged;
    for (char **e = environ; *e; ++e) {
        const char *eq = std::strchr(*e, '=');
        if (eq)
            merged[std::string(*e, size_t(eq - *e))] = eq + 1;
    }
    for (const auto &[key, value] : env) {
        if (value.empty())
            merged.erase(key);
        else
            merged[key] = value;
    }
    std::vector<std::string> envText;
    for (const auto &[key, value] : merged)
        envText.push_back(key + "=" + value);
    // These point into the strings of envText and argCopy, so both must be complete before this
    // and stay unchanged until posix_spawn returns.
    std::vector<char *> envp, args;
    for (auto &s : envText)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto &s : argCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int pipeFds[2] = {-1, -1};
    if (capture && ::pipe2(pipeFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        out_ = pipeFds[0];
    }
    int errorFds[2] = {-1, -1};
    if (capture_errors && ::pipe2(errorFds, O_CLOEXEC) == 0) {
        posix_spawn_file_actions_adddup2(&actions, errorFds[1], 2);
        err_ = errorFds[0];
    }
    start_ = std::chrono::steady_clock::now();
    pid_t pid = -1;
    // args[0] is taken as a path, with no PATH search. If the spawn fails, pid_ stays -1 and
    // running() answers false.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
        pid_ = pid;
        track(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : {pipeFds[1], errorFds[1]})
        if (fd >= 0)
            ::close(fd);
    for (int fd : {out_, err_})
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, O_NONBLOCK);
}

void Child::readPipes()
{
    drain(out_, text_);
    drain(err_, errors_);
}

Child::~Child()
{
    // pid_ must be positive here, because kill with -1 signals every process the test has
    // permission to signal. SIGKILL cannot be caught, so the blocking waitpid ends.
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (pid_ > 0)
        untrack(pid_);
    for (int fd : {out_, err_})
        if (fd >= 0)
            ::close(fd);
}

bool Child::running()
{
    if (pid_ <= 0 || reaped_)
        return false;
    // waitpid gives 0 while the child runs. After it has returned the pid, reaped_ keeps it from
    // being called again: that call would fail, and the child would look as if it were running.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        reaped_ = true;
        untrack(pid_);
        return false;
    }
    return true;
}

std::string Child::peek()
{
    readPipes();
    return text_;
}

std::string Child::peekErrors()
{
    readPipes();
    return errors_;
}

void Child::terminate()
{
    if (pid_ > 0 && !reaped_)
        ::kill(pid_, SIGTERM);
}

ChildResult Child::stop(double seconds)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (running() && std::chrono::steady_clock::now() < end) {
        terminate();
        for (int i = 0; i < 100 && running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Whatever is left of the allowance; a child still running then is killed.
    double left = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // left is the child's age, and wait() counts its time-out from start_: a child 3.2 s old gets
    // wait(3.2), so its deadline is now and it is killed at once.
    return wait(running() ? left : left + 1);
}

double Child::age() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

ChildResult Child::wait(double timeout_s)
{
    ChildResult result;
    auto deadline = start_ + std::chrono::duration<double>(timeout_s);
    bool killed = false;
    for (;;) {
        readPipes();
        if (!running())
            break;
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            killed = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Takes what the child wrote between the last read and its end.
    readPipes();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    // A time-out, death by a signal and a failed spawn all give exited false and code -1.
    result.exited = !killed && reaped_ && WIFEXITED(status_);
    result.code = result.exited ? WEXITSTATUS(status_) : -1;
    result.out = text_;
    result.err = errors_;
    return result;
}
