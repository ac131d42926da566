/*
 * Holds the SRAM as words in live beside a second copy, saved, and finds changes by comparing the
 * two. Bus writes must pass writeEnable and the byte mask, while writeByte changes live without
 * either. load fills both copies from the image file; for the way back the caller takes fileImage,
 * writes the file itself and calls markSaved.
 */
#include "machine/devices/sram.h"

#include <cstring>

namespace x68k {

namespace {
const uint8_t kSignature[8] = {0x82, 0x77, 0x36, 0x38, 0x30, 0x30, 0x30, 0x57};
}

Sram::Sram()
{
    std::memset(live, 0xFF, sizeof live);
    std::memset(saved, 0xFF, sizeof saved);
}

uint16_t Sram::readWord(uint32_t index, uint16_t)
{
    return index < uint32_t(kWords) ? live[index] : 0xFFFF;
}

void Sram::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!writeEnable || index >= uint32_t(kWords))
        return;
    live[index] = uint16_t((value & mask) | (live[index] & ~mask));
}

void Sram::load(const x68k_host_ops *ops, const char *folder)
{
    // Both copies go to 0xFF first, so each early return below leaves an erased image that does
    // not count as dirty.
    std::memset(live, 0xFF, sizeof live);
    std::memset(saved, 0xFF, sizeof saved);
    writeEnable = false;
    if (!ops || !ops->open || !folder)
        return;
    size_t n = std::strlen(folder);
    // 502 characters and the 10 bytes of "/sram.dat" with its terminator make 512, which fits in
    // path.
    if (n > 502)
        return;
    char path[520];
    std::memcpy(path, folder, n);
    std::memcpy(path + n, "/sram.dat", 10);
    void *f = ops->open(path, 0);
    if (!f)
        return;
    uint8_t *bytes = fileBytes_;
    int32_t got = ops->read ? ops->read(f, bytes, kBytes) : -1;
    // A short or failed read leaves live at 0xFF. The high byte comes first: 0x82, 0x77 becomes
    // 0x8277.
    if (got == kBytes)
        for (int i = 0; i < kWords; ++i)
            live[i] = uint16_t(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    if (ops->close)
        ops->close(f);
    std::memcpy(saved, live, sizeof saved);
}

bool Sram::isValid() const
{
    for (int i = 0; i < 8; ++i)
        if (readByte(uint32_t(i)) != kSignature[i])
            return false;
    return true;
}

uint8_t Sram::readByte(uint32_t address) const
{
    // Addresses wrap at 16 KiB, so 0x4009 reads byte 9, the low half of word 4.
    address &= kBytes - 1;
    uint16_t w = live[address >> 1];
    return (address & 1) ? uint8_t(w) : uint8_t(w >> 8);
}

void Sram::writeByte(uint32_t address, uint8_t value)
{
    address &= kBytes - 1;
    uint16_t &w = live[address >> 1];
    w = (address & 1) ? uint16_t((w & 0xFF00) | value) : uint16_t((w & 0x00FF) | (value << 8));
}

bool Sram::isDirty() const { return std::memcmp(live, saved, sizeof live) != 0; }

void Sram::markSaved() { std::memcpy(saved, live, sizeof saved); }

void Sram::fileImage(uint8_t *buffer) const
{
    for (int i = 0; i < kWords; ++i) {
        buffer[2 * i] = uint8_t(live[i] >> 8);
        buffer[2 * i + 1] = uint8_t(live[i]);
    }
}

} // namespace x68k
