// Keyboard (placeholder): the send event's slot, the command path and the statistics.
#pragma once

#include "machine/event_table.h"
#include "machine/x68k.h"

namespace x68k {

class Mfp;

class Keyboard {
public:
    void init(EventTable *events, Mfp *mfp, const x68k_host_ops *ops);
    void key(int code, bool pressed);
    void command(uint8_t byte);
    void repeatTick() {}
    static void commandSignal(void *k, int byte) { static_cast<Keyboard *>(k)->command(uint8_t(byte)); }

    uint32_t dropped() const { return dropped_; }
    uint32_t highest() const { return highest_; }
    uint32_t sent() const { return sent_; }
    // The n-th most recent of the last 16 bytes sent (0 = newest); -1 outside 0-15.
    int recent(int n) const;

private:
    static void sendNext(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    Mfp *mfp_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    int slot_ = -1;
    uint32_t dropped_ = 0, highest_ = 0, sent_ = 0;
    uint8_t recent_[16] = {};
    uint32_t recentIndex_ = 0;
};

} // namespace x68k
