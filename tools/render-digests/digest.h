// A running SHA-256 of the bytes handed to it, shown as its first 64 bits in hexadecimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace digests {

class Digest {
public:
    Digest();
    ~Digest();
    Digest(const Digest &) = delete;
    Digest &operator=(const Digest &) = delete;

    void add(const void *bytes, size_t length);
    void add(const std::string &text) { add(text.data(), text.size()); }
    // 16 lower-case hexadecimal digits; the digest takes no more input afterwards.
    std::string hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace digests
