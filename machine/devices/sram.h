// The battery-backed 16 KiB SRAM and its image file "sram.dat".
#pragma once

#include "machine/io_device.h"
#include "machine/x68k.h"

namespace x68k {

class Sram : public IoDevice {
public:
    static constexpr int kWords = 8192;
    static constexpr int kBytes = 16384;

    Sram();

    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void load(const x68k_host_ops *ops, const char *folder);
    bool isValid() const;
    uint8_t readByte(uint32_t address) const;
    void writeByte(uint32_t address, uint8_t value);
    bool isDirty() const;
    void markSaved();
    void fileImage(uint8_t *buffer) const; // kBytes in the 68000's byte order

    bool writeEnable = false;
    uint16_t live[kWords];
    uint16_t saved[kWords];

private:
    uint8_t fileBytes_[kBytes] = {}; // "sram.dat" as read
};

} // namespace x68k
