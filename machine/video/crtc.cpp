/*
 * Counts raster lines through a step event that re-arms itself once per line, and works out from
 * the registers when each line's sync end, raster compare and render fall. Each step closes the
 * previous line, advances the counter, reports level changes through the callbacks and sets up the
 * new line's events. Timing registers are only stored when written; the derived timing follows at
 * the next frame wrap or reset, while the scroll, colour mode and plane registers are read at each
 * use. The copy, the clear and both memory windows change the bus's video arrays and mark dirty
 * blocks and line stamps as they go.
 */
#include "machine/video/crtc.h"

#include <cmath>
#include <cstring>

#include "machine/bus/memory_bus.h"

namespace x68k {

namespace {

constexpr double kClockHigh = 69551990.0;
constexpr double kClockLow = 38863630.0;

uint64_t dotsToPs(uint64_t dots, double psPerDot) { return uint64_t(std::floor(double(dots) * psPerDot + 0.5)); }

inline void putBe16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Host byte order, unlike putBe16; snapshot mixes the two in one record.
inline void putHost16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }

} // namespace

Crtc::Crtc(MemoryBus *bus) : gvram(this), tvram(this), bus_(bus)
{
    resetRegisters();
    computeTiming();
}

Crtc::~Crtc()
{
    // The hook is removed only if it is still this object's, so one installed by another owner
    // survives.
    if (bus_ && bus_->beforeWrite.ctx == this)
        bus_->beforeWrite = Signal{};
}

void Crtc::resetRegisters()
{
    static const uint16_t kReset[9] = {0x89, 0x0E, 0x1C, 0x7C, 0x237, 0x05, 0x28, 0x228, 0x1B};
    for (int i = 0; i < 24; ++i)
        reg[i] = i < 9 ? kReset[i] : 0;
    reg[20] = 0x16;
    operationPort = 0;
    line_ = 0;
    rasterMatch_ = false;
    hsyncDeferred_ = false;
}

void Crtc::init(EventTable *events, const Callbacks &callbacks)
{
    events_ = events;
    cb_ = callbacks;
    slotStep_ = events->add(&Crtc::onEvent, this);
    slotRaster_ = events->add(&Crtc::onEvent, this);
    slotRender_ = events->add(&Crtc::onEvent, this);
    slotHsyncEnd_ = events->add(&Crtc::onEvent, this);
    slotOpEnd_ = events->add(&Crtc::onEvent, this);
    setRenderPending(false);
    reset();
}

void Crtc::reset()
{
    resetRegisters();
    computeTiming();
    if (events_)
        events_->schedule(slotStep_, 0, kStep);
}

