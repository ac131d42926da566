// Desktop services: the language test.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host/platform/shell.h"

namespace {

// Remembers one environment variable when built and puts it back when destroyed, so that a test's
// changes don't reach later tests in the process. The name is kept as a bare pointer and must
// outlive the object, as a string literal does.
class ScopedEnv {
public:
    explicit ScopedEnv(const char *name) : name_(name)
    {
        const char *value = std::getenv(name);
        had_ = value != nullptr;
        // Unset and empty are kept apart, so an unset variable is removed again rather than left
        // as "".
        if (had_)
            old_ = value;
    }
    ~ScopedEnv()
    {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    void set(const char *value)
    {
        if (value)
            ::setenv(name_, value, 1);
        else
            ::unsetenv(name_);
    }

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

} // namespace

TEST(Language, JapaneseFromTheFirstSetLocaleVariable)
{
    ScopedEnv all("LC_ALL"), messages("LC_MESSAGES"), lang("LANG");
    struct Case {
        const char *all, *messages, *lang;
        // An empty value is passed over like an unset one, while "C" in LC_ALL decides against a
        // Japanese LANG; "jam" shows that starting with "ja" isn't enough.
        bool japanese;
    } cases[] = {
        {nullptr, nullptr, "ja_JP.UTF-8", true}, {nullptr, nullptr, "en_US.UTF-8", false},
        {"C", nullptr, "ja_JP.UTF-8", false},    {nullptr, "ja_JP.UTF-8", "en_GB", true},
        {"", "", "ja", true},                    {nullptr, nullptr, "jam", false},
        {nullptr, nullptr, nullptr, false},
    };
    for (const Case &c : cases) {
        all.set(c.all);
        messages.set(c.messages);
        lang.set(c.lang);
        EXPECT_EQ(platform::ui_language_is_japanese(), c.japanese)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
    }
}

