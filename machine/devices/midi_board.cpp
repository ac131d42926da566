/*
 * Keeps a periodic event running and answers reads with fixed idle values. init() must come first,
 * since reset() does nothing until the event table is set.
 */
#include "machine/devices/midi_board.h"

namespace x68k {

namespace {
constexpr uint64_t kClockPeriod = 131072000000ull;
}

void MidiBoard::init(EventTable *events, const x68k_host_ops *ops, Signal irq, int (*connected)())
{
    events_ = events;
    ops_ = ops;
    irq_ = irq;
    connected_ = connected;
    for (int i = 0; i < 3; ++i)
        slots_[i] = events->add(&MidiBoard::onEvent, this);
    reset();
}

void MidiBoard::reset()
{
    if (!events_)
        return;
    events_->cancel(slots_[0]);
    events_->cancel(slots_[1]);
    events_->schedule(slots_[2], kClockPeriod, 2);
    irq_(0);
}

void MidiBoard::onEvent(void *p, uint32_t argument)
{
    MidiBoard *b = static_cast<MidiBoard *>(p);
    // Slot 2 re-arms itself here, which keeps the clock going; slots 0 and 1 do nothing when they
    // fire.
    if (argument == 2)
        b->events_->schedule(b->slots_[2], kClockPeriod, 2);
}

uint16_t MidiBoard::readWord(uint32_t index, uint16_t)
{
    return index >= 0xD00 && index <= 0xD07 ? 0xFF00 : 0xFFFF;
}

} // namespace x68k
