// Z8530 SCC: channel B receives the mouse packets; nothing is ever transmitted.
#pragma once

#include <cstdint>

#include "machine/io_device.h"

namespace x68k {

class Scc : public IoDevice {
public:
    static constexpr int kChannelA = 0;
    static constexpr int kChannelB = 1;
    // Interrupt slots in priority order; bit 0 pending, bit 1 in service.
    enum Slot { kARx, kATx, kAExt, kBRx, kBTx, kBExt, kSlots };
    enum : uint8_t { kIp = 1, kIus = 2 };

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void init(Signal irq);
    void reset();
    void setRtsCallback(Signal rts) { rts_ = rts; }

    void receive(int channel, uint8_t byte);
    uint8_t readData(int channel);
    uint8_t readControl(int channel);
    void writeControl(int channel, uint8_t value);
    void raise(int channel, int status);
    void kickReceive(int channel);
    void resetChannel(int channel);
    void updateIrq();
    int acknowledge();

    bool irqLine() const { return irqLine_; }
    uint8_t slot(int s) const { return slots_[s]; }
    int fifoCount(int channel) const { return ch_[channel & 1].count; }
    uint8_t writeRegister(int channel, int reg) const { return ch_[channel & 1].wr[reg & 15]; }
    uint8_t modifiedVector() const { return modified_; }

private:
    struct Channel {
        uint8_t wr[16] = {};
        uint8_t fifo[3] = {};
        int count = 0;
        bool rts = false;
    };
    static int slotBase(int channel) { return channel == kChannelA ? kARx : kBRx; }
    void resetShared();

    Signal irq_;
    bool irqLine_ = false;
    Signal rts_;
    Channel ch_[2];
    uint8_t pointer_ = 0;
    uint8_t wr2_ = 0;
    uint8_t wr9_ = 0;
    uint8_t modified_ = 0;
    uint8_t slots_[kSlots] = {};
};

} // namespace x68k
