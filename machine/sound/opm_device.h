// OPM device (placeholder): its two timer slots, status reads and the register lines
// the machine wires (CT pins, timer interrupt).
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class Opm : public IoDevice {
public:
    struct Callbacks {
        int64_t (*samplePosition)(void *ctx) = nullptr; // current time in 62,500 Hz ticks
        void *samplePositionCtx = nullptr;
        Signal irq;     // timer interrupt line
        Signal ctPins;  // bit 0 CT1, bit 1 CT2
    };

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(EventTable *events, const x68k_host_ops *ops, const Callbacks &callbacks);
    void reset();
    void render(int16_t *frames, int n) { (void)frames; (void)n; }

    uint8_t address = 0;

private:
    static void timerEvent(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    Callbacks cb_;
    int slots_[2] = {-1, -1};
};

} // namespace x68k
