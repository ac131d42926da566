// Floppy-disk controller (placeholder): its five event slots, idle registers and the
// lines the machine wires to it.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

class Dmac;

class Fdc : public IoDevice, public DmaDevice {
public:
    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;
    int dmaRead() override { return -1; }
    bool dmaWrite(uint8_t) override { return true; }

    void init(EventTable *events, Signal irq);
    void reset();
    void setDmac(Dmac *dmac) { dmac_ = dmac; }
    void setMediaSignal(Signal media) { media_ = media; }
    void setEjectSignal(Signal eject) { eject_ = eject; }
    void terminalCount() {}
    void setForceReady(bool on) { forceReady = on; }
    void setWaitMode(int mode) { waitMode = mode; }
    bool takeReadActivity()
    {
        bool a = readActivity;
        readActivity = false;
        return a;
    }
    uint32_t transferred() const { return transferred_; }

    static void forceReadySignal(void *f, int level) { static_cast<Fdc *>(f)->setForceReady(level != 0); }
    static void terminalCountSignal(void *f, int channel)
    {
        if (channel == 0)
            static_cast<Fdc *>(f)->terminalCount();
    }

    bool forceReady = false;
    bool readActivity = false;
    int waitMode = 0;
    uint8_t driveControl = 0;
    uint8_t option = 0;

private:
    static void seekDone(void *, uint32_t) {}
    static void mainEvent(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    Dmac *dmac_ = nullptr;
    Signal irq_, media_, eject_;
    int slots_[5] = {-1, -1, -1, -1, -1};
    uint32_t transferred_ = 0;
};

} // namespace x68k
