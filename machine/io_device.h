// The two interfaces every memory-mapped device implements.
#pragma once

#include <cstdint>

namespace x68k {

// A device on the bus. The word index is (address - mapping start) / 2; the byte mask is
// 0xFFFF for a word, 0xFF00 for the even (upper) byte, 0x00FF for the odd (lower) byte.
// Reads return the full word; the bus extracts the byte.
class IoDevice {
public:
    virtual uint16_t readWord(uint32_t index, uint16_t mask) = 0;
    virtual void writeWord(uint32_t index, uint16_t value, uint16_t mask) = 0;

protected:
    ~IoDevice() = default;
};

// The device side of a DMA channel.
class DmaDevice {
public:
    virtual int dmaRead() = 0;              // next byte 0-255, or -1 when none is ready
    virtual bool dmaWrite(uint8_t byte) = 0; // false when the byte cannot be taken now

protected:
    ~DmaDevice() = default;
};

// A device output wired to another device or an interrupt level: fn(ctx, value).
struct Signal {
    void (*fn)(void *ctx, int value) = nullptr;
    void *ctx = nullptr;
    void operator()(int value) const
    {
        if (fn)
            fn(ctx, value);
    }
    explicit operator bool() const { return fn != nullptr; }
};

} // namespace x68k
