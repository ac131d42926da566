// DMA channel 1's device side (placeholder): the memory byte at the channel's device address.
#include "machine/machine.h"

namespace x68k {

int Machine::Channel1::dmaRead()
{
    uint32_t a = machine_->dmac.deviceAddress(1);
    return MemoryBus::instance().read8(a);
}

bool Machine::Channel1::dmaWrite(uint8_t byte)
{
    uint32_t a = machine_->dmac.deviceAddress(1);
    MemoryBus::instance().write8(a, byte);
    return true;
}

} // namespace x68k
