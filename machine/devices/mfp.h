// MFP (placeholder): timers' event slots, GPIP input levels, registers read as at reset.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

class Mfp : public IoDevice {
public:
    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(EventTable *events, Signal irq);
    void reset();
    void setGpip(int pin, int level);
    void timerAInput(int level) { (void)level; }
    void receive(uint8_t byte) { (void)byte; }
    int acknowledge() { return 24; }
    void setTransmitHook(Signal hook) { transmit_ = hook; }

    // Signal adapters for the machine's wiring.
    static void gpip4(void *m, int level) { static_cast<Mfp *>(m)->setGpip(4, level); }
    static void gpip6Inverted(void *m, int level) { static_cast<Mfp *>(m)->setGpip(6, !level); }
    static void gpip7(void *m, int level) { static_cast<Mfp *>(m)->setGpip(7, level); }
    static void gpip3Inverted(void *m, int level) { static_cast<Mfp *>(m)->setGpip(3, !level); }
    static void timerA(void *m, int level) { static_cast<Mfp *>(m)->timerAInput(level); }

    uint8_t gpipInput = 0;
    uint8_t regs[24] = {};

private:
    static void timerExpired(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    Signal irq_;
    Signal transmit_;
    int slots_[4] = {-1, -1, -1, -1};
};

} // namespace x68k
