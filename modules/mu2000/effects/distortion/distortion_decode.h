// Decoder pieces shared by the distortion family: the drive stage and the curve tables.
#pragma once

#include "modules/mu2000/effects/distortion/distortion.h"
#include "modules/mu2000/effects/distortion/stereo_delay.h"
#include "modules/mu2000/effects/framework/coefficients.h"
#include "modules/mu2000/effects/framework/decode_util.h"
#include "modules/mu2000/effects/framework/dsp.h"

namespace zez2000::native_fx {

// The stereo delay's fixed feedback low-pass, F(0, 1, 60, 64).
inline void set_delay_feedback(stereo_delay_record &dl, const flash_image &f)
{
    float fb[3];
    set_first(fb, f, 0, 1, 60, 64);
    dl.feedback_b0 = fb[0];
    dl.feedback_b1 = fb[1];
    dl.feedback_a1 = fb[2];
}

// Gain-curve slopes and base as the records hold them from word 'first' on: eight scaled
// slope words in the order 0, 3, 1, 2, 4-7, then the base.
inline void shaper_slopes(const record_words &w, distortion_shaper &s, int first)
{
    constexpr float kScale[8] = {128, 16, 64, 32, 8, 4, 1, 1};
    constexpr int kWord[8] = {0, 3, 1, 2, 4, 5, 6, 7};
    for (int k = 0; k < 8; ++k)
        s.slope[k] = kScale[k] * w.q(first + kWord[k]);
    s.base = w.q(first + 8);
}

// The drive stage from a drive parameter a, a level index b and an edge parameter c.
struct drive_values {
    float clip_gains[8];
    float clip_weights[5];
    float post_gain;
};
drive_values drive_stage(const effect_block &block, int64_t a, int64_t b, int64_t c);

// Wet and dry weights from p10 over the dry/wet curve (wet applied as is, dry as (D >> 1) / 32768).
struct wet_dry {
    float wet, dry;
};
wet_dry wet_and_dry(const effect_block &block, uint32_t param);

// Gain-curve smoothing from a smoothing table entry: halving form (2 smooth_a + feedback = 1)
// and x32 form.
void smoothing_halving(const flash_image &f, distortion_shaper &s, int64_t entry);
void smoothing_x32(const flash_image &f, distortion_shaper &s, int64_t entry);
// Release from a release table entry.
struct release_values {
    float hold_decay, smooth_keep, smooth_hold;
};
release_values release_from(const flash_image &f, int64_t entry);
// Release values into a record's hold_decay, smooth_keep and smooth_hold.
template <class Record> void set_release(Record &p, const release_values &r)
{
    p.hold_decay = r.hold_decay;
    p.smooth_keep = r.smooth_keep;
    p.smooth_hold = r.smooth_hold;
}
// Curve slopes from a ratio table row.
void ratio_slopes(const flash_image &f, distortion_shaper &s, int64_t row);

// The wah's pieces (auto wah and wah distortion delay). Resonance from a parameter value:
// -1 below 11, else -10 / v as Q15.
float wah_resonance(int64_t v);
// The envelope follower's release from a parameter value (held to 52-67).
release_values wah_release(const flash_image &f, int64_t v);
// The wah's weights at dry/wet index i. With the drive on, the wah goes to the output (or the
// delay) at D >> 1 and the drive at the wet level; with it off, the wet level rides on the
// wah's band and the wah passes at 2.
struct wah_weights {
    float wah_out, drive_out, wah_dry, wah_band;
};
wah_weights wah_weights_from(const effect_block &b, int64_t i, bool drive_on);
// The drive's seven clipper stages, taps and output gain from a drive stage (its gains 1-7).
void wah_drive(const drive_values &v, float gains[7], float taps[5], float &out);

// Threshold value from parameter t with start 80 or 56, as a Q15 code (32767 below the start).
int32_t threshold_code(const flash_image &f, int64_t t, int64_t start);

// The words of a stereo delay stage's record: the three taps' unsigned positions against the
// line's end, then the words of the feedback section, the gains and the levels.
struct stereo_delay_words {
    int feedback_tap, left_tap, right_tap, end;
    int feedback_b0, feedback_b1, feedback_a1;
    int feedback_gain;
    int send_l, send_r;
    int tap_level_l, tap_level_r, tap_scale_l, tap_scale_r;
    int direct_l, direct_r;
};

inline void load_stereo_delay(const record_words &w, const stereo_delay_words &k, stereo_delay_record &dl)
{
    dl.feedback_length = w.span(k.feedback_tap, k.end);
    dl.left_length = w.span(k.left_tap, k.end);
    dl.right_length = w.span(k.right_tap, k.end);
    dl.feedback_b0 = 2 * w.q(k.feedback_b0);
    dl.feedback_b1 = 2 * w.q(k.feedback_b1);
    dl.feedback_a1 = 2 * w.q(k.feedback_a1);
    dl.feedback_gain = w.q(k.feedback_gain);
    dl.send_l = 2 * w.q(k.send_l);
    dl.send_r = 2 * w.q(k.send_r);
    dl.tap_level_l = w.q(k.tap_level_l);
    dl.tap_level_r = w.q(k.tap_level_r);
    dl.tap_scale_l = 4 * w.q(k.tap_scale_l);
    dl.tap_scale_r = 4 * w.q(k.tap_scale_r);
    dl.direct_l = 4 * w.q(k.direct_l);
    dl.direct_r = 4 * w.q(k.direct_r);
}

} // namespace zez2000::native_fx
