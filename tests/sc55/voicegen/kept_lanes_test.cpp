// The voice lanes kept between blocks run as lanes set up afresh each block: a bank of slots
// over many blocks, with the engine's kinds of writes between them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "modules/sc55/engine/slot_load.h"
#include "modules/sc55/voicegen/voice_generator.h"

using namespace sc55;

namespace {

constexpr uint32_t kSlots = 40;

struct Bank {
    wave_bank words = wave_bank(kWaveBankSamples);
    explicit Bank(std::mt19937 &rng)
    {
        for (int32_t &d : words)
            d = int32_t(rng() % 4001) - 2000;
    }
};

// A running slot: most walk forward loops with ramps near or at their targets and cutoffs at
// zero (the forms that run on), some walk other loops or have moving ramps; one in twelve has
// gains too wide for 32-bit lanes.
void randomSlot(voice_slot &s, const Bank &bank, std::mt19937 &rng)
{
    defaultSlot(s);
    s.wave = bank.words.data();
    s.address_mask = 0xFFFFF;
    if (rng() % 4) {
        const uint32_t length = 1 + rng() % 70;
        s.end = rng() % 4 ? 0x100 + rng() % 0xFFE00 : 0xFFFFF;
        s.loop_start = s.end - (length - 1);
        s.address = s.end - rng() % (length + 8);
    } else {
        s.loop_start = rng() & 0xFFFFF;
        s.end = (s.loop_start + 1 + rng() % 300) & 0xFFFFF;
        s.address = (s.loop_start + rng() % 400) & 0xFFFFF;
        s.alternate = rng() & 1;
        s.reverse = rng() % 5 == 0;
        s.direction = rng() & 1;
    }
    s.phase = uint16_t(rng() & 0x3FFF);
    s.accumulator = sext20(int64_t(rng()));
    s.low = sext20(int64_t(rng()));
    s.band = sext20(int64_t(rng()));
    s.resonance = int32_t(rng() % 128);
    s.highpass = rng() & 1;
    for (RampRegister &r : s.ramp) {
        loadRampWord(r, uint16_t(rng()));
        r.current = rng() % 3 ? r.target - int32_t(rng() % 64) : int32_t(rng() & 0x7FFFF);
    }
    if (rng() % 3) {
        loadRampWord(s.ramp[CUTOFF_RAMP], uint16_t(rng() & 0xFF00));
        s.ramp[CUTOFF_RAMP].current = int32_t(rng() % 16);
    }
    const uint32_t widest = rng() % 12 ? 256 : 1u << 20;
    for (int32_t &g : s.gain)
        g = int32_t(rng() % widest);
    if (rng() & 1)
        s.gain[1] = s.gain[0];
    s.running = 1;
}

// One of the engine's writes to a slot between blocks.
void engineWrite(voice_slot &s, const Bank &bank, std::mt19937 &rng)
{
    switch (rng() % 6) {
    case 0: loadRampWord(s.ramp[rng() % 3], uint16_t(rng())); break;
    case 1: s.ramp[rng() % 3].current = int32_t(rng() & 0x7FFFF); break;
    case 2: s.gain[rng() % 4] = int32_t(rng() % 256); break;
    case 3: s.address = s.loop_start; break;
    case 4: s.resonance = int32_t(rng() % 128); break;
    default: randomSlot(s, bank, rng); break;
    }
}

} // namespace

