/*
 * Emulates a hard-disk controller as a phase machine over image files. A transfer runs select(), a
 * zero written to register 1, command bytes into writeData(), execute(), any data, then status and
 * message through readData(), which frees the bus. The CPU and the DMA controller share readData()
 * and writeData(), and buffer_ holds one sector at a time. When the image is not ready the phase
 * becomes kBusy, and either the retry event or a read of the status register tries again.
 */
#include "machine/devices/sasi.h"

#include "machine/devices/dmac.h"
#include "machine/devices/image_file.h"

namespace x68k {

namespace {
constexpr uint8_t kStatusByPhase[8] = {0x00, 0x02, 0x0B, 0x02, 0x07, 0x03, 0x0F, 0x1F};
constexpr int kFormatSectors = 33;
} // namespace

void Sasi::init(EventTable *events, const x68k_host_ops *ops, Dmac *dmac, Signal irq,
                const char (*hddPaths)[300])
{
    events_ = events;
    ops_ = ops;
    dmac_ = dmac;
    irq_ = irq;
    paths_ = hddPaths;
    slot_ = events->add(&Sasi::onRetry, this);
    reset();
}

void Sasi::reset()
{
    if (events_)
        events_->cancel(slot_);
    phase_ = kBusFree;
    waitingAtCommand_ = false;
    setDmaRequest(false);
    irq_(0);
}

void Sasi::onRetry(void *p, uint32_t)
{
    Sasi *s = static_cast<Sasi *>(p);
    // The phase may have moved on since the event was set, for instance after a status read that
    // retried.
    if (s->phase_ == kBusy)
        s->retry();
}

uint16_t Sasi::readWord(uint32_t index, uint16_t)
{
    switch (index & 0x0F) {
    case 0: return uint16_t(0xFF00 | readData());
    case 1:
        if (phase_ == kBusy)
            retry();
        return uint16_t(0xFF00 | statusRegister());
    default: return 0xFFFF;
    }
}

void Sasi::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    uint8_t v = uint8_t(value);
    switch (index & 0x0F) {
    case 0: writeData(v); break;
    case 1:
        if (v == 0 && phase_ == kSelected) {
            phase_ = kCommand;
            commandReceived_ = 0;
        }
        break;
    case 3: select(v); break;
    default: break;
    }
}

// Returning -1 outside data-in keeps DMA from consuming the status or message byte.
int Sasi::dmaRead() { return phase_ == kDataIn ? readData() : -1; }

bool Sasi::dmaWrite(uint8_t byte)
{
    if (phase_ != kDataOut)
        return false;
    writeData(byte);
    return true;
}

uint8_t Sasi::statusRegister() const
{
    return phase_ >= 0 && phase_ < 8 ? kStatusByPhase[phase_] : 0x00;
}

void Sasi::select(uint8_t value)
{
    // A zero value must stop here, because the search below needs a set bit. The lowest bit wins:
    // 0x06 selects target 1, whose units are paths 2 and 3.
    if (value == 0 || phase_ != kBusFree)
        return;
    int t = 0;
    while (!(value & (1u << t)))
        ++t;
    if (paths_[2 * t][0] || paths_[2 * t + 1][0]) {
        phase_ = kSelected;
        target_ = t;
    }
}

// A unit number is the target's two units only: logical units 2-7 name no disk rather than
// the units of the next targets.
const char *Sasi::unitPath() const
{
    if (unit_ < 0 || unit_ >= kUnits || !paths_[unit_][0])
        return nullptr;
    return paths_[unit_];
}

bool Sasi::mediaReady(uint64_t offset, uint64_t length) const
{
    return imageReady(ops_, unitPath(), offset, length);
}

void Sasi::scheduleRetry()
{
    // Leaves an armed retry at its time, so frequent polling cannot keep pushing it back.
    if (!events_->armed(slot_))
        events_->schedule(slot_, kRetryPs, 0);
}

void Sasi::setDmaRequest(bool level)
{
    if (level == dmaRequest_)
        return;
    dmaRequest_ = level;
    if (dmac_)
        dmac_->setRequest(1, level ? 1 : 0);
}

void Sasi::finish(uint8_t status)
{
    setDmaRequest(false);
    status_ = status;
    phase_ = kStatus;
    // The interrupt stays up until the message byte is read or reset() runs.
    irq_(1);
}

void Sasi::dataIn(int length)
{
    bufferIndex_ = 0;
    bufferLength_ = length;
    phase_ = kDataIn;
    setDmaRequest(true);
}

