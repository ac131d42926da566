// The line record's size and layout, and a hash of a record that keys a line by what it shows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace x68k {

constexpr size_t kLineRecordBytes = 120;
constexpr size_t kLineRecordCrtc = 53; // R00-R23, big-endian
static_assert(kLineRecordBytes % 8 == 0, "records are compared in 8-byte words");

// FNV-style hash of the record alone.
inline uint64_t recordHash(const uint8_t *record)
{
    uint64_t h = 0x14650FB0739D0383ull;
    for (size_t i = 0; i < kLineRecordBytes; ++i)
        h = (h ^ record[i]) * 0x100000001B3ull;
    return h;
}

// The record's hash, then the change counter in the upper half (widened first).
inline uint64_t lineHash(const uint8_t *record, uint32_t changeCounter)
{
    return recordHash(record) ^ (uint64_t(changeCounter) << 32);
}

} // namespace x68k
