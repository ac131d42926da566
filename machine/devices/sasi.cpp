#include "machine/devices/sasi.h"

namespace x68k {

void Sasi::init(EventTable *events, const x68k_host_ops *ops, Dmac *dmac, Signal irq,
                const char (*hddPaths)[300])
{
    events_ = events;
    ops_ = ops;
    dmac_ = dmac;
    irq_ = irq;
    paths_ = hddPaths;
    slot_ = events->add(&Sasi::retry, this);
    reset();
}

void Sasi::reset()
{
    if (events_)
        events_->cancel(slot_);
    irq_(0);
}

uint16_t Sasi::readWord(uint32_t index, uint16_t)
{
    switch (index & 0x0F) {
    case 0:
    case 1: return 0xFF00;
    default: return 0xFFFF;
    }
}

} // namespace x68k
