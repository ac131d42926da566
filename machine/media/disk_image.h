// A floppy image held whole in memory with its per-track sector table: raw 2HD, DIM and
// the D88 family.
#pragma once

#include <cstdint>

namespace x68k {

struct SectorRecord {
    uint8_t c = 0, h = 0, r = 0, n = 0;
    uint32_t offset = 0; // into the file bytes
    uint16_t size = 0;
    uint8_t deleted = 0;
};

class DiskImage {
public:
    static constexpr uint32_t kMaxBytes = 0x1A0000;
    static constexpr int kTracks = 168;         // cylinder x 2 + head
    static constexpr int kSectorsPerTrack = 32;

    void clear();
    // Parses the bytes of a file; the format follows the extension of 'path' and the DIM
    // mark. On failure the image is cleared and failure() names the reason.
    bool parse(const uint8_t *bytes, uint64_t size, const char *path);
    const SectorRecord *findSector(int track, uint8_t c, uint8_t h, uint8_t r, uint8_t n) const;
    bool addSector(int track, uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint32_t offset, uint32_t size,
                   uint8_t deleted);
    // Cylinder by cylinder from offset 0: side 0 sectors R 1..s, then side 1, each 128 << n bytes.
    bool buildUniform(int sectors, int n, int cylinders);

    int sectorCount(int track) const { return track >= 0 && track < kTracks ? count_[track] : 0; }
    const SectorRecord &record(int track, int i) const { return records_[track][i]; }
    uint8_t *sectorData(const SectorRecord &rec) { return bytes_ + rec.offset; }
    const uint8_t *bytes() const { return bytes_; }
    uint64_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    // Marks a sector changed: modified set, counter increased.
    void noteWrite()
    {
        modified = true;
        ++modificationCounter;
    }
    const char *failure() const { return failure_; }

    bool writeProtected = false;
    bool modified = false;
    uint32_t modificationCounter = 0;

private:
    bool fail(const char *why);
    bool parseDim();
    bool parseD88();

    uint8_t bytes_[kMaxBytes];
    uint64_t size_ = 0;
    SectorRecord records_[kTracks][kSectorsPerTrack];
    uint8_t count_[kTracks] = {};
    const char *failure_ = "";
};

} // namespace x68k
