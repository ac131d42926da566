/*
 * Models a floppy disk controller with four drives: command bytes come in through writeData and
 * result bytes go out through readData. decodeCommand acts once enough bytes are in. Seeks run on
 * one event per drive, while transfers share a main event that leads from findSector through
 * transferStep to sectorDone, repeating per sector until finishCommand posts seven result bytes.
 * phase_ decides what a data register access means, and sectorData_ is non-null only while a
 * sector is open, which the DMA and register paths check first. init must run first, as it adds
 * the events.
 */
#include "machine/devices/fdc.h"

#include <cstring>

#include "machine/devices/dmac.h"
#include "machine/media/disk_image.h"

namespace x68k {

namespace {

constexpr uint64_t kMs = 1000000000ull;            // one millisecond in ps
constexpr uint64_t kByteTime = 16000000ull;        // byte-timed mode: one byte per 16 us
constexpr uint64_t kBurstRetry = 1024000000ull;    // a burst that moved nothing tries again
// One eighth of a 166.67 ms turn; kNotFoundTime below is two such turns.
constexpr uint64_t kReadIdTime = 20833333375ull;   // one sector passing under the head
constexpr uint64_t kNotFoundTime = 333333334000ull; // the index hole seen twice
constexpr int kRecalibrateSteps = 77;
constexpr int kLastCylinder = 83;

} // namespace

void Fdc::init(EventTable *events, Signal irq)
{
    events_ = events;
    irq_ = irq;
    for (int d = 0; d < 4; ++d)
        drives_[d].seekEvent = events->add(&Fdc::seekDone, this);
    mainEvent_ = events->add(&Fdc::mainEvent, this);
    reset();
}

void Fdc::reset()
{
    phase_ = kCommand;
    resultCount_ = 0;
    commandLength_ = 0;
    specify1_ = specify2_ = 0;
    transfer_ = kNone;
    terminalCount_ = false;
    sectorData_ = nullptr;
    searchAgain_ = false;
    if (events_) {
        events_->cancel(mainEvent_);
        for (Drive &d : drives_)
            events_->cancel(d.seekEvent);
    }
    for (Drive &d : drives_) {
        d.st0 = d.pcn = d.ncn = 0;
        d.seekPending = d.seeking = false;
    }
    irqLine_ = false;
    irq_(0);
}

void Fdc::setDmac(Dmac *dmac)
{
    dmac_ = dmac;
    dmaRequest_ = Signal{};
}

// Mode 0 moves a sector in a burst, 1 moves one byte per kByteTime, and 2 bursts and also drops
// the step and head-load delays. Other values change nothing.
void Fdc::setWaitMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    burst_ = mode != 1;
    noDelays_ = mode == 2;
}

// The high nibble of specify1_ counts down from 16 ms: 0xD gives 16 - 13 = 3 ms per cylinder.
uint64_t Fdc::stepTime() const { return noDelays_ ? 0 : uint64_t(16 - (specify1_ >> 4)) * kMs; }

// There is no wait while the head is still down from the last command. Otherwise the upper seven
// bits count 2 ms each, which equals the masked byte in ms: 0x05 gives 4 ms.
uint64_t Fdc::headLoadTime() const
{
    if (noDelays_ || now() < headUnloadUntil_)
        return 0;
    return uint64_t(specify2_ & 0xFE) * kMs;
}

uint64_t Fdc::headUnloadTime() const
{
    uint64_t hut = specify1_ & 0x0F;
    return hut ? hut * 16 * kMs : 256 * kMs;
}

void Fdc::setIrq(bool level)
{
    irqLine_ = level;
    irq_(level ? 1 : 0);
}

uint8_t Fdc::mainStatus() const
{
    uint8_t s;
    // A byte is offered to the CPU only in register mode (bit 0 of specify2_) with bytes left in
    // the sector: 0xF0 to read, 0xB0 to write. Otherwise just busy, 0x10, shows.
    if (phase_ == kResult)
        s = 0xD0;
    else if (phase_ == kExecution)
        s = (specify2_ & 1) && sectorData_ && moved_ < sectorLength_ ? (transfer_ == kRead ? 0xF0 : 0xB0) : 0x10;
    else
        s = commandLength_ > 0 ? 0x90 : 0x80;
    // A drive's bit stays set after its seek ends, until senseInterruptStatus collects the result
    // or a reset clears it.
    for (int d = 0; d < 4; ++d)
        if (drives_[d].seeking || drives_[d].seekPending)
            s |= uint8_t(1u << d);
    return s;
}

