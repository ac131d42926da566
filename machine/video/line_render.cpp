#include "machine/video/line_render.h"

#include <cstring>

#include "machine/bus/memory_bus.h"
#include "machine/video/crtc.h"
#include "machine/video/video.h"

namespace x68k {

void LineRender::recordSources(uint16_t *s) const
{
    std::memcpy(s, crtc_.reg, sizeof crtc_.reg);
    s[24] = uint16_t(crtc_.displayedWidth());
    s[25] = uint16_t(crtc_.scanMode());
    s[26] = uint16_t(video_.contrast);
    for (int i = 0; i < 3; ++i)
        s[27 + i] = video_.r[i];
    std::memcpy(s + 30, bus_.spriteRegs + 0x400, 9 * sizeof(uint16_t));
    s[39] = 0;
}

void LineRender::makeRecord(uint8_t *record, int y) const
{
    std::memset(record, 0, kLineRecordBytes);
    crtc_.snapshot(record, y);
    video_.snapshot(record);
    snapshotSprites(record, y, crtc_.reg, bus_.spriteRegs);
}

void LineRender::compose(int y)
{
    // A line's record is a function of its sources: it is made again only when they differ.
    bool reused = false;
    uint16_t sources[kRecordSourceWords];
    if (y >= 0 && y < kHeight) {
        const RecordMemo &m = memo_[y];
        recordSources(sources);
        reused = m.valid && m.sourcesValid && std::memcmp(m.sources, sources, sizeof sources) == 0;
    }
    uint8_t buffer[kLineRecordBytes];
    const uint8_t *record = reused ? memo_[y].record : buffer;
    if (!reused)
        makeRecord(buffer, y);

    uint16_t *row = nullptr;
    if (y >= 0 && y < kHeight && !skipCompose) {
        row = picture + size_t(y) * kWidth;
        RecordMemo &m = memo_[y];
        if (!reused) {
            noteRecord(record, y);
            std::memcpy(m.sources, sources, sizeof sources);
            m.sourcesValid = true;
        }
        if (changedSinceComposed(record, y)) {
            compositor_.begin(record, bus_.videoMemory());
            compositor_.compose(row);
            changedFlags[y] = 1;
        }
    }
    ++bus_.writeStamp;
    if (hook)
        hook(record, row);
}

// Keeps line y's record, a new version when its bytes differ from the last one's: comparing
// the bytes is a few wide loads, where a hash of them is one long serial chain.
void LineRender::noteRecord(const uint8_t *record, int y)
{
    RecordMemo &m = memo_[y];
    uint64_t diff = m.valid ? 0 : 1;
    for (size_t i = 0; i < kLineRecordBytes; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, record + i, 8);
        std::memcpy(&b, m.record + i, 8);
        diff |= a ^ b;
    }
    if (diff) {
        std::memcpy(m.record, record, kLineRecordBytes);
        ++m.version;
        m.valid = true;
    }
}

bool LineRender::lineChanged(const uint8_t *record, int y)
{
    if (y < 0 || y >= kHeight)
        return true;
    memo_[y].sourcesValid = false;
    noteRecord(record, y);
    return changedSinceComposed(record, y);
}

void LineRender::invalidate()
{
    for (CacheEntry &e : cache)
        e.valid = 0;
}

// Line y with its noted record: unchanged while the record and the change counter are the ones
// it was composed with and no row it shows was written since.
bool LineRender::changedSinceComposed(const uint8_t *record, int y)
{
    const uint64_t version = memo_[y].version;
    const uint32_t counter = uint32_t(video_.changeCounter());
    const MemoryBus &bus = bus_;
    CacheEntry &e = cache[y];
    auto reg = [record](int n) {
        const uint8_t *p = record + kLineRecordCrtc + 2 * n;
        return unsigned(p[0] << 8 | p[1]);
    };
    if (e.valid && e.version == version && e.counter == counter) {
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
    e.version = version;
    e.counter = counter;
    e.stamp = bus.writeStamp;
    return true;
}

} // namespace x68k
