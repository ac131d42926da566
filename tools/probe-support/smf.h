// Standard MIDI Files of format 0 or 1, read as they play: the whole file is checked when it is
// opened, then every track's events are decoded in time order as they are drawn, so that memory
// does not grow with the number of events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/probe-support/probe.h"

namespace probe {

class SmfReader : public EventSource {
public:
    // Reads and checks the file; false with a message naming what is wrong (and where).
    bool open(const std::string &path, std::string &message);
    bool next_time(uint64_t &ms) override;
    void take(Bytes &bytes) override;

    // One track's read position.
    struct Cursor {
        size_t pos = 0;
        size_t end = 0;
        uint64_t tick = 0;   // of the event at pos
        uint8_t running = 0; // running status
        uint32_t track = 0;  // from 0, in file order
    };

private:
    bool decodeNext();

    Bytes data_;
    std::vector<Cursor> heap_; // the tracks not ended, the earliest event (tick, track) first
    bool smpte_ = false;
    double quarterTicks_ = 0;
    double usPerTick_ = 0;
    double us_ = 0;
    uint64_t lastTick_ = 0;
    bool pending_ = false; // an event decoded and not yet taken
    uint64_t pendingMs_ = 0;
    Bytes pendingBytes_;
};

// Milliseconds of a time in microseconds, saturated at the largest value.
uint64_t ms_of_us(double us);

} // namespace probe
