// SASI hard-disk interface with its disks: eight targets of two units, each unit a flat image
// of 256-byte sectors that is opened for every sector. Data moves through E96001 or DMA
// channel 1; the interrupt goes to the I/O controller.
#pragma once

#include <cstdint>

#include "machine/event_table.h"
#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class Dmac;

class Sasi : public IoDevice, public DmaDevice {
public:
    static constexpr int kSector = 256;
    static constexpr int kUnits = 16;
    static constexpr uint64_t kRetryPs = 1000000000ull; // 1 ms

    enum Phase { kBusFree, kSelected, kCommand, kBusy, kDataIn, kDataOut, kStatus, kMessage };

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;
    int dmaRead() override;
    bool dmaWrite(uint8_t byte) override;

    // hddPaths: the unit image paths kept by the media keeper.
    void init(EventTable *events, const x68k_host_ops *ops, Dmac *dmac, Signal irq,
              const char (*hddPaths)[300]);
    void reset();

    int phase() const { return phase_; }
    uint8_t statusRegister() const;
    bool dmaRequest() const { return dmaRequest_; }
    uint8_t readData();
    void writeData(uint8_t byte);
    void select(uint8_t value);
    void retry();

private:
    static void onRetry(void *sasi, uint32_t);
    const char *unitPath() const;
    void execute();
    void startSector();
    void finish(uint8_t status);
    void dataIn(int length);
    void setDmaRequest(bool level);
    void scheduleRetry();
    bool mediaReady(uint64_t offset, uint64_t length) const;
    int64_t unitSize() const;
    bool readSector();
    bool writeSector(const uint8_t *data);
    bool format();

    EventTable *events_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    Dmac *dmac_ = nullptr;
    Signal irq_;
    const char (*paths_)[300] = nullptr;
    int slot_ = -1;

    int phase_ = kBusFree;
    int target_ = 0;
    int unit_ = 0;
    uint8_t command_[10] = {};
    int commandLength_ = 6;
    int commandReceived_ = 0;
    uint8_t status_ = 0;
    uint32_t lba_ = 0;
    int remaining_ = 0;
    uint8_t buffer_[kSector] = {};
    int bufferIndex_ = 0, bufferLength_ = 0;
    bool dmaRequest_ = false;
    bool waitingAtCommand_ = false;
};

} // namespace x68k