// Derives all timing and the picture size. The reset values give 138 * 8 = 1104 dots of about
// 28755 ps, or 31.7 us a line, with 568 lines and a 768 x 512 picture.
void Crtc::computeTiming()
{
    double divider;
    switch (reg[20] & 0x1F) {
    case 0x00: divider = 8; break;
    case 0x10: divider = 6; break;
    case 0x11:
    case 0x15: divider = 3; break;
    case 0x16: divider = 2; break;
    case 0x19: divider = 1.5; break;
    default: divider = 4; break;
    }
    // Turns divider 3 into 4 and 6 into 8. A change of hrl_ has no effect until the next call of
    // this method.
    if ((reg[20] & 0x10) && hrl_ && (divider == 3 || divider == 6))
        divider = divider * 4 / 3;
    double clock = (reg[20] & 0x10) ? kClockHigh : kClockLow;
    double g = divider / clock * 1e12;

    hTotal_ = dotsToPs(uint64_t(reg[0] + 1) * 8, g);
    hsyncEndOffset_ = dotsToPs(uint64_t(reg[1] + 1) * 8, g);
    // The end of sync must fall inside its own line, before the next step raises the level again.
    if (hsyncEndOffset_ >= hTotal_)
        hsyncEndOffset_ = hTotal_ - 1;
    rasterOffset_ = dotsToPs(uint64_t(reg[2]) * 8, g);
    renderOffset_ = dotsToPs(uint64_t(reg[3]) * 8, g);
    // Keeps raster compare < render < end of line. If the registers break that order, the render
    // moves to the last picosecond, and the compare moves to 0 if it would not come before it.
    if (!(renderOffset_ > rasterOffset_ && renderOffset_ < hTotal_)) {
        renderOffset_ = hTotal_ - 1;
        if (renderOffset_ <= rasterOffset_)
            rasterOffset_ = 0;
    }

    vTotal_ = (reg[4] & 0x3FF) + 1;
    displayEnd_ = reg[7] & 0x3FF;
    // Clamping in this order guarantees displayStart_ <= displayEnd_ <= vTotal_, so the line count
    // below is not negative.
    if (displayEnd_ > vTotal_)
        displayEnd_ = vTotal_;
    displayStart_ = reg[6] & 0x3FF;
    if (displayStart_ > displayEnd_)
        displayStart_ = displayEnd_;
    framePeriod_ = uint64_t(vTotal_) * hTotal_;

    switch (reg[20] & 0x14) {
    case 0x10: scanMode_ = 1; break;
    case 0x04: scanMode_ = 4; break;
    default: scanMode_ = 2; break;
    }

    // Each unit is 8 dots: the reset values 0x7C - 0x1C = 96 give 768, which is also the upper
    // limit. Zero or a negative difference gives 8.
    int n = (reg[3] & 0xFF) - (reg[2] & 0xFF);
    width_ = n < 1 ? 8 : (8 * n > 768 ? 768 : 8 * n);
    int lines = displayEnd_ - displayStart_;
    height_ = scanMode_ == 1 ? lines / 2 : scanMode_ == 4 ? lines * 2 : lines;
    height_ = height_ < 1 ? 1 : height_ > 600 ? 600 : height_;

    // Width to height times 1000. The two divisors are the reset values' own ratios, 96/138 and
    // 512/568, so those registers give 4000 / 3 = 1333, the same as the fallback for unusable
    // registers.
    aspect_ = 1333;
    if (reg[3] > reg[2] && reg[4] != 0 && reg[7] > reg[6] && reg[0] != 0) {
        double h = (double(reg[3] - reg[2]) / double(reg[0] + 1) / 0.6956521739130435) * 4000.0;
        double v = (double(reg[7] - reg[6]) / double(reg[4] + 1) / 0.9014084507042254) * 3.0;
        aspect_ = int(h / v + 0.5);
    }
}

void Crtc::onEvent(void *p, uint32_t argument)
{
    Crtc *c = static_cast<Crtc *>(p);
    switch (argument) {
    case kStep: c->horizontalStep(); break;
    case kRasterCompare:
        // R09 may have changed since the event was armed, so the line is compared again;
        // rasterMatch_ keeps the level from being raised twice.
        if (c->line_ == (c->reg[9] & 0x3FF) && !c->rasterMatch_) {
            c->rasterMatch_ = true;
            c->cb_.rasterMatch(1);
        }
        break;
    case kRender: c->renderLine(); break;
    case kOperationEnd: c->operationPort &= uint16_t(~0x0002); break;
    case kHsyncEnd: c->cb_.hsync(0); break;
    default: break;
    }
}

// Order matters here: a pending render still belongs to the old line_, so it has to run before the
// counter moves on.
void Crtc::horizontalStep()
{
    // A render due before this step ran before it; one due at the step's own time would follow
    // the step and is replaced by the new line's render or falls outside the display.
    if (renderPending_) {
        setRenderPending(false);
        if (renderAt_ < events_->currentTime())
            renderLine();
    }
    if (rasterMatch_) {
        cb_.rasterMatch(0);
        rasterMatch_ = false;
    }
    if (++line_ >= vTotal_) {
        // frameEnd comes before computeTiming, so its receiver still sees the geometry of the
        // frame that has just ended.
        cb_.frameEnd(0);
        line_ = 0;
        computeTiming();
    }
    lineStart_ = events_->currentTime();
    if (line_ == displayStart_)
        cb_.vdisp(1);
    if (line_ == displayEnd_)
        cb_.vdisp(0);
    cb_.hsync(1);
    // While this bit stays set the copy repeats on every line, using whatever R22 holds by then.
    if (operationPort & 0x0008)
        rasterCopy();
    // The raster compare and the line render are armed only on lines where they can act; an
    // R09 write arms the compare of the current line when its point is still ahead.
    // Nothing acts on the falling edge while the MFP's GPIP 7 interrupt is off; its level is
    // then brought up to date when read, which saves the event and its CPU slice end.
    hsyncEndAt_ = lineStart_ + hsyncEndOffset_;
    hsyncDeferred_ = cb_.reached && cb_.hsyncEdgesUsed && !cb_.hsyncEdgesUsed(cb_.hsyncEdgesCtx);
    if (!hsyncDeferred_)
        events_->schedule(slotHsyncEnd_, hsyncEndOffset_, kHsyncEnd);
    if (line_ == (reg[9] & 0x3FF))
        events_->schedule(slotRaster_, rasterOffset_, kRasterCompare);
    if (line_ >= displayStart_ && line_ < displayEnd_) {
        if (cb_.reached) {
            renderAt_ = lineStart_ + renderOffset_;
            setRenderPending(true);
        } else {
            events_->schedule(slotRender_, renderOffset_, kRender);
        }
    }
    events_->schedule(slotStep_, hTotal_, kStep);
}

