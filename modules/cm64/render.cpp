// The render path: 32-sample blocks of both sections through the output filter into the
// resampler history, 48 kHz frames from it, and the 16-bit output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/cm64/block_zero.h"
#include "modules/cm64/channel_display.h"
#include "modules/cm64/front.h"
#include "modules/cm64/resample_lanes.h"

#if VONTA_X86
#include <emmintrin.h>
#endif

namespace cm64 {

namespace {

// The feedback factors c1 and c2 are added, not subtracted, so they carry the opposite sign of the
// usual denominator coefficients.
struct Biquad {
    double b0, b1, b2, c1, c2;
};

// Two stages per input: CM-32L left, CM-32L right, CM-32P left, CM-32P right.
constexpr Biquad kStages[4][2] = {
    {{1.1458248033346128, 0.8630676146906483, 0.2757050329902266, -0.9490091057614132, -0.3355883452540742},
     {1.00908307894731, 0.5196621908483917, 0.09275831277846727, -0.4503643953301381, -0.17113918724403077}},
    {{0.849606673039362, 0.7724058511954119, 0.36936997607166455, -0.7261453073796696, -0.26523719292676895},
     {1.3870315582660764, 0.8411822464191665, 0.12941392146292205, -0.9423133806563392, -0.41531434549182544}},
    {{0.9425404326904324, 1.186732265005909, 0.37356712375751533, -1.1492321664654919, -0.3536076549883653},
     {0.9241787261132716, 0.1698385079864304, 0.15547902874983488, -0.11294381540899437, -0.13655244744054257}},
    {{1.0111199099213606, 1.1492896639534318, 0.33168367372283897, -1.1222724982516572, -0.36982074934597414},
     {0.9183805601391295, 0.14622440761994954, 0.055009271253985775, -0.05751649198210164, -0.062097747030963234}},
};

// One second-order section in transposed direct form II with two state values. s[0] must be
// updated first because it needs the old s[1].
inline double stage(const Biquad &q, double x, double *s)
{
    double y = q.b0 * x + s[0];
    s[0] = s[1] + q.b1 * x + q.c1 * y;
    s[1] = q.b2 * x + q.c2 * y;
    return y;
}

// Runs an input's two stages in series; each input owns four state values, two for each stage.
inline double twoStages(int input, double x, double *state)
{
    double y = stage(kStages[input][0], x, state);
    return stage(kStages[input][1], y, state + 2);
}

} // namespace

// Sets the last stage, a first-order high-pass, and the gains that mix the two sections. Here g
// equals (1 - f) / 2, and a constant input fades to zero because only the change in the input is
// fed in.
void cm64_init_output_filter(OutputFilter &f)
{
    f.g = 0.9998641488946164;
    f.f = -0.9997282977892329;
    f.cm32l_left = 5.1154290045891607e-05;
    f.cm32l_right = 5.1954854685109806e-05;
    f.cm32p_left = 1.007586051033927e-04;
    f.cm32p_right = 1.0035960102718327e-04;
    std::memset(f.state, 0, sizeof f.state);
}

// True means the filter has nothing left to say: all four inputs are zero and the state has
// decayed below the limit. The state is then cleared, so the caller can write zeros instead of
// filtering, and the next sounding block starts from exact zero.
bool cm64_output_filter_quiet(OutputFilter &f, const float *a, const float *b, const float *c, const float *d,
                              uint32_t count)
{
    // Any non-zero sample (either sign of zero counts as zero): the bits without the sign.
    uint32_t any = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t w[4];
        std::memcpy(&w[0], a + i, 4);
        std::memcpy(&w[1], b + i, 4);
        std::memcpy(&w[2], c + i, 4);
        std::memcpy(&w[3], d + i, 4);
        // The shift drops the sign bit, so -0.0, whose bits are 0x80000000, counts as zero.
        any |= (w[0] | w[1] | w[2] | w[3]) << 1;
    }
    if (any)
        return false;
    double m = 0;
    for (int i = 0; i < 16; ++i)
        m = std::max(m, std::fabs(f.state[i]));
    // The last four values lie behind mixing gains of about 5e-5 to 1e-4, so they are scaled up
    // before meeting the same limit; in their own scale it is about 3e-11.
    for (int i = 16; i < 20; ++i)
        m = std::max(m, 32768.0 * std::fabs(f.state[i]));
    if (m > 1e-6)
        return false;
    std::memset(f.state, 0, sizeof f.state);
    return true;
}

