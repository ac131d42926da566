// A module's counters as the tools print them: name=value pairs in the module's own order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modules {

struct Counter {
    std::string name;
    std::string value;
};

class Counters {
public:
    void add(const std::string &name, uint64_t value) { list_.push_back({name, std::to_string(value)}); }
    void add_signed(const std::string &name, int64_t value) { list_.push_back({name, std::to_string(value)}); }
    // A value of one word, as it is ("none", "CM-64", "engine,note").
    void add_word(const std::string &name, const std::string &word) { list_.push_back({name, word}); }
    // A text, in double quotes.
    void add_text(const std::string &name, const std::string &text) { list_.push_back({name, "\"" + text + "\""}); }

    const std::vector<Counter> &list() const { return list_; }
    // "name=value" pairs joined by spaces.
    std::string line() const
    {
        std::string out;
        for (const Counter &c : list_)
            out += (out.empty() ? "" : " ") + c.name + "=" + c.value;
        return out;
    }

private:
    std::vector<Counter> list_;
};

} // namespace modules