uint16_t Fdc::readWord(uint32_t index, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return 0xFFFF;
    switch (index & 3) {
    case 0:
        return uint16_t(0xFF00 | mainStatus());
    case 1:
        return uint16_t(0xFF00 | readData());
    case 2: {
        for (int d = 3; d >= 0; --d)
            if (driveControl_ & (1u << d))
                return drives_[d].image ? 0xFF80 : 0xFF00;
        return 0xFF00;
    }
    default:
        return 0xFFFF;
    }
}

void Fdc::writeWord(uint32_t index, uint16_t value, uint16_t mask)
{
    if (!(mask & 0x00FF))
        return;
    uint8_t v = uint8_t(value);
    switch (index & 3) {
    case 1:
        writeData(v);
        break;
    case 2:
        // Ejecting takes a falling select bit: with drive 0 selected, writing 0x20 ejects it,
        // while 0x21 does not. driveControl_ is updated after the loop because the test needs the
        // old selection.
        if ((v & 0x60) == 0x20)
            for (int d = 0; d < 4; ++d) {
                uint8_t bit = uint8_t(1u << d);
                if ((driveControl_ & bit) && drives_[d].image && !(v & bit)) {
                    setMedia(d, nullptr);
                    eject_(d);
                }
            }
        driveControl_ = v & 0x0F;
        break;
    case 3:
        option_ = v;
        break;
    default:
        break;
    }
}

// A result of -1 makes the DMA controller leave its count and address alone. The end of the sector
// is left to transferStep, which checks moved_ after the pulse.
int Fdc::dmaRead()
{
    if (phase_ != kExecution || transfer_ != kRead || !sectorData_ || moved_ >= sectorLength_)
        return -1;
    ++transferred_;
    return sectorData_[moved_++];
}

bool Fdc::dmaWrite(uint8_t byte)
{
    if (phase_ == kExecution && transfer_ == kWrite && sectorData_ && moved_ < sectorLength_) {
        sectorData_[moved_++] = byte;
        ++transferred_;
    }
    return true;
}

uint8_t Fdc::readData()
{
    if (irqLine_)
        setIrq(false);
    switch (phase_) {
    case kResult: {
        if (resultCount_ <= 0) {
            phase_ = kCommand;
            return 0xFF;
        }
        uint8_t b = result_[0];
        std::memmove(result_, result_ + 1, sizeof result_ - 1);
        if (--resultCount_ == 0) {
            phase_ = kCommand;
            // Several drives may have finished seeking; raising the line again tells the CPU to
            // sense the next one.
            bool pending = false;
            for (const Drive &d : drives_)
                pending |= d.seekPending;
            if (pending && !irqLine_)
                setIrq(true);
        }
        return b;
    }
    case kCommand:
        // A read in the middle of a command counts as a parameter byte of 0xFF.
        if (commandLength_ > 0)
            writeData(0xFF);
        return 0xFF;
    case kExecution:
        if ((specify2_ & 1) && transfer_ == kRead && sectorData_ && moved_ < sectorLength_) {
            uint8_t b = sectorData_[moved_++];
            if (moved_ >= sectorLength_)
                sectorDone();
            return b;
        }
        return 0xFF;
    default:
        return 0xFF;
    }
}

void Fdc::writeData(uint8_t byte)
{
    if (irqLine_)
        setIrq(false);
    if (phase_ == kCommand) {
        if (commandLength_ == 0)
            std::memset(command_, 0, sizeof command_);
        command_[commandLength_++] = byte;
        decodeCommand();
    } else if (phase_ == kExecution) {
        if ((specify2_ & 1) && transfer_ == kWrite && sectorData_ && moved_ < sectorLength_) {
            sectorData_[moved_++] = byte;
            if (moved_ >= sectorLength_)
                sectorDone();
        }
    }
}

