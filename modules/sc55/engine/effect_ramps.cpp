// The effects parameter ramps: the engine side that fades, clears, loads and adjusts the
// reverb and chorus state of the effect processor.
#include <cstring>

#include "modules/sc55/data/rom_map.h"
#include "modules/sc55/engine/tick_stages.h"
#include "modules/sc55/voicegen/effects_table.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

namespace {

// A byte toward a target: up by 2 or down by 3, not past it.
uint8_t stepToward(uint8_t v, uint8_t target)
{
    // The sums are made as int, so they cannot wrap: 254 toward 255 gives 256 and is held to 255,
    // 2 toward 0 gives -1 and is held to 0.
    if (v < target)
        return uint8_t(v + 2 > target ? target : v + 2);
    if (v > target)
        return uint8_t(v - 3 < target ? target : v - 3);
    return v;
}

// A byte of 127 reaches 0 on the 43rd call.
uint8_t fadeOut(uint8_t v) { return uint8_t(v < 3 ? 0 : v - 3); }

// The input filter word's low byte rises toward the target's by 'step'.
uint16_t filterRise(uint16_t current, uint16_t target, int step)
{
    int lo = current & 0xFF, t = target & 0xFF;
    int next = lo + step;
    // Only the low byte moves, so the caller must have given both words the same high byte. With
    // step 2 a low byte of 0 reaches 5 by way of 2 and 4.
    if (next > t || next > 255)
        next = t;
    return uint16_t((current & 0xFF00) | next);
}

uint16_t filterFall(uint16_t current)
{
    int lo = current & 0xFF;
    return uint16_t((current & 0xFF00) | (lo < 3 ? 0 : lo - 3));
}

void zero(EffectCell &c) { c.value = c.companion = 0.0f; }

// A word's high byte into cell k, its low byte into cell k + 1.
void writeCellPair(effects_state &fx, int k, uint16_t word)
{
    writeCellHigh(fx.cell[k], word);
    writeCellLow(fx.cell[k + 1], word);
}

// Cells 14 and 16 take the high byte, the level, and cells 15 and 17 the low byte, the sixth
// parameter.
void writeLevels(effects_state &fx, uint16_t levels)
{
    writeCellPair(fx, 14, levels);
    writeCellPair(fx, 16, levels);
}

// The input filter word of a latch: the new word's high byte taken on a pre-LPF change
// (`words` the latch's word table), then the rise of its low byte.
template <class Latch> void loadFilterTarget(Latch &l, const uint8_t *table, int words)
{
    // The current word starts with the target's high byte and a zero low byte. riseFilter compares
    // whole words while filterRise moves only the low byte, so differing high bytes would keep the
    // rise from ending.
    l.filter_target = effectsWord(table, words, l.pre_lpf);
    l.filter_current = l.filter_target & 0xFF00;
}

// The word falls to its high byte, then the new one is loaded and `rise_bit` marks its rise.
template <class Latch>
void fallToNewFilter(Latch &l, effects_state &fx, int k, const uint8_t *table, int words, uint8_t rise_bit)
{
    // The word is written before it is stepped, so a low byte of 0 reaches the cells before the
    // high byte is exchanged. Swapping bit 0 for rise_bit hands over to the rise, which the
    // callers test later in the same step.
    writeCellPair(fx, k, l.filter_current);
    if (l.filter_current & 0xFF) {
        l.filter_current = filterFall(l.filter_current);
    } else {
        l.change = uint8_t((l.change & ~1) | rise_bit);
        loadFilterTarget(l, table, words);
    }
}

// True once the word has reached its target.
template <class Latch> bool riseFilter(Latch &l, effects_state &fx, int k, int step)
{
    // Writing before comparing means the target itself has been written when this returns true:
    // from low byte 0 to 5 at step 2 the calls write 0, 2, 4 and 5, and the fourth reports the
    // end.
    writeCellPair(fx, k, l.filter_current);
    if (l.filter_current == l.filter_target)
        return true;
    l.filter_current = filterRise(l.filter_current, l.filter_target, step);
    return false;
}

// States 2 (fade out), 4 (clear) and 6 (drain).
bool reverbFadeStep(ReverbLatch &l, effects_state &fx)
{
    switch (l.state) {
    case 2: {
        // Both bytes fall independently; state 4 follows only when the two are 0, and that zero
        // has already been written.
        uint8_t hi = fadeOut(uint8_t(l.levels >> 8)), lo = fadeOut(uint8_t(l.levels));
        l.levels = uint16_t(hi << 8 | lo);
        writeLevels(fx, l.levels);
        if (l.levels == 0)
            l.state = 4;
        return true;
    }
    case 4:
        fx.mod.ramp_control = 0x00B6;
        // Cells 2 and 3 are left out because they hold the chorus input filter, which may be
        // running.
        for (int c : {0, 1, 4, 5})
            zero(fx.cell[c]);
        for (int c = 6; c <= 17; ++c)
            zero(fx.cell[c]);
        for (int t = 0; t < 8; ++t)
            fx.tap[t] = uint16_t(t);
        for (int t = 8; t < 12; ++t)
            fx.tap[t] = uint16_t(0x2000 + t - 8);
        l.filter_current = 0;
        // State 6 lasts 33 calls; the last one brings the counter to 0 and moves on to state 8,
        // where the new character is loaded.
        l.drain = 33;
        l.state = 6;
        return true;
    case 6:
        if (--l.drain == 0)
            l.state = 8;
        return true;
    }
    return false;
}

namespace record = rom_map::reverb_record;

// The reverb record's words of the cell pairs C4-C13.
constexpr struct {
    // First cell of the pair and the record word it takes. Cells 14 to 17 are not listed because
    // writeLevels fills them from the latch.
    uint8_t cell, word;
} kCellWords[5] = {{4, record::kAllPassGains},
                   {6, record::kChainGains},
                   {8, record::kGainW},
                   {10, record::kComb1},
                   {12, record::kComb2}};

// The effects state from the character's reverb record and the latch's levels word.
void writeReverbState(effects_state &fx, const ReverbLatch &l, const uint8_t *table)
{
    uint16_t R[record::kWords];
    // The records lie one after another, so the character selects its own by a multiple of the
    // record size.
    for (int w = 0; w < record::kWords; ++w)
        R[w] = effectsWord(table, kFxRecords + 2 * record::kWords * l.character, w);
    // Taps 0 to 20 belong to the reverb; tap 21 is set by the chorus load.
    for (int t = 0; t < 21; ++t)
        fx.tap[t] = R[record::kTapWords[t]];
    // Characters 6 and 7 replace the record's taps 12 to 20 with delays made from the time. At
    // time 64 character 7 gets 56 * 64 + 22 = 3606 on taps 13 to 16 and 7190 on the rest;
    // character 6 gets 7190 on all nine.
    if (l.character >= 6) {
        uint16_t a = uint16_t((l.character == 6 ? 112 : 56) * l.time + 22), b = uint16_t(112 * l.time + 22);
        for (int t = 13; t <= 16; ++t)
            fx.tap[t] = a;
        fx.tap[12] = b;
        for (int t = 17; t <= 20; ++t)
            fx.tap[t] = b;
    }
    for (const auto &c : kCellWords)
        writeCellPair(fx, c.cell, R[c.word]);
    writeLevels(fx, l.levels);
}

// State 8: the character's record, the feedback ramp, the input filter target.
bool loadReverbCharacter(ReverbLatch &l, const uint8_t *table, effects_state &fx)
{
    // Both values index the table, so one above 7 is refused before anything is read; the false
    // return ends up as an engine failure.
    if (l.character > 7 || l.pre_lpf > 7)
        return false;
    l.levels = uint16_t(l.level << 8 | l.sixth);
    writeReverbState(fx, l, table);
    // Up to character 5 the ramp comes from the time, 64 giving 64 * 454 >> 8 = 113; above that it
    // comes from twice the delay feedback. Both are capped at 191.
    int x = l.character <= 5 ? (l.time * 454) >> 8 : (l.delay_feedback & 0x7F) * 2;
    if (x > 191)
        x = 191;
    fx.mod.ramp_control = uint16_t(x << 8 | 0xBA);
    loadFilterTarget(l, table, kFxWords1);
    l.state = 10;
    return true;
}

// States 10 (filter fade-in) and 12 (incremental change, one step of each change bit).
bool reverbChangeStep(ReverbLatch &l, const uint8_t *table, uint8_t character, effects_state &fx)
{
    // The fade-in ends in state 0, in which run_effect_latches no longer steps the latch.
    if (l.state == 10) {
        if (riseFilter(l, fx, 0, 2))
            l.state = 0;
        return true;
    }
    if (l.state != 12 || l.pre_lpf > 7)
        return false;
    if (l.change & 1)
        fallToNewFilter(l, fx, 0, table, kFxWords1, 0x20);
    // Level and sixth parameter share one word, so each ramp replaces its own byte and keeps the
    // other. The bit stays set until the byte equals its target.
    if (l.change & 2) {
        uint8_t old_lo = uint8_t(l.levels);
        uint8_t hi = stepToward(uint8_t(l.levels >> 8), l.level);
        l.levels = uint16_t(hi << 8 | old_lo);
        if (hi == l.level)
            l.change &= uint8_t(~2);
        writeCellHigh(fx.cell[14], l.levels);
        writeCellHigh(fx.cell[16], l.levels);
        writeCellLow(fx.cell[15], old_lo);
        writeCellLow(fx.cell[17], old_lo);
    }
    // The time is applied in one step, without a ramp. 107 gives a high byte of 0xBD, and from 108
    // up the fixed 0xBF matches the cap of 191 used at load.
    if (l.change & 4) {
        l.change &= uint8_t(~4);
        if (character <= 5)
            fx.mod.ramp_control = l.time < 108 ? uint16_t(((l.time * 454) & 0xFF00) | 0x0A) : 0xBF0A;
    }
    // The bit is cleared even for a character that does not use the feedback; left set, it would
    // keep the latch from returning to state 0.
    if (l.change & 8) {
        l.change &= uint8_t(~8);
        if (character > 5) {
            int x = (l.delay_feedback & 0x7F) * 2;
            fx.mod.ramp_control = uint16_t((x > 191 ? 191 : x) << 8 | 0x0A);
        }
    }
    if (l.change & 16) {
        uint8_t lo = stepToward(uint8_t(l.levels), l.sixth);
        l.levels = uint16_t((l.levels & 0xFF00) | lo);
        if (lo == l.sixth)
            l.change &= uint8_t(~16);
        writeCellLow(fx.cell[15], lo);
        writeCellLow(fx.cell[17], lo);
        writeCellHigh(fx.cell[14], l.levels);
        writeCellHigh(fx.cell[16], l.levels);
    }
    // Runs after the fall above, so a filter loaded in this step starts its rise at once.
    if ((l.change & 32) && riseFilter(l, fx, 0, 2))
        l.change &= uint8_t(~32);
    // Idle only when all six change bits are done; the ramps may end at different steps.
    if ((l.change & 0x3F) == 0)
        l.state = 0;
    return true;
}

bool reverbStep(ReverbLatch &l, const uint8_t *table, uint8_t character, effects_state &fx)
{
    switch (l.state) {
    case 2:
    case 4:
    case 6: return reverbFadeStep(l, fx);
    case 8: return loadReverbCharacter(l, table, fx);
    case 10:
    case 12: return reverbChangeStep(l, table, character, fx);
    }
    return false;
}

// The level is shifted up because writeCellHigh takes the high byte of a word, while send and
// feedback go in as low bytes.
void chorusCells(effects_state &fx, const ChorusLatch &l)
{
    writeCellHigh(fx.cell[18], uint16_t(l.current_level << 8));
    writeCellHigh(fx.cell[24], uint16_t(l.current_level << 8));
    writeCellLow(fx.cell[19], l.current_send);
    writeCellLow(fx.cell[21], l.current_feedback);
    for (int c : {20, 22, 23, 25})
        zero(fx.cell[c]);
}

// States 2 (fade out) and 4 (drain).
bool chorusFadeStep(ChorusLatch &l, effects_state &fx)
{
    if (l.state == 2) {
        l.current_level = fadeOut(l.current_level);
        l.current_feedback = fadeOut(l.current_feedback);
        l.current_send = fadeOut(l.current_send);
        chorusCells(fx, l);
        // The three values fall separately, so the slowest decides when the filter cells are
        // cleared and the 33-call drain begins.
        if (!l.current_level && !l.current_feedback && !l.current_send) {
            zero(fx.cell[2]);
            zero(fx.cell[3]);
            l.filter_current = 0;
            l.drain = 33;
            l.state = 4;
        }
        return true;
    }
    if (l.state == 4) {
        if (--l.drain == 0)
            l.state = 6;
        return true;
    }
    return false;
}

// State 6: the modulator, the levels and the input filter target of the setting.
bool loadChorusSetting(ChorusLatch &l, const uint8_t *table, voice_generator &g)
{
    if (l.pre_lpf > 7)
        return false;
    effects_state &fx = *g.effects;
    l.current_level = l.level;
    l.current_feedback = l.feedback;
    l.current_send = l.send;
    ChorusModulator &m = fx.mod;
    // The modulator's range starts one below the delay and spans 10 * depth + 10. Delay 10 and
    // depth 20 give delay 0x383E, lower 0x383D and upper 0x390F.
    m.delay = uint32_t(6 * l.delay + 0x3802);
    m.lower = uint32_t(6 * l.delay + 0x3801);
    m.upper = uint32_t(6 * l.delay + 10 * l.depth + 0x380B);
    m.phase = 0;
    // Depth scales the rate as well: depth 20 with rate 3 gives 600 >> 3 = 75, and a depth of 0
    // gives 0.
    m.rate = uint16_t((10 * l.depth * l.rate) >> 3);
    m.direction = 0;
    m.bounce = 1;
    m.rising = 0;
    fx.tap[21] = 0x3800;
    chorusCells(fx, l);
    g.settled = 1;
    loadFilterTarget(l, table, kFxWords2);
    // Pending change bits are dropped, since the load has just taken the values they would ramp
    // toward.
    l.change = 0;
    l.state = 8;
    return true;
}

// States 8 (filter fade-in) and 10 (incremental change).
bool chorusChangeStep(ChorusLatch &l, const uint8_t *table, effects_state &fx)
{
    if (l.state == 8) {
        if (riseFilter(l, fx, 2, 2))
            l.state = 0;
        return true;
    }
    if (l.state != 10 || l.pre_lpf > 7)
        return false;
    // In the chorus latch 0x10 marks the filter's rise; the reverb latch uses 0x20 for it and 0x10
    // for its sixth parameter.
    if (l.change & 1)
        fallToNewFilter(l, fx, 2, table, kFxWords2, 0x10);
    if (l.change & 2) {
        l.current_level = stepToward(l.current_level, l.level);
        if (l.current_level == l.level)
            l.change &= uint8_t(~2);
        zero(fx.cell[25]);
        writeCellLow(fx.cell[19], l.current_send);
        writeCellHigh(fx.cell[18], uint16_t(l.current_level << 8));
        writeCellHigh(fx.cell[24], uint16_t(l.current_level << 8));
    }
    if (l.change & 4) {
        l.current_feedback = stepToward(l.current_feedback, l.feedback);
        if (l.current_feedback == l.feedback)
            l.change &= uint8_t(~4);
        zero(fx.cell[20]);
        writeCellLow(fx.cell[21], l.current_feedback);
    }
    if (l.change & 8) {
        l.current_send = stepToward(l.current_send, l.send);
        if (l.current_send == l.send)
            l.change &= uint8_t(~8);
        writeCellHigh(fx.cell[18], uint16_t(l.current_level << 8));
        writeCellLow(fx.cell[19], l.current_send);
    }
    // A changed filter rises by 3 a step here, against 2 in the fade-in of state 8.
    if ((l.change & 16) && riseFilter(l, fx, 2, 3))
        l.change &= uint8_t(~16);
    if ((l.change & 0x1F) == 0)
        l.state = 0;
    return true;
}

// A state not listed returns false, which the caller treats as a failure; state 0 is filtered out
// before the call.
bool chorusStep(ChorusLatch &l, const uint8_t *table, voice_generator &g)
{
    switch (l.state) {
    case 2:
    case 4: return chorusFadeStep(l, *g.effects);
    case 6: return loadChorusSetting(l, table, g);
    case 8:
    case 10: return chorusChangeStep(l, table, *g.effects);
    }
    return false;
}

} // namespace

// Each call advances a busy latch by one step and skips one in state 0. The reverb goes first, and
// if it fails the chorus is not stepped.
bool run_effect_latches(ReverbLatch &reverb, ChorusLatch &chorus, const uint8_t *table, uint8_t character,
                        voice_generator &g)
{
    if (reverb.state != 0 && !reverbStep(reverb, table, character, *g.effects))
        return false;
    if (chorus.state != 0 && !chorusStep(chorus, table, g))
        return false;
    return true;
}

bool step_effect_ramps(engine_state &e)
{
    // The character passed is the current system setting, while the load in state 8 uses the one
    // stored in the latch. A failure sets bit 0 of engine_failure and keeps its other bits.
    if (!run_effect_latches(e.reverb, e.chorus, e.effects_table, e.sys.reverb[0], *e.voices)) {
        e.engine_failure |= 1;
        return false;
    }
    return true;
}

} // namespace sc55