namespace {

// Writes a zero block and returns true when the filter is at rest; otherwise the outputs are
// untouched and the caller must filter. The block kernel serves only a count of 32.
bool quietBlock(OutputFilter &f, const float *l32, const float *r32, const float *l32p, const float *r32p, float *left,
                float *right, uint32_t count, bool lanes)
{
    if (!cm64_output_filter_quiet(f, l32, r32, l32p, r32p, count))
        return false;
    if (count == 32) {
        cm64_zero_block(left, lanes);
        cm64_zero_block(right, lanes);
    } else {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
    }
    return true;
}

#if VONTA_X86
// One stage of two inputs in the lanes of a pair, with the plain stage's operations in its order.
inline __m128d stagePair(const Biquad &a, const Biquad &b, __m128d x, __m128d &s0, __m128d &s1)
{
    const __m128d y = _mm_add_pd(_mm_mul_pd(_mm_setr_pd(a.b0, b.b0), x), s0);
    // The sums are grouped as in stage(), (s1 + b1 * x) + c1 * y, because floating-point addition
    // gives different last bits when regrouped. s0 also has to take the old s1 before the next
    // line replaces it.
    s0 = _mm_add_pd(_mm_add_pd(s1, _mm_mul_pd(_mm_setr_pd(a.b1, b.b1), x)), _mm_mul_pd(_mm_setr_pd(a.c1, b.c1), y));
    s1 = _mm_add_pd(_mm_mul_pd(_mm_setr_pd(a.b2, b.b2), x), _mm_mul_pd(_mm_setr_pd(a.c2, b.c2), y));
    return y;
}
// The filter with the left and right inputs of each section side by side in the two lanes of
// a pair: the same operations in the same order as the plain loop.
void filterBlock_sse2(OutputFilter &f, const float *l32, const float *r32, const float *l32p, const float *r32p,
                      float *left, float *right, uint32_t count)
{
    double *s = f.state;
    // Lane 0 the left input, lane 1 the right; states of input i from s + 4i.
    __m128d l1a = _mm_setr_pd(s[0], s[4]), l1b = _mm_setr_pd(s[1], s[5]);
    __m128d l2a = _mm_setr_pd(s[2], s[6]), l2b = _mm_setr_pd(s[3], s[7]);
    __m128d p1a = _mm_setr_pd(s[8], s[12]), p1b = _mm_setr_pd(s[9], s[13]);
    __m128d p2a = _mm_setr_pd(s[10], s[14]), p2b = _mm_setr_pd(s[11], s[15]);
    __m128d in = _mm_setr_pd(s[16], s[18]), out = _mm_setr_pd(s[17], s[19]);
    const __m128d gl = _mm_setr_pd(f.cm32l_left, f.cm32l_right), gp = _mm_setr_pd(f.cm32p_left, f.cm32p_right);
    const __m128d g = _mm_set1_pd(f.g), fb = _mm_set1_pd(f.f);
    for (uint32_t i = 0; i < count; ++i) {
        const __m128d xl = _mm_setr_pd(double(l32[i]), double(r32[i]));
        const __m128d xp = _mm_setr_pd(double(l32p[i]), double(r32p[i]));
        const __m128d al = stagePair(kStages[0][0], kStages[1][0], xl, l1a, l1b);
        const __m128d a = stagePair(kStages[0][1], kStages[1][1], al, l2a, l2b);
        const __m128d ap = stagePair(kStages[2][0], kStages[3][0], xp, p1a, p1b);
        const __m128d p = stagePair(kStages[2][1], kStages[3][1], ap, p2a, p2b);
        const __m128d m = _mm_add_pd(_mm_mul_pd(a, gl), _mm_mul_pd(p, gp));
        // On the right, in and out still hold the previous sample's mix and output, so in may be
        // replaced only after this line.
        out = _mm_sub_pd(_mm_mul_pd(g, _mm_sub_pd(m, in)), _mm_mul_pd(fb, out));
        in = m;
        const __m128 y = _mm_cvtpd_ps(out);
        _mm_store_ss(left + i, y);
        _mm_store_ss(right + i, _mm_shuffle_ps(y, y, 1));
    }
    // Stores lane 0 at the address and lane 1 a given distance further on, undoing the loads
    // above: s + 1 with distance 4 fills s[1] and s[5].
    const auto put = [](double *at, __m128d v, int apart) {
        _mm_storel_pd(at, v);
        _mm_storeh_pd(at + apart, v);
    };
    put(s + 0, l1a, 4);
    put(s + 1, l1b, 4);
    put(s + 2, l2a, 4);
    put(s + 3, l2b, 4);
    put(s + 8, p1a, 4);
    put(s + 9, p1b, 4);
    put(s + 10, p2a, 4);
    put(s + 11, p2b, 4);
    put(s + 16, in, 2);
    put(s + 17, out, 2);
}
#endif

// The reference order of operations. State 0 to 15 holds four values per input; 16 and 17 hold the
// left mix and output of the last sample, 18 and 19 the right ones. The lane version keeps this
// layout between calls, so either can continue from the other's state.
void filterBlock_plain(OutputFilter &f, const float *l32, const float *r32, const float *l32p, const float *r32p,
                       float *left, float *right, uint32_t count)
{
    double *s = f.state;
    for (uint32_t i = 0; i < count; ++i) {
        double al = twoStages(0, double(l32[i]), s + 0);
        double ar = twoStages(1, double(r32[i]), s + 4);
        double pl = twoStages(2, double(l32p[i]), s + 8);
        double pr = twoStages(3, double(r32p[i]), s + 12);
        double ml = al * f.cm32l_left + pl * f.cm32p_left;
        double mr = ar * f.cm32l_right + pr * f.cm32p_right;
        double yl = f.g * (ml - s[16]) - f.f * s[17];
        double yr = f.g * (mr - s[18]) - f.f * s[19];
        s[16] = ml;
        s[17] = yl;
        s[18] = mr;
        s[19] = yr;
        left[i] = float(yl);
        right[i] = float(yr);
    }
}

} // namespace

