/*
 * Moves data for four DMA channels between memory and devices and drives one shared interrupt
 * output. Register writes arrive through writeWord; a start bit leads to start, which loads the
 * first chained block and, by request mode, bursts at once, waits for the request line or arms the
 * channel's event. Data moves through transferUnit, which steps the registers and hands an emptied
 * count to blockEnded. depth_ marks a transfer in progress, so that one raised from inside it does
 * not nest. init must come first, as it binds the bus, events and callbacks.
 */
#include "machine/devices/dmac.h"

#include "machine/bus/memory_bus.h"

namespace x68k {

namespace {

// Address step by a sequence-control count field: 1 up, 2 down, else fixed.
uint32_t stepped(uint32_t address, int count, uint32_t size)
{
    if (count == 1)
        return address + size;
    if (count == 2)
        return address - size;
    return address;
}

uint32_t unitSize(uint8_t ocr)
{
    switch ((ocr >> 4) & 3) {
    case 1: return 2;
    case 2: return 4;
    default: return 1;
    }
}

void setHalf(uint32_t &reg, bool high, uint16_t value)
{
    if (high)
        reg = (reg & 0x0000FFFFu) | uint32_t(value) << 16;
    else
        reg = (reg & 0xFFFF0000u) | value;
}

} // namespace

void Dmac::init(EventTable *events, MemoryBus *bus, const Callbacks &callbacks, DmaDevice *const peers[4])
{
    bus_ = bus;
    events_ = events;
    cb_ = callbacks;
    for (int i = 0; i < 4; ++i) {
        peers_[i] = peers ? peers[i] : nullptr;
        slots_[i] = events->add(&Dmac::onEvent, this);
    }
    reset();
}

void Dmac::reset()
{
    for (int i = 0; i < 4; ++i) {
        Registers &r = ch_[i];
        r.csr &= kPcs;
        r.cer = r.dcr = r.ocr = r.scr = r.ccr = r.cpr = r.gcr = 0;
        r.niv = r.eiv = 0x0F;
        if (events_)
            events_->cancel(slots_[i]);
        halted_[i] = false;
    }
    interrupting_ = -1;
    cb_.irq(0);
}

// Times are in picoseconds and depend on the top two bits of dcr: channel 2 takes 450 ns per unit
// when both are clear and 4 us otherwise.
uint64_t Dmac::unitTime(int channel) const
{
    static constexpr uint64_t kLow[4] = {2000000, 450000, 450000, 50000};
    static constexpr uint64_t kHigh[4] = {2000000, 450000, 4000000, 128000000};
    channel &= 3;
    return ch_[channel].dcr < 0x40 ? kLow[channel] : kHigh[channel];
}

uint16_t Dmac::readWord(uint32_t index, uint16_t)
{
    const Registers &r = ch_[(index >> 5) & 3];
    switch (index & 0x1F) {
    case 0: return uint16_t(r.csr << 8 | r.cer);
    case 2: return uint16_t(r.dcr << 8 | r.ocr);
    case 3: return uint16_t(r.scr << 8 | r.ccr);
    case 5: return r.mtc;
    case 6: return uint16_t(r.mar >> 16);
    case 7: return uint16_t(r.mar);
    case 10: return uint16_t(r.dar >> 16);
    case 11: return uint16_t(r.dar);
    case 13: return r.btc;
    case 14: return uint16_t(r.bar >> 16);
    case 15: return uint16_t(r.bar);
    // Byte registers at odd addresses: the high byte reads as all ones.
    case 18: return uint16_t(0xFF00 | r.niv);
    case 19: return uint16_t(0xFF00 | r.eiv);
    case 20: return uint16_t(0xFF00 | r.mfc);
    case 22: return uint16_t(0xFF00 | r.cpr);
    case 24: return uint16_t(0xFF00 | r.dfc);
    case 28: return uint16_t(0xFF00 | r.bfc);
    case 31: return uint16_t(0xFF00 | r.gcr);
    default: return 0x00FF;
    }
}

void Dmac::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    int c = int((index >> 5) & 3);
    Registers &r = ch_[c];
    uint8_t high = uint8_t(value >> 8), low = uint8_t(value);
    switch (index & 0x1F) {
    case 0:
        if (mask & 0xFF00) {
            // Writing a one clears that status bit. 0xF6 shields kAct and kPcs, so a channel
            // cannot be stopped this way.
            r.csr &= uint8_t(~(high & 0xF6));
            if (high & kErr)
                r.cer = 0;
            if (!(r.csr & 0xF2))
                updateInterrupt(c);
        }
        break;
    case 2:
        if (mask & 0xFF00)
            r.dcr = high;
        if (mask & 0x00FF)
            r.ocr = low;
        break;
    case 3:
        if (mask & 0xFF00)
            r.scr = high;
        if (mask & 0x00FF)
            writeCcr(c, low);
        break;
    case 5: r.mtc = value; break;
    case 6: setHalf(r.mar, true, value); break;
    case 7: setHalf(r.mar, false, value); break;
    case 10: setHalf(r.dar, true, value); break;
    case 11: setHalf(r.dar, false, value); break;
    case 13: r.btc = value; break;
    case 14: setHalf(r.bar, true, value); break;
    case 15: setHalf(r.bar, false, value); break;
    case 18: r.niv = low; break;
    case 19: r.eiv = low; break;
    case 20: r.mfc = low; break;
    case 22: r.cpr = low; break;
    case 24: r.dfc = low; break;
    case 28: r.bfc = low; break;
    case 31: r.gcr = low; break;
    default: break;
    }
}

