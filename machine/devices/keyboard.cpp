#include "machine/devices/keyboard.h"

namespace x68k {

void Keyboard::init(EventTable *events, Mfp *mfp, const x68k_host_ops *ops)
{
    events_ = events;
    mfp_ = mfp;
    ops_ = ops;
    slot_ = events->add(&Keyboard::sendNext, this);
    dropped_ = highest_ = sent_ = 0;
    recentIndex_ = 0;
}

void Keyboard::key(int code, bool pressed)
{
    (void)code;
    (void)pressed;
}

void Keyboard::command(uint8_t byte) { (void)byte; }

int Keyboard::recent(int n) const
{
    if (n < 0 || n > 15)
        return -1;
    return recent_[(recentIndex_ - uint32_t(n) - 1) & 15];
}

} // namespace x68k