// Returns true when the block was written as zeros without filtering, which lets cm64_run_block
// skip its search for audible samples.
bool cm64_output_filter_run(OutputFilter &f, const float *l32, const float *r32, const float *l32p,
                            const float *r32p, float *left, float *right, uint32_t count, bool lanes)
{
    // Tested before the choice of kernel, so the lane and plain paths turn quiet on the same
    // block.
    if (quietBlock(f, l32, r32, l32p, r32p, left, right, count, lanes))
        return true;
#if VONTA_X86
    if (lanes) {
        filterBlock_sse2(f, l32, r32, l32p, r32p, left, right, count);
        return false;
    }
#endif
    filterBlock_plain(f, l32, r32, l32p, r32p, left, right, count);
    return false;
}

bool cm64_output_filter_run_plain(OutputFilter &f, const float *l32, const float *r32, const float *l32p,
                                  const float *r32p, float *left, float *right, uint32_t count)
{
    return cm64_output_filter_run(f, l32, r32, l32p, r32p, left, right, count, false);
}

// Fills count samples from the generator's ring, running the firmware as far as needed, and
// advances the section's time by the same amount. Without a runtime it writes silence and the time
// stands still.
void cm32l_section_render(Cm32lSection &section, float *left, float *right, uint32_t count)
{
    if (!section.runtime) {
        std::fill(left, left + count, 0.0f);
        std::fill(right, right + count, 0.0f);
        return;
    }
    Cm32lGenerator &g = *section.generator;
    while (count > 0) {
        const uint64_t s = section.time;
        // Skipping is tried only with an empty ring and on a 32-sample boundary, so no finished
        // samples are passed over. The limit covers whole blocks only: at time 64 with 100 samples
        // wanted it is 160.
        if (g.ring_count == 0 && s % 32 == 0) {
            uint64_t q = cm32l_idle_skip(*section.runtime, s + count / 32 * 32);
            if (q > 0) {
                std::fill(left, left + q, 0.0f);
                std::fill(right, right + q, 0.0f);
                left += q;
                right += q;
                section.time += q;
                count -= uint32_t(q);
                continue;
            }
        }
        const uint32_t m = std::min<uint32_t>(count, 2048);
        // The target is rounded up to a block end: from time 64 with 20 samples wanted, the run
        // goes to 96. What lies beyond the 20 waits in the ring for the next call.
        cm32l_run(*section.runtime, (s + m + 31) / 32 * 32 * kSampleUnits);
        const uint32_t have = uint32_t(std::min<uint64_t>(m, g.ring_count));
        for (uint32_t i = 0; i < have; ++i) {
            // The mask wraps the index, which needs kRingSize to be a power of two.
            const uint64_t at = (g.ring_read + i) & (kRingSize - 1);
            left[i] = g.ring_left[at];
            right[i] = g.ring_right[at];
        }
        // Samples the ring no longer holds (it keeps the newest 8,192) are silence.
        std::fill(left + have, left + m, 0.0f);
        std::fill(right + have, right + m, 0.0f);
        g.ring_read = (g.ring_read + have) & (kRingSize - 1);
        g.ring_count -= have;
        left += m;
        right += m;
        section.time += m;
        count -= m;
    }
}

