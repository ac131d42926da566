// The CRTC's line-render callback: the line record, the cache test and the compositor.
#include <cstring>

#include "machine/host_tick.h"
#include "machine/line_hash.h"
#include "machine/machine.h"
#include "machine/video/line_compositor.h"

namespace x68k {

void Machine::recordSources(uint16_t *s) const
{
    std::memcpy(s, crtc.reg, sizeof crtc.reg);
    s[24] = uint16_t(crtc.displayedWidth());
    s[25] = uint16_t(crtc.scanMode());
    s[26] = uint16_t(video.contrast);
    for (int i = 0; i < 3; ++i)
        s[27 + i] = video.r[i];
    std::memcpy(s + 30, bus.spriteRegs + 0x400, 9 * sizeof(uint16_t));
    s[39] = 0;
}

void Machine::composeLine(int y)
{
    uint64_t start = hostTick();
    // A line's record is a function of its sources: it is made again only when they differ.
    bool reused = false;
    uint16_t sources[kRecordSourceWords];
    if (y >= 0 && y < kHeight) {
        const LineRecordMemo &m = lineMemo_[y];
        recordSources(sources);
        reused = m.valid && m.sourcesValid && std::memcmp(m.sources, sources, sizeof sources) == 0;
    }
    uint8_t buffer[kLineRecordBytes];
    const uint8_t *record = reused ? lineMemo_[y].record : buffer;
    if (!reused) {
        std::memset(buffer, 0, sizeof buffer);
        crtc.snapshot(buffer, y);
        video.snapshot(buffer);
        snapshotSprites(buffer, y, crtc.reg, bus.spriteRegs);
    }

    uint16_t *row = nullptr;
    if (y >= 0 && y < kHeight && !skipCompose) {
        row = picture + size_t(y) * kWidth;
        LineRecordMemo &m = lineMemo_[y];
        if (!reused) {
            lineRecordHash(record, y);
            std::memcpy(m.sources, sources, sizeof sources);
            m.sourcesValid = true;
        }
        if (lineChangedWithHash(m.hash, record, y)) {
            compositor_.begin(record, bus.videoMemory());
            compositor_.compose(row);
            lineChangedFlags[y] = 1;
        }
    }
    ++bus.writeStamp;
    if (lineHook)
        lineHook(record, row);
    uint64_t spent = hostTick() - start;
    profile.accumulating[Profile::kCompose] += spent;
    if (cpuRunning) {
        // Rendered inside a CPU access: the time moves from the CPU to the events, from which
        // the composition time is taken at the frame end.
        profile.accumulating[Profile::kCpu] -= spent;
        profile.accumulating[Profile::kEvents] += spent;
    }
}

} // namespace x68k
