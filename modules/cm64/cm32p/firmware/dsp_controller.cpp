// The DSP program controllers: the reverb program of each engine, loaded and faded in steps.
#include "modules/cm64/cm32p/firmware/routines.h"

namespace cm64 {

namespace {

// Looks up the output gain the controller should settle on. Level 0 together with time 0
// short-circuits to 256, the silent end of the scale; otherwise the level indexes a table of
// 16-bit ROM words, and mode 3 has its own table.
uint32_t outputGainFor(const Cm32pFirmwareState &fw, const Cm32pDspController &c)
{
    const uint8_t mode = c.system[1], time = c.system[2], level = c.system[3];
    if (level == 0 && time == 0)
        return 256;
    return rom16(fw, (mode == 3 ? cm32p_rom::kGainMode3 : cm32p_rom::kGainOther) + 2 * uint32_t(level));
}

// One step of the output gain toward its target through the gain scale 256 (silence) ...
// 383, 8 (unity).
uint32_t outputGainStep(uint32_t v, uint32_t target)
{
    if (v == target)
        return v;
    // 8 sits just above 383 on this scale, so the way down from it starts at 383: toward 381 the
    // values run 8, 383, 382, 381.
    if (v == 8)
        return 383;
    // With 8 excluded at both ends, plain numeric order is the order of loudness.
    if (target != 8)
        return v < target ? v + 1 : v - 1;
    return v == 383 ? 8 : v + 1;
}

// Appends the words and gains of the selected reverb to the write list. Mode 3 uses fixed tables
// with a few words chosen by time; the other modes pick a complete pair of lists by mode and time.
void cm32p_load_mode_program(const Cm32pFirmwareState &fw, Cm32pDspController &c, Cm32pWriteList &list)
{
    const uint8_t mode = c.system[1], time = c.system[2];
    if (mode == 3) {
        for (uint32_t i = 0; i < 33; ++i)
            cm32p_append_param_writes(list, c, rom8(fw, cm32p_rom::kMode3WordSteps + i),
                                      rom16(fw, cm32p_rom::kMode3Words + 2 * i));
        // The words that depend on time: steps 0 and 104 share one value, and step 20 has its own.
        const uint16_t first = rom16(fw, cm32p_rom::kMode3Word0 + 2 * uint32_t(time));
        cm32p_append_param_writes(list, c, 0, first);
        cm32p_append_param_writes(list, c, 4 * 26, first);
        cm32p_append_param_writes(list, c, 4 * 5, rom16(fw, cm32p_rom::kMode3Word5 + 2 * uint32_t(time)));
        uint32_t gain = 0;
        for (uint32_t i = 0; i < 34; ++i) {
            gain = rom16(fw, cm32p_rom::kMode3Gains + 2 * i);
            dspSetGain(list, c, rom8(fw, cm32p_rom::kMode3GainSteps + i), gain);
        }
        // The last gain of the table is also the starting point for the idle ramp on step 112, so
        // it is remembered here.
        c.feedbackGain = uint16_t(gain);
        dspSetGain(list, c, 112, gain);
        return;
    }
    // Each mode owns eight consecutive entries, one per time: mode 2 with time 5 gives entry 21.
    // The entry is itself the ROM address of the list to read.
    const uint32_t i = uint32_t(mode) * 8 + time;
    const uint32_t words = rom16(fw, cm32p_rom::kList29 + 2 * i), gains = rom16(fw, cm32p_rom::kList31 + 2 * i);
    for (uint32_t k = 0; k < 29; ++k)
        cm32p_append_param_writes(list, c, rom8(fw, cm32p_rom::kSteps29 + k), rom16(fw, words + 2 * k));
    for (uint32_t k = 0; k < 31; ++k)
        dspSetGain(list, c, rom8(fw, cm32p_rom::kSteps31 + k), rom16(fw, gains + 2 * k));
}

} // namespace

// Replaces only the low nine bits of the step's remembered word and sends the whole word, so the
// other fields survive. Word 0x12345 with gain 300 becomes 0x1232C.
void dspSetGain(Cm32pWriteList &list, Cm32pDspController &c, int step, uint32_t gain)
{
    step &= 255;
    c.words[step] = (c.words[step] & ~0x1FFu) | (gain & 0x1FFu);
    appendWrite(list, {2, uint8_t(step), c.words[step]});
}

void controllerSystem(Cm32pDspController &c, const uint8_t *system, bool fullLoad)
{
    for (int k = 0; k < kCm32pSystemBytes; ++k)
        c.system[k] = system[k];
    const uint8_t mode = c.system[1], time = c.system[2], level = c.system[3];
    // A new mode or time needs the full reload that starts at state 1. A new level only raises the
    // change flags, which states 1 to 5 ignore, so a load under way finishes before the level is
    // ramped.
    if (fullLoad || mode != c.lastMode || time != c.lastTime) {
        c.state = 1;
        c.changeFlags = 0xFF;
        c.lastMode = mode;
        c.lastTime = time;
        c.lastLevel = level;
    } else if (level != c.lastLevel) {
        c.changeFlags = 0xFF;
        c.lastLevel = level;
    }
}

// Advances the controller by one step per call and returns the list's count. A reload passes
// through fade-out (1), clearing (2), waiting (3), loading (4) and fade-in (5) to idle (0), where
// small changes are ramped.
int32_t cm32p_run_controller(Cm32pFirmwareState &fw, Cm32pDspController &c, Cm32pWrite *out, uint64_t capacity)
{
    Cm32pWriteList list{out, capacity, &c.dropped, 0};
    switch (c.state) {
    case 1: {
        uint32_t v = c.outputGain;
        if (v == 256) {
            c.state = 2;
            break;
        }
        // Fades out by three units, treating 8 as 384 and landing exactly on 256: 262, 259, 256.
        // The following call then sees 256 and moves on.
        v = v == 8 ? 381 : (v >= 3 && v <= 259 ? 256 : v - 3);
        c.outputGain = uint16_t(v);
        dspSetGain(list, c, 46, v);
        dspSetGain(list, c, 56, v);
        break;
    }
    case 2:
        for (uint32_t j = 0; j < 40; ++j)
            cm32p_append_param_writes(list, c, int(4 * j), rom16(fw, cm32p_rom::kCommonOffsets + 2 * j));
        for (uint32_t i = 0; i < 33; ++i)
            dspSetGain(list, c, rom8(fw, cm32p_rom::kClearedSteps + i), 0);
        c.tickCount = 0;
        c.fadeIn = 256;
        c.state = 3;
        break;
    case 3:
        // State 2 cleared tickCount; the program is loaded only after the count has passed 10.
        if (c.tickCount > 10) {
            c.state = 4;
            cm32p_append_param_writes(list, c, 68, 5);
        }
        break;
    case 4:
        c.state = 5;
        cm32p_load_mode_program(fw, c, list);
        // The output gains jump straight to their target here; the audible rise comes from steps
        // 50 and 57 in state 5.
        c.outputGain = uint16_t(outputGainFor(fw, c));
        dspSetGain(list, c, 46, c.outputGain);
        dspSetGain(list, c, 56, c.outputGain);
        break;
    case 5: {
        const uint16_t before = c.fadeIn;
        c.fadeIn = uint16_t(c.fadeIn + 2);
        // fadeIn starts at 256 and rises by 2, so the 32nd call takes it from 318 to 320. That
        // last value is still written after the state turns idle.
        if (before == 318)
            c.state = 0;
        dspSetGain(list, c, 50, c.fadeIn);
        dspSetGain(list, c, 57, c.fadeIn);
        break;
    }
    default:
        if (c.changeFlags == 0)
            break;
        if (c.system[1] == 3) {
            // Only a level of at least 3 with a time of at least 6 selects the lower feedback gain
            // of 304. The gain moves one unit per call, and flag bit 0 drops on arrival.
            const uint16_t target = (c.system[3] < 3 || c.system[2] < 6) ? 308 : 304;
            if (c.feedbackGain != target) {
                c.feedbackGain = uint16_t(c.feedbackGain < target ? c.feedbackGain + 1 : c.feedbackGain - 1);
                dspSetGain(list, c, 112, c.feedbackGain);
            }
            if (c.feedbackGain == target)
                c.changeFlags &= uint8_t(~1u);
        } else {
            c.changeFlags &= uint8_t(~1u);
        }
        {
            // Flag bit 1 belongs to the output gain in the same way.
            const uint32_t target = outputGainFor(fw, c);
            if (c.outputGain != target) {
                c.outputGain = uint16_t(outputGainStep(c.outputGain, target));
                dspSetGain(list, c, 46, c.outputGain);
                dspSetGain(list, c, 56, c.outputGain);
            }
            if (c.outputGain == target)
                c.changeFlags &= uint8_t(~2u);
        }
        break;
    }
    return list.count;
}

} // namespace cm64
