// Floppy-disk controller: four drive positions (0 and 1 can hold an image), the command,
// execution and result phases, seek and sector timing, DMA on channel 0.
#pragma once

#include <cstdint>

#include "machine/event_table.h"
#include "machine/io_device.h"
#include "machine/media/media.h"

namespace x68k {

class Dmac;
class DiskImage;

class Fdc : public IoDevice, public DmaDevice, public FloppyDrives {
public:
    enum Phase : int32_t { kCommand = 0, kExecution = 1, kResult = 2 };
    enum Transfer : int32_t { kNone = 0, kRead = 1, kWrite = 2, kReadId = 3, kUnsupported = 4 };
    enum Step : uint32_t { kSearch = 0, kTransferStep = 1, kResultEntry = 2 };

    struct Drive {
        DiskImage *image = nullptr;
        uint8_t st0 = 0;
        uint8_t pcn = 0;
        uint8_t ncn = 0;
        bool seekPending = false;
        bool seeking = false;
        bool seekFails = false;
        int32_t seekEvent = -1;
        int32_t idIndex = 0;
    };

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;
    int dmaRead() override;
    bool dmaWrite(uint8_t byte) override;

    void init(EventTable *events, Signal irq);
    void reset();
    // The DMAC whose channel 0 request line the controller pulses.
    void setDmac(Dmac *dmac);
    // The request line itself, for a driver other than the DMAC (replaces the DMAC).
    void setDmaRequest(Signal request)
    {
        dmac_ = nullptr;
        dmaRequest_ = request;
    }
    void setMediaSignal(Signal media) { media_ = media; }
    void setEjectSignal(Signal eject) { eject_ = eject; }
    void terminalCount() { terminalCount_ = true; }
    void setMedia(int drive, DiskImage *image) override;
    DiskImage *image(int drive) const override { return drive >= 0 && drive < 4 ? drives_[drive].image : nullptr; }
    const Drive &drive(int d) const { return drives_[d & 3]; }

    uint64_t stepTime() const;
    uint64_t headLoadTime() const;
    uint64_t headUnloadTime() const;
    uint8_t mainStatus() const;
    void setIrq(bool level);
    void finishCommand();

    void setForceReady(bool on) { forceReady_ = on; }
    bool forceReady() const { return forceReady_; }
    // 0 whole sectors with delays, 1 one byte per 16 us with delays, 2 whole sectors without
    // step and head-load delays.
    void setWaitMode(int mode);
    int waitMode() const { return noDelays_ ? 2 : burst_ ? 0 : 1; }
    bool irqLine() const { return irqLine_; }
    int32_t phase() const { return phase_; }
    bool takeReadActivity()
    {
        bool a = diskActive_;
        diskActive_ = false;
        return a;
    }
    // Bytes moved through dmaRead and dmaWrite since construction.
    uint32_t transferred() const { return transferred_; }

    static void forceReadySignal(void *f, int level) { static_cast<Fdc *>(f)->setForceReady(level != 0); }
    static void terminalCountSignal(void *f, int channel)
    {
        if (channel == 0)
            static_cast<Fdc *>(f)->terminalCount();
    }

private:
    static void seekDone(void *fdc, uint32_t drive);
    static void mainEvent(void *fdc, uint32_t step);

    uint8_t readData();
    void writeData(uint8_t byte);
    void decodeCommand();
    void startSeek(int drive, uint8_t target, bool recalibrate);
    void startTransfer(Transfer kind);
    void senseDriveStatus();
    void senseInterruptStatus();
    void singleResult(uint8_t byte);
    void resultFromCommand();
    void findSector();
    void transferStep();
    void sectorDone();
    void runPass(bool search);
    void searchNext();
    void pulse();
    uint64_t now() const { return events_->currentTime(); }
    void schedule(Step step, uint64_t delay) { events_->schedule(mainEvent_, delay, step); }

    EventTable *events_ = nullptr;
    Dmac *dmac_ = nullptr;
    Signal dmaRequest_;
    Signal irq_;
    Signal media_;
    Signal eject_;
    uint64_t headUnloadUntil_ = 0;
    bool irqLine_ = false;
    bool burst_ = true;
    bool noDelays_ = false;
    bool diskActive_ = false;
    bool forceReady_ = false;
    int32_t phase_ = kCommand;
    uint8_t command_[9] = {};
    int32_t commandLength_ = 0;
    uint8_t result_[7] = {};
    int32_t resultCount_ = 0;
    uint8_t specify1_ = 0;
    uint8_t specify2_ = 0;
    uint8_t driveControl_ = 0;
    uint8_t option_ = 0;
    Drive drives_[4];
    int32_t mainEvent_ = -1;
    int32_t transfer_ = kNone;
    int32_t drive_ = 0;
    int32_t head_ = 0;
    uint8_t st0_ = 0, st1_ = 0, st2_ = 0;
    uint8_t *sectorData_ = nullptr;
    int32_t sectorLength_ = 0;
    int32_t moved_ = 0;
    bool terminalCount_ = false;
    uint8_t resultC_ = 0, resultH_ = 0, resultR_ = 0, resultN_ = 0;
    uint32_t transferred_ = 0;
    // Sector passes run inside one call without recursing: sectorDone asks for the next
    // search through this flag and the running pass loops.
    bool searchAgain_ = false;
    bool inPass_ = false;
};

} // namespace x68k
