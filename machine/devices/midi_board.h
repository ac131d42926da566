// MIDI board (placeholder): its three event slots, the running MIDI clock, idle registers.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class MidiBoard : public IoDevice {
public:
    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t, uint16_t, uint16_t) override {}

    void init(EventTable *events, const x68k_host_ops *ops, Signal irq, int (*connected)());
    void reset();
    int vector() const { return 0; }

private:
    static void onEvent(void *board, uint32_t argument);
    EventTable *events_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    Signal irq_;
    int (*connected_)() = nullptr;
    int slots_[3] = {-1, -1, -1};
};

} // namespace x68k
