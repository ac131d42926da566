// The block render: voices, A/D inputs, the mix buses with their cascade between the two
// tone-generator halves, the seven effects in their fixed order, the output EQ and the 18-bit
// output quantiser.
#include <algorithm>
#include <bit>
#include <cstring>

#include "modules/mu2000/data/flash_map.h"
#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

inline float clamp8(float x) { return std::clamp(x, -8.0f, 8.0f); }

float quantize_output(float x)
{
    if (!(x == x))
        return 0.0f;
    if (x > 0.99999988f)
        x = 0.99999988f;
    int32_t i = x < -1.0f ? -8388608 : int32_t(x * 8388608.0f);
    i >>= 4;
    i = std::clamp(i, -131072, 131071);
    return float(i) * (1.0f / 131072.0f);
}

// The A/D inputs, two samples late, through the DC blocker into set B.
void add_ad_inputs(native_engine &e, int n, const float *in1, const float *in2)
{
    const float *inputs[2] = {in1, in2};
    for (int c = 0; c < 2; ++c) {
        ad_input &a = e.ad[c];
        if (!inputs[c] && a.hist[0] == 0.0f && a.hist[1] == 0.0f && a.dc_x == 0.0f && a.dc_y == 0.0f)
            continue;
        float x[kMaxBlock + 2];
        x[0] = a.hist[0];
        x[1] = a.hist[1];
        for (int i = 0; i < n; ++i)
            x[2 + i] = inputs[c] ? inputs[c][i] : 0.0f;
        a.hist[0] = x[n];
        a.hist[1] = x[n + 1];
        const float k1 = std::bit_cast<float>(0x3F7F440Bu), k2 = std::bit_cast<float>(0x3F7FA3FDu);
        float y[kMaxBlock];
        for (int i = 0; i < n; ++i) {
            const float xi = x[i];
            a.dc_y = k1 * a.dc_y + k2 * (xi - a.dc_x);
            a.dc_x = xi;
            y[i] = a.dc_y;
        }
        if (!e.ad_record[c][0])
            continue;
        for (int g = 0; g < 8; ++g) {
            const float gain = a.gains[g];
            if (gain == 0.0f)
                continue;
            float *dst = e.set_b.buf[g];
            for (int i = 0; i < n; ++i)
                dst[i] += gain * y[i];
        }
    }
}

// Whether every sample of the mix's output is zero.
bool mix_output_zero(const native_engine &e, int n)
{
    // x == 0 exactly when its bits but the sign are clear.
    uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
        bits |= std::bit_cast<uint32_t>(e.temp_l[i]) | std::bit_cast<uint32_t>(e.temp_r[i]);
    return (bits & 0x7FFFFFFFu) == 0;
}

