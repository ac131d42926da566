// The effect host: runs one effect slot for one step with its six control signals and its
// silence detection, and the two sets of 24 control signals.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/mu2000/effect_host/output_limit.h"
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
bool holds_still(const float *l, const float *r, int n, const float last[2])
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

// What runs in a slot of the chorus, variation or an insertion: its instance, silence counter
// and threshold, start time, control signals and aux memory.
struct effect_run {
    native_fx::effect_flow *instance;
    uint32_t *counter;
    uint32_t threshold;
    uint64_t start;
    int set, base;
    float *aux;
};

effect_run effect_run_of(native_engine &e, int slot)
{
    if (slot == 5)
        return {e.chorus.instance, &e.chorus.silence, e.chorus.threshold, 0, 0, 8, e.aux1.data()};
    fx_block &b = slot == 4 ? e.variation_block : e.insertion_blocks[slot];
    const int set = slot >= 1 && slot <= 3 ? 1 : 0;
    const int base = slot == 4 ? 18 : slot == 0 ? 12 : 6 * slot;
    return {b.instance, &b.silence, b.threshold, b.start_time, set, base, set ? e.aux2.data() : e.aux1.data()};
}

// The system reverb, skipped once its input and output have stayed silent long enough; false
// when it gives no output.
bool run_reverb(native_engine &e, const float *in_l, const float *in_r, float *out_l, float *out_r, int n, bool &quiet)
{
    if (e.effects_enabled != 1)
        return false;
    quiet = silent(in_l, in_r, n);
    if (!quiet) {
        e.reverb.process(in_l, in_r, out_l, out_r, n, e.wg.plain_paths);
        e.reverb_silence = 0;
        return true;
    }
    if (e.reverb_silence > 69945)
        return false;
    e.reverb.process(in_l, in_r, out_l, out_r, n, e.wg.plain_paths);
    if (peak(out_l, n) >= kAudible || peak(out_r, n) >= kAudible)
        e.reverb_silence = 0;
    else
        e.reverb_silence += uint32_t(n);
    return true;
}

// Whether an effect flow runs this block: present, from its start time on and until its
// silence counter reaches its threshold on a silent input ('quiet').
bool effect_due(const native_engine &e, const effect_run &run, const float *in_l, const float *in_r, int n, bool &quiet)
{
    if (!run.instance || e.sample_clock < run.start)
        return false;
    quiet = n < 1 || silent(in_l, in_r, n);
    return !(quiet && *run.counter >= run.threshold);
}

// The silence counter after a run.
void count_silence(const effect_run &run, const float *out_l, const float *out_r, int n, bool quiet)
{
    if (!quiet)
        *run.counter = 0;
    else if (peak(out_l, n) >= kAudible || peak(out_r, n) >= kAudible)
        *run.counter = 0;
    else
        *run.counter += uint32_t(n);
}

// An effect flow with its six control signals, when due; false when it gives no output.
bool run_effect(native_engine &e, const effect_run &run, const float *in_l, const float *in_r, float *out_l,
                float *out_r, int n, bool &quiet)
{
    if (!effect_due(e, run, in_l, in_r, n, quiet))
        return false;
    alignas(32) float signals[6][kMaxBlock];
    const float *control_ptrs[6];
    const bool controls = run.instance->reads_controls();
    const uint8_t full = controls ? run.instance->full_controls() : 0;
    if (controls)
        e.flush_controls();
    for (int k = 0; k < 6; ++k) {
        const control_signal_state &s = e.controls[run.set].s[run.base + k];
        if (full >> k & 1)
            native_fx::lfo_fill(s.word, s.phase, s.increment, n, *e.sine, signals[k]);
        else if (controls && n >= 1)
            native_fx::lfo_fill_last(s.word, s.phase, s.increment, n, *e.sine, signals[k]);
        control_ptrs[k] = signals[k];
    }
    run.instance->process(in_l, in_r, control_ptrs, run.aux, out_l, out_r, n);
    count_silence(run, out_l, out_r, n, quiet);
    return true;
}