// Produces one 32-sample block and appends it to the resampler's history. Messages are delivered
// first because their times fall inside the block about to be rendered, and block_time moves on
// only at the end, after delivery has used it.
void cm64_run_block(Cm64Instance &inst)
{
    const uint64_t t = inst.block_time;
    cm64_deliver_midi(inst);
    float *l32 = inst.blocks[0], *r32 = inst.blocks[1], *l32p = inst.blocks[2], *r32p = inst.blocks[3];
    float *outL = inst.blocks[4], *outR = inst.blocks[5];
    cm32l_section_render(*inst.cm32l, l32, r32, 32);
    // With no CM-32P section, its two blocks go to the filter as they stand.
    if (inst.cm32p)
        cm32p_section_render(*inst.cm32p, l32p, r32p, 32);
    const bool quiet =
        cm64_output_filter_run(inst.filter, l32, r32, l32p, r32p, outL, outR, 32, inst.kernels->outputLanes);
    uint32_t audible = 0;
    // Ends as the index after the last sample at or above 1e-7. If that sample is number 9,
    // audible is 10 and the silence counter restarts at 22, the quiet samples that follow it.
    if (!quiet)
        for (uint32_t i = 0; i < 32; ++i)
            if (std::fabs(outL[i]) >= 1e-7f || std::fabs(outR[i]) >= 1e-7f)
                audible = i + 1;
    if (audible > 0) {
        inst.silent = 0;
        inst.silence_counter = 32 - audible;
    } else {
        // The cap keeps the counter from wrapping to a small value during a long silence.
        inst.silence_counter = std::min<uint32_t>(inst.silence_counter + 32, 1u << 30);
    }
    float frames[64];
    // Sections and filter run even while the instance is silent; that is how a new sound is
    // noticed. The flag was cleared above if this block is audible, so its samples are kept from
    // the first one; otherwise the faint remainder is replaced by zeros.
    if (inst.silent) {
        cm64_zero_block(frames, inst.kernels->outputLanes);
        cm64_zero_block(frames + 32, inst.kernels->outputLanes);
    } else {
        for (uint32_t i = 0; i < 32; ++i) {
            frames[2 * i] = outL[i];
            frames[2 * i + 1] = outR[i];
        }
    }
    std::vector<float> &h = inst.resampler.history;
    h.insert(h.end(), frames, frames + 64); // within the capacity reserved at the build
    inst.block_time = t + 32;
}