// The output EQ on signed 24-bit samples; 'zero' when the mix's output is all zero.
void run_output_eq(native_engine &e, int n, bool zero)
{
    float *bufs[2] = {e.temp_l, e.temp_r};
    int32_t s[2][kMaxBlock];
    bool silent = true;
    if (zero)
        std::memset(s, 0, sizeof s);
    else
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i) {
                const float v = bufs[ch][i] * 8388608.0f;
                s[ch][i] = !(v == v) ? 0 : v >= 8388607.0f ? 8388607 : v <= -8388608.0f ? -8388608 : int32_t(v);
                silent = silent && s[ch][i] == 0;
            }
    // A band that still holds a value after a long silent input is stuck (a DC or the rail).
    e.eq_quiet = silent ? std::min(e.eq_quiet + uint32_t(n), kLongQuiet) : 0;
    if (e.eq_quiet >= kLongQuiet)
        for (eq_band &band : e.eq_bands)
            std::fill(std::begin(band.state), std::end(band.state), 0);
    // Silence into bands holding nothing gives silence and leaves them so.
    bool held = !silent;
    for (const eq_band &band : e.eq_bands)
        for (int32_t v : band.state)
            held = held || v != 0;
    if (!held) {
        if (!e.eq_off)
            for (int ch = 0; ch < 2; ++ch)
                std::fill(bufs[ch], bufs[ch] + n, 0.0f);
        return;
    }
    for (int b = 0; b < 5; ++b) {
        eq_band &band = e.eq_bands[b];
        for (int ch = 0; ch < 2; ++ch) {
            int32_t *st = band.state;
            int32_t &x1 = st[ch], &x2 = st[2 + ch], &y1 = st[4 + ch], &y2 = st[6 + ch];
            int32_t *xs = s[ch];
            if (band.bypass) {
                if (n == 1) {
                    x2 = y2 = x1;
                    x1 = y1 = xs[0];
                } else {
                    x1 = y1 = xs[n - 1];
                    x2 = y2 = xs[n - 2];
                }
                continue;
            }
            for (int i = 0; i < n; ++i) {
                const int64_t acc = int64_t(band.c[0]) * xs[i] + int64_t(band.c[1]) * x1 + int64_t(band.c[2]) * x2 +
                                    int64_t(band.c[3]) * y1 + int64_t(band.c[4]) * y2;
                int32_t y;
                if (acc >= (int64_t(1) << 38))
                    y = 8388607;
                else if (acc < -(int64_t(1) << 38) - 32767)
                    y = -8388608;
                else
                    y = int32_t(acc / 32768);
                x2 = x1;
                x1 = xs[i];
                y2 = y1;
                y1 = y;
                xs[i] = y;
            }
        }
    }
    if (!e.eq_off)
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                bufs[ch][i] = float(s[ch][i]) * (1.0f / 8388608.0f);
}

// The output, one sample behind the mix, and the idle count; 'zero' when the mix's output (after
// the EQ) is all zero, which quantises to zero whatever the gain.
void write_output(native_engine &e, int n, float *out_l, float *out_r, bool zero_in)
{
    out_l[0] = e.last_output[0];
    out_r[0] = e.last_output[1];
    bool zero = out_l[0] == 0.0f && out_r[0] == 0.0f;
    if (zero_in) {
        std::fill(out_l + 1, out_l + n, 0.0f);
        std::fill(out_r + 1, out_r + n, 0.0f);
        e.last_output[0] = e.last_output[1] = 0.0f;
    } else {
        for (int i = 1; i < n; ++i) {
            out_l[i] = quantize_output(e.output_gain[0] * e.temp_l[i - 1]);
            out_r[i] = quantize_output(e.output_gain[1] * e.temp_r[i - 1]);
            zero = zero && out_l[i] == 0.0f && out_r[i] == 0.0f;
        }
        e.last_output[0] = quantize_output(e.output_gain[0] * e.temp_l[n - 1]);
        e.last_output[1] = quantize_output(e.output_gain[1] * e.temp_r[n - 1]);
    }
    if (zero && e.effects_asleep()) {
        e.idle_samples += uint64_t(n);
        e.idle_run += uint64_t(n);
    } else {
        e.idle_run = 0;
    }
}

} // namespace

void native_engine::compute_ad_gains()
{
    const flash_view &f = flash;
    for (int c = 0; c < 2; ++c) {
        const uint8_t *b = ad_record[c];
        const bool muted = (ad_mute_bits >> c) & 1;
        const bool system = fx()[0x5A] == 1;
        int fl = 255, e = 255;
        if (b[0] && !muted) {
            fl = f.u8(flash_map::kAdLevelCurve + std::min<int>(b[0], 127));
            e = fl + (system ? f.u8(flash_map::kSendCurve + b[5]) : 0);
            e = e < 247 ? e + 8 : 255;
        }
        const int s1 = std::min(fl + f.u8(flash_map::kSendCurve + b[2]), 255);
        const int s2 = std::min(fl + f.u8(flash_map::kSendCurve + b[3]), 255);
        const int s3 = system ? std::min(fl + f.u8(flash_map::kSendCurve + b[4]), 255) : 255;
        const int p = b[1] ? b[1] : 64;
        const int left = f.u8(flash_map::kPanLeft + p), right = f.u8(flash_map::kPanLeft + 128 - p);
        const int codes[4] = {e, s1, s2, s3};
        for (int bus = 0; bus < 4; ++bus) {
            ad[c].gains[2 * bus] = code_gain(codes[bus] + left) * 0.25f;
            ad[c].gains[2 * bus + 1] = code_gain(codes[bus] + right) * 0.25f;
        }
    }
}

