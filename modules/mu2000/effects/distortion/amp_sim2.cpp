/*
 * Runs a mono amplifier simulation beside the dry stereo input, and decodes its parameters. The
 * kernel mixes the inputs, filters them, shapes them with v_distortion_kernel, bends the result
 * through an interpolated sine table and filters it again before adding the dry channels. The
 * constructor builds the table once, and decode_effect must have filled the parameters before the
 * kernel runs.
 */
#include "modules/mu2000/effects/distortion/amp_sim2.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/distortion_decode.h"
#include "modules/mu2000/effects/framework/aux_read.h"
#include "modules/mu2000/effects/framework/kernel_builds.h"

namespace zez2000::native_fx {

namespace {

// 12 significant bits of an integer multiple of 2^-23 (also 2^23 itself).
float keep12(int32_t i)
{
    // For negative i this is -i - 1, which gives the bit width without overflow. Masking then
    // rounds down: 5000000 has 23 bits, loses 11 and becomes 4999168, while -5000000 becomes
    // -5001216.
    const uint32_t m = static_cast<uint32_t>(i ^ (i >> 31));
    const int width = std::bit_width(m);
    const int shift = width > 12 ? width - 12 : 0;
    return static_cast<float>(i & static_cast<int32_t>(~0u << shift)) * 0x1p-23f;
}

} // namespace

amp_sim2_flow::amp_sim2_flow() : sine_table(new float[kSineEntries]())
{
    const double pi = std::acos(-1.0);
    // Entries 0, 2048 and 4096 hold the sine at -90, 0 and 90 degrees. kSineEntries must be at
    // least 4098, as index 4097 is written too.
    for (int i = 0; i <= 4096; ++i) {
        const double x = (i - 2048) / 2048.0;
        const float s = static_cast<float>(std::sin(x * pi / 2));
        sine_table[i] = keep12(static_cast<int32_t>(s * 8388608.0f));
    }
    sine_table[4097] = sine_table[4096];
}

void amp_sim2_flow::kernel(const float *in_l, const float *in_r, const float *const[6], const float *, float *out_l,
                           float *out_r, int32_t n)
{
    if (n <= 0)
        return;
    const amp_sim2_params &p = params;
    float x[kMaxBlock], k[kMaxBlock];
    mix_to_mono(p.input_weight_l, p.input_weight_r, in_l, in_r, x, n);
    run_first_order3(p.pre_section_1, pre_state[0], x, n);
    run_first_order3(p.pre_section_2, pre_state[1], x, n);
    const clip_shaper_config config{p.shaper_drive, 0.0f, p.dc_rate, p.square_mix, p.shaper_level};
    v_distortion_kernel(config, dc_estimate, x, k, n);
    const float *table = sine_table.get();
    for (int32_t i = 0; i < n; ++i) {
        // The lookup uses the shaper's previous sample, and kernel_last carries it across blocks.
        const float d = kernel_last;
        kernel_last = k[i];
        const float pos = fmadd(2048.0f, d, 2048.0f);
        float fj = std::floor(pos);
        // The clamp keeps j + 1 within the table. An input of 1 gives pos 4096, so j is 4095 and r
        // is 1, which lands exactly on the last entry; beyond that the last segment is extended in
        // a straight line.
        fj = fj < 0.0f ? 0.0f : fj > 4095.0f ? 4095.0f : fj;
        const int j = static_cast<int>(fj);
        const float r = pos - fj;
        const float v = fmadd(r, table[j + 1] - table[j], table[j]);
        x[i] = round24(p.sine_level * round24(v));
    }
    run_first_order3(p.post_section_1, post1_state, x, n);
    run_biquad(p.post_section_2, post_state[0], x, n);
    run_biquad(p.post_section_3, post_state[1], x, n);
    run_biquad(p.post_section_4, post_state[2], x, n);
    for (int32_t i = 0; i < n; ++i) {
        const float y = round24(p.output_gain * x[i]);
        // The dry part is the unfiltered input of the same sample, without the lookup's one-sample
        // delay.
        out_l[i] = round24(fmadd(p.dry_l, in_l[i], p.wet_level * y));
        out_r[i] = round24(fmadd(p.dry_r, in_r[i], p.wet_level * y));
    }
}

// The sine table and the parameters stay; only signal history is zeroed.
void amp_sim2_flow::reset()
{
    std::memset(pre_state, 0, sizeof pre_state);
    post1_state[0] = post1_state[1] = 0;
    std::memset(post_state, 0, sizeof post_state);
    dc_estimate = kernel_last = 0;
}

void decode_effect(const effect_block &b, amp_sim2_params &p, effect_result &result)
{
    read_effect_parameters(b, result);
    const flash_image &f = b.flash;
    const record_words w = effect_record(b);
    p.input_weight_l = w.q(1);
    p.input_weight_r = w.q(2);
    w.fill(p.pre_section_1, 4, {7, 3, 5});
    w.fill(p.pre_section_2, 2, {10, 8, 9});
    p.shaper_drive = 16 * w.q(13);
    p.dc_rate = w.q(39);
    p.square_mix = w.q(43);
    p.shaper_level = 16 * w.q(47);
    p.sine_level = w.q(17);
    w.fill(p.post_section_1, 4, {20, 18, 19});
    w.fill(p.post_section_2, 2, {25, 21, 22, 23, 24});
    w.fill(p.post_section_3, 4, {30, 26, 27, 28, 29});
    w.fill(p.post_section_4, 16, {35, 31, 32, 33, 34});
    p.output_gain = 16 * w.q(42);
    p.wet_level = 4 * w.q(45);
    p.dry_l = 4 * w.q(37);
    p.dry_r = 4 * w.q(38);
    // Other algorithms run on the record's values alone.
    if (b.algorithm != 50)
        return;

    for (int j = 0; j <= 4096; ++j)
        put_table_word(result, j, f.s16(flash_map::kAmpSimCurve + 2 * int64_t{j}));
    p.input_weight_l = p.input_weight_r = 0.5f;
    p.dc_rate = 0x1p-8f;
    p.square_mix = 0.25f;
    const int64_t a = b.p(1);
    // The index maps 0-127 onto 0-100, so a = 64 reads entry 50.
    p.shaper_drive = 16.0f * f.s16(flash_map::kCharacter1Drive + 2 * ((100 * a) / 127)) * 0x1p-15f;
    p.shaper_level = a == 0 ? 1.0f : 2.0f;
    const int64_t g = a <= 6 ? 2 * int64_t{f.s16(flash_map::kCharacter1Level + 2 * a)} : 8192;
    const int64_t lv = f.s16(flash_map::kPostLevels + 2 * ((100 * int64_t{b.p(4)}) / 127));
    // The added 32768 matters near a step: lv = 32767 with g = 8192 gives 128 after the shift, and
    // 127 without it.
    const int32_t prod = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(lv * g + 32768)));
    p.sine_level = static_cast<float>(prod >> 21) * 0x1p-15f;
    const int64_t c = b.p(2);
    // Each value of p(2) selects a row of 18 bytes, which sets all the filters except
    // post_section_1.
    const int64_t T = flash_map::kAmpSimRows + 18 * c;
    auto t = [&](int k) { return int64_t{f.u8(T + k)}; };
    float s[5];
    set_section(s, f, static_cast<int>(t(0)), 2, t(2), t(1), 0);
    // A first-order section needs three of the five values, so s[2] and s[4] are left out.
    p.pre_section_1[0] = s[0];
    p.pre_section_1[1] = s[1];
    p.pre_section_1[2] = s[3];
    set_first(p.pre_section_2, f, static_cast<int>(t(3)), 1, t(5), t(4));
    set_section(p.post_section_2, f, static_cast<int>(t(6)), 1, t(8), t(7), t(9));
    set_section(p.post_section_3, f, static_cast<int>(t(10)), 2, t(12), t(11), t(13));
    set_section(p.post_section_4, f, static_cast<int>(t(14)), 4, t(16), t(15), t(17));
    set_first(p.post_section_1, f, 0, 2, b.p(3), c == 1 ? 56 : c == 6 ? 67 : 64);
    // The two gains differ by a factor of about the square root of 2.
    p.output_gain = (b.is_variation & b.system_connection() & 1) != 0 ? 8.0f : 5.66357421875f;
    const dry_wet dw = v_dry_and_wet(b);
    p.dry_l = p.dry_r = dw.dry;
    p.wet_level = dw.wet;
}

NATIVE_FX_KERNEL_BUILDS(amp_sim2_flow);

} // namespace zez2000::native_fx
