// The I/O controller: gathers the floppy and hard-disk interrupts into level 1.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class Ioc : public IoDevice {
public:
    enum : uint8_t {
        kFdcPending = 0x80,
        kMediaPending = 0x40,
        kPrinter = 0x20,
        kHddPending = 0x10,
        kHddEnable = 0x08,
        kFdcEnable = 0x04,
        kMediaEnable = 0x02,
    };

    void init(Signal line);
    void reset();

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void setFdc(int level) { setBit(kFdcPending, level); }
    void setMedia(int level) { setBit(kMediaPending, level); }
    void setHdd(int level) { setBit(kHddPending, level); }
    int acknowledge();

    // Signal adapters for the devices that drive the three pending bits.
    static void fdcSignal(void *ioc, int level) { static_cast<Ioc *>(ioc)->setFdc(level); }
    static void mediaSignal(void *ioc, int level) { static_cast<Ioc *>(ioc)->setMedia(level); }
    static void hddSignal(void *ioc, int level) { static_cast<Ioc *>(ioc)->setHdd(level); }

    uint8_t status = 0;
    uint8_t vectorBase = 0;

private:
    void setBit(uint8_t bit, int level);
    void update();
    Signal line_;
};

} // namespace x68k
