/*
 * Decodes writes to the port's word registers and passes their effects on: the contrast to the
 * video, one bit of register 3 to the HRL signal, and register 6 to the SRAM's write enable. init
 * and reset share clear, but only reset also drives the signal.
 */
#include "machine/devices/sysport.h"

#include "machine/devices/sram.h"
#include "machine/video/video.h"

namespace x68k {

void Sysport::init(Sram *sram, Video *video, Signal hrl)
{
    sram_ = sram;
    video_ = video;
    hrl_ = hrl;
    clear();
}

void Sysport::clear()
{
    contrast = 0;
    reg1Bit3 = 0;
    reg3Bit3 = 0;
    sramEnableByte = 0;
    if (sram_)
        sram_->writeEnable = false;
}

void Sysport::reset()
{
    clear();
    hrl_(0);
}

uint16_t Sysport::readWord(uint32_t index, uint16_t)
{
    switch (index) {
    case 0: return 0xFF00 | contrast;
    case 1: return 0xFF00 | reg1Bit3;
    case 3: return 0xFF08;
    default: return 0xFFFF;
    }
}

void Sysport::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    // The registers sit on the odd byte, so a write to the even byte alone (mask 0xFF00) changes
    // nothing.
    if (!(mask & 0x00FF))
        return;
    uint8_t v = uint8_t(value);
    switch (index) {
    case 0:
        contrast = v & 0x0F;
        if (video_)
            video_->setContrast(contrast);
        break;
    case 1:
        reg1Bit3 = v & 0x08;
        break;
    case 3:
        reg3Bit3 = v & 0x08;
        hrl_((v >> 1) & 1);
        break;
    case 6:
        sramEnableByte = v;
        // Only 0x31 opens the SRAM for bus writes; a write of another value closes it again.
        if (sram_)
            sram_->writeEnable = v == 0x31;
        break;
    default:
        break;
    }
}

} // namespace x68k
