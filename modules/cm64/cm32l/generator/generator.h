// The CM-32L sound generator: 64 partials in two halves of 32, the shared table block, the
// timed register writes, the block render with its mix into the output ring, and the reverb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "modules/cm64/cm32l/kernels.h"
#include "modules/cm64/cm32l/reverb/reverb.h"

namespace cm64 {

constexpr uint64_t kNever = ~uint64_t(0);
constexpr uint32_t kBlock = 32;
constexpr uint32_t kRingSize = 8192;
constexpr uint32_t kWriteQueueSize = 4096;

// Tables built once per process from the exponential base table E.
struct Cm32lTableBlock {
    uint16_t expBase[513];      // E
    uint16_t quarterSine[512];  // Q
    uint16_t halfSine[1024];    // H
    uint16_t level14[16384];     // T
    uint16_t level13[16384];     // U
    uint32_t cutoff[7168];       // C
    uint16_t pw_threshold[4096]; // W
};

const Cm32lTableBlock &tableBlock();
std::unique_ptr<Cm32lTableBlock> cm32l_build_tables();
// The 16-bit exponential of a 16-bit log value.
uint32_t exp16(const Cm32lTableBlock &t, uint32_t x);

// A timed register write: eight payload bytes and the kind (0-10).
struct Cm32lWrite {
    uint8_t b[8];
    uint8_t kind;
};

enum WriteKind : uint8_t {
    kWriteRampA = 0,
    kWriteRampB = 1,
    kWriteBytes2 = 2,
    kWriteBytes3 = 3,
    kWritePitch = 4,
    kWriteSetup5 = 5,
    kWriteSetup6 = 6,
    kWriteGroup = 7,
    kWriteConfig = 8,
    kWriteReverb = 9,
    kWriteLevel = 10,
};

struct QueuedWrite {
    uint64_t issue;
    uint64_t due;
    Cm32lWrite write;
    uint8_t pending;
};

struct Ramp {
    uint32_t value;
    uint64_t last;
    uint64_t due;
    int32_t rate;
    int32_t freeStep;
    int32_t targetStep;
    uint8_t target;
    uint8_t rateByte;
    uint8_t direction;
};

struct GroupControl {
    uint16_t target[3];
    uint16_t current[3];
    uint64_t time;
    uint8_t settled;
};

struct GroupOffsets {
    uint8_t constant;
    uint16_t pw[32];
    uint16_t cutoff[32];
    uint16_t level[32];
    uint16_t maxima[3];
};

struct RampSegment {
    uint32_t start, step, target, andMask, orMask;
    int32_t count;
    uint32_t value(uint32_t i) const
    {
        uint32_t v = int32_t(i) < count ? start + step * (i + 1) : target;
        return (orMask | (andMask & v)) >> 12;
    }
};

struct PartialSegments {
    RampSegment a, b;
    uint8_t resonanceOn;
    uint8_t moving;
};

struct EventEntry {
    uint64_t key;
    uint8_t code;
};

struct Cm32lHalf {
    const Cm32lTableBlock *tables = nullptr;
    std::vector<uint16_t> pcm;
    uint32_t pcmMask = 0;
    uint64_t time = 0;
    Ramp rampA[32];
    Ramp rampB[32];
    uint8_t byteA[32];
    uint8_t byteB[32];
    uint8_t kind[32];
    uint8_t mode[32];
    uint16_t pitch[32];
    uint32_t phase_step[32];
    uint32_t phase[32];
    uint64_t phaseTime[32];
    uint8_t endedA[32];
    uint8_t endedB[32];
    uint64_t endA[32];
    uint64_t endB[32];
    GroupControl group[4];
    uint8_t groupSize[4];
    uint8_t testNibble = 0;
    uint32_t active = 0;
    uint8_t pair_option = 1;
    uint32_t finished = 0;
    uint8_t finishedCode[32];
    uint64_t finishedKey[32];
    EventEntry events[32];
    uint32_t dirty = 0;
    uint64_t earliestKey = kNever;
    uint8_t earliestCode = 0;
    uint8_t cacheValid = 0;
    int32_t channelCarry[8];
    int32_t partnerCarry = 0;
    uint32_t rendered = 0;
    uint32_t silent = 0;
    GroupOffsets offsets[4];
    PartialSegments segments[32];
    int32_t accumulators[8][32];
    int32_t buffers[4][32];
    const Cm32lKernels *kernels = &cm32l_kernels(); // the process's
};

struct FinishedReport {
    uint64_t key;
    uint8_t code;
    uint8_t partial;
};

struct Cm32lGenerator {
    Cm32lHalf half[2];
    float levelTarget = 1.0f;
    float level = 1.0f;
    std::vector<QueuedWrite> queue; // 4,096 records
    uint64_t queued = 0;
    uint64_t holdOff[64] = {};
    uint64_t latestDue[64] = {};
    uint64_t pending = 0;
    uint64_t rampWriteTime[2][64] = {};
    FinishedReport report[64] = {};
    uint32_t reportCount = 0;
    std::vector<float> ring_left, ring_right;
    uint64_t ring_read = 0;
    uint64_t ring_count = 0;
    Cm32lReverb reverb;
    int16_t channels[2][32][8] = {};
    uint64_t time = 0;
    uint32_t dropped = 0;
    const Cm32lKernels *kernels = &cm32l_kernels(); // the process's, as the halves' and the reverb's
};

// Construction, the PCM ROM of a half, reset.
void cm32l_load_pcm(Cm32lHalf &h, const uint8_t *image, size_t length);
void cm32l_sound_generator_init(Cm32lGenerator &g);
void cm32l_sound_generator_reset(Cm32lGenerator &g);

// Timed register writes: applied now, and the partial a write of a kind addresses (-1 none).
void cm32l_apply_write(Cm32lGenerator &g, const Cm32lWrite &w);
int32_t cm32l_write_target(uint8_t kind, const Cm32lWrite &w);

// One block: due writes, both halves, mix, writes due now, the finished-partial report.
uint32_t cm32l_render_block(Cm32lGenerator &g);

} // namespace cm64