// The value is stored first because start and abort read r.ccr, and a transfer that finishes
// inside start clears bits in it; the last test therefore uses r.ccr, not value. Halt comes before
// continue, so a write with both bits leaves the channel not halted.
void Dmac::writeCcr(int c, uint8_t value)
{
    Registers &r = ch_[c];
    r.ccr = value;
    if (value & kStr)
        start(c);
    if (value & kSab)
        abort(c);
    if (value & kHlt) {
        halted_[c] = true;
        events_->cancel(slots_[c]);
    }
    if ((value & kCnt) && halted_[c]) {
        halted_[c] = false;
        scheduleNow(c);
    }
    if (!(r.ccr & kInt))
        updateInterrupt(c);
    else if (r.csr & 0xF2)
        raiseInterrupt(c);
}

// "At the current time", except while a unit's access is running: then one unit time later,
// so that transfers that restart channels from inside a transfer cannot stall machine time.
void Dmac::scheduleNow(int c) { events_->schedule(slots_[c], depth_ > 0 ? unitTime(c) : 0, uint32_t(c)); }

// A link entry is 10 bytes: address at 0, count at 4, next link at 6. A next link of 0 marks the
// last block for blockEnded.
void Dmac::loadLink(int c)
{
    MemoryBus &bus = *bus_;
    Registers &r = ch_[c];
    uint32_t link = r.bar;
    r.mar = bus.read32(link);
    r.mtc = bus.read16(link + 4);
    r.bar = bus.read32(link + 6);
}

// An array entry is 6 bytes, address then count. The callers count entries down in btc: with btc
// 2, start takes the first and leaves 1, blockEnded takes the second and leaves 0, and the next
// block end finds no more entries.
void Dmac::loadArrayEntry(int c)
{
    MemoryBus &bus = *bus_;
    Registers &r = ch_[c];
    r.mar = bus.read32(r.bar);
    r.mtc = bus.read16(r.bar + 4);
    r.bar += 6;
}

