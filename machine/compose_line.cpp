// The CRTC's line-render callback: the line record, the cache test and the compositor.
#include <chrono>
#include <cstring>

#include "machine/line_hash.h"
#include "machine/machine.h"
#include "machine/video/line_compositor.h"

namespace x68k {

namespace {

uint64_t tick()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

void Machine::composeLine(int y)
{
    static LineCompositor compositor;
    uint64_t start = tick();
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
    profile.accumulating[Profile::kCompose] += tick() - start;
}

} // namespace x68k