// Kept and fresh lanes side by side from the same slots, on each vector path (and switching
// between them), over blocks of 1-128 samples: voices join and leave the running list, the
// engine writes some slots, pitch steps change, and most blocks change nothing of most
// groups. Buses and slots agree to the byte after every block, and groups do run on.
TEST(Sc55VoiceLanes, KeptLanesRunAsFreshLanes)
{
    if (!voicePathAvailable(VoicePath::sse2))
        GTEST_SKIP() << "no voice lanes on this processor";
    std::mt19937 rng(808);
    const Bank bank(rng);
    const bool avx2 = voicePathAvailable(VoicePath::avx2);
    for (int mode = 0; mode < 3; ++mode) {
        if (mode > 0 && !avx2)
            continue;
        voice_slot kept_slots[kSlots], fresh_slots[kSlots];
        uint16_t pitch[kSlots];
        bool listed[kSlots];
        for (uint32_t v = 0; v < kSlots; ++v) {
            randomSlot(kept_slots[v], bank, rng);
            pitch[v] = uint16_t(rng());
            listed[v] = rng() % 4 != 0;
        }
        std::memcpy(static_cast<void *>(fresh_slots), kept_slots, sizeof kept_slots);
        auto kept = std::make_unique<kept_lanes>();
        kept->groups = kept->ran_on = 0;
        kept->path = VoicePath::plain;
        uint64_t ran_on = 0;
        uint16_t phases[128];
        uint16_t start = uint16_t(rng());
        for (int block = 0; block < 3000; ++block) {
            // Mode 0: SSE2; 1: AVX2; 2: each in turn for a while.
            const VoicePath path = mode == 0 ? VoicePath::sse2
                                   : mode == 1 || (block / 40) % 2 ? VoicePath::avx2
                                                                   : VoicePath::sse2;
            const bool quiet = block % 3 != 0;
            for (uint32_t v = 0; v < kSlots; ++v) {
                if (rng() % (quiet ? 400 : 30) == 0)
                    listed[v] = !listed[v];
                if (rng() % (quiet ? 200 : 12) == 0) {
                    engineWrite(kept_slots[v], bank, rng);
                    std::memcpy(static_cast<void *>(&fresh_slots[v]), &kept_slots[v], sizeof(voice_slot));
                }
                if (rng() % 4 == 0)
                    pitch[v] = uint16_t(rng() % 3 ? pitch[v] + rng() % 64 - 32 : rng());
            }
            voice_slot *kept_list[kSlots], *fresh_list[kSlots];
            uint16_t steps[kSlots];
            uint32_t count = 0;
            for (uint32_t v = 0; v < kSlots; ++v)
                if (listed[v]) {
                    kept_list[count] = &kept_slots[v];
                    fresh_list[count] = &fresh_slots[v];
                    steps[count++] = pitch[v];
                }
            const uint32_t n = rng() % 4 ? 1 + rng() % 40 : 1 + rng() % 128;
            for (uint32_t i = 0; i < n; ++i)
                phases[i] = uint16_t((start - 1 - i) & 0x3FFF);
            start = uint16_t(start - n);
            int32_t kept_bus[4][128] = {}, fresh_bus[4][128] = {};
            run_voices_kept(path, *kept, kept_list, steps, count, phases, n, kept_bus, true);
            run_voices(path, fresh_list, steps, count, phases, n, fresh_bus, true);
            ran_on += kept->ran_on;
            ASSERT_EQ(std::memcmp(kept_bus, fresh_bus, sizeof kept_bus), 0) << "mode " << mode << " block " << block;
            ASSERT_EQ(std::memcmp(static_cast<const void *>(kept_slots), fresh_slots, sizeof kept_slots), 0)
                << "mode " << mode << " block " << block;
        }
        EXPECT_GT(ran_on, 1000u) << "mode " << mode;
    }
}

// Slots whose waves are not narrow never take 32-bit lanes, kept or not; the plain path and a
// call without voices keep nothing.
TEST(Sc55VoiceLanes, KeptLanesOnlyForNarrowWaves)
{
    if (!voicePathAvailable(VoicePath::sse2))
        GTEST_SKIP() << "no voice lanes on this processor";
    std::mt19937 rng(9);
    const Bank bank(rng);
    voice_slot slots[8];
    voice_slot *list[8];
    uint16_t steps[8];
    for (uint32_t v = 0; v < 8; ++v) {
        randomSlot(slots[v], bank, rng);
        slots[v].gain[0] = slots[v].gain[1] = slots[v].gain[2] = slots[v].gain[3] = 100;
        list[v] = &slots[v];
        steps[v] = uint16_t(rng());
    }
    uint16_t phases[16];
    for (uint32_t i = 0; i < 16; ++i)
        phases[i] = uint16_t(100 - i);
    auto kept = std::make_unique<kept_lanes>();
    kept->groups = kept->ran_on = 0;
    kept->path = VoicePath::plain;
    int32_t bus[4][128] = {};
    struct Case {
        VoicePath path;
        bool narrow;
        uint32_t count, groups;
    } cases[] = {{VoicePath::sse2, true, 8, 2},
                 {VoicePath::sse2, false, 8, 0},
                 {VoicePath::sse2, true, 0, 0},
                 {VoicePath::plain, true, 8, 0}};
    for (const Case &c : cases) {
        run_voices_kept(c.path, *kept, list, steps, 8, phases, 16, bus, true);
        run_voices_kept(c.path, *kept, list, steps, c.count, phases, 16, bus, c.narrow);
        EXPECT_EQ(kept->groups, c.groups) << int(c.path) << c.narrow << c.count;
        EXPECT_EQ(kept->ran_on, c.groups) << int(c.path) << c.narrow << c.count;
    }
}