void Sasi::execute()
{
    int lun = command_[1] >> 5;
    // Target 1 with logical unit 1 is unit 3; logical units from 2 up get kUnits, which unitPath()
    // turns into no path.
    unit_ = lun < 2 ? target_ * 2 + lun : kUnits;
    lba_ = uint32_t(command_[1] & 0x1F) << 16 | uint32_t(command_[2]) << 8 | command_[3];
    const uint8_t op = command_[0];
    const char *path = unitPath();
    if ((op == 0x04 || op == 0x06 || op == 0x08 || op == 0x0A) && !mediaReady(0, 0)) {
        // command_ stays intact, so retry() can run execute() again from the start once the image
        // is ready.
        waitingAtCommand_ = true;
        phase_ = kBusy;
        scheduleRetry();
        return;
    }
    switch (op) {
    case 0x00:
    case 0x01:
    case 0x0B: finish(path ? 0 : 2); break;
    case 0x03: {
        int n = command_[3] >= 1 && command_[3] <= 4 ? command_[3] : 4;
        buffer_[0] = 0x01;
        buffer_[1] = buffer_[2] = buffer_[3] = 0x00;
        dataIn(n);
        break;
    }
    case 0x04:
    case 0x06: finish(path && format() ? 0 : 2); break;
    case 0x08:
    case 0x0A: {
        // A count byte of 0 means 256 sectors. The whole range is checked before any sector moves,
        // in 64 bits: LBA 10 with count 0 needs an image of 266 sectors.
        remaining_ = command_[4] ? command_[4] : 256;
        int64_t end = (int64_t(lba_) + remaining_) * kSector;
        if (path && end <= unitSize())
            startSector();
        else
            finish(2);
        break;
    }
    case 0xC2:
        // The ten bytes are collected but not interpreted; writeData() then reports success.
        bufferIndex_ = 0;
        bufferLength_ = 10;
        phase_ = kDataOut;
        setDmaRequest(true);
        break;
    default: finish(2); break;
    }
}

void Sasi::startSector()
{
    const char *path = unitPath();
    if (!mediaReady(uint64_t(lba_) * kSector, kSector)) {
        phase_ = kBusy;
        // DMA must stop asking while no sector is buffered; lba_ and remaining_ still name this
        // sector, so retry() resumes here.
        setDmaRequest(false);
        scheduleRetry();
        return;
    }
    events_->cancel(slot_);
    if (command_[0] == 0x08) {
        bool ok = path && readSector();
        bufferIndex_ = 0;
        bufferLength_ = kSector;
        // For reads, lba_ and remaining_ move on as the sector is loaded; for writes, writeData()
        // moves them after the full buffer goes to the image.
        ++lba_;
        --remaining_;
        if (ok) {
            phase_ = kDataIn;
            setDmaRequest(true);
        } else {
            finish(2);
        }
    } else {
        bufferIndex_ = 0;
        bufferLength_ = kSector;
        phase_ = kDataOut;
        setDmaRequest(true);
    }
}

void Sasi::retry()
{
    if (waitingAtCommand_) {
        if (!mediaReady(0, 0)) {
            scheduleRetry();
            return;
        }
        waitingAtCommand_ = false;
        execute();
    } else {
        startSector();
    }
}

uint8_t Sasi::readData()
{
    switch (phase_) {
    case kDataIn: {
        uint8_t b = buffer_[bufferIndex_++];
        if (bufferIndex_ >= bufferLength_) {
            // The byte is already taken, since startSector() refills buffer_. The opcode check
            // matters because remaining_ can be left over from an earlier command when sense data
            // is read.
            if (command_[0] == 0x08 && remaining_ > 0)
                startSector();
            else
                finish(0);
        }
        return b;
    }
    case kStatus: phase_ = kMessage; return status_;
    case kMessage:
        phase_ = kBusFree;
        irq_(0);
        return 0;
    default: return 0;
    }
}

void Sasi::writeData(uint8_t byte)
{
    if (phase_ == kCommand) {
        if (commandReceived_ == 0) {
            int group = byte >> 5;
            // The top three bits of the opcode set the length: 0x28 takes ten bytes, 0x08 and 0xC2
            // take six.
            commandLength_ = group == 1 ? 10 : group == 2 ? 8 : 6;
        }
        command_[commandReceived_++] = byte;
        if (commandReceived_ >= commandLength_)
            execute();
        return;
    }
    if (phase_ != kDataOut)
        return;
    buffer_[bufferIndex_++] = byte;
    if (bufferIndex_ < bufferLength_)
        return;
    if (command_[0] != 0x0A) {
        finish(0);
        return;
    }
    bool ok = writeSector(buffer_);
    ++lba_;
    --remaining_;
    if (!ok)
        finish(2);
    else if (remaining_ > 0)
        startSector();
    else
        finish(0);
}

int64_t Sasi::unitSize() const
{
    int64_t size = imageSize(ops_, unitPath());
    // A failed size query counts as an empty image, so the range checks refuse any transfer.
    return size < 0 ? 0 : size;
}

bool Sasi::readSector() { return readImageAt(ops_, unitPath(), int64_t(lba_) * kSector, buffer_, kSector); }

// Writes one sector in place; a sector that does not lie inside the file is refused, so the
// image never grows.
bool Sasi::writeSector(const uint8_t *data)
{
    return writeImageAt(ops_, unitPath(), int64_t(lba_) * kSector, data, kSector);
}

// FORMAT UNIT / FORMAT TRACK: 33 sectors of zeros from the LBA on, refused as a whole when
// they reach past the end of the image.
bool Sasi::format()
{
    if ((int64_t(lba_) + kFormatSectors) * kSector > unitSize())
        return false;
    static const uint8_t zeros[kSector] = {};
    // writeSector() works from lba_, so the loop advances it and the start is put back afterwards.
    uint32_t start = lba_;
    bool ok = true;
    for (int i = 0; i < kFormatSectors && ok; ++i, ++lba_)
        ok = writeSector(zeros);
    lba_ = start;
    return ok;
}

} // namespace x68k
