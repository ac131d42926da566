// A floppy controller on its own event table, with a stand-in DMA channel 0 that moves one
// byte per request pulse and signals terminal count when its count runs out.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "machine/devices/fdc.h"
#include "machine/event_table.h"
#include "machine/media/disk_image.h"

namespace fdtest {

constexpr uint64_t kMs = 1000000000ull;
constexpr uint64_t kUs = 1000000ull;

struct DmaDriver {
    x68k::Fdc *fdc = nullptr;
    bool enabled = true;
    bool toMemory = true;          // device to memory (a read command)
    int64_t count = -1;            // units left; -1 never ends
    std::vector<uint8_t> memory;   // bytes received
    std::vector<uint8_t> source;   // bytes to send
    size_t sent = 0;
    int pulses = 0;

    static void request(void *self, int level);
};

struct FdcRig {
    x68k::EventTable events;
    x68k::Fdc fdc;
    DmaDriver dma;
    std::unique_ptr<x68k::DiskImage> images[2];
    bool irq = false;
    int irqRaises = 0;
    int mediaCalls = 0;
    std::vector<int> ejects;

    FdcRig();
    void insertRaw(int drive, bool writeProtected = false);
    void insertFile(int drive, const std::vector<uint8_t> &file, const char *path);
    void command(std::initializer_list<uint8_t> bytes);
    uint8_t status() { return uint8_t(fdc.readWord(0, 0x00FF)); }
    uint8_t data() { return uint8_t(fdc.readWord(1, 0x00FF)); }
    std::vector<uint8_t> results();
    uint64_t now() const { return events.now; }
    // Fires events in order up to 'target' (and moves time there).
    void runTo(uint64_t target);
    // Fires events until the controller enters its result phase; false when none comes by 'limit'.
    bool runToResult(uint64_t limit = 10000 * kMs);
    // Fires events until the interrupt line is up; false when it does not rise by 'limit'.
    bool runToIrq(uint64_t limit = 10000 * kMs);
};

} // namespace fdtest