uint64_t cm64_history_frames(const MinPhaseResamplerState &rs) { return uint64_t(rs.history.size() / 2); }

// Gives the history length needed to read m frames, with one frame to spare. At position 10.5 with
// a step of 2/3, the last of 32 frames reads at 31.17, so the answer is 33. m must be at least 1,
// since m - 1 is unsigned.
uint64_t cm64_frames_needed(const MinPhaseResamplerState &rs, uint32_t m)
{
    return uint64_t(std::floor(rs.read_position + rs.step * (m - 1))) + 2;
}

namespace {

// One filtered frame: the interpolated coefficients of row r (weight w toward row r + 1) over
// the history frames k, k - 1, ... in single precision with fused multiply-adds, in tap order.
[[gnu::always_inline]] inline void filterFrame(const float *c0, const float *c1, float w, const float *h, uint64_t k,
                                               uint64_t taps, float *out)
{
    float c[512];
    // Near the start of the history fewer than taps frames exist, so the filter is cut to the k +
    // 1 available; 512 is the size of the coefficient array.
    const uint64_t n = std::min<uint64_t>(std::min<uint64_t>(taps, k + 1), 512);
    for (uint64_t j = 0; j < n; ++j)
        c[j] = std::fma(w, c1[j] - c0[j], c0[j]);
    float l = 0.0f, r = 0.0f;
    const float *x = h + 2 * k;
    for (uint64_t j = 0; j < n; ++j) {
        l = std::fma(c[j], x[0], l);
        r = std::fma(c[j], x[1], r);
        x -= 2;
    }
    out[0] = l;
    out[1] = r;
}

} // namespace

// The shared body is forced inline so that it is built inside each kernel, under that kernel's own
// instruction set.
MODULES_PLAIN_KERNEL void cm64_filter_frame_plain(const float *c0, const float *c1, float w, const float *h, uint64_t k,
                                                  uint64_t taps, float *out)
{
    filterFrame(c0, c1, w, h, k, taps, out);
}

#if VONTA_X86
// The same code built for fused multiply-add instructions (results are identical).
MODULES_FMA_KERNEL void cm64_filter_frame_avx2(const float *c0, const float *c1, float w, const float *h, uint64_t k,
                                               uint64_t taps, float *out)
{
    filterFrame(c0, c1, w, h, k, taps, out);
}
#endif

