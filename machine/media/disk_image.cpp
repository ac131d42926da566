/*
 * Turns the bytes of a floppy image into per-track lists of sector records. parse copies the file
 * into bytes_, picks the DIM, D88 or raw 2HD format from the extension and a marker, and the
 * chosen path enters its sectors through addSector. A record holds an offset into bytes_ rather
 * than data, so the buffer and size_ must be set before sectors are added. An error found while
 * parsing goes through fail, which empties the image again, so no half-read disk remains.
 * findSector then looks sectors up by track and ID.
 */
#include "machine/media/disk_image.h"

#include <cstring>

namespace x68k {

namespace {

// The three characters after a dot four from the end, lower-cased; "" without one.
void extensionOf(const char *path, char ext[4])
{
    ext[0] = 0;
    if (!path)
        return;
    size_t n = std::strlen(path);
    // Only a three-character extension is recognised; for other names ext stays empty.
    if (n < 4 || path[n - 4] != '.')
        return;
    for (int i = 0; i < 3; ++i) {
        char ch = path[n - 3 + size_t(i)];
        ext[i] = ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch;
    }
    ext[3] = 0;
}

bool isD88Extension(const char *ext)
{
    return !std::strcmp(ext, "d88") || !std::strcmp(ext, "88d") || !std::strcmp(ext, "d8u");
}

uint16_t le16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
// The casts come before the shifts so that a top byte of 0x80 or more is not shifted into the sign
// bit of an int.
uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

struct DimLayout {
    int sectors;
    // The sector size as a code: 128 << n bytes, so 3 means 1024.
    uint8_t n;
    uint8_t firstR;
};

DimLayout dimLayout(uint8_t mediaType)
{
    switch (mediaType) {
    case 0x01: return {9, 3, 10};
    case 0x02: return {15, 2, 1};
    case 0x03: return {9, 3, 1};
    case 0x09: return {18, 2, 1};
    case 0x11: return {26, 1, 1};
    default: return {8, 3, 1};
    }
}

constexpr uint32_t kDimHeader = 256;
constexpr int kDimTracks = 154;
// 32 bytes followed by the table of 164 four-byte track offsets: 32 + 656 = 688.
constexpr uint32_t kD88Header = 688;
constexpr int kD88TrackEntries = 164;
constexpr uint32_t kD88SectorHeader = 16;
// 77 cylinders x 2 sides x 8 sectors x 1024 bytes, the layout parse asks of buildUniform.
constexpr uint64_t kRaw2hdBytes = 1261568;

} // namespace

void DiskImage::clear()
{
    size_ = 0;
    // Zero counts are enough to drop the sectors, as the records are read only below their track's
    // count.
    std::memset(count_, 0, sizeof count_);
    writeProtected = false;
    modified = false;
}

bool DiskImage::fail(const char *why)
{
    clear();
    failure_ = why;
    return false;
}

const SectorRecord *DiskImage::findSector(int track, uint8_t c, uint8_t h, uint8_t r, uint8_t n) const
{
    if (track < 0 || track >= kTracks)
        return nullptr;
    for (int i = 0; i < count_[track]; ++i) {
        const SectorRecord &s = records_[track][i];
        // All four ID bytes must match. When a track holds the same ID twice, the one added first
        // is found.
        if (s.c == c && s.h == h && s.r == r && s.n == n)
            return &s;
    }
    return nullptr;
}

bool DiskImage::addSector(int track, uint8_t c, uint8_t h, uint8_t r, uint8_t n, uint32_t offset, uint32_t size,
                          uint8_t deleted)
{
    // The sum is taken in 64 bits so that a large offset cannot wrap past the check. Sizes above
    // 0xFFFF would not survive the 16-bit field of the record.
    if (track < 0 || track >= kTracks || count_[track] >= kSectorsPerTrack || size > 0xFFFF ||
        uint64_t(offset) + size > size_)
        return false;
    SectorRecord &s = records_[track][count_[track]++];
    s.c = c;
    s.h = h;
    s.r = r;
    s.n = n;
    s.offset = offset;
    s.size = uint16_t(size);
    s.deleted = deleted ? 1 : 0;
    return true;
}

bool DiskImage::buildUniform(int sectors, int n, int cylinders)
{
    if (sectors < 0 || sectors > kSectorsPerTrack || n < 0 || n > 7 || cylinders < 0 || cylinders > kTracks / 2)
        return false;
    uint64_t bytes = uint64_t(128) << n;
    if (size_ < uint64_t(sectors) * uint64_t(cylinders) * bytes * 2)
        return false;
    // Sectors lie in file order by cylinder, side and number. With 8 sectors of 1024 bytes,
    // cylinder 1 side 0 is track 2 and starts at 2 x 8 x 1024 = 16384.
    uint64_t offset = 0;
    for (int cyl = 0; cyl < cylinders; ++cyl)
        for (int side = 0; side < 2; ++side)
            for (int r = 1; r <= sectors; ++r, offset += bytes)
                if (!addSector(cyl * 2 + side, uint8_t(cyl), uint8_t(side), uint8_t(r), uint8_t(n), uint32_t(offset),
                               uint32_t(bytes), 0))
                    return false;
    return true;
}

bool DiskImage::parse(const uint8_t *bytes, uint64_t size, const char *path)
{
    clear();
    failure_ = "";
    if (size == 0)
        return fail("the file is empty");
    if (size > kMaxBytes)
        return fail("the file is larger than 1,703,936 bytes");
    std::memcpy(bytes_, bytes, size_t(size));
    size_ = size;

    char ext[4];
    extensionOf(path, ext);
    // The 11-byte marker at offset 171 ends at 182, hence the size test before it.
    bool dimMark = size >= 182 && !std::memcmp(bytes_ + 171, "DIFC HEADER", 11);
    // A "dim" extension is enough without the marker, and the marker is enough unless the
    // extension names a D88 image.
    if (!std::strcmp(ext, "dim") || (dimMark && !isD88Extension(ext)))
        return parseDim();
    if (isD88Extension(ext))
        return parseD88();
    // Everything else is taken as raw. A longer file passes too, but no sector covers its tail.
    if (size < kRaw2hdBytes)
        return fail("a raw 2HD image needs 1,261,568 bytes");
    if (!buildUniform(8, 3, 77))
        return fail("the raw 2HD layout does not fit");
    return true;
}

bool DiskImage::parseDim()
{
    if (size_ < kDimHeader)
        return fail("a DIM image is shorter than its 256-byte header");
    DimLayout layout = dimLayout(bytes_[0]);
    uint32_t sectorBytes = uint32_t(128) << layout.n;
    uint64_t offset = kDimHeader;
    for (int track = 0; track < kDimTracks; ++track) {
        // An absent track takes no room in the file, so offset stays put. With type 0 and only
        // tracks 0 and 2 present, track 2 starts at 256 + 8192 = 8448.
        if (!bytes_[1 + track])
            continue;
        for (int i = 0; i < layout.sectors; ++i, offset += sectorBytes) {
            uint8_t r = uint8_t(layout.firstR + i);
            // This type numbers its sectors 10 to 18, except that the first one of track 0 is 1.
            if (bytes_[0] == 0x01 && track == 0 && i == 0)
                r = 1;
            if (offset + sectorBytes > size_)
                return fail("a DIM track passes the end of the file");
            if (!addSector(track, uint8_t(track / 2), uint8_t(track % 2), r, layout.n, uint32_t(offset), sectorBytes,
                           0))
                return fail("a DIM sector does not fit");
        }
    }
    return true;
}

bool DiskImage::parseD88()
{
    if (size_ < kD88Header)
        return fail("a D88 image is shorter than its 688-byte header");
    bool protect = bytes_[26] != 0;
    uint8_t media = bytes_[27];
    // With spacing 2 the table entries land on even tracks only: entry 3 becomes track 6. Used
    // entries from 84 on are then refused below.
    int spacing = media == 0x30 || media == 0x40 ? 2 : 1;
    for (int i = 0; i < kD88TrackEntries; ++i) {
        uint32_t at = le32(bytes_ + 32 + 4 * i);
        if (at == 0)
            continue;
        if (at >= size_)
            return fail("a D88 track offset lies past the end of the file");
        int track = i * spacing;
        if (track >= kTracks)
            return fail("a D88 track lies beyond track 167");
        if (uint64_t(at) + kD88SectorHeader > size_)
            return fail("a D88 sector header passes the end of the file");
        // The count comes from the track's first sector header and governs the whole track; 0
        // leaves the track empty.
        uint32_t sectors = le16(bytes_ + at + 4);
        if (sectors == 4096)
            sectors = 16;
        if (sectors > uint32_t(kSectorsPerTrack))
            return fail("a D88 track has more than 32 sectors");
        uint64_t pos = at;
        for (uint32_t s = 0; s < sectors; ++s) {
            if (pos + kD88SectorHeader > size_)
                return fail("a D88 sector header passes the end of the file");
            const uint8_t *h = bytes_ + pos;
            uint32_t dataSize = le16(h + 14);
            if (pos + kD88SectorHeader + dataSize > size_)
                return fail("a D88 sector's data passes the end of the file");
            if (!addSector(track, h[0], h[1], h[2], h[3], uint32_t(pos + kD88SectorHeader), dataSize, h[7] ? 1 : 0))
                return fail("a D88 sector does not fit");
            // Sectors follow one another without gaps: one with 1024 data bytes moves pos on by
            // 1040.
            pos += kD88SectorHeader + dataSize;
        }
    }
    // Set only after all tracks have passed, together with the successful return.
    writeProtected = protect;
    return true;
}

} // namespace x68k
