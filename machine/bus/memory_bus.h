// The 24-bit address space: RAM, video stores, ROM images and 8 KiB device pages.
#pragma once

#include <cstdint>

#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class MemoryBus {
public:
    enum PageKind : uint8_t {
        kUnmapped = 0,
        kRam = 1,
        kSpriteRegs = 3,
        kPcg = 4,
        kCgRom = 5,
        kIplRom = 6,
        kDevice = 7,
    };

    static constexpr int kPages = 2048;
    static constexpr uint32_t kPageSize = 8192;
    static constexpr int kDirtyBlocks = 16896;
    static constexpr int kTextBlock0 = 0, kGraphicBlock0 = 8192, kPcgBlock0 = 16384;
    static constexpr uint32_t kRamBytes = 12u << 20;

    MemoryBus();

    // RAM and ROM are served inline; everything else goes through the out-of-line path.
    uint16_t read16(uint32_t address, uint16_t mask = 0xFFFF)
    {
        address &= 0xFFFFFE;
        switch (kind_[address >> 13]) {
        case kRam: return wordAt(ram, address);
        case kIplRom: return wordAt(iplRom, address & 0x1FFFE);
        default: return readOther(address, mask);
        }
    }
    void write16(uint32_t address, uint16_t value, uint16_t mask = 0xFFFF)
    {
        address &= 0xFFFFFE;
        if (kind_[address >> 13] == kRam) {
            uint16_t &w = wordAt(ram, address);
            w = uint16_t((value & mask) | (w & ~mask));
        } else {
            writeOther(address, value, mask);
        }
    }
    uint8_t read8(uint32_t address)
    {
        bool odd = address & 1;
        uint16_t w = read16(address, odd ? 0x00FF : 0xFF00);
        return uint8_t(odd ? w : w >> 8);
    }
    // A long is two word accesses, high word first; both words in one RAM page are read directly.
    uint32_t read32(uint32_t address)
    {
        address &= 0xFFFFFE;
        if (ramLong(address))
            return uint32_t(wordAt(ram, address)) << 16 | wordAt(ram, address + 2);
        uint32_t hi = read16(address);
        return hi << 16 | read16(address + 2);
    }
    void write8(uint32_t address, uint8_t value)
    {
        bool odd = address & 1;
        write16(address, odd ? value : uint16_t(value << 8), odd ? 0x00FF : 0xFF00);
    }
    void write32(uint32_t address, uint32_t value)
    {
        address &= 0xFFFFFE;
        if (ramLong(address)) {
            wordAt(ram, address) = uint16_t(value >> 16);
            wordAt(ram, address + 2) = uint16_t(value);
            return;
        }
        write16(address, uint16_t(value >> 16));
        write16(address + 2, uint16_t(value));
    }

    void setRamSize(int mb);
    uint32_t ramSize() const { return ramBytes_; }
    void mapDevice(uint32_t start, uint32_t end, IoDevice *device);

    void markDirty(uint32_t block)
    {
        uint8_t bit = uint8_t(1u << (block & 7));
        if (!(dirtyBits_[block >> 3] & bit)) {
            dirtyBits_[block >> 3] |= bit;
            if (dirtyCount_ < uint32_t(kDirtyBlocks))
                dirtyList_[dirtyCount_++] = uint16_t(block);
        }
    }
    void drainDirtyBlocks(x68k_drain_callback callback);
    uint32_t dirtyCount() const { return dirtyCount_; }
    void setAllDirty() { allDirty_ = true; }
    bool allDirty() const { return allDirty_; }

    const x68k_video_memory_view *videoMemory() const { return &view_; }

    // Called before every write that does not go to main RAM, while set.
    Signal beforeWrite;

    // Composition stamps.
    uint64_t writeStamp = 1;
    uint64_t spriteStamp = 0;
    uint64_t textLineStamp[1024] = {};
    uint64_t graphicLineStamp[512] = {};

    // The stores, host-order words except the PCG and the palette (big-endian byte pairs).
    // Main RAM: kRamBytes are used; the array spans the whole address space so that the
    // page-kind dispatch needs no second bounds check.
    uint16_t ram[1u << 23];
    uint16_t textVram[0x40000];
    uint16_t graphicVram[0x40000];
    uint8_t palette[1024];
    uint16_t spriteRegs[0x4000];
    uint8_t pcg[0x8000];
    uint16_t iplRom[0x10000];
    uint16_t cgRom[0x60000];

    uint8_t pageKind(uint32_t address) const { return kind_[(address & 0xFFFFFF) >> 13]; }

private:
    // The word at an even byte offset: indexing by bytes spares the shift of ram[offset >> 1].
    static uint16_t &wordAt(uint16_t *store, uint32_t evenOffset)
    {
        return *reinterpret_cast<uint16_t *>(reinterpret_cast<char *>(store) + evenOffset);
    }

    // Both words of the long at an even address lie in one RAM page.
    bool ramLong(uint32_t address) const { return kind_[address >> 13] == kRam && (address & 0x1FFE) != 0x1FFE; }

    uint16_t readOther(uint32_t address, uint16_t mask);
    void writeOther(uint32_t address, uint16_t value, uint16_t mask);

    uint8_t dirtyBits_[kDirtyBlocks / 8] = {};
    uint16_t dirtyList_[kDirtyBlocks] = {};
    uint32_t dirtyCount_ = 0;
    bool allDirty_ = true;
    uint8_t kind_[kPages] = {};
    IoDevice *device_[kPages] = {};
    uint32_t deviceStart_[kPages] = {};
    uint32_t ramBytes_ = 2u << 20;
    x68k_video_memory_view view_{};
};

// The bus the 68000 core's memory callbacks serve: the core is one per process, so the machine
// that drives it binds its bus (null: none). The core learns from it which fetches are free of
// side effects.
void bindCpuBus(MemoryBus *bus);

} // namespace x68k
