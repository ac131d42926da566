// DMA channel 1's device side: the hard-disk interface selected by the channel's device
// address, or the memory byte at that address.
#include "machine/machine.h"

namespace x68k {

namespace {

DmaDevice *channel1Device(Machine &m)
{
    switch (m.dmac.deviceAddress(1) & 0xFFE000u) {
    case 0xE96000: return &m.sasi;
    case 0xEA0000: return &m.spc;
    default: return nullptr;
    }
}

} // namespace

int Machine::Channel1::dmaRead()
{
    if (DmaDevice *d = channel1Device(*machine_))
        return d->dmaRead();
    return machine_->bus.read8(machine_->dmac.deviceAddress(1));
}

bool Machine::Channel1::dmaWrite(uint8_t byte)
{
    if (DmaDevice *d = channel1Device(*machine_))
        return d->dmaWrite(byte);
    machine_->bus.write8(machine_->dmac.deviceAddress(1), byte);
    return true;
}

} // namespace x68k
