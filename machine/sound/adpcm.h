// The MSM6258 ADPCM voice at E92000h: a 4-bit ADPCM decoder fed a byte (two samples) at a time
// by DMA channel 3, running in emulated time at its own sample clock. Its time-stamped history
// is read one sample period late by the 48 kHz mixing, with a DC blocker and the PPI's pan bits.
#pragma once

#include "machine/event_table.h"
#include "machine/io_device.h"
#include "common/cpu_level.h"

namespace x68k {

class Dmac;

class Adpcm : public IoDevice, public DmaDevice {
public:
    static constexpr int kDmaChannel = 3;
    static constexpr uint32_t kHistory = 1024;
    static constexpr float kGain = 0.8408964f;
    static constexpr float kPole = 0.9993455f;

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;
    int dmaRead() override { return -1; }
    bool dmaWrite(uint8_t byte) override;

    void init(EventTable *events, Dmac *dmac);
    void reset();
    // The OPM's CT2 pin: set = 4 MHz, clear = 8 MHz.
    void setClock(bool fourMHz);
    // PPI port C bits 2-3: dividers 1024, 768, 512, 512.
    void setRate(int select);
    // Adds n 48 kHz frames, the first being frame firstFrame since initialisation.
    void mix(int16_t *frames, int n, uint64_t firstFrame);
    // Decodes up to time t (picoseconds).
    void advance(uint64_t t);
    // Recomputes the period from clock and divider; arms the request clock when idle.
    void updatePeriod();

    static int32_t step(int index);
    static int32_t difference(int32_t stepIndex, uint32_t nibble);

    struct Entry {
        uint64_t time;
        int32_t value;
    };

    int32_t sample = -2;
    int32_t stepIndex = 0;
    bool playing = false;
    bool clock4MHz = false;
    int32_t divider = 512;
    uint8_t panBits = 0; // bit 0 mutes the left side, bit 1 the right
    uint8_t dataByte = 0;
    uint8_t nibbleShift = 0;
    uint64_t period = 64000000;
    uint64_t nextSampleTime = 0;
    Entry history[kHistory] = {};
    uint32_t historyWrite = 0;
    uint32_t historyRead = 0;
    int32_t lastValue = 0;
    float previousInput = 0;
    float filterState = 0;
    // The kernels' level, the process's by default: at avx2 the DC blocker's fused multiply-add
    // is the processor's own instruction (the same result as the library's).
    vonta::CpuLevel level = vonta::cpu_level();

private:
    static void onEvent(void *context, uint32_t argument);
    int32_t decode();
    // mix() for a stretch whose every input is 0; false (and nothing done) when one may not be.
    bool mixZeros(int16_t *frames, int n, uint64_t firstFrame);
    void mixFrames(int16_t *frames, int n, uint64_t firstFrame);
    void mixFrames_avx2(int16_t *frames, int n, uint64_t firstFrame);
    void mixFrames_plain(int16_t *frames, int n, uint64_t firstFrame);
    static void addOutput(int16_t *frame, int32_t o, uint8_t pan);
    void append(uint64_t time, int32_t value);
    uint64_t now() const { return events_ ? events_->currentTime() : 0; }

    EventTable *events_ = nullptr;
    Dmac *dmac_ = nullptr;
    int slot_ = -1;
};

} // namespace x68k