// The end-of-sync event fires after the instruction that reaches its time: an instruction
// that started earlier still sees the level high.
void Crtc::observeHsync()
{
    // Clearing the flag hands the end of sync over to exactly one path: applied now if its time
    // has been reached, otherwise armed as an ordinary event. If nobody looks at the level during
    // a line, that line gets no hsync(0).
    if (!hsyncDeferred_ || !events_)
        return;
    hsyncDeferred_ = false;
    if (cb_.reached(cb_.reachedCtx, hsyncEndAt_, slotHsyncEnd_))
        cb_.hsync(0);
    else
        events_->scheduleAt(slotHsyncEnd_, hsyncEndAt_, kHsyncEnd);
}

// The bus hook exists only while a render waits, so the flag and the hook must change together.
// Pending is set only when cb_.reached exists, which beforeWrite relies on.
void Crtc::setRenderPending(bool pending)
{
    renderPending_ = pending;
    bus_->beforeWrite = pending ? Signal{&Crtc::beforeWrite, this} : Signal{};
}

// Every write outside main RAM may change what the line shows: a render already due runs first.
void Crtc::beforeWrite(void *p, int)
{
    Crtc *c = static_cast<Crtc *>(p);
    if (c->renderPending_ && c->cb_.reached(c->cb_.reachedCtx, c->renderAt_, c->slotRender_)) {
        // Cleared before rendering so that the same line cannot be rendered a second time.
        c->setRenderPending(false);
        c->renderLine();
    }
}

void Crtc::renderPendingLine()
{
    setRenderPending(false);
    renderLine();
}

void Crtc::renderLine()
{
    if (line_ < displayStart_ || line_ >= displayEnd_)
        return;
    int r = line_ - displayStart_;
    // Mode 4 makes two rows of each raster line, so r = 5 gives rows 10 and 11. Mode 1 makes one
    // row of every two, on the odd line: r = 5 gives row 2 and r = 4 gives none. The other mode is
    // one to one.
    switch (scanMode_) {
    case 4:
        if (2 * r < height_)
            cb_.lineRender(2 * r);
        if (2 * r + 1 < height_)
            cb_.lineRender(2 * r + 1);
        break;
    case 1:
        if (r & 1)
            cb_.lineRender(r / 2);
        break;
    default:
        if (r < height_)
            cb_.lineRender(r);
        break;
    }
}

void Crtc::snapshot(uint8_t *record, int line) const
{
    putHost16(record + 0, uint16_t(line));
    putHost16(record + 2, uint16_t(width_));
    putHost16(record + 4, reg[10] & 0x3FF);
    putHost16(record + 6, reg[11] & 0x3FF);
    putHost16(record + 8, reg[12] & 0x3FF);
    putHost16(record + 10, reg[14] & 0x1FF);
    putHost16(record + 12, reg[16] & 0x1FF);
    putHost16(record + 14, reg[18] & 0x1FF);
    putHost16(record + 16, reg[13] & 0x3FF);
    putHost16(record + 18, reg[15] & 0x1FF);
    putHost16(record + 20, reg[17] & 0x1FF);
    putHost16(record + 22, reg[19] & 0x1FF);
    record[45] = uint8_t(scanMode_);
    // These fields start at an odd offset, so they are stored byte by byte; they occupy bytes 53
    // to 100.
    for (int i = 0; i < 24; ++i)
        putBe16(record + 53 + 2 * i, reg[i]);
}

uint16_t Crtc::readWord(uint32_t index, uint16_t)
{
    if (index < 24) {
        if (index == 9)
            return 0;
        if (index >= 10 && index <= 13)
            return reg[index] & 0x3FF;
        if (index >= 14 && index <= 19)
            return reg[index] & 0x1FF;
        return reg[index];
    }
    if (index == kOperationPortIndex)
        return operationPort;
    return 0xFFFF;
}