// A slot whose input stays silent while its output holds a value (a DC, a latched rail) never
// gets to sleep: after the long quiet its state is cleared and it sleeps. True when cleared.
bool clear_held_output(native_engine &e, int slot, const float *out_l, const float *out_r, int n, bool quiet)
{
    native_engine::held_output &held = e.held_outputs[slot];
    held.samples =
        quiet && holds_still(out_l, out_r, n, held.last) ? std::min(held.samples + uint32_t(n), kLongQuiet) : 0;
    held.last[0] = out_l[n - 1];
    held.last[1] = out_r[n - 1];
    if (held.samples < kLongQuiet)
        return false;
    if (slot == 6) {
        e.reverb.clear();
        e.reverb_silence = kLongQuiet;
    } else if (slot == 5) {
        e.chorus.instance->reset();
        e.chorus.silence = e.chorus.threshold;
    } else {
        fx_block &b = slot == 4 ? e.variation_block : e.insertion_blocks[slot];
        b.instance->reset();
        b.silence = b.threshold;
    }
    return true;
}

// What follows a slot's run: silence when it gave none, else its output limited to [-1, 1]
// (a NaN becomes 0) and the held-output watch.
void finish_slot(native_engine &e, int slot, bool ran, bool quiet, float *out_l, float *out_r, int n)
{
    auto zero = [&]() {
        std::memset(out_l, 0, sizeof(float) * n);
        std::memset(out_r, 0, sizeof(float) * n);
        e.held_outputs[slot] = native_engine::held_output{};
    };
    if (!ran) {
        zero();
        return;
    }
    if (e.wg.plain_paths) {
        limit_output_plain(out_l, n);
        limit_output_plain(out_r, n);
    } else {
        limit_output(out_l, n);
        limit_output(out_r, n);
    }
    if (n >= 1 && clear_held_output(e, slot, out_l, out_r, n, quiet))
        zero();
}

} // namespace

void native_engine::run_effect_slot(int slot, const float *in_l, const float *in_r, float *out_l, float *out_r, int n)
{
    bool quiet = true;
    const bool ran = slot == 6 ? run_reverb(*this, in_l, in_r, out_l, out_r, n, quiet)
                               : run_effect(*this, effect_run_of(*this, slot), in_l, in_r, out_l, out_r, n, quiet);
    finish_slot(*this, slot, ran, quiet, out_l, out_r, n);
}

void native_engine::run_insertion_slots(const float *const in_l[4], const float *const in_r[4], float *const out_l[4],
                                        float *const out_r[4], int n)
{
    effect_run runs[4];
    bool quiet[4];
    native_fx::effect_flow *flows[4];
    native_fx::effect_flow::group_runner group = nullptr;
    for (int k = 0; k < 4; ++k) {
        runs[k] = effect_run_of(*this, k);
        const native_fx::effect_flow::group_runner g = runs[k].instance ? runs[k].instance->grouped() : nullptr;
        if (!g || (k && g != group) || !effect_due(*this, runs[k], in_l[k], in_r[k], n, quiet[k])) {
            for (int j = 0; j < 4; ++j)
                run_effect_slot(j, in_l[j], in_r[j], out_l[j], out_r[j], n);
            return;
        }
        group = g;
        flows[k] = runs[k].instance;
    }
    group(flows, in_l, in_r, out_l, out_r, n);
    for (int k = 0; k < 4; ++k) {
        count_silence(runs[k], out_l[k], out_r[k], n, quiet[k]);
        finish_slot(*this, k, true, quiet[k], out_l[k], out_r[k], n);
    }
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

uint64_t native_engine::apply_due_control_words(uint64_t now)
{
    if (!controls_due)
        return kNever;
    flush_controls();
    uint64_t earliest = kNever;
    for (int set = 0; set < 2; ++set)
        for (int w = 0; w < 24; ++w) {
            control_signal_state &s = controls[set].s[w];
            if (!s.due)
                continue;
            if (s.due > now) {
                earliest = std::min(earliest, s.due);
                continue;
            }
            s.due = 0;
            s.word = s.pending;
            s.phase = 0;
            s.increment = native_fx::lfo_increment(s.word);
            if (set == 0 && w < 12)
                chorus_change_pending = 0;
        }
    controls_due = earliest != kNever;
    return earliest;
}

void native_engine::advance_control_set(int set, int n)
{
    for (control_signal_state &s : controls[set].s)
        s.phase = (s.phase + uint32_t(n) * s.increment) & native_fx::kLfoPhaseMask;
}

// n samples of advance wrap modulo 2^32 as n separate ones would: the phases keep 22 bits.
void native_engine::flush_controls()
{
    if (!control_lag)
        return;
    advance_control_set(0, int(control_lag));
    advance_control_set(1, int(control_lag));
    control_lag = 0;
}

void native_engine::start_control_sets()
{
    control_lag = 0;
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
