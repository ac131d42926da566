/*
 * Decides whether a screen line must be drawn again. The line's register record is hashed and
 * joined with the video change counter, then the entry's stamp is compared with the write stamps
 * of the text, sprite and graphic data the line shows. A line is unchanged only when both tests
 * pass; otherwise its entry is renewed at once, so the caller has to draw each line reported as
 * changed.
 */
#include <cstring>

#include "machine/line_hash.h"
#include "machine/machine.h"

namespace x68k {

// The record hash of line y, reused while the line's record is the one hashed last: the
// hash is one long serial chain, the compare a few wide loads.
uint64_t Machine::lineRecordHash(const uint8_t *record, int y)
{
    LineRecordMemo &m = lineMemo_[y];
    // A memo not yet valid starts with a difference, so it is filled whatever bytes it holds.
    uint64_t diff = m.valid ? 0 : 1;
    for (size_t i = 0; i < kLineRecordBytes; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, record + i, 8);
        std::memcpy(&b, m.record + i, 8);
        diff |= a ^ b;
    }
    if (diff) {
        std::memcpy(m.record, record, kLineRecordBytes);
        m.hash = recordHash(record);
        m.valid = true;
    }
    return m.hash;
}

bool Machine::lineChanged(const uint8_t *record, int y)
{
    if (y < 0 || y >= kHeight)
        return true;
    lineMemo_[y].sourcesValid = false;
    return lineChangedWithHash(lineRecordHash(record, y), record, y);
}

bool Machine::lineChangedWithHash(uint64_t recordHash, const uint8_t *record, int y)
{
    uint64_t h = recordHash ^ (uint64_t(uint32_t(video.changeCounter())) << 32);
    LineCacheEntry &e = lineCache[y];
    auto reg = [record](int n) {
        const uint8_t *p = record + kLineRecordCrtc + 2 * n;
        return unsigned(p[0] << 8 | p[1]);
    };
    if (e.valid && e.hash == h) {
        unsigned f = (reg(20) & 0x1C) == 0x1C ? unsigned(y) : 0;
        unsigned base = unsigned(y) + f;
        bool same = e.stamp >= bus.textLineStamp[(base + (reg(11) & 0x3FF)) & 0x3FF] &&
                    e.stamp >= bus.spriteStamp;
        for (int n = 0; same && n < 4; ++n)
            same = e.stamp >= bus.graphicLineStamp[(base + (reg(13 + 2 * n) & 0x1FF)) & 0x1FF];
        if (same)
            return false;
    }
    e.valid = 1;
    e.hash = h;
    e.stamp = bus.writeStamp;
    return true;
}

} // namespace x68k