void Crtc::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (index < 24) {
        reg[index] = uint16_t((value & mask) | (reg[index] & ~mask));
        // The step arms the compare only if R09 already matched. A write that makes the current
        // line match arms it here, unless it is already armed or its point has passed.
        if (index == 9 && events_ && line_ == (reg[9] & 0x3FF) && !events_->armed(slotRaster_)) {
            uint64_t now = events_->currentTime(), at = lineStart_ + rasterOffset_;
            if (at >= now)
                events_->schedule(slotRaster_, at - now, kRasterCompare);
        }
        return;
    }
    if (index != kOperationPortIndex)
        return;
    // Bit 1 is dropped from the written value because it reports a running clear; it is set below
    // only when a clear really starts.
    operationPort = value & 0xFFFD;
    if (value & 0x0008)
        rasterCopy();
    if ((value & 0x0002) && (reg[21] & 0x0F)) {
        // The memory is cleared at once, but the busy bit stays up for 5 ms of emulated time until
        // kOperationEnd drops it.
        fastClear();
        operationPort |= 0x0002;
        if (events_)
            events_->schedule(slotOpEnd_, kFastClearPs, kOperationEnd);
    }
}

void Crtc::rasterCopy()
{
    MemoryBus &bus = *bus_;
    uint32_t src = uint32_t(reg[22] >> 8) * 256, dst = uint32_t(reg[22] & 0xFF) * 256;
    for (uint32_t plane = 0; plane < 4; ++plane) {
        if (!(reg[21] & (1u << plane)))
            continue;
        uint16_t *base = bus.textVram + plane * 0x10000;
        for (uint32_t k = 0; k < 256; ++k) {
            uint32_t d = dst + k;
            base[d] = base[src + k];
            bus.markDirty(MemoryBus::kTextBlock0 + (plane * 0x10000 + d) / 32);
            bus.textLineStamp[(d >> 6) & 0x3FF] = bus.writeStamp;
        }
    }
}

void Crtc::fastClear()
{
    MemoryBus &bus = *bus_;
    uint16_t keep = 0xFFFF;
    // Each selected plane loses its nibble from the mask: R21 = 5 leaves keep = 0xF0F0.
    for (int p = 0; p < 4; ++p)
        if (reg[21] & (1u << p))
            keep = uint16_t(keep & ~(0xFu << (4 * p)));
    uint32_t x = reg[12] & 0x1FF, y = reg[13] & 0x1FF;
    uint32_t rows = (reg[20] & 0x0C) ? 512 : 256;
    auto clearWord = [&](uint32_t k) {
        bus.graphicVram[k] &= keep;
        bus.markDirty(MemoryBus::kGraphicBlock0 + k / 32);
        bus.graphicLineStamp[(k >> 9) & 0x1FF] = bus.writeStamp;
    };
    // Whole 512-word rows are cleared here, so x plays no part and only the row number wraps: y =
    // 400 with 256 rows clears 400-511, then 0-143.
    if (reg[20] & 0x0400) {
        for (uint32_t r = 0; r < rows; ++r) {
            uint32_t row = (y + r) & 0x1FF;
            for (uint32_t c = 0; c < 512; ++c)
                clearWord(row * 512 + c);
        }
        return;
    }
    uint32_t words = (reg[20] & 3) == 0 ? 256 : (reg[20] & 3) == 1 ? 512 : 768;
    uint32_t start = (y << 9) | x;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < words; ++c)
            clearWord((start + r * 512 + c) & 0x3FFFF);
}

uint16_t Crtc::Gvram::readWord(uint32_t i, uint16_t)
{
    const uint16_t *s = crtc_->bus_->graphicVram;
    uint16_t r20 = crtc_->reg[20];
    if (r20 & 0x0800)
        return i <= 0x3FFFF ? s[i] : 0xFFFF;
    // One 1024 x 1024 area of 4-bit pixels is folded into 512 x 512 words, one nibble per
    // quadrant. For x = 600, y = 10 the word is 10 * 512 + 88 and p = 1, so bits 4-7 are returned.
    if (r20 & 0x0400) {
        uint32_t x = i & 0x3FF, y = (i >> 10) & 0x3FF;
        uint32_t k = (y & 511) * 512 + (x & 511);
        uint32_t p = 2 * (y >= 512) + (x >= 512);
        return (s[k] >> (4 * p)) & 0xF;
    }
    switch ((r20 >> 8) & 3) {
    case 0: {
        // Four pages of 0x40000 addresses share the same words; page p is nibble p.
        uint32_t p = (i >> 18) & 3;
        return (s[i - p * 0x40000] >> (4 * p)) & 0xF;
    }
    case 1:
        if (i < 0x40000)
            return s[i] & 0xFF;
        if (i < 0x80000)
            return s[i - 0x40000] >> 8;
        return 0xFFFF;
    case 2: return 0xFFFF;
    default: return i <= 0x3FFFF ? s[i] : 0xFFFF;
    }
}