// Writes m frames and moves the read position one step for each frame the history could supply.
// Where the history runs out, the output is zero and the position waits there.
void cm64_resample(MinPhaseResamplerState &rs, float *left, float *right, uint32_t m, Cm64ResampleScratch *scratch,
                   const Kernels &kernels)
{
    const MinPhaseFilter *filter = rs.filter.get();
    const float *h = rs.history.data();
    const uint64_t frames = cm64_history_frames(rs);
    // Without a filter, the frame at or just before the position is taken as it is, with no
    // interpolation.
    if (!filter) {
        for (uint32_t i = 0; i < m; ++i) {
            const uint64_t k = uint64_t(std::floor(rs.read_position));
            float frame[2] = {0.0f, 0.0f};
            if (k < frames) {
                frame[0] = h[2 * k];
                frame[1] = h[2 * k + 1];
                rs.read_position += rs.step;
            }
            left[i] = frame[0];
            right[i] = frame[1];
        }
        return;
    }
    // The frames' positions first (the position stops at the end of the history), then the
    // filter over them.
    uint64_t ks[32];
    int32_t rows[32];
    float ws[32];
    while (m > 0) {
        const uint32_t n = std::min<uint32_t>(m, 32);
        uint32_t valid = 0;
        for (; valid < n; ++valid) {
            const double pos = rs.read_position;
            const uint64_t k = uint64_t(std::floor(pos));
            if (k >= frames)
                break;
            const double u = pos - double(k);
            // The fraction picks one of 256 rows and a weight toward the next: 0.3 gives 76.8, so
            // row 76 with weight 0.8. Row 255 blends with row 256, so the filter must hold 257
            // rows.
            const int32_t row = std::min(int32_t(std::floor(u * 256.0)), 255);
            ks[valid] = k;
            rows[valid] = row;
            ws[valid] = float(u * 256.0 - row);
            rs.read_position += rs.step;
        }
        // The lane kernel returns how many leading frames it finished; the loop below takes up the
        // rest from that index, or all of them when there is no lane kernel or no scratch.
        uint32_t i = scratch && kernels.filter_frames_lanes
                         ? kernels.filter_frames_lanes(*filter, h, ks, rows, ws, valid, left, right, *scratch)
                         : 0;
        for (; i < valid; ++i) {
            float frame[2];
            kernels.filter_frame(filter->row(rows[i]), filter->row(rows[i] + 1), ws[i], h, ks[i],
                                 uint64_t(filter->taps), frame);
            left[i] = frame[0];
            right[i] = frame[1];
        }
        for (; i < n; ++i)
            left[i] = right[i] = 0.0f;
        left += n;
        right += n;
        m -= n;
    }
}

// Drops frames more than history_lead behind the read position and lowers the position by the same
// number, so it still names the same frame. At 100.25 with a lead of 64, 36 frames go and the
// position becomes 64.25. The lead has to cover the filter's reach, or filterFrame would cut its
// taps short.
void cm64_trim_history(MinPhaseResamplerState &rs)
{
    const int64_t ahead = int64_t(std::floor(rs.read_position)) - int64_t(rs.history_lead);
    const uint64_t d = std::min<uint64_t>(uint64_t(std::max<int64_t>(0, ahead)), cm64_history_frames(rs));
    if (d) {
        rs.history.erase(rs.history.begin(), rs.history.begin() + std::ptrdiff_t(2 * d));
        rs.read_position -= double(d);
    }
}

// Renders n frames and returns true if all of them are zero, in which case the caller need not
// convert them.
bool cm64_render_frames(Cm64Instance &inst, float *left, float *right, uint32_t n)
{
    if (!inst.cm32l || inst.output_rate <= 0) {
        std::fill(left, left + n, 0.0f);
        std::fill(right, right + n, 0.0f);
        inst.pending.clear();
        // Scheduled messages still point into the byte buffer, so it is marked empty only when
        // there are none.
        if (inst.timed.empty())
            inst.fill = 0;
        return true;
    }
    // Must come before any block runs, since blocks deliver only scheduled messages, and before
    // output_frames advances, since event times count from it.
    cm64_schedule_events(inst, n);
    MinPhaseResamplerState &rs = inst.resampler;
    uint32_t done = 0;
    bool zeros = true;
    // Steps of 32 frames counted from the build, whatever the calls' sizes: a step's blocks run,
    // its silence is decided and the history is trimmed as one, so that the output does not
    // depend on how the frames were asked for.
    while (done < n) {
        // Place within the current step: 40 frames after the build this is 8, so at most 24 frames
        // are rendered before the next step begins.
        const uint32_t into = uint32_t((inst.output_frames - inst.output_frame_base + done) % 32);
        const uint32_t m = std::min<uint32_t>(32 - into, n - done);
        if (into == 0) {
            // Blocks for the full 32 frames are run at the step's start, even if this call asks
            // for fewer.
            while (cm64_history_frames(rs) < cm64_frames_needed(rs, 32))
                cm64_run_block(inst);
            inst.step_position = rs.read_position;
        }
        if (inst.silent) {
            std::fill(left + done, left + done + m, 0.0f);
            std::fill(right + done, right + done + m, 0.0f);
            // Computed from the step's start, not added up call by call, so splitting a silent
            // step differently leaves the same position at its end.
            rs.read_position = inst.step_position + rs.step * (into + m);
        } else {
            cm64_resample(rs, left + done, right + done, m, inst.resample_scratch.get(), *inst.kernels);
            zeros = false;
        }
        if (into + m == 32) {
            cm64_trim_history(rs);
            // Silence begins only at a step's end and so takes effect from the next step;
            // cm64_run_block ends it.
            if (!inst.silent && inst.silence_counter >= inst.silence_threshold)
                inst.silent = 1;
        }
        done += m;
    }
    // Advanced only after the loop, because the place within a step is worked out from the old
    // value plus done.
    inst.output_frames += n;
    return zeros;
}

