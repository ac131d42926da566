// SASI hard-disk interface (placeholder): the retry slot and the bus-free state.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class Dmac;

class Sasi : public IoDevice, public DmaDevice {
public:
    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t, uint16_t, uint16_t) override {}
    int dmaRead() override { return -1; }
    bool dmaWrite(uint8_t) override { return false; }

    // hddPaths: the unit image paths kept by the media keeper.
    void init(EventTable *events, const x68k_host_ops *ops, Dmac *dmac, Signal irq,
              const char (*hddPaths)[300]);
    void reset();

private:
    static void retry(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    const x68k_host_ops *ops_ = nullptr;
    Dmac *dmac_ = nullptr;
    Signal irq_;
    const char (*paths_)[300] = nullptr;
    int slot_ = -1;
};

} // namespace x68k
