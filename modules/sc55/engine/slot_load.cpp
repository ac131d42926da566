/*
 * Writes a voice slot's registers: control words are split into ramp target, rate, shift and step
 * mask, and a wave load fills in the addresses and then goes on to the envelopes. The functions
 * that take a voice number test it against voice_limit and 128 before they touch the slot. The
 * cutoff ramp can be rewritten only on a running slot, two samples or more after the wave load
 * stamped its start.
 */
#include "modules/sc55/engine/slot_load.h"

namespace sc55 {

void loadRampWord(RampRegister &r, uint16_t w)
{
    r.control = w;
    // The damp word 0x00B6 loads target 0, rate 0x2C00, linear 0, step mask 0 and shift 4.
    r.target = int32_t((w >> 8) << 11);
    uint32_t hi = (w >> 4) & 0xF;
    uint32_t f = hi == 0 ? 1 : (w >> 4) & 1;
    r.rate = int32_t((w & 0x0F) << 9) + (hi ? 0x2000 : 0);
    bool b7 = w & 0x80, b6 = w & 0x40, b5 = w & 0x20;
    r.linear = (b7 && (b6 || (b5 && f == 1))) ? 0 : 1;
    r.step_mask = 0;
    if (b7 && b6) {
        static constexpr uint8_t kMasks[4] = {3, 15, 63, 127};
        r.step_mask = kMasks[(b5 ? 2 : 0) + f];
    }
    uint32_t x = r.linear ? ((w >> 5) & 7) * 2 + f : w;
    r.shift = uint8_t((10 - x) & 15);
}

bool slotSounding(const voice_generator &g, uint32_t v)
{
    return v < g.voice_limit && v < 128 && g.is_active(v) && g.slots[v].running == 1;
}

bool dampSlot(voice_generator &g, uint32_t v)
{
    if (v >= g.voice_limit || v >= 128)
        return false;
    voice_slot &s = g.slots[v];
    bool sounding = slotSounding(g, v);
    uint32_t l1 = sounding ? rampLevel(s.ramp[LEVEL_RAMP_1]) : 0;
    uint32_t l2 = sounding ? rampLevel(s.ramp[LEVEL_RAMP_2]) : 0;
    // A slot that is not sounding has both levels at 0, and a tie goes to ramp 2.
    bool first = l1 > l2;
    loadRampWord(s.ramp[first ? LEVEL_RAMP_1 : LEVEL_RAMP_2], kDampWord);
    return first;
}

void load_slot_envelopes(voice_generator &g, uint32_t v, const SlotLoad &load)
{
    if (v >= g.voice_limit || v >= 128)
        return;
    voice_slot &s = g.slots[v];
    g.pitch_step[v] = load.pitch_step;
    for (int r = 0; r < 3; ++r)
        loadRampWord(s.ramp[r], load.words[r]);
    for (int k = 0; k < 4; ++k)
        s.gain[k] = load.gain[k];
    s.resonance = load.resonance & 0x7F;
    s.report_request = load.flags & 1;
    s.highpass = (load.flags >> 1) & 1;
}

void load_slot_wave(voice_generator &g, uint32_t v, const SlotLoad &load)
{
    if (v >= g.voice_limit || v >= 128)
        return;
    voice_slot &s = g.slots[v];
    uint32_t bank = load.start >= 0x1000000 ? ((load.start - 0x1000000) >> 20) + 3 : (load.desc >> 9) & 7;
    if (bank < g.banks.size() && !g.banks[bank].empty()) {
        s.wave = g.banks[bank].data();
        s.address_mask = 0xFFFFF;
    } else {
        // With no bank data the slot points at a single word, and the zero mask keeps the address
        // on it.
        s.wave = &kZeroWaveWord;
        s.address_mask = 0;
    }
    s.address = load.start & 0xFFFFF;
    s.loop_start = load.loop_start & 0xFFFFF;
    s.end = load.end & 0xFFFFF;
    s.alternate = (load.desc >> 6) & 1;
    s.reverse = (load.desc >> 7) & 1;
    s.pitch_source = uint8_t(load.pitch_source >= 0 ? load.pitch_source : load.desc & 31);
    s.start_stamp = g.sample_count;
    s.running = (load.desc >> 5) & 1;
    load_slot_envelopes(g, v, load);
}

bool load_cutoff_ramp(voice_generator &g, uint32_t v, uint16_t level, uint16_t word)
{
    if (v >= g.voice_limit || v >= 128)
        return false;
    voice_slot &s = g.slots[v];
    if (s.running != 1 || g.sample_count < s.start_stamp + 2)
        return false;
    // The word leaves current alone, so the level is set separately, in bits 4 to 18 where
    // rampLevel reads it.
    s.ramp[CUTOFF_RAMP].current = int32_t(uint32_t(level & 0xFFFE) << 3);
    loadRampWord(s.ramp[CUTOFF_RAMP], word);
    return true;
}

} // namespace sc55
