// How the engine writes a voice slot: ramp control words into ramp registers, slot loads, and
// the slot's level as the engine reads it.
#pragma once

#include <cstdint>

#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

constexpr uint16_t kDampWord = 0x00B6;
constexpr uint16_t kFreezeWord = 0xFF00;
constexpr uint16_t kReleaseWord = 0x00B4;

// Loads a ramp control word (target, rate, shift, step mask, linear); the current value stays.
void loadRampWord(RampRegister &r, uint16_t word);

// A ramp's level as the engine compares it: bits 4 to 18 of its current value.
inline uint32_t rampLevel(const RampRegister &r) { return (uint32_t(r.current) >> 4) & 0x7FFF; }

// Whether slot v is active and running below the voice limit.
bool slotSounding(const voice_generator &g, uint32_t v);

// Damps a voice's slot through the louder of its level ramps; true when level ramp 1 was
// chosen (false also for a voice at or above the voice limit, where nothing is written).
bool dampSlot(voice_generator &g, uint32_t v);

struct SlotLoad {
    uint32_t start, loop_start, end;
    uint16_t desc;
    uint16_t pitch_step;
    uint16_t words[3]; // level ramp 1, level ramp 2, cutoff ramp
    uint8_t gain[4];   // left, right, send A, send B
    uint8_t resonance;
    uint8_t flags;     // bit 0 loop report request, bit 1 high-pass
    int8_t pitch_source;
};

void load_slot_wave(voice_generator &g, uint32_t v, const SlotLoad &load);
void load_slot_envelopes(voice_generator &g, uint32_t v, const SlotLoad &load);
bool load_cutoff_ramp(voice_generator &g, uint32_t v, uint16_t level, uint16_t word);

inline void setActive(voice_generator &g, uint32_t v, bool on)
{
    if (on)
        g.active[v >> 5] |= 1u << (v & 31);
    else
        g.active[v >> 5] &= ~(1u << (v & 31));
}

} // namespace sc55
