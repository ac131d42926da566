// A DMA controller on its own event table, with fake devices and recorded outputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "machine/devices/dmac.h"
#include "machine/event_table.h"
#include "machine/bus/memory_bus.h"
#include "tests/support/event_runner.h"

namespace dmatest {

// Gives queued bytes to the DMAC and takes bytes while it has room.
struct FakeDevice : x68k::DmaDevice {
    std::deque<int> input;
    std::vector<uint8_t> output;
    size_t room = ~size_t(0);
    int dmaRead() override
    {
        if (input.empty())
            return -1;
        int b = input.front();
        input.pop_front();
        return b;
    }
    bool dmaWrite(uint8_t byte) override
    {
        if (output.size() >= room)
            return false;
        output.push_back(byte);
        return true;
    }
};

class DmacTest : public ::testing::Test {
protected:
    static constexpr uint32_t kBase = 0xE84000;

    std::unique_ptr<x68k::MemoryBus> memory = std::make_unique<x68k::MemoryBus>(); // this case's own
    x68k::EventTable events;
    x68k::Dmac dmac;
    FakeDevice dev0, dev1, dev3;
    int irq = 0;
    std::vector<int> irqChanges;
    std::vector<int> terminalCounts;
    std::vector<uint64_t> busTimes;

    void SetUp() override
    {
        events.clear();
        x68k::Dmac::Callbacks cb;
        cb.irq = x68k::Signal{[](void *t, int v) {
                                  auto *self = static_cast<DmacTest *>(t);
                                  self->irq = v;
                                  self->irqChanges.push_back(v);
                              },
                              this};
        cb.terminalCount = x68k::Signal{[](void *t, int c) { static_cast<DmacTest *>(t)->terminalCounts.push_back(c); },
                                        this};
        cb.busTime = [](void *t, uint64_t ps) { static_cast<DmacTest *>(t)->busTimes.push_back(ps); };
        cb.busTimeCtx = this;
        x68k::DmaDevice *const peers[4] = {&dev0, &dev1, nullptr, &dev3};
        dmac.init(&events, memory.get(), cb, peers);
        bus().mapDevice(kBase, kBase + 0x1FFF, &dmac);
        irqChanges.clear();
    }

    x68k::MemoryBus &bus() { return *memory; }

    // Register access as the CPU makes it, by byte offset within the channel.
    void w8(int ch, uint32_t off, uint8_t v) { bus().write8(kBase + 0x40 * uint32_t(ch) + off, v); }
    void w16(int ch, uint32_t off, uint16_t v) { bus().write16(kBase + 0x40 * uint32_t(ch) + off, v); }
    void w32(int ch, uint32_t off, uint32_t v) { bus().write32(kBase + 0x40 * uint32_t(ch) + off, v); }
    uint8_t r8(int ch, uint32_t off) { return bus().read8(kBase + 0x40 * uint32_t(ch) + off); }
    uint16_t r16(int ch, uint32_t off) { return bus().read16(kBase + 0x40 * uint32_t(ch) + off); }
    uint32_t r32(int ch, uint32_t off) { return bus().read32(kBase + 0x40 * uint32_t(ch) + off); }
    uint8_t csr(int ch) { return r8(ch, 0x00); }

    // Fires due events up to now + ps, earliest first, ties in slot order.
    void run(uint64_t ps) { testsupport::runFor(events, ps); }

    // A channel set up: OCR, SCR, MTC, MAR, DAR; DCR 0, CCR untouched.
    void setup(int ch, uint8_t ocr, uint8_t scr, uint16_t mtc, uint32_t mar, uint32_t dar)
    {
        w8(ch, 0x04, 0x00);
        w8(ch, 0x05, ocr);
        w8(ch, 0x06, scr);
        w16(ch, 0x0A, mtc);
        w32(ch, 0x0C, mar);
        w32(ch, 0x14, dar);
    }
    void fillWords(uint32_t at, int n, uint16_t first)
    {
        for (int i = 0; i < n; ++i)
            bus().write16(at + 2 * uint32_t(i), uint16_t(first + i));
    }
    // A link of a linked chain at 'at': {MAR, MTC, next link}.
    void writeLink(uint32_t at, uint32_t mar, uint16_t mtc, uint32_t next)
    {
        bus().write32(at, mar);
        bus().write16(at + 4, mtc);
        bus().write32(at + 6, next);
    }
    void clearBytes(uint32_t at, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            bus().write8(at + i, 0);
    }
    uint64_t totalBusTime() const
    {
        uint64_t t = 0;
        for (uint64_t b : busTimes)
            t += b;
        return t;
    }
};

// OCR fields.
constexpr uint8_t kDirToMemory = 0x80;
constexpr uint8_t kByte = 0x00, kWord = 0x10, kLong = 0x20;
constexpr uint8_t kArrayChain = 0x08, kLinkChain = 0x0C;
// SCR: memory count up, device count up.
constexpr uint8_t kMemUp = 0x04, kDevUp = 0x01, kMemDown = 0x08;
// CCR.
constexpr uint8_t kStr = 0x80, kCnt = 0x40, kHlt = 0x20, kSab = 0x10, kInt = 0x08;

} // namespace dmatest
