// HD63450 DMA controller: four channels moving data between memory and DMA devices,
// timed on the event table.
#pragma once

#include <cstdint>

#include "machine/event_table.h"
#include "machine/io_device.h"

namespace x68k {

class MemoryBus;

class Dmac : public IoDevice {
public:
    struct Callbacks {
        Signal irq;           // interrupt output (level 3)
        Signal terminalCount; // channel number whose count ended
        void (*busTime)(void *ctx, uint64_t ps) = nullptr; // bus time taken from the CPU
        void *busTimeCtx = nullptr;
    };

    // CSR bits.
    enum : uint8_t {
        kCoc = 0x80, kBtc = 0x40, kNdt = 0x20, kErr = 0x10, kAct = 0x08, kDit = 0x04, kPct = 0x02, kPcs = 0x01,
    };
    // CCR bits.
    enum : uint8_t { kStr = 0x80, kCnt = 0x40, kHlt = 0x20, kSab = 0x10, kInt = 0x08 };

    struct Registers {
        uint8_t csr = 0, cer = 0, dcr = 0, ocr = 0, scr = 0, ccr = 0;
        uint16_t mtc = 0, btc = 0;
        uint32_t mar = 0, dar = 0, bar = 0;
        uint8_t niv = 0x0F, eiv = 0x0F, mfc = 0, cpr = 0, dfc = 0, bfc = 0, gcr = 0;
    };

    // Units moved in one burst at most; a longer burst (a circular chain, a chain of many
    // blocks) goes on through the channel's event.
    static constexpr uint32_t kBurstCap = 1u << 20;

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    // peers: the device side of channels 0-3 (null where none).
    // The bus is the memory side of every transfer.
    void init(EventTable *events, MemoryBus *bus, const Callbacks &callbacks, DmaDevice *const peers[4]);
    void reset();
    void setRequest(int channel, int level);
    // The request line raised and released at once: the same as setRequest 1 then 0, without
    // arming the channel's event only to cancel it.
    void pulseRequest(int channel);
    int acknowledge();

    void start(int channel);
    void abort(int channel) { error(channel, 0x11); }
    void error(int channel, uint8_t code);
    void raiseInterrupt(int channel);
    void updateInterrupt(int channel);

    uint32_t deviceAddress(int channel) const { return channel >= 0 && channel < 4 ? ch_[channel].dar : 0; }
    const Registers &registers(int channel) const { return ch_[channel & 3]; }
    uint32_t unitsTransferred(int channel) const { return units_[channel & 3]; }
    int interruptingChannel() const { return interrupting_; }
    bool halted(int channel) const { return halted_[channel & 3]; }
    uint64_t unitTime(int channel) const;
    Callbacks &callbacks() { return cb_; }

private:
    static void onEvent(void *dmac, uint32_t channel);
    void channelEvent(int channel);
    void writeCcr(int channel, uint8_t value);
    bool transferUnit(int channel);
    bool moveUnit(int channel);
    void blockEnded(int channel);
    void loadLink(int channel);
    void loadArrayEntry(int channel);
    void complete(int channel);
    bool running(int channel) const { return (ch_[channel].csr & kAct) && !halted_[channel]; }
    void scheduleNow(int channel);
    int reqg(int channel) const { return ch_[channel].ocr & 3; }

    EventTable *events_ = nullptr;
    MemoryBus *bus_ = nullptr;
    Callbacks cb_;
    Registers ch_[4];
    DmaDevice *peers_[4] = {};
    int slots_[4] = {-1, -1, -1, -1};
    bool halted_[4] = {};
    bool request_[4] = {};
    int interrupting_ = -1;
    uint32_t units_[4] = {};
    int depth_ = 0; // > 0 while a unit's bus or device access runs
};

} // namespace x68k
