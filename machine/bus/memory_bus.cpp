/*
 * Serves the accesses that the header's inline paths do not: a table gives each 8 KiB page a kind,
 * and that kind leads to a store, a device or nothing. The constructor lays out the fixed map,
 * which setRamSize and mapDevice then adjust. Writes to the PCG also mark 64-byte blocks as dirty,
 * and drainDirtyBlocks hands the marked blocks to a callback and forgets them.
 */
#include "machine/bus/memory_bus.h"

#include <cstring>

namespace x68k {

MemoryBus::MemoryBus()
{
    std::memset(ram, 0, kRamBytes);
    std::memset(textVram, 0, sizeof textVram);
    std::memset(graphicVram, 0, sizeof graphicVram);
    std::memset(palette, 0, sizeof palette);
    std::memset(spriteRegs, 0, sizeof spriteRegs);
    std::memset(pcg, 0, sizeof pcg);
    std::memset(iplRom, 0xFF, sizeof iplRom);
    std::memset(cgRom, 0xFF, sizeof cgRom);
    // These 1536 pages make up the 12 MiB that RAM may fill; at the initial 2 MiB, pages 0 to 255
    // are RAM.
    for (uint32_t p = 0; p < 1536; ++p)
        kind_[p] = p * kPageSize < ramBytes_ ? kRam : kUnmapped;
    for (uint32_t p = 0xF00000 >> 13; p < (0xFC0000 >> 13); ++p)
        kind_[p] = kCgRom;
    for (uint32_t p = 0xFE0000 >> 13; p < uint32_t(kPages); ++p)
        kind_[p] = kIplRom;
    for (uint32_t p = 0xEB0000 >> 13; p < (0xEB8000 >> 13); ++p)
        kind_[p] = kSpriteRegs;
    for (uint32_t p = 0xEB8000 >> 13; p < (0xEC0000 >> 13); ++p)
        kind_[p] = kPcg;
    view_ = {textVram, graphicVram, pcg, spriteRegs, palette};
}

// The address is even by now. Only a device gets the mask; the stores return the whole word and
// read8 picks its half.
uint16_t MemoryBus::readOther(uint32_t address, uint16_t mask)
{
    uint32_t page = address >> 13;
    switch (kind_[page]) {
    case kRam: return ram[address >> 1];
    case kSpriteRegs: return spriteRegs[(address - 0xEB0000) >> 1];
    case kPcg: {
        uint32_t o = address - 0xEB8000;
        return uint16_t(pcg[o] << 8 | pcg[o + 1]);
    }
    case kCgRom: return cgRom[(address - 0xF00000) >> 1];
    case kIplRom: return iplRom[(address - 0xFE0000) >> 1];
    // The word index counts from the start of the device, not of the page: for one mapped at
    // 0xE80000, address 0xE82004 gives 0x1002.
    case kDevice: return device_[page]->readWord((address - deviceStart_[page]) >> 1, mask);
    default: return 0xFFFF;
    }
}

void MemoryBus::writeOther(uint32_t address, uint16_t value, uint16_t mask)
{
    // Runs before the store changes, so a listener still finds the old contents.
    beforeWrite(0);
    uint32_t page = address >> 13;
    switch (kind_[page]) {
    case kRam: {
        uint16_t &w = ram[address >> 1];
        // Bits outside the mask survive: writing 0x56 under mask 0x00FF over 0x1234 leaves 0x1256.
        w = uint16_t((value & mask) | (w & ~mask));
        break;
    }
    case kSpriteRegs: {
        uint16_t &w = spriteRegs[(address - 0xEB0000) >> 1];
        w = uint16_t((value & mask) | (w & ~mask));
        spriteStamp = writeStamp;
        break;
    }
    case kPcg: {
        uint32_t o = address - 0xEB8000;
        if (mask & 0xFF00)
            pcg[o] = uint8_t(value >> 8);
        if (mask & 0x00FF)
            pcg[o + 1] = uint8_t(value);
        markDirty(kPcgBlock0 + o / 64);
        spriteStamp = writeStamp;
        break;
    }
    case kDevice:
        device_[page]->writeWord((address - deviceStart_[page]) >> 1, value, mask);
        break;
    default:
        break;
    }
}

void MemoryBus::setRamSize(int mb)
{
    ramBytes_ = uint32_t(mb) << 20;
    // Pages already given to a device keep it, whatever the size.
    for (uint32_t p = 0; p < 1536; ++p)
        if (kind_[p] == kUnmapped || kind_[p] == kRam)
            kind_[p] = p * kPageSize < ramBytes_ ? kRam : kUnmapped;
}

void MemoryBus::mapDevice(uint32_t start, uint32_t end, IoDevice *device)
{
    if (end < start || !device)
        return;
    // 'end' is inclusive and whole pages are claimed, the latest mapping winning. Only the pointer
    // is kept, so the device must outlive its use here.
    for (uint32_t p = start >> 13; p <= (end >> 13) && p < uint32_t(kPages); ++p) {
        kind_[p] = kDevice;
        device_[p] = device;
        deviceStart_[p] = start;
    }
}

void MemoryBus::drainDirtyBlocks(x68k_drain_callback callback)
{
    if (callback) {
        if (allDirty_) {
            callback(textVram, sizeof textVram);
            callback(graphicVram, sizeof graphicVram);
            callback(pcg, sizeof pcg);
        } else {
            for (uint32_t i = 0; i < dirtyCount_; ++i) {
                uint32_t b = dirtyList_[i];
                if (b < uint32_t(kGraphicBlock0))
                    callback(reinterpret_cast<const uint8_t *>(textVram) + 64 * b, 64);
                else if (b < uint32_t(kPcgBlock0))
                    callback(reinterpret_cast<const uint8_t *>(graphicVram) + 64 * (b - kGraphicBlock0), 64);
                else
                    callback(pcg + 64 * (b - kPcgBlock0), 64);
            }
        }
    }
    // A block enters the list when its bit is set, so clearing the listed bytes clears the whole
    // bitmap. This also happens without a callback, and the marks are then simply dropped.
    for (uint32_t i = 0; i < dirtyCount_; ++i)
        dirtyBits_[dirtyList_[i] >> 3] = 0;
    dirtyCount_ = 0;
    allDirty_ = false;
}

} // namespace x68k