// Whether the block's mix is silence that changes nothing: no voice rendered, no A/D input or
// residue, every effect asleep and no sample carried into the block.
bool native_engine::mix_idle(bool voices, const float *in1, const float *in2) const
{
    if (voices || in1 || in2 || !effects_asleep())
        return false;
    for (const ad_input &a : ad)
        if (a.hist[0] != 0.0f || a.hist[1] != 0.0f || a.dc_x != 0.0f || a.dc_y != 0.0f)
            return false;
    for (const auto &b : last_b)
        if (b[0] != 0.0f || b[1] != 0.0f)
            return false;
    for (const auto &a : last_a)
        if (a[0] != 0.0f || a[1] != 0.0f)
            return false;
    for (const effect_output &e : fx_out)
        if (e.buf[0] != 0.0f || e.buf[1] != 0.0f)
            return false;
    return true;
}

void native_engine::render_block(int n, uint64_t voice_end, float *out_l, float *out_r, const float *in1,
                                 const float *in2)
{
    // With no voice active, buses left all zero by an idle block need no clearing.
    const bool clear = buses_clear && !ahead.count && !wg.active_mask[0] && !wg.active_mask[1] && !wg.plain_paths;
    const bool voices = !clear && render_block_voices(n, voice_end);
    buses_clear = false;
    if (!wg.plain_paths && mix_idle(voices, in1, in2)) {
        // Nothing was added to the buses: they are all zero if they were, or if cleared whole.
        buses_clear = clear || n == kMaxBlock;
        // What the mix gives then: zero buses, effect outputs and carries.
        std::memset(temp_l, 0, sizeof(float) * n);
        std::memset(temp_r, 0, sizeof(float) * n);
        for (held_output &h : held_outputs)
            h = held_output{};
        for (auto &b : last_b)
            b[0] = b[1] = 0.0f;
        for (auto &a : last_a)
            a[0] = a[1] = 0.0f;
        for (effect_output &e : fx_out)
            e.buf[0] = e.buf[1] = 0.0f;
    } else {
        add_ad_inputs(*this, n, in1, in2);
        mix_and_effects(n);
    }
    control_lag += uint32_t(n);
    if (!(effects_enabled & 1)) {
        std::memset(out_l, 0, sizeof(float) * n);
        std::memset(out_r, 0, sizeof(float) * n);
        return;
    }
    const bool zero = !wg.plain_paths && mix_output_zero(*this, n);
    run_output_eq(*this, n, zero);
    // Silence into the EQ leaves it silent only when its bands held nothing; look again.
    write_output(*this, n, out_l, out_r, zero && mix_output_zero(*this, n));
}

