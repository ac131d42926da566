#include "machine/sound/opm_device.h"

namespace x68k {

void Opm::init(EventTable *events, const x68k_host_ops *ops, const Callbacks &callbacks)
{
    events_ = events;
    ops_ = ops;
    cb_ = callbacks;
    slots_[0] = events->add(&Opm::timerEvent, this);
    slots_[1] = events->add(&Opm::timerEvent, this);
    reset();
}

void Opm::reset()
{
    if (events_) {
        events_->cancel(slots_[0]);
        events_->cancel(slots_[1]);
    }
    address = 0;
    cb_.irq(0);
}

uint16_t Opm::readWord(uint32_t, uint16_t) { return 0xFF00; }

void Opm::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    if ((index & 1) == 0) {
        address = uint8_t(value);
    } else if (address == 0x1B) {
        cb_.ctPins((value >> 6) & 3);
    }
}

} // namespace x68k
