/*
 * Emulates a SCSI disk or CD-ROM backed by an image file, one bus phase at a time. After attach()
 * and select(), writeByte() collects the command and execute() either sets a status or opens a
 * data phase; readByte() and writeByte() then move the data through buffer_, and release() frees
 * the bus after the message byte. When the image is not ready the target stays in kBusy until a
 * call to phase() retries. Failures leave a sense key and code for the next command to fetch.
 */
#include "machine/devices/scsi_target.h"

#include <cctype>
#include <cstring>

#include "machine/devices/image_file.h"

namespace x68k {

namespace {

// Both inquiry tables must stay the same size, because execute() copies sizeof kDiskInquiry bytes
// from whichever it picks.
constexpr uint8_t kDiskInquiry[36] = {
    0x00, 0x00, 0x05, 0x01, 0x34, 0, 0, 0,
    ' ', 'S', 'E', 'A', 'G', 'A', 'T', 'E',
    ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 'S', 'T', '2', '2', '5', 'N',
    '1', '.', '0', '0'};
constexpr uint8_t kCdInquiry[36] = {
    0x05, 0x80, 0x05, 0x02, 0x20, 0, 0, 0,
    'S', 'o', 'n', 'y', ' ', ' ', ' ', ' ',
    'C', 'D', 'U', '-', '7', '6', 'S', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
    '1', '.', '0', ' '};
constexpr int kInquiryLength = 56;

// Sense key / additional sense code pairs.
constexpr uint8_t kIllegalRequest = 0x05, kNotReady = 0x02, kMediumError = 0x03,
                  kDataProtect = 0x07;
constexpr uint8_t kInvalidOpcode = 0x20, kLbaOutOfRange = 0x21, kInvalidField = 0x24,
                  kLunNotSupported = 0x25, kWriteProtected = 0x27, kReadError = 0x11,
                  kWriteError = 0x0C, kMediumNotPresent = 0x3A;

int minOf(int a, int b) { return a < b ? a : b; }

// Writes the low bytes of v, highest first: 512 in three bytes is 00 02 00. Higher bits are
// dropped, so larger values need clamping first.
void putBe(uint8_t *p, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        p[i] = uint8_t(v);
}

// Opcodes that wait in kBusy for the image. 0x00 is absent and so answers without waiting, though
// execute() still checks its block count.
bool needsMedium(uint8_t op)
{
    switch (op) {
    case 0x08: case 0x0A: case 0x1A: case 0x25: case 0x28: case 0x2A: case 0x43: return true;
    default: return false;
    }
}

} // namespace

int ScsiTarget::attach(const char *path)
{
    if (!path)
        path = "";
    size_t n = std::strlen(path);
    // A path that is too long fails before anything changes, so the earlier image stays attached.
    if (n >= sizeof path_)
        return -1;
    std::memcpy(path_, path, n + 1);
    cdrom_ = n >= 4 && path[n - 4] == '.' && std::tolower(uint8_t(path[n - 3])) == 'i' &&
             std::tolower(uint8_t(path[n - 2])) == 's' && std::tolower(uint8_t(path[n - 1])) == 'o';
    sectorSize_ = cdrom_ ? 2048 : 512;
    phase_ = kBusFree;
    return 0;
}

bool ScsiTarget::select()
{
    if (!path_[0])
        return false;
    commandReceived_ = 0;
    phase_ = kCommand;
    messageDone_ = false;
    waitingAtCommand_ = false;
    return true;
}

int ScsiTarget::phase()
{
    if (phase_ == kBusy) {
        if (waitingAtCommand_) {
            if (mediaReady(0, 0)) {
                waitingAtCommand_ = false;
                execute();
            }
        } else {
            startSector();
        }
    }
    return phase_;
}

void ScsiTarget::release()
{
    // The bus is freed only once the message byte has been read; earlier calls leave the phase
    // alone.
    if (phase_ == kMessageIn && messageDone_)
        phase_ = kBusFree;
}

bool ScsiTarget::mediaReady(uint64_t offset, uint64_t length) const
{
    return imageReady(ops_, path_, offset, length);
}

int64_t ScsiTarget::fileSize() const
{
    return path_[0] ? imageSize(ops_, path_) : -1;
}

uint64_t ScsiTarget::blocks() const
{
    int64_t size = fileSize();
    // A partial last sector is not counted: 1300 bytes at 512 make 2 blocks. A size of zero or
    // less gives 0.
    return size > 0 ? uint64_t(size) / uint64_t(sectorSize_) : 0;
}

void ScsiTarget::setStatus(uint8_t status)
{
    status_ = status;
    phase_ = kStatus;
}

void ScsiTarget::checkCondition(uint8_t key, uint8_t asc)
{
    senseKey_ = key;
    asc_ = asc;
    setStatus(0x02);
}

void ScsiTarget::sendData(int length)
{
    // Without this, an empty reply would still hand over one byte, as readByte() checks the length
    // after fetching.
    if (length <= 0) {
        setStatus(0x00);
        return;
    }
    bufferIndex_ = 0;
    bufferLength_ = length;
    phase_ = kDataIn;
}

void ScsiTarget::execute()
{
    const uint8_t op = command_[0];
    const uint8_t *c = command_;
    if (needsMedium(op) && !mediaReady(0, 0)) {
        // This precedes the state changes below, so phase() can run the same command_ again from
        // the start.
        waitingAtCommand_ = true;
        phase_ = kBusy;
        return;
    }
    // Sense is served before the clearing below, which would wipe it, and reading it clears it. A
    // length byte of 0 returns 4 bytes, 5 returns 5, and 18 or more returns 18.
    if (op == 0x03) {
        std::memset(buffer_, 0, 18);
        buffer_[0] = 0x70;
        buffer_[2] = senseKey_;
        buffer_[7] = 0x0A;
        buffer_[12] = asc_;
        senseKey_ = asc_ = 0;
        sendData(c[4] == 0 ? 4 : c[4] > 17 ? 18 : c[4]);
        return;
    }
    senseKey_ = asc_ = 0;
    sectorTransfer_ = false;
    modeSelect_ = false;
    if (op > 0x5F) {
        checkCondition(kIllegalRequest, kInvalidOpcode);
        return;
    }
    // The top three bits of byte 1 are the logical unit. Only unit 0 exists: for others INQUIRY
    // answers 0x7F, and other commands that get this far fail.
    if (c[1] >= 0x20) {
        if (op != 0x12) {
            checkCondition(kIllegalRequest, kLunNotSupported);
            return;
        }
        std::memset(buffer_, 0, 36);
        buffer_[0] = 0x7F;
        sendData(minOf(c[4], 36));
        return;
    }
    // An image that cannot be opened, or holds not one whole sector, is a drive without a
    // medium: it reports not ready rather than a capacity taken from an empty file.
    uint64_t nblocks = 0;
    if (op == 0x00 || needsMedium(op)) {
        nblocks = blocks();
        if (nblocks == 0) {
            checkCondition(kNotReady, kMediumNotPresent);
            return;
        }
    }
    switch (op) {
    case 0x00: case 0x01: case 0x04: case 0x0B: case 0x16: case 0x17:
    case 0x1B: case 0x1D: case 0x1E: case 0x2B: case 0x2F: case 0x35:
        setStatus(0x00);
        return;
    case 0x08: case 0x0A: case 0x28: case 0x2A: {
        bool six = op == 0x08 || op == 0x0A;
        uint32_t lba, count;
        if (six) {
            lba = uint32_t(c[1] & 0x1F) << 16 | uint32_t(c[2]) << 8 | c[3];
            // Zero means 256 sectors only in the six-byte form; in the ten-byte form it moves
            // nothing.
            count = c[4] ? c[4] : 256;
        } else {
            lba = uint32_t(c[2]) << 24 | uint32_t(c[3]) << 16 | uint32_t(c[4]) << 8 | c[5];
            count = uint32_t(c[7]) << 8 | c[8];
        }
        bool write = op == 0x0A || op == 0x2A;
        if (write && cdrom_) {
            checkCondition(kDataProtect, kWriteProtected);
            return;
        }
        // The sum is 64-bit, so LBA 0xFFFFFFFF with count 1 cannot wrap past the check. It also
        // comes before the zero-count case, so an address beyond the end fails even with nothing
        // to move.
        if (uint64_t(lba) + count > nblocks) {
            checkCondition(kIllegalRequest, kLbaOutOfRange);
            return;
        }
        if (count == 0) {
            setStatus(0x00);
            return;
        }
        sectorTransfer_ = true;
        sectorWrite_ = write;
        lba_ = lba;
        remaining_ = count;
        startSector();
        return;
    }
    case 0x12: {
        std::memset(buffer_, 0, kInquiryLength);
        std::memcpy(buffer_, cdrom_ ? kCdInquiry : kDiskInquiry, sizeof kDiskInquiry);
        sendData(minOf(c[4], kInquiryLength));
        return;
    }
    case 0x15:
        if (c[4] == 0) {
            setStatus(0x00);
            return;
        }
        modeSelect_ = true;
        bufferIndex_ = 0;
        bufferLength_ = c[4];
        phase_ = kDataOut;
        return;
    case 0x1A: {
        // The medium check above guarantees nblocks is at least 1, so this cannot wrap. The reply
        // is a 4-byte header and an 8-byte block descriptor, and the block field is held to 24
        // bits.
        uint64_t last = nblocks - 1;
        std::memset(buffer_, 0, 12);
        buffer_[0] = 0x0B;
        buffer_[2] = cdrom_ ? 0x80 : 0x00;
        buffer_[3] = 0x08;
        putBe(buffer_ + 5, last > 0xFFFFFF ? 0xFFFFFF : last, 3);
        putBe(buffer_ + 9, uint32_t(sectorSize_), 3);
        sendData(minOf(c[4], 12));
        return;
    }
    case 0x25: {
        uint64_t last = nblocks - 1;
        putBe(buffer_, last > 0xFFFFFFFFu ? 0xFFFFFFFFu : last, 4);
        putBe(buffer_ + 4, uint32_t(sectorSize_), 4);
        sendData(8);
        return;
    }
    case 0x43:
        if (!cdrom_ || (c[6] != 0 && c[6] != 1 && c[6] != 0xAA)) {
            checkCondition(kIllegalRequest, kInvalidField);
            return;
        }
        sendData(tocReply((c[1] & 0x02) != 0, c[6], int(c[7]) << 8 | c[8]));
        return;
    default:
        checkCondition(kIllegalRequest, kInvalidOpcode);
        return;
    }
}

int ScsiTarget::tocReply(bool msf, uint8_t track, int allocation)
{
    int64_t size = fileSize();
    // The lead-out is counted in 2048-byte sectors even if sectorSize_ has been changed.
    uint64_t leadOut = size > 0 ? uint64_t(size) / 2048 : 0;
    int n = 4;
    auto descriptor = [&](uint8_t number, uint64_t address) {
        uint8_t *d = buffer_ + n;
        d[0] = 0x00;
        d[1] = 0x14;
        d[2] = number;
        d[3] = 0x00;
        if (msf) {
            // 150 frames are added, at 75 a second: block 10000 becomes 10150, or 2 minutes, 15
            // seconds, 25 frames.
            uint64_t x = address + 150;
            d[4] = 0;
            d[5] = uint8_t(x / 4500);
            d[6] = uint8_t((x / 75) % 60);
            d[7] = uint8_t(x % 75);
        } else {
            putBe(d + 4, address > 0xFFFFFFFFu ? 0xFFFFFFFFu : address, 4);
        }
        n += 8;
    };
    if (track == 0 || track == 1)
        descriptor(1, 0);
    descriptor(0xAA, leadOut);
    // The length field leaves out its own two bytes and ignores trimming: two descriptors make n
    // 20 and the field 18.
    putBe(buffer_, uint32_t(n - 2), 2);
    buffer_[2] = 0x01;
    buffer_[3] = 0x01;
    return minOf(n, allocation);
}

void ScsiTarget::applyModeSelect()
{
    // Bytes 9-11 are used only when all 12 arrived and the descriptor length is 8; 00 02 00
    // selects 512. Other sizes are ignored, yet the status is still good. Later block counts and
    // file offsets use the new size.
    if (cdrom_ && bufferLength_ > 11 && buffer_[3] == 8) {
        int length = int(buffer_[9]) << 16 | int(buffer_[10]) << 8 | buffer_[11];
        if (length == 512 || length == 2048)
            sectorSize_ = length;
    }
    setStatus(0x00);
}

void ScsiTarget::startSector()
{
    uint64_t at = uint64_t(lba_) * uint64_t(sectorSize_);
    if (!mediaReady(at, uint64_t(sectorSize_))) {
        phase_ = kBusy;
        return;
    }
    bufferIndex_ = 0;
    bufferLength_ = sectorSize_;
    // For a write this only opens the phase; writeByte() writes the sector and advances lba_ once
    // the buffer is full.
    if (sectorWrite_) {
        phase_ = kDataOut;
        return;
    }
    bool ok = readSector();
    ++lba_;
    --remaining_;
    if (ok) {
        phase_ = kDataIn;
    } else {
        sectorTransfer_ = false;
        checkCondition(kMediumError, kReadError);
    }
}

bool ScsiTarget::readSector()
{
    return readImageAt(ops_, path_, int64_t(lba_) * sectorSize_, buffer_, sectorSize_);
}

// Writes one sector in place; a sector that does not lie inside the file is refused, so the
// image never grows.
bool ScsiTarget::writeSector()
{
    return writeImageAt(ops_, path_, int64_t(lba_) * sectorSize_, buffer_, sectorSize_);
}

uint8_t ScsiTarget::readByte()
{
    switch (phase_) {
    case kDataIn: {
        // Taken first because startSector() refills buffer_.
        uint8_t b = buffer_[bufferIndex_++];
        if (bufferIndex_ >= bufferLength_) {
            if (sectorTransfer_ && remaining_ > 0)
                startSector();
            else {
                sectorTransfer_ = false;
                setStatus(0x00);
            }
        }
        return b;
    }
    case kStatus: phase_ = kMessageIn; return status_;
    case kMessageIn: messageDone_ = true; return 0x00;
    default: return 0;
    }
}

void ScsiTarget::writeByte(uint8_t byte)
{
    if (phase_ == kCommand) {
        if (commandReceived_ == 0) {
            int group = byte >> 5;
            // The top three bits set the length: 0x08 is six bytes, 0x28 ten, 0xA8 twelve. Opcodes
            // above 0x5F are rejected only after their full length has arrived.
            commandLength_ = group == 1 || group == 2 ? 10 : group == 5 ? 12 : 6;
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
    if (modeSelect_) {
        modeSelect_ = false;
        applyModeSelect();
        return;
    }
    if (!sectorTransfer_) {
        setStatus(0x00);
        return;
    }
    bool ok = writeSector();
    ++lba_;
    --remaining_;
    // A failed sector ends the whole command; sectors written before it are not rolled back.
    if (!ok) {
        sectorTransfer_ = false;
        checkCondition(kMediumError, kWriteError);
    } else if (remaining_ > 0) {
        startSector();
    } else {
        sectorTransfer_ = false;
        setStatus(0x00);
    }
}

} // namespace x68k