void native_engine::mix_and_effects(int n)
{
    // Effect outputs: insertion k at 2k, 2k + 1; variation 8, 9; chorus 10, 11; reverb 12, 13.
    auto out = [&](int k) { return fx_out[k].buf + 2; };
    auto build_bus1 = [&]() {
        for (int ch = 0; ch < 2; ++ch) {
            const float *a = set_a.buf[8 + ch], *b = set_b.buf[8 + ch];
            float *m = mix[4][ch];
            m[0] = a[0] + clamp8(last_b[4][ch]);
            for (int i = 1; i < n; ++i)
                m[i] = a[i] + clamp8(b[i - 1]);
        }
    };
    auto build_bus = [&](int k) {
        const int bus = 4 + k;
        for (int ch = 0; ch < 2; ++ch) {
            const float *a = set_a.buf[2 * bus + ch], *b = set_b.buf[2 * bus + ch];
            float *m = mix[bus][ch];
            m[0] = b[0] + clamp8(last_a[bus - 5][ch]);
            for (int i = 1; i < n; ++i)
                m[i] = b[i] + clamp8(a[i - 1]);
            for (int j = 0; j < k; ++j)
                if (chain_target[j] == bus) {
                    const float g = chain_gain[j];
                    const float *e = out(2 * j + ch);
                    for (int i = 0; i < n; ++i)
                        m[i] += g * e[i];
                }
        }
    };
    auto run_insertion = [&](int k) { run_effect_slot(k, mix[4 + k][0], mix[4 + k][1], out(2 * k), out(2 * k + 1), n); };
    // With no insertion feeding another, the four run on independent inputs (together; one by
    // one on the plain paths).
    bool chained = wg.plain_paths;
    for (int j = 0; j < 3; ++j)
        chained = chained || chain_target[j] != -1;
    if (!chained) {
        build_bus1();
        for (int k = 1; k < 4; ++k)
            build_bus(k);
        const float *const in_l[4] = {mix[4][0], mix[5][0], mix[6][0], mix[7][0]};
        const float *const in_r[4] = {mix[4][1], mix[5][1], mix[6][1], mix[7][1]};
        float *const out_l[4] = {out(0), out(2), out(4), out(6)};
        float *const out_r[4] = {out(1), out(3), out(5), out(7)};
        run_insertion_slots(in_l, in_r, out_l, out_r, n);
    } else {
        if (chain_target[0] != -1) {
            build_bus1();
            run_insertion(0);
        }
        for (int k = 1; k < 4; ++k) {
            build_bus(k);
            run_insertion(k);
        }
        if (chain_target[0] == -1) {
            build_bus1();
            run_insertion(0);
        }
    }
    // Buses 3 to 0, each with the returns of the effects that run before it: the set B side
    // and the insertions 2-4 two samples late within the clamp, then set A and the other
    // effects one sample late.
    auto add_return = [&](float *x, const float *row, int j, int ch, int effect, int late) {
        const float gl = row[4 * j + ch], gr = row[4 * j + 2 + ch];
        const float *l = fx_out[effect].buf + 2 - late, *r = fx_out[effect + 1].buf + 2 - late;
        if (gl != 0.0f)
            for (int i = 0; i < n; ++i)
                x[i] += gl * l[i];
        if (gr != 0.0f)
            for (int i = 0; i < n; ++i)
                x[i] += gr * r[i];
    };
    for (int j = 3; j >= 0; --j) {
        for (int ch = 0; ch < 2; ++ch) {
            const float *a = set_a.buf[2 * j + ch], *b = set_b.buf[2 * j + ch];
            float *m = mix[j][ch];
            float x[kMaxBlock];
            x[0] = last_b[j][ch];
            for (int i = 1; i < n; ++i)
                x[i] = b[i - 1];
            for (int row = 1; row <= 3; ++row)
                add_return(x, return_matrix[row], j, ch, 2 * row, 2);
            for (int i = 0; i < n; ++i)
                m[i] = a[i] + clamp8(x[i]);
            add_return(m, return_matrix[0], j, ch, 0, 1);
            if (j <= 2)
                add_return(m, return_matrix[4], j, ch, 8, 1);
            if (j <= 1)
                add_return(m, return_matrix[5], j, ch, 10, 1);
            if (j == 0)
                add_return(m, return_matrix[6], j, ch, 12, 1);
        }
        if (j == 3)
            run_effect_slot(4, mix[3][0], mix[3][1], out(8), out(9), n);
        else if (j == 2)
            run_effect_slot(5, mix[2][0], mix[2][1], out(10), out(11), n);
        else if (j == 1)
            run_effect_slot(6, mix[1][0], mix[1][1], out(12), out(13), n);
    }
    std::memcpy(temp_l, mix[0][0], sizeof(float) * n);
    std::memcpy(temp_r, mix[0][1], sizeof(float) * n);
    for (int b = 0; b < 5; ++b)
        for (int ch = 0; ch < 2; ++ch)
            last_b[b][ch] = set_b.buf[2 * b + ch][n - 1];
    for (int b = 5; b < 8; ++b)
        for (int ch = 0; ch < 2; ++ch)
            last_a[b - 5][ch] = set_a.buf[2 * b + ch][n - 1];
    for (effect_output &e : fx_out) {
        e.buf[0] = e.buf[n];
        e.buf[1] = e.buf[n + 1];
    }
}

} // namespace zez2000
