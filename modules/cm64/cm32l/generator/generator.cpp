// The sound generator's table block, construction, PCM load and half reset.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "modules/cm64/cm32l/generator/generator_internal.h"
#include "modules/common/startup_const.h"

namespace cm64 {

// Builds the shared lookup tables from one exponential base table and brings the halves and the
// generator to their starting state. The level, cutoff and threshold tables are sampled from the
// interpolated exponential here, so the base table has to be filled before them. Each half keeps a
// pointer to the single table block and its own decoded PCM. Initialising the generator
// initialises both halves, which in turn end with a reset.
uint32_t exp16(const Cm32lTableBlock &t, uint32_t x)
{
    // Bits 12-15 are the octave shift, 3-11 the table index and 0-2 the interpolation step: 0x0000
    // gives 4096 and 0x1000 gives 8192.
    uint32_t m = (x >> 3) & 511, f = x & 7, s = (x >> 12) & 15;
    uint32_t e0 = t.expBase[m], e1 = t.expBase[m + 1];
    return (e0 + (((e1 - e0) * f) >> 3)) << s;
}

std::unique_ptr<Cm32lTableBlock> cm32l_build_tables()
{
    auto t = std::make_unique<Cm32lTableBlock>();
    // The 513th entry, 8192, is the upper neighbour that interpolation reads at index 511.
    for (int i = 0; i <= 512; ++i)
        t->expBase[i] = uint16_t(std::floor(4096.0 * std::exp2(i / 512.0) + 0.5));
    const double pi = 3.14159265358979323846;
    for (int j = 0; j < 512; ++j) {
        // Attenuation in log units, 1024 to the octave. The half-step offset avoids the logarithm
        // of zero; the first entry would still be about 9573 and is capped at 8191.
        double q = std::floor(-1024.0 * std::log2(std::sin(pi * (j + 0.5) / 1024.0)) + 0.5);
        t->quarterSine[j] = uint16_t(std::min(q, 8191.0));
    }
    for (int k = 0; k < 1024; ++k)
        t->halfSine[k] = k < 512 ? t->quarterSine[k] : t->quarterSine[1023 - k];
    for (uint32_t l = 0; l < 16384; ++l) {
        uint32_t x = exp16(*t, 4 * l);
        t->level14[l] = uint16_t(x >> 14);
        t->level13[l] = uint16_t((x >> 9) >> 6);
    }
    for (uint32_t l = 0; l < 7168; ++l)
        t->cutoff[l] = (exp16(*t, 4 * l) << 8) >> 9;
    // This table falls as the index rises: entry 0 is 32760 and entry 4095 is 2049.
    for (uint32_t l = 0; l < 4096; ++l)
        t->pw_threshold[l] = uint16_t(exp16(*t, 0xFFFF - 4 * l) >> 13);
    return t;
}

const Cm32lTableBlock &tableBlock()
{
    MODULES_STARTUP_CONST(block) static const std::unique_ptr<Cm32lTableBlock> block = cm32l_build_tables();
    return *block;
}

void cm32l_load_pcm(Cm32lHalf &h, const uint8_t *image, size_t length)
{
    // Addresses are wrapped with a mask, which needs a power-of-two size. Other lengths, zero
    // included, get a single sample and mask 0, and image is not read.
    if (length < 2 || (length & (length - 1)) != 0) {
        h.pcm.assign(1, 0x7FFF);
        h.pcmMask = 0;
        return;
    }
    h.pcm.assign(length / 2, 0);
    for (size_t n = 0; n < length / 2; ++n) {
        uint32_t e = image[2 * n], o = image[2 * n + 1];
        // Reorders the data lines, ignoring bit 7 of the odd byte: bytes 0x81, 0x42 give 0x6042.
        h.pcm[n] = uint16_t((o & 0x3F) | (e & 0x7F) << 6 | ((o >> 6) & 1) << 13 | ((e >> 7) & 1) << 14);
    }
    h.pcmMask = uint32_t(length / 2 - 1);
}

void cm32l_half_reset(Cm32lHalf &h)
{
    h.time = 0;
    for (uint32_t p = 0; p < 32; ++p) {
        for (Ramp *r : {&h.rampA[p], &h.rampB[p]}) {
            *r = Ramp{};
            r->rate = 8;
            r->due = kNever;
        }
        h.byteA[p] = h.byteB[p] = h.kind[p] = h.mode[p] = 0;
        h.pitch[p] = 0;
        h.phase[p] = 0;
        h.phase_step[p] = 8;
        h.phaseTime[p] = 0;
        h.endedA[p] = h.endedB[p] = 0;
        h.endA[p] = h.endB[p] = kNever;
    }
    for (GroupControl &g : h.group)
        g = GroupControl{};
    std::memset(h.groupSize, 0, sizeof h.groupSize);
    h.testNibble = 0;
    h.active = 0xFFFFFFFFu;
    // Marks all partials for a fresh event search, since the cached keys belong to the old time.
    h.dirty = 0xFFFFFFFFu;
    h.cacheValid = 0;
    h.finished = 0;
    std::memset(h.channelCarry, 0, sizeof h.channelCarry);
    h.partnerCarry = 0;
    h.rendered = 0;
    h.silent = 0;
    for (GroupOffsets &o : h.offsets)
        o.constant = 0;
    // A reset keeps a loaded ROM; only an empty one gets the one-sample stand-by.
    if (h.pcm.empty())
        cm32l_load_pcm(h, nullptr, 0);
}

void cm32l_half_init(Cm32lHalf &h)
{
    h.tables = &tableBlock();
    h.pcm.clear();
    for (GroupControl &g : h.group)
        g = GroupControl{};
    for (GroupOffsets &o : h.offsets)
        o = GroupOffsets{};
    h.finished = 0;
    std::memset(h.finishedCode, 0, sizeof h.finishedCode);
    std::memset(h.finishedKey, 0, sizeof h.finishedKey);
    for (EventEntry &e : h.events)
        e = {kNever, 0};
    h.earliestKey = kNever;
    h.earliestCode = 0;
    h.cacheValid = 0;
    std::memset(h.channelCarry, 0, sizeof h.channelCarry);
    h.partnerCarry = 0;
    h.rendered = h.silent = 0;
    h.pair_option = 1;
    cm32l_half_reset(h);
}

// Clears the PCM of both halves and replaces the reverb, so ROMs and reverb programs have to be
// loaded afterwards. The generator and both halves start at time 0 and then advance together by 32
// per block.
void cm32l_sound_generator_init(Cm32lGenerator &g)
{
    cm32l_half_init(g.half[0]);
    cm32l_half_init(g.half[1]);
    g.levelTarget = g.level = 1.0f;
    g.queue.assign(kWriteQueueSize, QueuedWrite{});
    g.queued = 0;
    std::memset(g.latestDue, 0, sizeof g.latestDue);
    std::memset(g.holdOff, 0, sizeof g.holdOff);
    g.pending = 0;
    std::memset(g.rampWriteTime, 0, sizeof g.rampWriteTime);
    g.reportCount = 0;
    g.ring_left.assign(kRingSize, 0.0f);
    g.ring_right.assign(kRingSize, 0.0f);
    g.ring_read = g.ring_count = 0;
    g.reverb = Cm32lReverb();
    std::memset(g.channels, 0, sizeof g.channels);
    g.time = 0;
    g.dropped = 0;
}

} // namespace cm64
