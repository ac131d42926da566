// DMA controller (placeholder): four channels' event slots and registers read as at reset.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

class Dmac : public IoDevice {
public:
    struct Callbacks {
        Signal irq;           // interrupt output (level 3)
        Signal terminalCount; // channel number whose count ended
        void (*busTime)(void *ctx, uint64_t ps) = nullptr; // bus time taken from the CPU
        void *busTimeCtx = nullptr;
    };

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    // peers: the device side of channels 0-3 (null where none).
    void init(EventTable *events, const Callbacks &callbacks, DmaDevice *const peers[4]);
    void reset();
    void setRequest(int channel, int level) { (void)channel; (void)level; }
    int acknowledge() { return 24; }
    uint32_t deviceAddress(int channel) const { return channel >= 0 && channel < 4 ? dar[channel] : 0; }

    uint32_t dar[4] = {};

private:
    static void onEvent(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    Callbacks cb_;
    DmaDevice *peers_[4] = {};
    int slots_[4] = {-1, -1, -1, -1};
};

} // namespace x68k
