/*
 * Walks a command line one argument at a time and turns the matching arguments into text or
 * range-checked numbers. The walk's position is the index after the current argument; next()
 * advances it, and a question that takes a value advances it once more. Errors do not interrupt
 * the caller: the first one is stored, next() then returns false, and the caller tests failed()
 * after its loop and returns usageError(). The questions match nothing until next() has been
 * called once.
 */
#include "tools/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tools {

namespace {

std::string range(long long low, long long high) { return std::to_string(low) + " to " + std::to_string(high); }

std::string range(double low, double high)
{
    char text[64];
    std::snprintf(text, sizeof text, "%g to %g", low, high);
    return text;
}

} // namespace

// Skips the program's name, and still forms a valid empty range when argc is 0.
Options::Options(std::string tool, std::string usage, int argc, char **argv)
    : Options(std::move(tool), std::move(usage), std::vector<std::string>(argv + (argc > 0), argv + argc))
{
}

Options::Options(std::string tool, std::string usage, std::vector<std::string> arguments)
    : tool_(std::move(tool)), usage_(std::move(usage)), arguments_(std::move(arguments))
{
}

bool Options::helpAsked() const
{
    // The values of options are searched too, so "--wav -h" also counts as asking for help.
    for (const std::string &a : arguments_)
        if (a == "--help" || a == "-h")
            return true;
    return false;
}

int Options::help() const
{
    std::fputs(usage_.c_str(), stdout);
    return 0;
}

bool Options::next()
{
    if (failed() || next_ >= arguments_.size())
        return false;
    ++next_;
    return true;
}

std::vector<std::string> Options::rest()
{
    std::vector<std::string> after(arguments_.begin() + std::ptrdiff_t(next_), arguments_.end());
    next_ = arguments_.size();
    return after;
}

const std::string *Options::optionValue(const char *name)
{
    if (!flag(name))
        return nullptr;
    if (next_ >= arguments_.size()) {
        fail(std::string("option ") + name + " needs a value");
        return nullptr;
    }
    // The value is now the current argument, so a caller must not ask further questions before
    // next(). It is taken whatever it looks like: "--wav --stats" stores "--stats".
    return &arguments_[next_++];
}

bool Options::value(const char *name, std::string &out)
{
    if (!flag(name))
        return false;
    if (const std::string *text = optionValue(name))
        out = *text;
    return true;
}

bool Options::number(const char *name, long long low, long long high, long long &out, const char *expected)
{
    if (!flag(name))
        return false;
    const std::string *text = optionValue(name);
    if (!text)
        return true;
    // Decimal digits, or hexadecimal ones after "0x", with a minus sign first where the range
    // allows one: no spaces, plus signs or suffixes.
    const char *start = text->c_str();
    const bool hex = start[0] == '0' && (start[1] == 'x' || start[1] == 'X');
    if (hex)
        start += 2;
    auto digit = [hex](char c) { return (c >= '0' && c <= '9') || (hex && std::isxdigit((unsigned char)c)); };
    // Testing the first character keeps out the spaces and plus sign that strtoll would skip. "0x"
    // alone fails here as well, having no digit after it.
    const bool digits = digit(*start) || (!hex && *start == '-' && low < 0 && digit(start[1]));
    char *end = nullptr;
    errno = 0;
    const long long v = digits ? std::strtoll(start, &end, hex ? 16 : 10) : 0;
    // errno reports overflow and *end a suffix, as in "12k". *end is read only when digits is
    // true; otherwise end is still null.
    if (!digits || errno || *end || v < low || v > high)
        badValue(name, *text, expected ? expected : range(low, high));
    else
        out = v;
    return true;
}

bool Options::real(const char *name, double low, double high, double &out, const char *expected)
{
    if (!flag(name))
        return false;
    const std::string *text = optionValue(name);
    if (!text)
        return true;
    char *end = nullptr;
    const double v = text->empty() ? 0 : std::strtod(text->c_str(), &end);
    // The finite test is needed because a NaN would pass both range comparisons. Empty text is
    // tested first, since end is null for it.
    if (text->empty() || *end || !std::isfinite(v) || v < low || v > high)
        badValue(name, *text, expected ? expected : range(low, high));
    else
        out = v;
    return true;
}

bool Options::operand(std::string &out)
{
    // Refusing a filled target lets a chain of operand() calls fill several targets in order.
    if (!started() || !out.empty() || current().empty() || current()[0] == '-')
        return false;
    out = current();
    return true;
}

void Options::unknown()
{
    if (!started())
        return;
    const std::string &a = current();
    if (a.empty())
        fail("unexpected empty argument");
    else
        fail((a.size() > 1 && a[0] == '-' ? "unknown option " : "unexpected argument ") + a);
}

void Options::fail(const std::string &line)
{
    if (error_.empty())
        error_ = line;
}

void Options::missing(const std::string &what) { fail("missing " + what); }

void Options::badValue(const std::string &option, const std::string &value, const std::string &expected)
{
    fail("bad value " + (value.empty() ? std::string("\"\"") : value) + " for " + option + " (" + expected + ")");
}

int Options::usageError() const
{
    std::fprintf(stderr, "%s: %s\n", tool_.c_str(), error_.empty() ? "usage error" : error_.c_str());
    std::fputs(usage_.c_str(), stderr);
    return 2;
}

int Options::usageError(const std::string &line)
{
    fail(line);
    return usageError();
}

} // namespace tools
