// The effect host: runs one effect slot for one step with its six control signals and its
// silence detection, and the two sets of 24 control signals.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/mu2000/engine/engine.h"

namespace zez2000 {

namespace {

bool silent(const float *l, const float *r, int n)
{
    for (int i = 0; i < n; ++i)
        if (l[i] != 0.0f || r[i] != 0.0f)
            return false;
    return true;
}

float peak(const float *x, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i)
        m = std::max(m, std::fabs(x[i]));
    return m;
}

constexpr float kAudible = 1.0f / 8388608.0f;
constexpr float kRail = 0.99999988f;

// Whether an output block holds still: not all zero, and every sample of both channels equal
// to the one before it or at the rail. 'last' holds the previous block's last pair.
bool holdsStill(const float *l, const float *r, int n, const float last[2])
{
    bool nonzero = false;
    float before[2] = {last[0], last[1]};
    for (int i = 0; i < n; ++i) {
        const float x[2] = {l[i], r[i]};
        for (int ch = 0; ch < 2; ++ch) {
            if (x[ch] != before[ch] && std::fabs(x[ch]) < kRail)
                return false;
            nonzero = nonzero || x[ch] != 0.0f;
            before[ch] = x[ch];
        }
    }
    return nonzero;
}

} // namespace

void native_engine::run_effect_slot(int slot, const float *in_l, const float *in_r, float *out_l, float *out_r, int n)
{
    held_output &held = held_outputs[slot];
    auto zero = [&]() {
        std::memset(out_l, 0, sizeof(float) * n);
        std::memset(out_r, 0, sizeof(float) * n);
        held = held_output{};
    };
    bool quiet;
    if (slot == 6) {
        if (effects_enabled != 1) {
            zero();
            return;
        }
        quiet = silent(in_l, in_r, n);
        if (!quiet) {
            reverb.process(in_l, in_r, out_l, out_r, n);
            reverb_silence = 0;
        } else if (reverb_silence > 69945) {
            zero();
        } else {
            reverb.process(in_l, in_r, out_l, out_r, n);
            if (peak(out_l, n) >= kAudible || peak(out_r, n) >= kAudible)
                reverb_silence = 0;
            else
                reverb_silence += uint32_t(n);
        }
    } else {
        native_fx::effect_flow *instance;
        uint32_t *counter, threshold;
        uint64_t start = 0;
        int set, base;
        float *aux;
        if (slot == 5) {
            instance = chorus.instance;
            counter = &chorus.silence;
            threshold = chorus.threshold;
            set = 0;
            base = 8;
            aux = aux1.data();
        } else {
            fx_block &b = slot == 4 ? variation_block : insertion_blocks[slot];
            instance = b.instance;
            counter = &b.silence;
            threshold = b.threshold;
            start = b.start_time;
            set = slot >= 1 && slot <= 3 ? 1 : 0;
            base = slot == 4 ? 18 : slot == 0 ? 12 : 6 * slot;
            aux = set ? aux2.data() : aux1.data();
        }
        if (!instance || sample_clock < start) {
            zero();
            return;
        }
        quiet = n < 1 || silent(in_l, in_r, n);
        if (quiet && *counter >= threshold) {
            zero();
            return;
        }
        alignas(32) float signals[6][kMaxStep];
        const float *controlPtrs[6];
        for (int k = 0; k < 6; ++k) {
            const control_signal_state &s = controls[set].s[base + k];
            native_fx::lfo_fill(s.word, s.phase, s.increment, n, *sine, signals[k]);
            controlPtrs[k] = signals[k];
        }
        instance->process(in_l, in_r, controlPtrs, aux, out_l, out_r, n);
        if (!quiet)
            *counter = 0;
        else if (peak(out_l, n) >= kAudible || peak(out_r, n) >= kAudible)
            *counter = 0;
        else
            *counter += uint32_t(n);
    }
    // Every effect output is limited to [-1, 1]; a NaN becomes 0.
    for (int i = 0; i < n; ++i) {
        out_l[i] = out_l[i] == out_l[i] ? std::clamp(out_l[i], -1.0f, 1.0f) : 0.0f;
        out_r[i] = out_r[i] == out_r[i] ? std::clamp(out_r[i], -1.0f, 1.0f) : 0.0f;
    }
    // An effect whose input stays silent while its output holds a value (a DC, a latched rail)
    // never gets to sleep: after the long quiet its state is cleared and it sleeps.
    if (n < 1)
        return;
    held.samples = quiet && holdsStill(out_l, out_r, n, held.last) ? std::min(held.samples + uint32_t(n), kLongQuiet)
                                                                    : 0;
    held.last[0] = out_l[n - 1];
    held.last[1] = out_r[n - 1];
    if (held.samples < kLongQuiet)
        return;
    if (slot == 6) {
        reverb.clear();
        reverb_silence = kLongQuiet;
    } else if (slot == 5) {
        chorus.instance->reset();
        chorus.silence = chorus.threshold;
    } else {
        fx_block &b = slot == 4 ? variation_block : insertion_blocks[slot];
        b.instance->reset();
        b.silence = b.threshold;
    }
    zero();
}

bool native_engine::effects_asleep() const
{
    if (effects_enabled == 1 && reverb_silence <= 69945)
        return false;
    if (chorus.instance && chorus.silence < chorus.threshold)
        return false;
    for (const fx_block *b :
         {&variation_block, &insertion_blocks[0], &insertion_blocks[1], &insertion_blocks[2], &insertion_blocks[3]})
        if (b->instance && sample_clock >= b->start_time && b->silence < b->threshold)
            return false;
    return true;
}

void native_engine::apply_due_control_words(uint64_t now)
{
    for (int set = 0; set < 2; ++set)
        for (int w = 0; w < 24; ++w) {
            control_signal_state &s = controls[set].s[w];
            if (s.due && s.due <= now) {
                s.due = 0;
                s.word = s.pending;
                s.phase = 0;
                s.increment = native_fx::lfo_increment(s.word);
                if (set == 0 && w < 12)
                    chorus_change_pending = 0;
            }
        }
}

uint64_t native_engine::earliest_rate_due(int set) const
{
    uint64_t m = kNever;
    for (const control_signal_state &s : controls[set].s)
        if (s.due)
            m = std::min(m, s.due);
    return m;
}

void native_engine::advance_control_sets(int n)
{
    for (control_set &set : controls)
        for (control_signal_state &s : set.s)
            s.phase = (s.phase + uint32_t(n) * s.increment) & native_fx::kLfoPhaseMask;
}

void native_engine::start_control_sets()
{
    for (control_set &set : controls)
        for (control_signal_state &s : set.s) {
            if (s.due) {
                s.due = 0;
                s.word = s.pending;
                s.increment = native_fx::lfo_increment(s.word);
            }
            s.phase = 0;
        }
    for (control_set &set : controls)
        for (control_signal_state &s : set.s)
            s.phase = uint32_t((uint64_t(s.phase) + 52100ull * s.increment) & native_fx::kLfoPhaseMask);
}

} // namespace zez2000
