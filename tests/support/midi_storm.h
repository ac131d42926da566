// A hold-pedal note storm as a 31,250-baud wire carries it, for tests of how a sound module
// keeps up with its MIDI input.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// A complete MIDI message and the time (microseconds) its last byte has crossed the wire.
struct WireMessage {
    uint64_t us;
    std::vector<uint8_t> bytes;
};

// Damper on for every channel, then 'pairs' note on / note off pairs back to back over the
// channels in turn (keys 36-95), then after 'tail_us' damper off, all sound off and all notes
// off for every channel. 320 microseconds per byte, messages without running status.
inline std::vector<WireMessage> hold_pedal_storm(uint32_t pairs, const std::vector<uint8_t> &channels,
                                                 uint64_t tail_us = 100000)
{
    std::vector<WireMessage> out;
    uint64_t wire = 0;
    auto add = [&](std::vector<uint8_t> bytes) {
        wire += 320 * bytes.size();
        out.push_back({wire, std::move(bytes)});
    };
    for (uint8_t c : channels)
        add({uint8_t(0xB0 | c), 64, 127});
    for (uint32_t i = 0; i < pairs; ++i) {
        const uint8_t c = channels[i % channels.size()];
        const uint8_t key = uint8_t(36 + (i * 7) % 60);
        add({uint8_t(0x90 | c), key, 100});
        add({uint8_t(0x80 | c), key, 0});
    }
    wire += tail_us;
    for (uint8_t c : channels) {
        add({uint8_t(0xB0 | c), 64, 0});
        add({uint8_t(0xB0 | c), 120, 0});
        add({uint8_t(0xB0 | c), 123, 0});
    }
    return out;
}

} // namespace testsupport
