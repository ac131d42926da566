// ADPCM (placeholder): its request-clock slot, idle status and the control inputs.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

class Dmac;

class Adpcm : public IoDevice, public DmaDevice {
public:
    uint16_t readWord(uint32_t, uint16_t) override { return playing ? 0xFF00 : 0xFF80; }
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;
    int dmaRead() override { return -1; }
    bool dmaWrite(uint8_t) override { return true; }

    void init(EventTable *events, Dmac *dmac);
    void reset();
    void setClock(bool fourMHz) { clock4MHz = fourMHz; }
    void setRate(int select) { rateSelect = select & 3; }
    void mix(int16_t *frames, int n, uint64_t firstFrame) { (void)frames; (void)n; (void)firstFrame; }

    bool playing = false;
    bool clock4MHz = false;
    int rateSelect = 2;
    uint8_t panBits = 0;

private:
    static void onEvent(void *, uint32_t) {}
    EventTable *events_ = nullptr;
    Dmac *dmac_ = nullptr;
    int slot_ = -1;
};

} // namespace x68k
