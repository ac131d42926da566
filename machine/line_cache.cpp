#include "machine/line_hash.h"
#include "machine/machine.h"

namespace x68k {

bool Machine::lineChanged(const uint8_t *record, int y)
{
    if (y < 0 || y >= kHeight)
        return true;
    uint64_t h = lineHash(record, uint32_t(video.changeCounter()));
    const MemoryBus &bus = MemoryBus::instance();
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