// Applies a gain of about -6 dB, then truncates toward zero: 1.0 becomes 16422. The limits are
// tested before the cast, because converting an out-of-range float to an integer is undefined.
int16_t cm64_output_sample(float v)
{
    v = v * 0.501187f * 32767.0f;
    return v <= -32768.0f ? int16_t(-32768) : v >= 32767.0f ? int16_t(32767) : int16_t(v);
}

// Converts in chunks of at most 96 frames, the size of the two stack buffers. With no instance it
// writes silence and publishes no snapshot.
void cm64_render(FrontState &f, int16_t *out, int32_t frames)
{
    Cm64Instance *inst = f.instance.get();
    if (!inst) {
        if (frames > 0)
            std::memset(out, 0, size_t(frames) * 2 * sizeof(int16_t));
        return;
    }
    float left[96], right[96];
    int32_t done = 0;
    while (done < frames) {
        const uint32_t m = uint32_t(std::min(96, frames - done));
        if (cm64_render_frames(*inst, left, right, m)) {
            std::memset(out + 2 * done, 0, size_t(m) * 2 * sizeof(int16_t));
            done += int32_t(m);
            continue;
        }
        for (uint32_t i = 0; i < m; ++i) {
            out[2 * (done + int32_t(i))] = cm64_output_sample(left[i]);
            out[2 * (done + int32_t(i)) + 1] = cm64_output_sample(right[i]);
        }
        done += int32_t(m);
    }
    // Published once per call, after the last chunk, with cm64_part_name supplying the names.
    cm64_publish_snapshot(f, &cm64_part_name);
}

// Fills a channel's record with the name at byte 8 and, for a melodic part, the program number at
// byte 0, where the panel reads them. When nothing matches, the record is left as it was.
void cm64_part_name(const Cm64Instance *inst, int channel, uint8_t *record)
{
    if (!inst || !inst->cm32l || !inst->cm32l->firmware)
        return;
    const Cm32lState &s = *inst->cm32l->firmware->state;
    const uint8_t *sys = s.memory.system;
    char *name = reinterpret_cast<char *>(record + 8);
    // If several parts share the channel, the lowest-numbered part gives the name.
    for (int part = 0; part < 8; ++part)
        if (sys[kSysChannel + part] == channel) {
            const uint8_t *timbre = s.memory.timbre_temp[part];
            for (int i = 0; i < 10; ++i)
                name[i] = timbre[i] >= 0x20 && timbre[i] <= 0x7E ? char(timbre[i]) : ' ';
            name[10] = 0;
            const uint8_t *patch = s.memory.patch_temp[part];
            // The group's lowest bit adds 64: patch 5 of group 1 gives 69, which the panel shows
            // as 70.
            record[0] = uint8_t((patch[kPatchNumber] & 0x3F) + 64 * (patch[kPatchGroup] & 1));
            return;
        }
    if (sys[kSysChannel + 8] == channel) {
        std::memcpy(name, "Rhythm", 7);
        return;
    }
    // Reached only for channels that no CM-32L part uses.
    if (inst->model == kModelCm64)
        std::memcpy(name, "PCM", 4);
}

} // namespace cm64