// Runs after each command byte and returns until the full length, at most 9, is in. Five opcodes
// must match exactly; the rest are told apart by their low five bits, so 0x46 and 0xE6 both count
// as the read 0x06. An unknown opcode takes no parameters and answers 0x80 at once.
void Fdc::decodeCommand()
{
    uint8_t c = command_[0];
    int need = 1;
    enum { kSpecify, kSenseDrive, kRecalibrate, kSenseInterrupt, kSeek, kTransfer, kInvalid } what = kInvalid;
    Transfer kind = kNone;
    switch (c) {
    case 0x03: need = 3, what = kSpecify; break;
    case 0x04: need = 2, what = kSenseDrive; break;
    case 0x07: need = 2, what = kRecalibrate; break;
    case 0x08: need = 1, what = kSenseInterrupt; break;
    case 0x0F: need = 3, what = kSeek; break;
    default:
        switch (c & 0x1F) {
        case 0x02: need = 9, kind = kUnsupported; break;
        case 0x05: case 0x09: need = 9, kind = kWrite; break;
        case 0x06: case 0x0C: need = 9, kind = kRead; break;
        case 0x0A: need = 2, kind = kReadId; break;
        case 0x0D: need = 6, kind = kUnsupported; break;
        case 0x11: case 0x19: case 0x1D: need = 9, kind = kUnsupported; break;
        default: break;
        }
        if (kind != kNone)
            what = kTransfer;
    }
    if (commandLength_ < need)
        return;
    commandLength_ = 0;
    switch (what) {
    case kSpecify:
        specify1_ = command_[1];
        specify2_ = command_[2];
        phase_ = kCommand;
        break;
    case kSenseDrive: senseDriveStatus(); break;
    case kRecalibrate: startSeek(command_[1] & 3, 0, true); break;
    case kSenseInterrupt: senseInterruptStatus(); break;
    case kSeek: startSeek(command_[1] & 3, command_[2], false); break;
    case kTransfer: startTransfer(kind); break;
    case kInvalid: singleResult(0x80); break;
    }
}

void Fdc::singleResult(uint8_t byte)
{
    result_[0] = byte;
    resultCount_ = 1;
    phase_ = kResult;
}

// A writable disk in drive 0, head 0, at cylinder 0 gives 0x28 | 0x10 = 0x38. With forceReady_,
// drives 2 and 3 add only 0x20.
void Fdc::senseDriveStatus()
{
    int d = command_[1] & 3;
    uint8_t base = command_[1] & 7;
    const Drive &dr = drives_[d];
    uint8_t st3 = base;
    if (forceReady_ && d >= 2) {
        st3 |= 0x20;
    } else if (forceReady_ || dr.image) {
        st3 |= 0x28 | (dr.pcn == 0 ? 0x10 : 0);
        if (!dr.image || dr.image->writeProtected)
            st3 |= 0x40;
    }
    singleResult(st3);
}

// Reports one drive per command, lowest number first, and clears its flag; with none pending the
// answer is the single byte 0x80.
void Fdc::senseInterruptStatus()
{
    for (Drive &d : drives_)
        if (d.seekPending) {
            d.seekPending = false;
            result_[0] = d.st0;
            result_[1] = d.pcn;
            resultCount_ = 2;
            phase_ = kResult;
            return;
        }
    singleResult(0x80);
}

// The phase returns to command at once, so other commands can run while the drive steps. A seek to
// the current cylinder still takes one step time, and a recalibrate on drives 2 and 3 takes 77
// steps and ends in failure. A drive that is not ready fails immediately, with its interrupt.
void Fdc::startSeek(int d, uint8_t target, bool recalibrate)
{
    phase_ = kCommand;
    Drive &dr = drives_[d];
    dr.st0 = uint8_t(d);
    if (forceReady_ || dr.image) {
        dr.ncn = target;
        dr.seeking = true;
        dr.seekFails = recalibrate && d >= 2;
        int steps = dr.seekFails ? kRecalibrateSteps : dr.pcn > target ? dr.pcn - target : target - dr.pcn;
        if (steps < 1)
            steps = 1;
        events_->schedule(dr.seekEvent, stepTime() * uint64_t(steps), uint32_t(d));
    } else {
        dr.st0 = uint8_t(d | 0x68);
        dr.seekPending = true;
        setIrq(true);
    }
}

