/*
 * Drives a floppy controller through its registers and signals, with no machine around it. The
 * constructor points the controller's signals back at the rig and at its DMA driver, so the rig
 * has to stay at one address. Commands and results pass through the data register, and time moves
 * only when the run methods fire events.
 */
#include "tests/floppy/fdc_rig.h"

#include "tests/floppy/images.h"
#include "tests/support/event_runner.h"

namespace fdtest {

void DmaDriver::request(void *self, int level)
{
    DmaDriver *d = static_cast<DmaDriver *>(self);
    // A count of 0 ignores further pulses; -1 passes here and is never decremented, so terminal
    // count is never signalled.
    if (!level || !d->enabled || d->count == 0)
        return;
    ++d->pulses;
    if (d->toMemory) {
        int b = d->fdc->dmaRead();
        if (b < 0)
            return;
        d->memory.push_back(uint8_t(b));
    } else {
        if (d->sent >= d->source.size() || !d->fdc->dmaWrite(d->source[d->sent]))
            return;
        ++d->sent;
    }
    // Reached only when a byte really moved, so a refused byte uses up no count. With count 1 the
    // byte is stored first, then terminal count is signalled.
    if (d->count > 0 && --d->count == 0)
        d->fdc->terminalCount();
}

FdcRig::FdcRig()
{
    auto irqFn = [](void *p, int level) {
        FdcRig *r = static_cast<FdcRig *>(p);
        if (level && !r->irq)
            ++r->irqRaises;
        r->irq = level != 0;
    };
    fdc.init(&events, x68k::Signal{irqFn, this});
    fdc.setMediaSignal(x68k::Signal{[](void *p, int) { ++static_cast<FdcRig *>(p)->mediaCalls; }, this});
    fdc.setEjectSignal(x68k::Signal{[](void *p, int d) { static_cast<FdcRig *>(p)->ejects.push_back(d); }, this});
    dma.fdc = &fdc;
    fdc.setDmaRequest(x68k::Signal{&DmaDriver::request, &dma});
}

void FdcRig::insertRaw(int drive, bool writeProtected)
{
    images[drive] = std::make_unique<x68k::DiskImage>();
    Bytes file = raw2hd();
    images[drive]->parse(file.data(), file.size(), "disk.xdf");
    images[drive]->writeProtected = writeProtected;
    fdc.setMedia(drive, images[drive].get());
}

void FdcRig::insertFile(int drive, const std::vector<uint8_t> &file, const char *path)
{
    images[drive] = std::make_unique<x68k::DiskImage>();
    images[drive]->parse(file.data(), file.size(), path);
    fdc.setMedia(drive, images[drive].get());
}

void FdcRig::command(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        fdc.writeWord(1, b, 0x00FF);
}

std::vector<uint8_t> FdcRig::results()
{
    std::vector<uint8_t> r;
    // The limit of 16 bytes ends the loop even if the controller never leaves its result phase.
    while (fdc.phase() == x68k::Fdc::kResult && r.size() < 16)
        r.push_back(data());
    return r;
}

void FdcRig::runTo(uint64_t target) { testsupport::runUntil(events, target); }

bool FdcRig::runToResult(uint64_t limit)
{
    while (fdc.phase() != x68k::Fdc::kResult)
        if (!testsupport::runNext(events, limit))
            return false;
    return true;
}

bool FdcRig::runToIrq(uint64_t limit)
{
    while (!irq)
        if (!testsupport::runNext(events, limit))
            return false;
    return true;
}

} // namespace fdtest
