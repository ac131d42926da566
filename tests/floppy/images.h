// Floppy image files built by the tests: raw 2HD, DIM and D88, with a recognisable byte
// pattern in every sector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fdtest {

using Bytes = std::vector<uint8_t>;

// Byte i of the sector with ID r on track t.
inline uint8_t patternByte(int track, int r, int i) { return uint8_t(track * 7 + r * 13 + i); }

Bytes raw2hd(size_t size = 1261568);

struct DimSpec {
    uint8_t mediaType = 0;
    std::vector<int> tracks; // present track numbers
    bool mark = true;        // "DIFC HEADER" at offset 171
};
Bytes dim(const DimSpec &spec);

struct D88Sector {
    uint8_t c, h, r, n;
    uint16_t size;
    bool deleted = false;
};
struct D88Track {
    int entry; // index in the track-offset table
    std::vector<D88Sector> sectors;
    int countField = -1; // the sector count written into the headers (-1: the real count)
};
struct D88Spec {
    bool writeProtect = false;
    uint8_t mediaType = 0x20;
    std::vector<D88Track> tracks;
};
Bytes d88(const D88Spec &spec);
// The file offset of the first sector header of the table entry 'entry'.
uint32_t d88TrackOffset(const Bytes &file, int entry);

} // namespace fdtest