void Fdc::seekDone(void *p, uint32_t d)
{
    Fdc *f = static_cast<Fdc *>(p);
    Drive &dr = f->drives_[d & 3];
    dr.seeking = false;
    dr.pcn = dr.ncn;
    dr.st0 = uint8_t((d & 3) | (dr.seekFails ? 0x70 : 0x20));
    dr.seekPending = true;
    if (!f->irqLine_)
        f->setIrq(true);
}

void Fdc::resultFromCommand()
{
    if (transfer_ == kReadId) {
        resultC_ = resultH_ = resultR_ = resultN_ = 0;
        return;
    }
    resultC_ = command_[2];
    resultH_ = command_[3];
    resultR_ = command_[4];
    resultN_ = command_[5];
}

// A missing disk, a write-protected one or an unsupported command fails here without waiting for
// an event. transfer_ is set before that because resultFromCommand gives zeros for an ID read.
void Fdc::startTransfer(Transfer kind)
{
    st1_ = st2_ = 0;
    transfer_ = kind;
    drive_ = command_[1] & 3;
    head_ = (command_[1] >> 2) & 1;
    st0_ = command_[1] & 7;
    sectorData_ = nullptr;
    terminalCount_ = false;
    const Drive &dr = drives_[drive_];
    if (!forceReady_ && !dr.image) {
        st0_ |= 0x48;
    } else if (kind == kWrite && dr.image && dr.image->writeProtected) {
        st0_ |= 0x40;
        st1_ = 0x02;
    } else if (kind == kUnsupported) {
        st0_ |= 0x40;
    } else {
        phase_ = kExecution;
        schedule(kSearch, headLoadTime());
        return;
    }
    resultFromCommand();
    finishCommand();
}

// Clearing sectorData_ makes a late DMA access find nothing. The head-unload time starts here, and
// a transfer begun within it skips the head-load wait.
void Fdc::finishCommand()
{
    const uint8_t bytes[7] = {st0_, st1_, st2_, resultC_, resultH_, resultR_, resultN_};
    std::memcpy(result_, bytes, sizeof bytes);
    resultCount_ = 7;
    phase_ = kResult;
    transfer_ = kNone;
    sectorData_ = nullptr;
    headUnloadUntil_ = now() + headUnloadTime();
    if (!irqLine_)
        setIrq(true);
}

void Fdc::mainEvent(void *p, uint32_t step)
{
    Fdc *f = static_cast<Fdc *>(p);
    switch (step) {
    case kSearch: f->runPass(true); break;
    case kTransferStep: f->runPass(false); break;
    case kResultEntry: f->finishCommand(); break;
    default: break;
    }
}

// Replaces recursion with a loop. In burst mode sectorDone asks for the next search from inside
// the pass, where searchNext only sets searchAgain_, so a long multi-sector transfer does not
// deepen the stack. Only the first round can resume an open sector; later ones start with a
// search. In register mode sectorDone runs outside a pass, and searchNext begins one itself.
void Fdc::runPass(bool search)
{
    inPass_ = true;
    do {
        searchAgain_ = false;
        if (search)
            findSector();
        else
            transferStep();
        search = true;
    } while (searchAgain_ && phase_ == kExecution);
    inPass_ = false;
}

void Fdc::searchNext()
{
    if (inPass_)
        searchAgain_ = true;
    else
        runPass(true);
}

