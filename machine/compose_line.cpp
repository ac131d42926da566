// The CRTC's line-render callback: the line record, the cache test and the compositor.
#include <cstring>

#include "machine/host_tick.h"
#include "machine/line_hash.h"
#include "machine/machine.h"
#include "machine/video/line_compositor.h"

namespace x68k {

void Machine::composeLine(int y)
{
    static LineCompositor compositor;
    uint64_t start = hostTick();
    MemoryBus &bus = MemoryBus::instance();
    uint8_t record[kLineRecordBytes];
    std::memset(record, 0, sizeof record);
    crtc.snapshot(record, y);
    video.snapshot(record);
    snapshotSprites(record, y, crtc.reg, bus.spriteRegs);

    uint16_t *row = nullptr;
    if (y >= 0 && y < kHeight && !skipCompose) {
        row = picture + size_t(y) * kWidth;
        if (lineChanged(record, y)) {
            compositor.begin(record, bus.videoMemory());
            compositor.compose(row);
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
