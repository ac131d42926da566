// MB89352 SCSI protocol controller: the register file, an 8-byte data FIFO, selection, phase
// sensing and the transfer engine between the FIFO and the selected target.
#pragma once

#include <cstdint>

#include "machine/io_device.h"

namespace x68k {

class ScsiTarget;

class Spc : public DmaDevice {
public:
    static constexpr int kTargets = 7;
    static constexpr int kFifo = 8;

    int dmaRead() override;
    bool dmaWrite(uint8_t byte) override;

    void init(ScsiTarget *targets, Signal irq);
    void reset();
    uint8_t readRegister(int n);
    void writeRegister(int n, uint8_t value);

    bool irqLine() const { return irqLine_; }
    int selected() const { return selected_; }

private:
    void command(uint8_t value);
    void select();
    bool checkDisconnect();
    void busReset();
    void runTransfer();
    uint8_t phaseSense();
    uint8_t status();
    void updateIrq();
    void dropConnection();
    void push(uint8_t b)
    {
        fifo_[(fifoRead_ + fifoCount_) % kFifo] = b;
        ++fifoCount_;
    }
    uint8_t pop()
    {
        uint8_t b = fifo_[fifoRead_];
        fifoRead_ = (fifoRead_ + 1) % kFifo;
        --fifoCount_;
        return b;
    }

    ScsiTarget *targets_ = nullptr;
    Signal irq_;
    bool irqLine_ = false;
    uint8_t bdid_ = 7;
    uint8_t sctl_ = 0x80, scmd_ = 0, pctl_ = 0, temp_ = 0;
    uint8_t ints_ = 0;
    uint8_t dreg_ = 0;
    uint32_t counter_ = 0;
    int selected_ = -1;
    bool transfer_ = false;
    bool ackPending_ = false;
    bool selectionFailed_ = false;
    uint8_t fifo_[kFifo] = {};
    int fifoRead_ = 0, fifoCount_ = 0;
};

} // namespace x68k