void Fdc::findSector()
{
    Drive &dr = drives_[drive_];
    DiskImage *image = dr.image;
    // Reached when forceReady_ let startTransfer go on without a disk.
    if (!image) {
        st0_ |= 0x48;
        resultFromCommand();
        schedule(kResultEntry, 0);
        return;
    }
    // Each cylinder has two tracks: cylinder 3, head 1 is track 7.
    int track = dr.pcn * 2 + head_;
    if (transfer_ == kReadId) {
        int count = dr.pcn <= kLastCylinder ? image->sectorCount(track) : 0;
        if (count > 0) {
            const SectorRecord &rec = image->record(track, dr.idIndex % count);
            dr.idIndex = (dr.idIndex + 1) % count;
            resultC_ = rec.c;
            resultH_ = rec.h;
            resultR_ = rec.r;
            resultN_ = rec.n;
            schedule(kResultEntry, kReadIdTime);
        } else {
            st0_ |= 0x40;
            st1_ |= 0x01;
            resultC_ = resultH_ = resultR_ = resultN_ = 0;
            schedule(kResultEntry, kNotFoundTime);
        }
        return;
    }
    const SectorRecord *rec = image->findSector(track, command_[2], command_[3], command_[4], command_[5]);
    if (!rec) {
        st0_ |= 0x40;
        st1_ |= 0x04;
        resultFromCommand();
        schedule(kResultEntry, kNotFoundTime);
        return;
    }
    uint8_t n = command_[5];
    // Size code 2 gives 512 bytes and 3 gives 1024; code 0 takes the length from the last command
    // byte. The cap at the record size keeps the transfer inside the sector's data.
    int32_t length = n ? int32_t(128) << (n & 7) : int32_t(command_[8]);
    if (length > int32_t(rec->size))
        length = rec->size;
    sectorData_ = image->sectorData(*rec);
    sectorLength_ = length;
    moved_ = 0;
    if (transfer_ == kRead)
        diskActive_ = true;
    if (specify2_ & 1)
        return; // the CPU moves the bytes through the data register
    if (burst_)
        transferStep();
    else
        schedule(kTransferStep, kByteTime);
}

void Fdc::pulse()
{
    if (dmac_) {
        dmac_->pulseRequest(0);
        return;
    }
    dmaRequest_(1);
    dmaRequest_(0);
}

void Fdc::transferStep()
{
    if (!sectorData_)
        return;
    if (burst_) {
        while (moved_ < sectorLength_ && !terminalCount_) {
            int32_t before = moved_;
            pulse();
            // finishCommand and reset clear sectorData_, so a null here means the command ended
            // during the pulse and must not be carried on.
            if (!sectorData_)
                return;
            // Nothing moved, as when the DMA channel is not running, so try again in 1.024 ms
            // instead of looping without end.
            if (moved_ == before) {
                schedule(kTransferStep, kBurstRetry);
                return;
            }
        }
    } else if (moved_ < sectorLength_ && !terminalCount_) {
        pulse();
        if (!sectorData_)
            return;
        if (moved_ < sectorLength_ && !terminalCount_) {
            schedule(kTransferStep, kByteTime);
            return;
        }
    }
    sectorDone();
}

// Advances the sector ID inside command_, so the next findSector and the result bytes both use it.
// With mt set and r at eot on head 0, r becomes 1 and the other head follows; on head 1 the
// cylinder ends. Ending there with a terminal count gives r = 1 and c + 1; without one it is an
// error, 0x40 in st0_ and 0x80 in st1_.
void Fdc::sectorDone()
{
    DiskImage *image = drives_[drive_].image;
    if (transfer_ == kWrite && image)
        image->noteWrite();
    sectorData_ = nullptr;
    uint8_t &c = command_[2], &h = command_[3], &r = command_[4];
    const uint8_t eot = command_[6];
    const bool mt = command_[0] & 0x80;
    bool next = false;
    if (r != eot) {
        ++r;
        next = !terminalCount_;
    } else {
        bool endOfCylinder = true;
        if (mt) {
            uint8_t oldH = h;
            r = 1;
            h ^= 1;
            head_ = h & 1;
            if (oldH == 0) {
                endOfCylinder = false;
                if (!terminalCount_) {
                    st0_ |= 0x04;
                    next = true;
                }
            }
        }
        if (endOfCylinder) {
            if (!terminalCount_) {
                st0_ |= 0x40;
                st1_ |= 0x80;
            } else {
                r = 1;
                ++c;
            }
        }
    }
    if (next) {
        searchNext();
        return;
    }
    resultFromCommand();
    finishCommand();
}

// A command running on this drive is failed before the swap, since sectorData_ came from the old
// image, and the main event is cancelled so it cannot act on a finished command.
void Fdc::setMedia(int d, DiskImage *image)
{
    if (d < 0 || d > 3)
        return;
    if (phase_ == kExecution && drive_ == d && transfer_ != kNone) {
        if (events_)
            events_->cancel(mainEvent_);
        st0_ |= 0x48;
        resultFromCommand();
        finishCommand();
    }
    drives_[d].image = image;
    drives_[d].idIndex = 0;
    media_(1);
}

} // namespace x68k
