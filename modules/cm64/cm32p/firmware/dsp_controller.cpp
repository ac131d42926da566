// The DSP program controllers: the reverb program of each engine, loaded and faded in steps.
#include "modules/cm64/cm32p/firmware/routines.h"

namespace cm64 {

namespace {

uint32_t output_gain_for(const Cm32pFirmwareState &fw, const Cm32pDspController &c)
{
    const uint8_t mode = c.system[1], time = c.system[2], level = c.system[3];
    if (level == 0 && time == 0)
        return 256;
    return rom16(fw, (mode == 3 ? cm32p_rom::kGainMode3 : cm32p_rom::kGainOther) + 2 * uint32_t(level));
}

// One step of the output gain toward its target through the gain scale 256 (silence) ...
// 383, 8 (unity).
uint32_t output_gain_step(uint32_t v, uint32_t target)
{
    if (v == target)
        return v;
    if (v == 8)
        return 383;
    if (target != 8)
        return v < target ? v + 1 : v - 1;
    return v == 383 ? 8 : v + 1;
}

void cm32p_load_mode_program(const Cm32pFirmwareState &fw, Cm32pDspController &c, Cm32pWriteList &list)
{
    const uint8_t mode = c.system[1], time = c.system[2];
    if (mode == 3) {
        for (uint32_t i = 0; i < 33; ++i)
            cm32p_append_param_writes(list, c, rom8(fw, cm32p_rom::kMode3WordSteps + i),
                                      rom16(fw, cm32p_rom::kMode3Words + 2 * i));
        const uint16_t first = rom16(fw, cm32p_rom::kMode3Word0 + 2 * uint32_t(time));
        cm32p_append_param_writes(list, c, 0, first);
        cm32p_append_param_writes(list, c, 4 * 26, first);
        cm32p_append_param_writes(list, c, 4 * 5, rom16(fw, cm32p_rom::kMode3Word5 + 2 * uint32_t(time)));
        uint32_t gain = 0;
        for (uint32_t i = 0; i < 34; ++i) {
            gain = rom16(fw, cm32p_rom::kMode3Gains + 2 * i);
            cm32p_dsp_set_gain(list, c, rom8(fw, cm32p_rom::kMode3GainSteps + i), gain);
        }
        c.feedback_gain = uint16_t(gain);
        cm32p_dsp_set_gain(list, c, 112, gain);
        return;
    }
    const uint32_t i = uint32_t(mode) * 8 + time;
    const uint32_t words = rom16(fw, cm32p_rom::kList29 + 2 * i), gains = rom16(fw, cm32p_rom::kList31 + 2 * i);
    for (uint32_t k = 0; k < 29; ++k)
        cm32p_append_param_writes(list, c, rom8(fw, cm32p_rom::kSteps29 + k), rom16(fw, words + 2 * k));
    for (uint32_t k = 0; k < 31; ++k)
        cm32p_dsp_set_gain(list, c, rom8(fw, cm32p_rom::kSteps31 + k), rom16(fw, gains + 2 * k));
}

} // namespace

void cm32p_dsp_set_gain(Cm32pWriteList &list, Cm32pDspController &c, int step, uint32_t gain)
{
    step &= 255;
    c.words[step] = (c.words[step] & ~0x1FFu) | (gain & 0x1FFu);
    cm32p_write_list_append(list, {2, uint8_t(step), c.words[step]});
}

void cm32p_controller_system(Cm32pDspController &c, const uint8_t *system, bool full_load)
{
    for (int k = 0; k < kCm32pSystemBytes; ++k)
        c.system[k] = system[k];
    const uint8_t mode = c.system[1], time = c.system[2], level = c.system[3];
    if (full_load || mode != c.last_mode || time != c.last_time) {
        c.state = 1;
        c.change_flags = 0xFF;
        c.last_mode = mode;
        c.last_time = time;
        c.last_level = level;
    } else if (level != c.last_level) {
        c.change_flags = 0xFF;
        c.last_level = level;
    }
}

int32_t cm32p_run_controller(Cm32pFirmwareState &fw, Cm32pDspController &c, Cm32pWrite *out, uint64_t capacity)
{
    Cm32pWriteList list{out, capacity, &c.dropped, 0};
    switch (c.state) {
    case 1: {
        uint32_t v = c.output_gain;
        if (v == 256) {
            c.state = 2;
            break;
        }
        v = v == 8 ? 381 : (v >= 3 && v <= 259 ? 256 : v - 3);
        c.output_gain = uint16_t(v);
        cm32p_dsp_set_gain(list, c, 46, v);
        cm32p_dsp_set_gain(list, c, 56, v);
        break;
    }
    case 2:
        for (uint32_t j = 0; j < 40; ++j)
            cm32p_append_param_writes(list, c, int(4 * j), rom16(fw, cm32p_rom::kCommonOffsets + 2 * j));
        for (uint32_t i = 0; i < 33; ++i)
            cm32p_dsp_set_gain(list, c, rom8(fw, cm32p_rom::kClearedSteps + i), 0);
        c.tick_count = 0;
        c.fade_in = 256;
        c.state = 3;
        break;
    case 3:
        if (c.tick_count > 10) {
            c.state = 4;
            cm32p_append_param_writes(list, c, 68, 5);
        }
        break;
    case 4:
        c.state = 5;
        cm32p_load_mode_program(fw, c, list);
        c.output_gain = uint16_t(output_gain_for(fw, c));
        cm32p_dsp_set_gain(list, c, 46, c.output_gain);
        cm32p_dsp_set_gain(list, c, 56, c.output_gain);
        break;
    case 5: {
        const uint16_t before = c.fade_in;
        c.fade_in = uint16_t(c.fade_in + 2);
        if (before == 318)
            c.state = 0;
        cm32p_dsp_set_gain(list, c, 50, c.fade_in);
        cm32p_dsp_set_gain(list, c, 57, c.fade_in);
        break;
    }
    default:
        if (c.change_flags == 0)
            break;
        if (c.system[1] == 3) {
            const uint16_t target = (c.system[3] < 3 || c.system[2] < 6) ? 308 : 304;
            if (c.feedback_gain != target) {
                c.feedback_gain = uint16_t(c.feedback_gain < target ? c.feedback_gain + 1 : c.feedback_gain - 1);
                cm32p_dsp_set_gain(list, c, 112, c.feedback_gain);
            }
            if (c.feedback_gain == target)
                c.change_flags &= uint8_t(~1u);
        } else {
            c.change_flags &= uint8_t(~1u);
        }
        {
            const uint32_t target = output_gain_for(fw, c);
            if (c.output_gain != target) {
                c.output_gain = uint16_t(output_gain_step(c.output_gain, target));
                cm32p_dsp_set_gain(list, c, 46, c.output_gain);
                cm32p_dsp_set_gain(list, c, 56, c.output_gain);
            }
            if (c.output_gain == target)
                c.change_flags &= uint8_t(~2u);
        }
        break;
    }
    return list.count;
}

} // namespace cm64