void Dmac::start(int c)
{
    Registers &r = ch_[c];
    r.csr = uint8_t((r.csr & 0x07) | kAct);
    int chain = (r.ocr >> 2) & 3;
    if (chain == 3) {
        loadLink(c);
    } else if (chain == 2) {
        loadArrayEntry(c);
        if (r.btc)
            --r.btc;
    }
    halted_[c] = false;
    switch (reqg(c)) {
    case 1: {
        if (depth_ > 0) {
            scheduleNow(c);
            break;
        }
        uint64_t busPs = 0;
        uint64_t unit = unitTime(c);
        uint32_t moved = 0;
        while (running(c) && moved < kBurstCap) {
            uint16_t mtc = r.mtc;
            uint32_t mar = r.mar;
            unit = unitTime(c);
            if (!transferUnit(c))
                break;
            ++moved;
            busPs += unit;
            // An unchanged count and address mean no visible progress, as when a one-unit block
            // links back to itself; the burst stops here and the event carries on.
            if (r.mtc == mtc && r.mar == mar)
                break;
        }
        if (busPs && cb_.busTime)
            cb_.busTime(cb_.busTimeCtx, busPs);
        if (running(c))
            scheduleNow(c);
        break;
    }
    case 2:
        if (request_[c])
            scheduleNow(c);
        break;
    default:
        scheduleNow(c);
        break;
    }
}

void Dmac::onEvent(void *dmac, uint32_t channel) { static_cast<Dmac *>(dmac)->channelEvent(int(channel & 3)); }

// In request mode 2 each event moves one unit and rearms while the line stays high. Other modes
// move up to 64 units at once and then wait 64 unit times: at 450 ns per unit, 28.8 us.
void Dmac::channelEvent(int c)
{
    if (reqg(c) == 2) {
        if (!request_[c])
            return;
        transferUnit(c);
        if (running(c) && request_[c])
            events_->schedule(slots_[c], unitTime(c), uint32_t(c));
        return;
    }
    for (int i = 0; i < 64 && running(c); ++i)
        if (!transferUnit(c))
            break;
    if (running(c))
        events_->schedule(slots_[c], 64 * unitTime(c), uint32_t(c));
}

// The level is stored even for modes that do not use it, so start can see a line raised earlier.
// Only a rising edge moves a unit directly; later units come from the event, which a falling edge
// cancels.
void Dmac::setRequest(int c, int level)
{
    if (c < 0 || c > 3)
        return;
    bool was = request_[c];
    request_[c] = level != 0;
    if (!(reqg(c) & 2))
        return;
    if (!request_[c]) {
        events_->cancel(slots_[c]);
        return;
    }
    if (was)
        return;
    if (depth_ > 0) {
        // Raised from inside a transfer's own device access: the unit goes at the next step.
        if (running(c))
            scheduleNow(c);
        return;
    }
    transferUnit(c);
    if (running(c))
        events_->schedule(slots_[c], unitTime(c), uint32_t(c));
}

void Dmac::pulseRequest(int c)
{
    if (c < 0 || c > 3)
        return;
    bool was = request_[c];
    request_[c] = true;
    // A rising edge moves one unit; the event it would arm is cancelled by the falling edge,
    // and so is one armed from inside a transfer's own device access.
    if ((reqg(c) & 2) && !was && depth_ == 0)
        transferUnit(c);
    request_[c] = false;
    if (reqg(c) & 2)
        events_->cancel(slots_[c]);
}

// Word and long units use the bus on both sides; only byte units go to the peer device. False
// means the device had no byte or refused one, and transferUnit then leaves count and addresses
// alone, so the same unit can be tried again.
bool Dmac::moveUnit(int c)
{
    MemoryBus &bus = *bus_;
    Registers &r = ch_[c];
    bool toMemory = (r.ocr & 0x80) != 0;
    switch ((r.ocr >> 4) & 3) {
    case 2:
        if (toMemory)
            bus.write32(r.mar, bus.read32(r.dar));
        else
            bus.write32(r.dar, bus.read32(r.mar));
        return true;
    case 1:
        if (toMemory)
            bus.write16(r.mar, bus.read16(r.dar));
        else
            bus.write16(r.dar, bus.read16(r.mar));
        return true;
    default:
        break;
    }
    DmaDevice *device = peers_[c];
    if (toMemory) {
        int byte = device ? device->dmaRead() : bus.read8(r.dar);
        if (byte < 0)
            return false;
        bus.write8(r.mar, uint8_t(byte));
        return true;
    }
    uint8_t byte = bus.read8(r.mar);
    if (device)
        return device->dmaWrite(byte);
    bus.write8(r.dar, byte);
    return true;
}

