// The command line of every tool and bench. "--help" (or "-h") anywhere prints the usage on
// standard output (exit status 0); a usage error prints one line naming what is wrong
// ("wav-stats: unknown option --bogus-opt") and then the usage on standard error (exit status 2).
#pragma once

#include <string>
#include <vector>

namespace tools {

// The arguments, read one at a time: step with next(), then ask what the current one is. Each
// question that matches takes the argument (and its value); the first error is kept, and ends
// the walk.
class Options {
public:
    // 'usage' begins "usage: TOOL"; 'tool' begins each error line.
    Options(std::string tool, std::string usage, int argc, char **argv);
    Options(std::string tool, std::string usage, std::vector<std::string> arguments);

    // "--help" or "-h" among the arguments.
    bool helpAsked() const;
    // Prints the usage on standard output; returns 0.
    int help() const;

    // Steps to the next argument; false at the end, or once an error is recorded.
    bool next();
    const std::string &current() const { return arguments_[next_ - 1]; }
    // The arguments after the current one, which the walk then skips (a sub-command's own).
    std::vector<std::string> rest();

    // The current argument is the flag 'name'.
    bool flag(const char *name) const { return started() && current() == name; }
    // The current argument is the option 'name': the argument after it is its value (an error
    // when there is none). Each of these is true when the name matches, whether or not the
    // value was good; 'out' changes only for a good one.
    bool value(const char *name, std::string &out);
    // A whole number (decimal, or hexadecimal after "0x") from 'low' to 'high' ('expected' says
    // what the option takes, by default "LOW to HIGH").
    bool number(const char *name, long long low, long long high, long long &out, const char *expected = nullptr);
    template <class T> bool number(const char *name, T low, T high, T &out, const char *expected = nullptr)
    {
        long long wide = 0;
        if (!number(name, (long long)low, (long long)high, wide, expected))
            return false;
        if (!failed())
            out = T(wide);
        return true;
    }
    // A finite number from 'low' to 'high'.
    bool real(const char *name, double low, double high, double &out, const char *expected = nullptr);
    // The current argument is no option and 'out' is still empty: it is taken as 'out'.
    bool operand(std::string &out);
    // The current argument is none that the tool takes: "unknown option X" for one beginning
    // with '-', else "unexpected argument X".
    void unknown();

    // Records a usage error, 'line' without the tool's name; only the first one is kept, so a
    // check after the walk may record its own without looking for an earlier one.
    void fail(const std::string &line);
    // "missing WHAT".
    void missing(const std::string &what);
    // "bad value VALUE for OPTION (EXPECTED)".
    void badValue(const std::string &option, const std::string &value, const std::string &expected);
    bool failed() const { return !error_.empty(); }
    // The recorded error line ("" for none).
    const std::string &error() const { return error_; }
    // Prints the recorded error line and the usage on standard error; returns 2.
    int usageError() const;
    // Records 'line' (as fail()) and prints as above.
    int usageError(const std::string &line);

private:
    bool started() const { return next_ > 0; }
    // The current argument is option 'name' with a value after it: the value, taken; null when
    // the name does not match or no value follows (then an error is recorded).
    const std::string *optionValue(const char *name);

    std::string tool_;
    std::string usage_;
    std::vector<std::string> arguments_;
    size_t next_ = 0; // the argument after the current one
    std::string error_;
};

} // namespace tools
