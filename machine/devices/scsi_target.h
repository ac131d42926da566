// A device at one SCSI ID: a disk of 512-byte sectors, or a CD-ROM of 2,048-byte sectors when
// the image path ends in ".iso" (any letter case). The image is a flat file opened for every
// sector; this is the target side of the bus, one byte at a time.
#pragma once

#include <cstdint>

#include "machine/x68k.h"

namespace x68k {

class ScsiTarget {
public:
    static constexpr int kPath = 300;
    static constexpr int kBuffer = 2048;

    enum Phase {
        kBusFree = -1,
        kBusy = -2,
        kDataOut = 0,
        kDataIn = 1,
        kCommand = 2,
        kStatus = 3,
        kMessageIn = 7,
    };

    void init(const x68k_host_ops *ops) { ops_ = ops; }
    int attach(const char *path); // 0, or -1 for a path of 300 bytes or more
    const char *path() const { return path_; }
    bool cdrom() const { return cdrom_; }
    int sectorSize() const { return sectorSize_; }

    bool select();
    int phase(); // a busy target first asks for its medium again
    int rawPhase() const { return phase_; }
    bool messageDone() const { return messageDone_; }
    uint8_t readByte();
    void writeByte(uint8_t byte);
    void release();
    void busFree() { phase_ = kBusFree; }

    int64_t fileSize() const;  // -1 when the image cannot be opened
    uint64_t blocks() const;   // whole sectors in the image, 0 when it cannot be opened

private:
    void execute();
    void startSector();
    void setStatus(uint8_t status);
    void checkCondition(uint8_t key, uint8_t asc);
    void sendData(int length);
    void applyModeSelect();
    bool readSector();
    bool writeSector();
    bool mediaReady(uint64_t offset, uint64_t length) const;
    int tocReply(bool msf, uint8_t track, int allocation);

    const x68k_host_ops *ops_ = nullptr;
    char path_[kPath] = {};
    int phase_ = kBusFree;
    bool messageDone_ = false;
    bool waitingAtCommand_ = false;
    bool cdrom_ = false;
    uint8_t command_[12] = {};
    int commandLength_ = 6;
    int commandReceived_ = 0;
    uint8_t status_ = 0;
    uint8_t senseKey_ = 0, asc_ = 0;
    int sectorSize_ = 512;
    bool sectorTransfer_ = false;
    bool sectorWrite_ = false;
    bool modeSelect_ = false;
    uint32_t lba_ = 0;
    uint32_t remaining_ = 0;
    uint8_t buffer_[kBuffer] = {};
    int bufferIndex_ = 0, bufferLength_ = 0;
};

} // namespace x68k