bool Dmac::transferUnit(int c)
{
    if (!running(c))
        return false;
    // The raised depth also covers blockEnded, so a start or request made from its callbacks
    // cannot run a nested transfer.
    ++depth_;
    bool moved = moveUnit(c);
    if (moved) {
        Registers &r = ch_[c];
        ++units_[c];
        if (r.mtc)
            --r.mtc;
        uint32_t size = unitSize(r.ocr);
        r.mar = stepped(r.mar, (r.scr >> 2) & 3, size);
        r.dar = stepped(r.dar, r.scr & 3, size);
        if (!r.mtc)
            blockEnded(c);
    }
    --depth_;
    return moved;
}

// Tries the next link, then the next array entry, then the block waiting in bar and btc if kCnt is
// set. That last case clears kCnt, so software must set it again for each further block. kAct
// stays set in all three.
void Dmac::blockEnded(int c)
{
    Registers &r = ch_[c];
    int chain = (r.ocr >> 2) & 3;
    if (chain == 3 && r.bar) {
        loadLink(c);
    } else if (chain == 2 && r.btc) {
        --r.btc;
        loadArrayEntry(c);
    } else if (r.ccr & kCnt) {
        r.mar = r.bar;
        r.mtc = r.btc;
        r.csr |= kBtc;
        r.ccr &= uint8_t(~kCnt);
        if (r.ccr & kInt)
            raiseInterrupt(c);
    } else {
        complete(c);
    }
}

// 0x17 keeps kErr and the low three bits but drops kAct, so the channel no longer counts as
// running when the callback is called.
void Dmac::complete(int c)
{
    Registers &r = ch_[c];
    events_->cancel(slots_[c]);
    r.csr = uint8_t((r.csr & 0x17) | kCoc | kBtc | kNdt);
    r.ccr &= 0x3F;
    cb_.terminalCount(c);
    if (r.ccr & kInt)
        raiseInterrupt(c);
}

// Does nothing unless kAct is set, so aborting an idle channel leaves its status alone. No
// terminal count is signalled.
void Dmac::error(int c, uint8_t code)
{
    if (c < 0 || c > 3)
        return;
    Registers &r = ch_[c];
    if (!(r.csr & kAct))
        return;
    events_->cancel(slots_[c]);
    r.cer = code;
    r.csr = uint8_t((r.csr & 0x67) | kCoc | kErr);
    r.ccr &= 0x3F;
    if (r.ccr & kInt)
        raiseInterrupt(c);
}

// The lower cpr field wins and equal values keep the earlier channel. The output is already high
// in that case, so only the channel that acknowledge answers for changes.
void Dmac::raiseInterrupt(int c)
{
    if (interrupting_ < 0) {
        interrupting_ = c;
        cb_.irq(1);
    } else if ((ch_[c].cpr & 3) < (ch_[interrupting_].cpr & 3)) {
        interrupting_ = c;
    }
}

// Hands the interrupt to the next waiting channel in ring order: for c = 2 it looks at 3, 0, 1.
// The output stays high on a handover and drops only when none is waiting.
void Dmac::updateInterrupt(int c)
{
    if (c != interrupting_)
        return;
    for (int i = 1; i < 4; ++i) {
        int n = (c + i) & 3;
        if ((ch_[n].ccr & kInt) && (ch_[n].csr & 0xF2)) {
            interrupting_ = n;
            return;
        }
    }
    interrupting_ = -1;
    cb_.irq(0);
}

// 24 is the 68000's spurious interrupt vector. Acknowledging does not end the interrupt; software
// does that through csr or kInt.
int Dmac::acknowledge()
{
    if (interrupting_ < 0)
        return 24;
    const Registers &r = ch_[interrupting_];
    return (r.csr & kErr) ? r.eiv : r.niv;
}

} // namespace x68k
