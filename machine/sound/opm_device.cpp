/*
 * Models the OPM's bus registers, timers and interrupt line, and passes sound work on as
 * timestamped events. A data write updates the local timer and pin state, then goes out as an
 * event whatever the register. Timer expiry comes back through the event table, sets flags,
 * restarts the timer and refreshes the line. Events go either to the host's hook or to the
 * built-in renderer, never both.
 */
#include "machine/sound/opm_device.h"

#include "machine/sound/opm_render.h"

namespace x68k {

void Opm::init(EventTable *events, const x68k_host_ops *ops, const Callbacks &callbacks)
{
    vonta::OpmRender::instance().rebuild();
    events_ = events;
    ops_ = ops;
    // The callbacks must be in place before reset(), which drives the CT pins and emits events.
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
    timerRunning[0] = timerRunning[1] = 0;
    na = 0;
    nb = 0;
    mode = 0;
    status = 0;
    address = 0;
    busyUntil = 0;
    if (irqLine) {
        irqLine = 0;
        cb_.irq(0);
    }
    cb_.ctPins(0);
    emit(2, 0, 0);
    emit(3, 0, 12);
}

uint16_t Opm::readWord(uint32_t, uint16_t)
{
    uint64_t now = events_ ? events_->currentTime() : 0;
    return uint16_t((now < busyUntil ? 0xFF80 : 0xFF00) | status);
}

void Opm::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    // The chip sits on the low byte lane, so a write to the high byte alone has no effect.
    if (!(mask & 0x00FF))
        return;
    uint8_t data = uint8_t(value);
    if ((index & 1) == 0) {
        address = data;
        return;
    }
    switch (address) {
    case 0x10:
        na = uint16_t((na & 3) | (data << 2));
        break;
    case 0x11:
        na = uint16_t((na & ~3u) | (data & 3));
        break;
    case 0x12:
        nb = data;
        break;
    case 0x14:
        mode = data;
        // Flags are cleared before the line is refreshed below, so one write can acknowledge a
        // timer and drop the interrupt.
        if (data & 0x10)
            status &= ~1;
        if (data & 0x20)
            status &= ~2;
        startTimer(0, data & 1);
        startTimer(1, data & 2);
        updateIrq();
        break;
    case 0x1B:
        cb_.ctPins((data >> 6) & 3);
        break;
    default:
        break;
    }
    emit(0, address, data);
    busyUntil = (events_ ? events_->currentTime() : 0) + kBusyPs;
}

void Opm::startTimer(int t, bool run)
{
    if (!events_)
        return;
    if (!run) {
        events_->cancel(slots_[t]);
        timerRunning[t] = 0;
        return;
    }
    // Setting the run bit again does not restart a running timer; a new na or nb counts from the
    // next start.
    if (timerRunning[t])
        return;
    uint64_t now = events_->currentTime();
    // Timer A runs a full period from now: na = 1023 gives 16 us, na = 0 gives 16.384 ms. Timer B
    // ends on a 256 us grid, so its first period can be short: with nb = 255 started at 300 us, it
    // ends at 512 us.
    uint64_t due;
    if (t == 0)
        due = now + uint64_t(1024 - na) * kTimerAUnitPs;
    else
        due = (now / kTimerBUnitPs + 256 - nb) * kTimerBUnitPs;
    events_->schedule(slots_[t], due - now, uint32_t(t));
    timerRunning[t] = 1;
}

void Opm::timerEvent(void *context, uint32_t argument)
{
    Opm *opm = static_cast<Opm *>(context);
    if (argument == 1) {
        if (opm->mode & 0x08)
            opm->status |= 2;
        opm->timerRunning[1] = 0;
        opm->startTimer(1, opm->mode & 2);
    } else {
        if (opm->mode & 0x04)
            opm->status |= 1;
        // CSM fires on each timer A expiry, even when the flag enable bit 0x04 is off.
        if (opm->mode & 0x80)
            opm->emit(1, 0, 0);
        // The running mark must go first, or startTimer() would return without scheduling the next
        // period.
        opm->timerRunning[0] = 0;
        opm->startTimer(0, opm->mode & 1);
    }
    opm->updateIrq();
}

void Opm::updateIrq()
{
    uint8_t level = (status & 3) != 0;
    // The callback runs only on a change of level, so a second flag raised while the line is up
    // signals nothing new.
    if (level != irqLine) {
        irqLine = level;
        cb_.irq(level);
    }
}

void Opm::emit(uint8_t kind, uint8_t reg, uint8_t data)
{
    x68k_opm_event e{};
    // Only the low 32 bits of the position are kept, so it turns negative after 2^31 ticks, about
    // 9.5 hours at 62,500 Hz.
    e.sample_position = cb_.samplePosition ? int32_t(uint32_t(uint64_t(cb_.samplePosition(cb_.samplePositionCtx)))) : 0;
    e.kind = kind;
    e.reg = reg;
    e.data = data;
    e.zero = 0;
    if (ops_ && ops_->opm_event) {
        ops_->opm_event(&e);
        return;
    }
    vonta::OpmRender::instance().push(e);
}

void Opm::render(int16_t *frames, int n)
{
    // With a host hook the renderer receives no events, so there is nothing to mix in.
    if (n <= 0 || (ops_ && ops_->opm_event))
        return;
    vonta::OpmRender::instance().render(frames, n);
}

} // namespace x68k
