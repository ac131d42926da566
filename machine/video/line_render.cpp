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

namespace {

uint64_t load64(const void *p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether two source blocks hold the same words, in 8-byte loads.
bool sameSources(const uint16_t *a, const uint16_t *b, size_t words)
{
    uint64_t diff = 0;
    for (size_t i = 0; i < words; i += 4)
        diff |= load64(a + i) ^ load64(b + i);
    return diff == 0;
}

} // namespace

// Whether recordSources would now give other words than lastSources_ holds, read straight from
// the sources (a copy of them read back in wide loads would wait for its narrow stores).
bool LineRender::sourcesMoved() const
{
    static_assert(sizeof crtc_.reg == 48, "the CRTC registers are six 8-byte words");
    const uint16_t *last = lastSources_;
    uint64_t diff = 0;
    for (int i = 0; i < 24; i += 4)
        diff |= load64(crtc_.reg + i) ^ load64(last + i);
    diff |= uint64_t(uint16_t(crtc_.displayedWidth()) ^ last[24]);
    diff |= uint64_t(uint16_t(crtc_.scanMode()) ^ last[25]);
    diff |= uint64_t(uint16_t(video_.contrast) ^ last[26]);
    for (int i = 0; i < 3; ++i)
        diff |= uint64_t(video_.r[i] ^ last[27 + i]);
    const uint16_t *sprite = bus_.spriteRegs + 0x400;
    diff |= load64(sprite) ^ load64(last + 30);
    diff |= load64(sprite + 4) ^ load64(last + 34);
    diff |= uint64_t(sprite[8] ^ last[38]);
    return diff != 0;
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
    static_assert(kRecordSourceWords % 4 == 0, "sources are compared in 8-byte words");
    if (sourcesMoved()) {
        recordSources(lastSources_);
        ++run_;
    }
    const uint16_t *sources = lastSources_;
    const bool inPicture = y >= 0 && y < kHeight;
    bool reused = false;
    if (inPicture) {
        reused = sourcesRun_[y] == run_;
        if (!reused) {
            const RecordMemo &m = memo_[y];
            reused = m.valid && m.sourcesValid && sameSources(m.sources, sources, kRecordSourceWords);
            if (reused)
                sourcesRun_[y] = run_;
        }
    }
    uint8_t buffer[kLineRecordBytes];
    const uint8_t *record = reused ? memo_[y].record : buffer;
    if (!reused)
        makeRecord(buffer, y);

    uint16_t *row = nullptr;
    if (inPicture && !skipCompose) {
        row = picture + size_t(y) * kWidth;
        if (!reused) {
            RecordMemo &m = memo_[y];
            noteRecord(record, y);
            std::memcpy(m.sources, sources, sizeof m.sources);
            m.sourcesValid = true;
            sourcesRun_[y] = run_;
        }
        // The record holds the current CRTC registers, made now or from the same sources.
        if (changedSinceComposed(crtc_.reg, y)) {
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
        ++version_[y];
        m.valid = true;
    }
}

bool LineRender::lineChanged(const uint8_t *record, int y)
{
    if (y < 0 || y >= kHeight)
        return true;
    memo_[y].sourcesValid = false;
    sourcesRun_[y] = 0;
    noteRecord(record, y);
    uint16_t regs[24];
    for (int i = 0; i < 24; ++i) {
        const uint8_t *p = record + kLineRecordCrtc + 2 * i;
        regs[i] = uint16_t(p[0] << 8 | p[1]);
    }
    return changedSinceComposed(regs, y);
}

void LineRender::invalidate()
{
    for (CacheEntry &e : cache)
        e.valid = 0;
}

// Line y with its noted record: unchanged while the record and the change counter are the ones
// it was composed with and no row it shows was written since.
bool LineRender::changedSinceComposed(const uint16_t *reg, int y)
{
    const uint64_t version = version_[y];
    const uint32_t counter = uint32_t(video_.changeCounter());
    const MemoryBus &bus = bus_;
    CacheEntry &e = cache[y];
    if (e.valid && e.version == version && e.counter == counter) {
        unsigned f = (reg[20] & 0x1C) == 0x1C ? unsigned(y) : 0;
        unsigned base = unsigned(y) + f;
        bool same = e.stamp >= bus.textLineStamp[(base + (reg[11] & 0x3FF)) & 0x3FF] &&
                    e.stamp >= bus.spriteStamp;
        for (int n = 0; same && n < 4; ++n)
            same = e.stamp >= bus.graphicLineStamp[(base + (reg[13 + 2 * n] & 0x1FF)) & 0x1FF];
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
