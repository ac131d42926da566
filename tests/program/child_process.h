// Runs the program as a child process with a few environment variables changed, and reads
// what it prints.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
    bool exited = false; // false: killed after the time-out
    int code = -1;
    std::string out;
    std::string err; // standard error, when it was captured
    double seconds = 0;
};

class Child {
public:
    // env: variables to set ("" value: removed). Output goes to a pipe when capture is set, and
    // standard error to another when capture_errors is set (else to the test's own).
    Child(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env, bool capture = true,
          bool capture_errors = false);
    ~Child();
    bool running();
    // Waits for the end (killing the child after 'timeout_s'); reads its output.
    ChildResult wait(double timeout_s);
    void terminate(); // SIGTERM
    // Asks the child to end (SIGTERM, repeated every half second in case one arrives before
    // its handler is in place) and waits at most 'seconds' from now; then kills it.
    ChildResult stop(double seconds);
    // What the child printed so far, without waiting.
    std::string peek();
    // What it wrote to standard error so far (when that is captured).
    std::string peekErrors();
    int pid() const { return pid_; }
    // Seconds since the child started.
    double age() const;

private:
    int pid_ = -1;
    void readPipes();

    int out_ = -1;
    int err_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    std::string text_;
    std::string errors_;
    std::chrono::steady_clock::time_point start_;
};
