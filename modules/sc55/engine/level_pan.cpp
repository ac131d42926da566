// Voice level, pan and the controller depths.
#include <cstdlib>

#include "modules/sc55/engine/voice_dsp.h"
#include "modules/sc55/voicegen/voice_generator.h"

namespace sc55 {

namespace {

// Scaling of one destination: the summed magnitude is cut to limit, shifted left and multiplied by
// multiplier / 65536. For the first row the largest depth is 3048 * 8 * 64504 / 65536 = 24000.
struct destination {
    int limit, shift, multiplier, pressure_shift;
    bool bipolar;
};

constexpr destination kDestinations[11] = {
    {3048, 3, 64504, 0, true},  {4000, 3, 50332, 1, true},  {4000, 4, 33293, 1, true},
    {4000, 1, 42951, 1, true},  {4032, 1, 48762, 2, false}, {4032, 1, 49933, 2, false},
    {4032, 4, 33029, 2, false}, {4000, 1, 42951, 1, true},  {4032, 1, 48762, 2, false},
    {4032, 1, 49933, 2, false}, {4032, 4, 33029, 2, false},
};

int clamp127(int x) { return x < 0 ? 0 : x > 127 ? 127 : x; }

} // namespace

int16_t controller_depth(int d, uint8_t a, uint8_t p, const int16_t contribution[5])
{
    // For bipolar destinations a is centred on 64. The shift works on the magnitude and the sign
    // follows, so both directions round alike: in row 1, a = 96 or 32 with p = 127 gives 2032 or
    // -2032.
    const destination &k = kDestinations[d];
    int c = k.bipolar ? std::abs(a - 64) : a;
    int q = (c * p) >> k.pressure_shift;
    if (k.bipolar && a < 64)
        q = -q;
    int16_t t = int16_t(contribution[0] + contribution[1] + contribution[2] + contribution[3] + contribution[4] + q);
    int m = std::abs(int(t));
    if (m > k.limit)
        m = k.limit;
    int v = int((int64_t(m << k.shift) * k.multiplier) >> 16);
    return int16_t(t < 0 ? -v : v);
}

void compute_controller_depths(const ControllerInput &in, int16_t out[11])
{
    for (int d = 0; d < 11; ++d) {
        int16_t c[5];
        // The input is indexed by source and then destination, so one column is gathered for each
        // call.
        for (int s = 0; s < 5; ++s)
            c[s] = in.contribution[s][d];
        out[d] = controller_depth(d, in.poly_row[d], in.pressure, c);
    }
}

uint16_t compute_voice_level(const LevelInputs &in)
{
    // Three factors of 127 give 32005, and the plain branch scales that to 32512. The drum branch
    // multiplies by a fourth factor over 128, so its constant is slightly larger to make up for
    // 127/128.
    uint32_t a = ((uint32_t(in.f1) * in.f2 * in.f3) >> 6) & 0xFFFF;
    int32_t b;
    if (in.drum_flag == 1)
        b = int32_t(((((a * in.f4) >> 7) & 0xFFFF) * 33550) >> 15);
    else
        b = int32_t(((a * 33288) >> 15) & 0xFFFF);
    // Leaves before the amp control is added, so a controller cannot make a silent voice sound.
    if (b == 0)
        return 0;
    if (in.amp_control != 0) {
        b += in.amp_control;
        if (b < 0)
            b = 0;
    }
    auto tremolo = [&](int16_t d1, int16_t d2, int16_t o) {
        int sum = d1 + d2;
        int amount = std::abs(sum);
        if ((d1 < 0) == (d2 < 0) && amount > 0x7F00)
            amount = 0x7F00;
        bool negative = (d1 < 0 && d2 < 0) || sum < 0;
        int64_t product = int64_t(std::abs(int(o))) * amount;
        // A fraction is rounded up, so a small non-zero product still moves the level by one.
        int64_t term = (product >> 15) + ((product & 0x7FFF) ? 1 : 0);
        // Depth and LFO output with equal signs raise the level; opposite signs lower it, stopping
        // at 0.
        bool agree = (o < 0) == negative;
        if (agree)
            b = int32_t((b + term) & 0xFFFF);
        else
            b = b - term < 0 ? 0 : int32_t(b - term);
    };
    tremolo(in.lfo1_depth, in.lfo1_control, in.lfo1_output);
    tremolo(in.lfo2_depth, in.lfo2_control, in.lfo2_output);
    // Squaring makes the response a curve. An unmodulated full level of 32512 returns 32762, about
    // half the range, and the test keeps larger squares from overflowing 16 bits.
    uint64_t sq = uint64_t(b) * uint64_t(b);
    if (sq >= 0x7d8a0000)
        return 0xFFFF;
    return uint16_t((((sq >> 16) * 65) >> 5) & 0xFFFF);
}

bool compute_voice_pan(LevelBlock &out, const uint8_t pan[9], const uint8_t *table, voice_generator &g)
{
    bool rhythm = pan[5] != 0;
    // Rejects values outside 0 to 127 before out is written, so a failed call leaves the block
    // unchanged.
    if (pan[0] >= 128 || pan[1] >= 128 || pan[2] >= 128 || (rhythm && pan[6] >= 128))
        return false;
    int index;
    // Pan 0 on the part, or on the drum key, means a random position. It is marked by -1, and the
    // partial's pan has no effect.
    if (pan[0] == 0 || (rhythm && pan[6] == 0)) {
        out.pan_position = -1;
        index = g.noise >> 9;
    } else {
        int part = pan[0];
        if (rhythm)
            part = clamp127(part + pan[6] - 64);
        int p = clamp127(part + pan[1] - 64);
        // Here 0 means no offset; taken as a number it would push the voice 64 steps to one side.
        if (pan[2] != 0)
            p = clamp127(p + pan[2] - 64);
        out.pan_position = int16_t(p);
        index = p;
    }
    // The table is read from both ends, so it needs 129 entries, and index 64 gives two equal
    // gains.
    out.pan_gains = uint16_t(table[128 - index] << 8 | table[index]);
    if (rhythm)
        out.sends = uint16_t(((pan[4] * pan[8] * 2 + 255) >> 8) << 8 | ((pan[3] * pan[7] * 2 + 255) >> 8));
    else
        out.sends = uint16_t(pan[4] << 8 | pan[3]);
    return true;
}

} // namespace sc55
