/*
 * Builds floppy images in memory for the tests. Each sector is filled by patternByte from its
 * track number and R, so a test can compare the data it got with the sector it asked for. The
 * track number is cylinder * 2 + side in the raw image, the track map index in DIM and the table
 * entry in D88.
 */
#include "tests/floppy/images.h"

#include <cstring>

namespace fdtest {

Bytes raw2hd(size_t size)
{
    Bytes b(size, 0);
    // Stops at the last whole sector and at 77 cylinders of 16384 bytes; the remaining bytes stay
    // 0. Offset 25600 gives cylinder 1, side 1, R 2, so track 3.
    for (size_t off = 0; off + 1024 <= size && off < 1261568; off += 1024) {
        int cyl = int(off / 16384), side = int(off % 16384 / 8192), r = int(off % 8192 / 1024) + 1;
        for (int i = 0; i < 1024; ++i)
            b[off + size_t(i)] = patternByte(cyl * 2 + side, r, i);
    }
    return b;
}

Bytes dim(const DimSpec &spec)
{
    int sectors = 8, n = 3, firstR = 1;
    switch (spec.mediaType) {
    case 1: sectors = 9, n = 3, firstR = 10; break;
    case 2: sectors = 15, n = 2; break;
    case 3: sectors = 9, n = 3; break;
    case 9: sectors = 18, n = 2; break;
    case 0x11: sectors = 26, n = 1; break;
    default: break;
    }
    Bytes b(256, 0);
    b[0] = spec.mediaType;
    if (spec.mark)
        std::memcpy(b.data() + 171, "DIFC HEADER", 11);
    for (int t = 0; t < 154; ++t) {
        bool present = false;
        for (int p : spec.tracks)
            present |= p == t;
        if (!present)
            continue;
        b[1 + size_t(t)] = 1;
        for (int s = 0; s < sectors; ++s) {
            // Media type 1 starts track 0 with R 1 and goes on with R 11; its other tracks run
            // from 10 to 18.
            int r = spec.mediaType == 1 && t == 0 && s == 0 ? 1 : firstR + s;
            for (int i = 0; i < (128 << n); ++i)
                b.push_back(patternByte(t, r, i));
        }
    }
    return b;
}

Bytes d88(const D88Spec &spec)
{
    Bytes b(688, 0);
    b[26] = spec.writeProtect ? 0x10 : 0;
    b[27] = spec.mediaType;
    for (const D88Track &t : spec.tracks) {
        // The offset is taken before the sectors are appended, so it points to the first header.
        uint32_t at = uint32_t(b.size());
        std::memcpy(b.data() + 32 + 4 * t.entry, &at, 4); // little-endian host
        uint16_t count = uint16_t(t.countField >= 0 ? t.countField : int(t.sectors.size()));
        for (const D88Sector &s : t.sectors) {
            uint8_t h[16] = {s.c, s.h, s.r, s.n, uint8_t(count), uint8_t(count >> 8), 0, uint8_t(s.deleted ? 0x10 : 0),
                             0, 0, 0, 0, 0, 0, uint8_t(s.size), uint8_t(s.size >> 8)};
            b.insert(b.end(), h, h + 16);
            for (int i = 0; i < s.size; ++i)
                b.push_back(patternByte(t.entry, s.r, i));
        }
    }
    uint32_t total = uint32_t(b.size());
    std::memcpy(b.data() + 28, &total, 4);
    return b;
}

uint32_t d88TrackOffset(const Bytes &file, int entry)
{
    uint32_t at;
    std::memcpy(&at, file.data() + 32 + 4 * entry, 4);
    return at;
}

} // namespace fdtest
