// Mouse: collects host motion and buttons and answers each rising RTS of SCC channel B
// with a three-byte packet.
#pragma once

#include <cstdint>

#include "machine/event_table.h"

namespace x68k {

class Scc;

class Mouse {
public:
    static constexpr uint64_t kBytePs = 2291667000ull; // one packet byte per 2.291667 ms

    void init(EventTable *events, Scc *scc);
    void motion(int dx, int dy, bool left, bool right);
    void request(int level);
    static void requestSignal(void *m, int level) { static_cast<Mouse *>(m)->request(level); }

    int remaining() const { return remaining_; }
    const uint8_t *packet() const { return packet_; }

    int32_t dx = 0, dy = 0;
    uint8_t buttons = 0;

private:
    static void sendNext(void *mouse, uint32_t);
    void send();

    EventTable *events_ = nullptr;
    Scc *scc_ = nullptr;
    int slot_ = -1;
    uint8_t packet_[3] = {};
    int remaining_ = 0;
};

} // namespace x68k