// Mirrors the address mapping of readWord, so the two must change together. Every branch that
// stores leaves k as the physical word and row as its line for the marking at the end; dropped
// writes return before it.
void Crtc::Gvram::writeWord(uint32_t i, uint16_t value, uint16_t mask)
{
    MemoryBus &bus = *crtc_->bus_;
    uint16_t *s = bus.graphicVram;
    uint16_t r20 = crtc_->reg[20];
    uint32_t k, row;
    if ((r20 & 0x0800) || (!(r20 & 0x0400) && ((r20 >> 8) & 3) == 3)) {
        if (i > 0x3FFFF)
            return;
        k = i;
        s[k] = uint16_t((value & mask) | (s[k] & ~mask));
        row = (k >> 9) & 0x1FF;
    } else if (r20 & 0x0400) {
        // The pixel sits in the low byte, so a write to the high byte alone changes nothing.
        if (!(mask & 0x00FF))
            return;
        uint32_t x = i & 0x3FF, y = (i >> 10) & 0x3FF;
        k = (y & 511) * 512 + (x & 511);
        uint32_t p = 2 * (y >= 512) + (x >= 512);
        s[k] = uint16_t((s[k] & ~(0xFu << (4 * p))) | ((value & 0xFu) << (4 * p)));
        row = y & 511;
    } else {
        switch ((r20 >> 8) & 3) {
        case 0: {
            if (!(mask & 0x00FF))
                return;
            uint32_t p = (i >> 18) & 3;
            k = i - p * 0x40000;
            s[k] = uint16_t((s[k] & ~(0xFu << (4 * p))) | ((value & 0xFu) << (4 * p)));
            break;
        }
        case 1:
            if (!(mask & 0x00FF) || i >= 0x80000)
                return;
            if (i < 0x40000) {
                k = i;
                s[k] = uint16_t((s[k] & 0xFF00) | (value & 0xFF));
            } else {
                k = i - 0x40000;
                s[k] = uint16_t((s[k] & 0x00FF) | (value & 0xFF) << 8);
            }
            break;
        default: return;
        }
        row = (k >> 9) & 0x1FF;
    }
    bus.markDirty(MemoryBus::kGraphicBlock0 + k / 32);
    bus.graphicLineStamp[row] = bus.writeStamp;
}

uint16_t Crtc::Tvram::readWord(uint32_t index, uint16_t)
{
    return crtc_->bus_->textVram[index & 0x3FFFF];
}

void Crtc::Tvram::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    MemoryBus &bus = *crtc_->bus_;
    uint16_t r21 = crtc_->reg[21];
    // Bits set in R23 are protected: they leave the mask, and merge then keeps their old value.
    if (r21 & 0x0200)
        mask = uint16_t(mask & ~crtc_->reg[23]);
    index &= 0x3FFFF;
    uint32_t f = index & 0xFFFF;
    auto merge = [&](uint32_t w) {
        uint16_t &d = bus.textVram[w];
        d = uint16_t((value & mask) | (d & ~mask));
        bus.markDirty(MemoryBus::kTextBlock0 + w / 32);
    };
    // With simultaneous access the address's own plane bits are ignored and R21 bits 4-7 choose
    // the planes. R21 = 0x0130 with index 0x20005 writes words 0x00005 and 0x10005.
    if (!(r21 & 0x0100)) {
        merge(index);
    } else {
        if (!(r21 & 0x00F0))
            return; // no plane selected: nothing is written
        for (uint32_t n = 0; n < 4; ++n)
            if (r21 & (0x10u << n))
                merge(n * 0x10000 + f);
    }
    // The four planes share one stamp per line of 64 words, so the offset within the plane is
    // enough.
    bus.textLineStamp[(f >> 6) & 0x3FF] = bus.writeStamp;
}

} // namespace x68k
