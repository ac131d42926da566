/*
 * Drives up to three instances of one effect flow with the same settings, input and control
 * signals, and compares their samples. parse_sweep_types turns a text list into pointers into the
 * static flow table, and run_sweep builds a sweeper for one flow. Its constructor fills a
 * synthetic flash with random records, run walks the codes, rows, parameters and values, and
 * configuration sets up the instances, renders them and hands the outputs to check_outputs. One
 * generator supplies the random choices, so the order of the draws is part of what a seed
 * reproduces. Mismatches are collected in the report, not thrown.
 */
#include "modules/mu2000/effects/testkit/fx_sweep.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>

#include "modules/common/startup_const.h"
#include "modules/mu2000/effects/native_fx.h"
#include "modules/mu2000/effects/testkit/fx_flash.h"

namespace zez2000::fx_kit {

using namespace native_fx;

// Indices 8 and 12 have no entry, so a position in this table is not a type index. The vector is
// static because parse_sweep_types hands out pointers to its elements.
const std::vector<sweep_flow> &sweep_flows()
{
    MODULES_STARTUP_CONST(flows)
    static const std::vector<sweep_flow> flows = {
        {"system_chorus", true, 0, {}},
        {"system_phaser", true, 1, {}},
        {"system_detune", true, 2, {}},
        {"system_chorus3", true, 3, {}},
        {"modulated_delay", false, 0, {18, 19, 20, 21, 22, 23, 24, 25, 26}},
        {"rotary", false, 1, {27, 28, 29, 30, 31}},
        {"phaser", false, 2, {38, 39}},
        {"early_reflection", false, 3, {15, 16}},
        {"auto_wah", false, 4, {47, 48}},
        {"distortion", false, 5, {3, 4, 5, 6, 7, 8}},
        {"variation_reverb", false, 6, {40, 41}},
        {"pitch_shift", false, 7, {33, 34, 35, 36, 37}},
        {"dual_rotary", false, 9, {42, 43}},
        {"talk_mod", false, 10, {46}},
        {"lo_fi", false, 11, {17}},
        {"wah_distortion_delay", false, 13, {49}},
        {"distortion_delay", false, 14, {1, 2}},
        {"v_distortion", false, 15, {9, 10}},
        {"stereo_distortion", false, 16, {44, 45}},
        {"distortion_rotary", false, 17, {11, 12, 13, 14}},
        {"chorus3", false, 18, {32}},
        {"amp_sim2", false, 19, {50}},
        {"v_flanger", false, 20, {51}},
        {"multi_comp", false, 21, {52}},
        {"dyna_flanger", false, 22, {53}},
        {"dyna_phaser", false, 23, {54}},
        {"dyna_filter", false, 24, {55}},
        {"dyna_ring", false, 25, {56}},
        {"auto_pan2", false, 26, {57}},
        {"low_reso", false, 27, {58, 59}},
        {"isolator", false, 28, {60}},
        {"slice", false, 29, {61}},
        {"ring_mod", false, 30, {62}},
        {"turntable", false, 31, {63}},
    };
    return flows;
}

// Splits at commas and skips empty items, so "a,,b" reads like "a,b". Repeats are kept: a flow
// named twice, or once beside "all", is listed twice. On failure out may already hold the items
// before the unknown one.
bool parse_sweep_types(const std::string &list, std::vector<const sweep_flow *> &out, std::string &message)
{
    out.clear();
    const std::vector<sweep_flow> &flows = sweep_flows();
    size_t start = 0;
    // The test is <= so that a start equal to the size is still legal for find and substr; after
    // the last item start becomes size + 1 and ends the loop.
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos)
            end = list.size();
        const std::string name = list.substr(start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        if (name == "all") {
            for (const sweep_flow &f : flows)
                out.push_back(&f);
            continue;
        }
        const sweep_flow *found = nullptr;
        for (const sweep_flow &f : flows) {
            const std::string number = std::to_string(f.index);
            // Types and system kinds share the numbers 0 to 3, so a system kind needs its "s": "2"
            // is phaser, "s2" is system_detune. The numbers are compared as text, so "02" matches
            // nothing.
            const bool numbered =
                f.system ? name.size() > 1 && name[0] == 's' && name.substr(1) == number : name == number;
            if (name == f.name || numbered)
                found = &f;
        }
        if (!found) {
            message = "unknown effect type \"" + name + "\"";
            return false;
        }
        out.push_back(found);
    }
    if (out.empty()) {
        message = "no effect types given";
        return false;
    }
    return true;
}

