/*
 * Routes the first 16 words of the window to the SCSI controller and the rest to the ROM.
 */
#include "machine/devices/scsi_board.h"

#include "machine/devices/spc.h"

namespace x68k {

uint16_t ScsiBoard::readWord(uint32_t index, uint16_t)
{
    if (index < 16)
        return 0xFF00 | (spc_ ? spc_->readRegister(int(index)) : 0);
    // The ROM repeats every 4096 words, so word 4096 reads bytes 0 and 1.
    uint32_t o = (2 * index) % kRomBytes;
    return uint16_t(rom[o] << 8 | rom[o + 1]);
}

void ScsiBoard::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (index < 16 && (mask & 0x00FF) && spc_)
        spc_->writeRegister(int(index), uint8_t(value));
}

} // namespace x68k
