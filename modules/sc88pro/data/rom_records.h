// The record formats of the SC-88Pro control ROM, read field by field into fixed-size
// records (no allocation), with big-endian field access by offset.
#pragma once

#include <cstdint>

#include "modules/sc88pro/data/rom_map.h"

namespace gs88 {

inline uint16_t be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); }
inline int16_t bes16(const uint8_t *p) { return int16_t(be16(p)); }

constexpr int kMaxSplitEntries = 128;

// A partial of a tone: 148 bytes as stored.
struct PartialRecord {
    uint8_t bytes[kPartialRecordSize];

    uint8_t u8(int offset) const { return bytes[offset]; }
    int8_t s8(int offset) const { return int8_t(bytes[offset]); }
    uint16_t u16(int offset) const { return be16(bytes + offset); }
    int16_t s16(int offset) const { return bes16(bytes + offset); }
};

// A tone: name and header (34 bytes) and one or two partials.
struct ToneRecord {
    uint8_t header[kToneHeaderSize];
    PartialRecord partials[2];
    uint8_t partialCount; // 1 when the record holds one partial (182 bytes), else 2

    uint8_t u8(int offset) const { return header[offset]; }
    int8_t s8(int offset) const { return int8_t(header[offset]); }
    uint16_t u16(int offset) const { return be16(header + offset); }
};

struct CombinationRecord {
    uint8_t name[12];
    uint8_t bytes[12]; // byte 0, sub-tone 1 (map, variation, program) at 1-3, sub-tone 2 at 4-6
};

struct DrumSetRecord {
    uint8_t keyFlags[128]; // bits 0-4 bank
    uint16_t keyOffset[128]; // tone record offset; 0xFFFF: key not used
    uint8_t playKey[128];
    uint8_t level[128];
    uint8_t assignGroup[128];
    uint8_t pan[128];
    uint8_t reverb[128];
    uint8_t chorus[128];
    uint8_t flags[128]; // bit 3: the second send goes to the delay
    uint8_t name[12];
    uint8_t delay[128]; // not in the ROM; zeros
};

struct SplitEntry {
    uint8_t highestKey;
    uint8_t bank; // 255: the list's default bank
    int16_t levelOffset;
    uint16_t waveOffset; // 0xFFFF: silent
};

struct SplitList {
    uint16_t first;
    uint8_t name[12];
    uint8_t defaultBank;
    uint8_t spare;
    int count;
    SplitEntry entries[kMaxSplitEntries];
};

struct WaveRecord {
    uint8_t location; // bits 4-6 region, bits 0-1 bank
    uint32_t start;
    int16_t pitchOffset;
    uint8_t rootKey;
    uint32_t loopStart;
    uint8_t flags; // bit 3 reverse, bit 4 ping-pong, bit 7 one-shot
    uint32_t end;
    int16_t loopPitchOffset;
    uint16_t legatoStart;
    uint16_t legatoAccumulator;
};

} // namespace gs88