namespace {

struct controls_buffer {
    std::vector<float> v[6];
};

// Fills the record slots that fit for this flow with random words, then points the rows at random
// records. It overwrites what write_standard_effect_area put there, so it has to run after it.
void randomise_records(fx_flash &kit, const sweep_flow &flow, std::mt19937_64 &rng)
{
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    if (flow.system) {
        const int kind = flow.index;
        const int capacity = kit.chorus_record_capacity(kind);
        for (int r = 0; r < capacity; ++r) {
            uint16_t w[56];
            for (uint16_t &x : w)
                x = static_cast<uint16_t>(word(rng));
            kit.chorus_record(kind, r, w);
        }
        // The kit offers no row capacity for chorus kinds, so the loop tries 25 rows and takes the
        // out_of_range of the first row outside the table as its end.
        for (int row = 0; row < 25; ++row)
            try {
                kit.chorus_row(kind, row, static_cast<uint8_t>(word(rng) % capacity));
            } catch (const std::out_of_range &) {
                break;
            }
        return;
    }
    for (int set = 0; set < 3; ++set) {
        const int capacity = kit.record_capacity(set, flow.index);
        for (int r = 0; r < capacity; ++r) {
            uint16_t w[128], lfo[6];
            for (uint16_t &x : w)
                x = static_cast<uint16_t>(word(rng));
            for (uint16_t &x : lfo)
                x = static_cast<uint16_t>(word(rng));
            kit.record(set, flow.index, r, w, lfo);
        }
        // 35 matches the row draw in run, which picks rows 0 to 34; a type with a shorter row
        // table gets only the rows that fit.
        const int rows = std::min(35, kit.row_capacity(set, flow.index));
        for (int row = 0; row < rows; ++row)
            kit.row(set, flow.index, row, static_cast<uint8_t>(word(rng) % capacity));
    }
}

// Compares bit patterns, so 0.0 and -0.0 count as different, which an ordinary == would miss.
bool bits_equal(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

class sweeper {
public:
    // The flow is mixed into the seed so that flows do not share a random sequence. With seed 1,
    // type 2 starts from 7919 + 62 = 7981 and system kind 2 from 8981.
    sweeper(const sweep_flow &flow, const sweep_options &options)
        : flow_(flow), options_(options),
          rng_(options.seed * 7919 + static_cast<uint64_t>(flow.index) * 31 + (flow.system ? 1000 : 0)), kit_(image_),
          aux_(kAuxTableSize), result_(std::make_unique<effect_result>())
    {
        write_standard_effect_area(kit_);
        randomise_records(kit_, flow, rng_);
        a_ = make();
        b_ = make();
        // fused_ stays null on a processor without avx2, and each later use tests it first.
        if (vonta::processor_runs(vonta::CpuLevel::avx2))
            fused_ = make();
        const int n = std::max(options.samples, 32);
        in_l_.resize(n);
        in_r_.resize(n);
        out_a_[0].resize(n);
        out_a_[1].resize(n);
        out_b_[0].resize(n);
        out_b_[1].resize(n);
        out_fused_[0].resize(n);
        out_fused_[1].resize(n);
        for (auto &c : controls_.v)
            c.resize(n);
    }

    // Flows are reset once per row, not per configuration, so delay lines and other state carry
    // over from one value to the next. With the default options a system kind runs 1 code x 6 rows
    // x 16 parameters x 147 values = 14112 configurations.
    sweep_report run()
    {
        std::vector<int> codes = flow_.algorithms;
        codes.insert(codes.begin(), 0);
        for (int code : codes)
            for (int r = 0; r < std::max(options_.rows, 1); ++r) {
                // The first pass takes a fixed row, 1 for system kinds and 0 for types; later
                // passes draw from 0 to 34 and may repeat a row.
                const int row = r == 0 ? (flow_.system ? 1 : 0) : static_cast<int>(rng_() % 35);
                for (effect_owner *e : {&a_, &b_, &fused_})
                    if (*e)
                        (*e)->reset();
                for (int k = 1; k <= 16; ++k)
                    for (uint32_t v : values())
                        configuration(code, row, k, v);
            }
        return report_;
    }

private:
    effect_owner make() const { return flow_.system ? make_system_flow(flow_.index) : make_effect_flow(flow_.index); }

    // Called afresh for each parameter, so the random values differ between parameters. 1000 + rng
    // % 15384 covers 1000 to 16383, the top of the 14-bit range.
    std::vector<uint32_t> values()
    {
        std::vector<uint32_t> v;
        if (options_.values_per_param > 0) {
            // Every third value comes from the high range: a count of 6 gives four values in 0-127
            // and two in 1000-16383.
            for (int i = 0; i < options_.values_per_param; ++i)
                v.push_back(i % 3 == 2 ? 1000 + rng_() % 15384 : rng_() % 128);
            return v;
        }
        for (uint32_t x = 0; x < 128; ++x)
            v.push_back(x);
        // Mostly pairs on either side of a power of two, such as 1023 and 1024, where a mask or
        // shift would change its result.
        for (uint32_t x : {1000u, 1023u, 1024u, 2047u, 2048u, 4095u, 4096u, 8191u, 8192u, 12345u, 16383u})
            v.push_back(x);
        for (int i = 0; i < 8; ++i)
            v.push_back(1000 + rng_() % 15384);
        return v;
    }

    // Keeps the first 8 messages and drops the rest, so the size of failures is not a count of
    // what went wrong.
    void fail(const std::string &what)
    {
        if (report_.failures.size() < 8)
            report_.failures.push_back(std::string(flow_.name) + ": " + what);
    }

    void configuration(int code, int row, int k, uint32_t value)
    {
        ++report_.configurations;
        // Read before the first configure call. Between here and the second reading nothing in
        // this function may allocate, or the sweep would report its own allocation.
        const uint64_t before = options_.allocations ? options_.allocations() : 0;
        uint16_t lfo[6] = {};
        if (flow_.system) {
            system_effect_block block;
            block.flash = kit_.view();
            block.chorus_kind = static_cast<uint32_t>(flow_.index);
            block.chorus_param_row = row;
            for (uint16_t &p : block.chorus_params)
                p = static_cast<uint16_t>(rng_() % 128);
            // Written after the random fill so that the value under test survives; k counts from
            // 1, so p1 is element 0.
            block.chorus_params[k - 1] = static_cast<uint16_t>(value);
            system_effect_result ra{}, rb{}, rf{};
            a_->configure_system(block, ra);
            b_->configure_system(block, rb);
            if (fused_)
                fused_->configure_system(block, rf);
            // A system result supplies four control words; the last two controls get random words
            // so that all six streams carry a signal.
            for (int i = 0; i < 4; ++i)
                lfo[i] = ra.lfo_words[i];
            lfo[4] = static_cast<uint16_t>(rng_());
            lfo[5] = static_cast<uint16_t>(rng_());
        } else {
            effect_block block;
            block.flash = kit_.view();
            block.is_variation = static_cast<uint8_t>(rng_() & 1);
            // The variation block uses unit 0, otherwise one of four units is drawn.
            block.unit_number = block.is_variation ? 0 : static_cast<uint32_t>(rng_() % 4);
            block.type_index = flow_.index;
            block.param_row = row;
            block.algorithm = code;
            block.level_type_index = flow_.index;
            block.level_param_row = row;
            for (uint16_t &p : block.params)
                p = static_cast<uint16_t>(rng_() % 128);
            block.params[k - 1] = static_cast<uint16_t>(value);
            block.settings[9] = static_cast<uint16_t>(rng_() & 1);
            // The latches copy the parameters, so they must be set after the tested value is in
            // place. With k = 4 and value 3, param4_latch becomes 3 and auto_pan_latch becomes
            // true.
            block.param4_latch = block.params[3];
            block.system_connection_copy = block.settings[9];
            block.param14_latch = block.params[13];
            block.auto_pan_latch = block.params[3] < 5;
            block.param1_latch = block.params[0];
            std::memset(result_.get(), 0, sizeof(effect_result));
            a_->configure_effect(block, *result_);
            // Must come before the next memset, since the three flows share result_. The table
            // stored from a_'s result is the one that all of them read through aux_.
            store_effect_table(*result_, aux_.data(), aux_.size());
            if (fused_) {
                std::memset(result_.get(), 0, sizeof(effect_result));
                fused_->configure_effect(block, *result_);
            }
            // b_ is configured last, so its result is still there when the control words are read
            // below.
            std::memset(result_.get(), 0, sizeof(effect_result));
            b_->configure_effect(block, *result_);
            for (int i = 0; i < 6; ++i)
                lfo[i] = result_->lfo_words[i];
        }
        const int n = options_.samples;
        for (int i = 0; i < n; ++i) {
            std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
            // Blocks of 16 samples: three of noise, then one of silence, so with 64 samples 48 to
            // 63 are zero and the flow's tail is heard alone.
            in_l_[i] = (i / 16) % 4 == 3 ? 0.0f : round24(noise(rng_));
            in_r_[i] = (i / 16) % 4 == 3 ? 0.0f : round24(noise(rng_));
        }
        for (int c = 0; c < 6; ++c) {
            const uint32_t inc = lfo_increment(lfo[c]);
            const uint32_t phase = static_cast<uint32_t>(rng_()) & kLfoPhaseMask;
            // The phase comes from i rather than from a running sum, and the whole stream is made
            // before any flow runs, so the way the calls are split cannot alter it.
            for (int i = 0; i < n; ++i)
                controls_.v[c][i] =
                    lfo_value(lfo[c], (phase + inc * static_cast<uint32_t>(i)) & kLfoPhaseMask, sine_) / 65536.0f;
        }
        // The reference run: blocks of 32 with a shorter last one, so 70 samples go as 32, 32 and
        // 6.
        for (int d = 0; d < n; d += 32)
            call(*a_, d, std::min(32, n - d), out_a_, build::plain);
        if (fused_)
            for (int d = 0; d < n; d += 32)
                call(*fused_, d, std::min(32, n - d), out_fused_, build::fused);
        // b_ gets the same samples in random lengths of 1 to 32 through process, so comparing it
        // with a_ tests both the splitting and the build that process picks.
        for (int d = 0; d < n;) {
            const int c = std::min(static_cast<int>(1 + rng_() % 32), n - d);
            call(*b_, d, c, out_b_);
            d += c;
        }
        report_.samples += static_cast<uint64_t>(n);
        if (options_.allocations && options_.allocations() != before)
            fail("allocation in configure or process");
        // Built only after the allocation check, because making this string may allocate.
        const std::string where = " (code " + std::to_string(code) + ", row " + std::to_string(row) + ", p" +
                                  std::to_string(k) + " = " + std::to_string(value) + ")";
        check_outputs(n, where);
    }

    // The plain build's outputs against the limits, the fused build and the split calls.
    void check_outputs(int n, const std::string &where)
    {
        // Stops at the first fault, so one configuration adds at most one message here. The finite
        // test comes first because a NaN fails both range comparisons and would pass as in range.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                const float v = out_a_[c][i];
                if (!std::isfinite(v)) {
                    fail("non-finite output" + where);
                    return;
                }
                // The range is half open: -1.0 passes and 1.0 fails.
                if (v < -1.0f || v >= 1.0f) {
                    fail("output " + std::to_string(v) + " outside [-1, 1)" + where);
                    return;
                }
                if (fused_ && !bits_equal(v, out_fused_[c][i])) {
                    fail("the fused build differs from the plain one at sample " + std::to_string(i) + where);
                    return;
                }
                if (!bits_equal(v, out_b_[c][i])) {
                    fail("split calls differ at sample " + std::to_string(i) + where);
                    return;
                }
            }
    }

    enum class build { chosen, plain, fused };

    // Through process (the build the processor takes) or one build of the kernel.
    void call(effect_flow &e, int d, int c, std::vector<float> (&out)[2], build b = build::chosen)
    {
        // Signals and controls are shifted by d so that a call continues where the last one ended;
        // aux_ is a table and is passed from its start each time.
        const float *ctl[6];
        for (int k = 0; k < 6; ++k)
            ctl[k] = controls_.v[k].data() + d;
        const float *in_l = in_l_.data() + d, *in_r = in_r_.data() + d;
        float *out_l = out[0].data() + d, *out_r = out[1].data() + d;
        if (b == build::chosen)
            e.process(in_l, in_r, ctl, aux_.data(), out_l, out_r, c);
        else if (b == build::plain)
            dynamic_cast<dual_build_flow &>(e).process_plain(in_l, in_r, ctl, aux_.data(), out_l, out_r, c);
        else
            dynamic_cast<dual_build_flow &>(e).process_avx2(in_l, in_r, ctl, aux_.data(), out_l, out_r, c);
    }

    // Held by reference, so the flow must outlive the sweeper; entries of sweep_flows do.
    const sweep_flow &flow_;
    sweep_options options_;
    std::mt19937_64 rng_;
    // Must stay declared before kit_, whose constructor takes this vector by reference and resizes
    // it.
    std::vector<uint8_t> image_;
    fx_flash kit_;
    lfo_sine_table sine_;
    std::vector<float> aux_;
    std::unique_ptr<effect_result> result_;
    effect_owner a_, b_, fused_; // a_: the plain build; fused_: only where the processor runs avx2
    std::vector<float> in_l_, in_r_, out_a_[2], out_b_[2], out_fused_[2];
    controls_buffer controls_;
    sweep_report report_;
};

} // namespace

sweep_report run_sweep(const sweep_flow &flow, const sweep_options &options)
{
    // A new sweeper for each call means no state is left from an earlier sweep, so the same flow,
    // options and seed repeat the same draws.
    auto s = std::make_unique<sweeper>(flow, options);
    return s->run();
}

} // namespace zez2000::fx_kit
