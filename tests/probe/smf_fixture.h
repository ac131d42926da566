// Standard MIDI File pieces for the tests: variable-length quantities, chunks, whole files.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace smf_fixture {

using probe::Bytes;

// Splits v into 7-bit groups, lowest first, then writes them back to front with the top bit set on
// all but the last: 200 gives 81 48. Zero still gives one byte. v must be below 2^28, as tmp holds
// four groups.
inline void putVlq(Bytes &b, uint32_t v)
{
    uint8_t tmp[4];
    int n = 0;
    do {
        tmp[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--)
        b.push_back(uint8_t(tmp[n] | (n ? 0x80 : 0)));
}

// id needs four characters; the big-endian length counts the body alone.
inline Bytes chunk(const char *id, const Bytes &body)
{
    Bytes b(id, id + 4);
    uint32_t n = uint32_t(body.size());
    b.insert(b.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// tracks is written as given, not counted from trackBodies, so a test can announce more tracks
// than it supplies.
inline Bytes smfFile(uint16_t format, uint16_t tracks, const std::vector<Bytes> &trackBodies, uint16_t division = 96)
{
    Bytes f = chunk("MThd", {0, uint8_t(format), 0, uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)});
    for (const Bytes &t : trackBodies) {
        Bytes c = chunk("MTrk", t);
        f.insert(f.end(), c.begin(), c.end());
    }
    return f;
}

inline std::string writeFile(const TempDir &dir, const char *name, const Bytes &bytes)
{
    std::string path = dir.path(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace smf_fixture
