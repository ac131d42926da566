// Video controller (placeholder): palette store access, R0-R2 and the contrast.
#pragma once

#include "machine/io_device.h"

namespace x68k {

class Video : public IoDevice {
public:
    uint16_t readWord(uint32_t index, uint16_t mask) override;
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override;

    void reset();
    void setContrast(int value);
    int changeCounter() const { return changes_; }

    uint16_t r[3] = {};
    int contrast = -1;

private:
    int changes_ = 0;
};

} // namespace x68k
