// Mouse (placeholder): the packet event's slot and the collected motion.
#pragma once

#include "machine/event_table.h"

namespace x68k {

class Scc;

class Mouse {
public:
    void init(EventTable *events, Scc *scc);
    void motion(int dx, int dy, bool left, bool right);
    void request(int level) { (void)level; }
    static void requestSignal(void *m, int level) { static_cast<Mouse *>(m)->request(level); }

    int dx = 0, dy = 0;
    uint8_t buttons = 0;

private:
    static void sendNext(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    Scc *scc_ = nullptr;
    int slot_ = -1;
};

} // namespace x68k
