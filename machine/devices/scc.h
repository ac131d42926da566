// Z8530 SCC (placeholder): registers read as after reset, the channel B RTS output.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class Scc : public IoDevice {
public:
    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(Signal irq);
    void reset();
    void setRtsCallback(Signal rts) { rts_ = rts; }
    void receive(int channel, uint8_t byte) { (void)channel; (void)byte; }
    int acknowledge() { return 24; }

private:
    Signal irq_;
    Signal rts_;
};

} // namespace x68k
