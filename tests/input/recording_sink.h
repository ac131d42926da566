// A pad sink that writes each output as a line of text.
#pragma once

#include <string>
#include <vector>

#include "host/input/pad_mapper.h"

namespace inputtest {

// Keeps outputs in call order, so a test can compare both their content and their sequence.
// Numbers are decimal except key codes, so key code 0x1D going down reads "key 1d down".
class RecordingSink : public input::PadSink {
public:
    void key(uint8_t code, bool down) override { add("key " + hex(code) + (down ? " down" : " up")); }
    void mouse(int dx, int dy, bool left, bool right) override
    {
        add("mouse " + std::to_string(dx) + " " + std::to_string(dy) + (left ? " L" : " -") +
            (right ? "R" : "-"));
    }
    void joypad(int port, int bits) override
    {
        add("joy " + std::to_string(port) + " " + std::to_string(bits));
    }

    // The outputs since the last call.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        // The swap leaves log empty, so the next call returns just what came after this one.
        out.swap(log);
        return out;
    }

    std::vector<std::string> log;

private:
    void add(std::string s) { log.push_back(std::move(s)); }
    static std::string hex(unsigned v)
    {
        // Gives two lower-case digits, with a leading zero for small codes: 0x01 becomes "01".
        const char *digits = "0123456789abcdef";
        return std::string{digits[(v >> 4) & 15], digits[v & 15]};
    }
};

using Lines = std::vector<std::string>;

} // namespace inputtest
