// module-bench mu2000 --fx [--types LIST]: every MU2000 effect flow on -6 dBFS noise in
// 32-sample calls, its LFOs running from the configured words. Each flow plays 60 seconds
// shared among its algorithm codes; the lowest speed is printed, then a
// worst mix of six blocks (the slowest system kind with the slowest type in all five effect
// blocks) played together.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "bench/module-bench/bench_load.h"
#include "modules/mu2000/effects/native_fx.h"
#include "modules/mu2000/effects/testkit/fx_flash.h"
#include "modules/mu2000/effects/testkit/fx_sweep.h"

namespace bench {

namespace {

using namespace zez2000;
using namespace zez2000::native_fx;
using zez2000::fx_kit::sweep_flow;

constexpr int kRate = 44100;
constexpr int kCall = 32;
// A multiple of kCall (65536 / 32 = 2048 calls), so play() wraps its offset to exactly 0 and no
// call straddles the repeat.
constexpr int kLoop = 1 << 16; // samples of noise and of each control before they repeat

struct signals {
    std::vector<float> l, r;
    signals()
    {
        // The fixed seed gives every flow and every run the same noise, so their speeds compare.
        std::mt19937 rng(12345);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f); // -6 dBFS peaks
        for (int i = 0; i < kLoop + kCall; ++i) {
            l.push_back(round24(noise(rng)));
            r.push_back(round24(noise(rng)));
        }
    }
};

// One configured instance with its control buffers and the aux memory its tables went to.
struct instance {
    effect_owner flow;
    // Filled completely by make() before timing starts, so play() does not pay for the LFO
    // arithmetic.
    std::vector<float> controls[6];
    std::vector<float> out_l = std::vector<float>(kCall), out_r = std::vector<float>(kCall);

    // Noise and controls are read at the same offset 'at', which must leave kCall samples ahead of
    // it; each call overwrites the previous output.
    void call(const signals &s, const float *aux, size_t at)
    {
        const float *c[6];
        for (int k = 0; k < 6; ++k)
            c[k] = controls[k].data() + at;
        flow->process(s.l.data() + at, s.r.data() + at, c, aux, out_l.data(), out_r.data(), kCall);
    }
};

// Builds configured instances over one flash image and one aux memory. Non-system instances put
// their tables in that shared memory, so those played together need different slots, and all must
// be made before playing begins.
class bench_kit {
public:
    bench_kit() : kit_(image_), aux_(kAuxTableSize, 0.0f) { zez2000::fx_kit::write_standard_effect_area(kit_); }
    const float *aux() const { return aux_.data(); }

    // 'slot' 0 is the variation block, 1-4 the insertions (their table windows stay apart).
    std::unique_ptr<instance> make(const sweep_flow &f, int algorithm, int slot)
    {
        auto in = std::make_unique<instance>();
        // A system flow fills only the first four words; the last two stay 0 and still get control
        // buffers.
        uint16_t lfo[6] = {};
        if (f.system) {
            in->flow = make_system_flow(f.index);
            system_effect_block b;
            b.flash = kit_.view();
            b.chorus_kind = static_cast<uint32_t>(f.index);
            b.chorus_param_row = 1;
            for (uint16_t &p : b.chorus_params)
                p = 64;
            system_effect_result r{};
            in->flow->reset();
            in->flow->configure_system(b, r);
            for (int k = 0; k < 4; ++k)
                lfo[k] = r.lfo_words[k];
        } else {
            in->flow = make_effect_flow(f.index);
            effect_block b;
            b.flash = kit_.view();
            b.is_variation = slot == 0;
            // Insertions count from 0 here: slot 3 is unit 2. The variation also passes 0 and is
            // told apart by is_variation.
            b.unit_number = static_cast<uint32_t>(slot == 0 ? 0 : slot - 1);
            b.type_index = f.index;
            b.param_row = 0;
            b.algorithm = algorithm;
            b.level_type_index = f.index;
            for (uint16_t &p : b.params)
                p = 64;
            // The latches repeat parameters 4, 14 and 1, so they must be copied after the loop
            // that sets them.
            b.param4_latch = b.params[3];
            b.param14_latch = b.params[13];
            b.param1_latch = b.params[0];
            auto r = std::make_unique<effect_result>();
            std::memset(r.get(), 0, sizeof(effect_result));
            in->flow->reset();
            in->flow->configure_effect(b, *r);
            store_effect_table(*r, aux_.data(), aux_.size());
            for (int k = 0; k < 6; ++k)
                lfo[k] = r->lfo_words[k];
        }
        for (int k = 0; k < 6; ++k) {
            // Each phase is computed from the sample index, not accumulated; the unsigned product
            // may wrap before the mask. Dividing by 65536 turns an LFO value of 32768 into 0.5.
            const uint32_t inc = lfo_increment(lfo[k]);
            in->controls[k].resize(kLoop + kCall);
            for (int i = 0; i < kLoop + kCall; ++i)
                in->controls[k][i] =
                    lfo_value(lfo[k], (inc * static_cast<uint32_t>(i)) & kLfoPhaseMask, sine_) / 65536.0f;
        }
        return in;
    }

private:
    // Must stay declared before kit_, whose constructor takes it: members are built in declaration
    // order.
    std::vector<uint8_t> image_;
    zez2000::fx_kit::fx_flash kit_;
    lfo_sine_table sine_;
    std::vector<float> aux_;
};

using clock_type = std::chrono::steady_clock;

// Plays 'samples' through every instance, one call of each per 32 samples; the seconds taken.
double play(std::vector<instance *> &set, const signals &s, const float *aux, int64_t samples)
{
    const auto t0 = clock_type::now();
    size_t at = 0;
    // A partial last call is played whole: 2,646,000 samples take 82,688 calls.
    for (int64_t done = 0; done < samples; done += kCall) {
        for (instance *in : set)
            in->call(s, aux, at);
        at = (at + kCall) % kLoop;
    }
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

std::vector<int> codes_of(const sweep_flow &f)
{
    // A flow without algorithm codes runs once with code 0, so the caller can take front() and
    // divide by the size.
    return f.algorithms.empty() ? std::vector<int>{0} : f.algorithms;
}

} // namespace

// Needs at least one flow, because the slowest one's name is printed unconditionally.
int mu2000_fx_bench(const std::vector<const sweep_flow *> &flows)
{
    constexpr double seconds = 60.0;

    const signals noise;
    bench_kit kit;
    const int64_t total = static_cast<int64_t>(seconds * kRate);
    double lowest = 0;
    const sweep_flow *slowest = nullptr, *slowest_system = nullptr, *slowest_type = nullptr;
    double system_x = 0, type_x = 0;
    int slowest_code = 0, type_code = 0;
    for (const sweep_flow *f : flows) {
        const std::vector<int> codes = codes_of(*f);
        // Four codes get 661,500 samples each, which is 15 seconds of sound.
        const int64_t share = total / static_cast<int64_t>(codes.size());
        double wall = 0, worst_x = 0;
        int worst_code = codes.front();
        for (int code : codes) {
            auto in = kit.make(*f, code, 1);
            std::vector<instance *> set{in.get()};
            const double t = play(set, noise, kit.aux(), share);
            wall += t;
            const double x = static_cast<double>(share) / kRate / t;
            // 0 means no code has been timed yet.
            if (worst_x == 0 || x < worst_x) {
                worst_x = x;
                worst_code = code;
            }
        }
        // Total sound over total time, not the mean of the speeds: two codes at 100 and 300 times
        // give 150. The product of share and count leaves out the remainder lost in the division.
        const double x = static_cast<double>(share * static_cast<int64_t>(codes.size())) / kRate / wall;
        std::printf("fx flow %s: %.1f times real time (slowest code %d: %.1f)\n", f->name, x, worst_code, worst_x);
        if (!slowest || x < lowest) {
            lowest = x;
            slowest = f;
            slowest_code = worst_code;
        }
        if (f->system && (!slowest_system || x < system_x)) {
            system_x = x;
            slowest_system = f;
        }
        // Ranked by the slowest single code, since the mix plays just that code; the overall
        // slowest flow is ranked by its combined speed and may be another one.
        if (!f->system && (!slowest_type || worst_x < type_x)) {
            type_x = worst_x;
            slowest_type = f;
            type_code = worst_code;
        }
    }
    std::printf("fx realtime x: %.1f\n", lowest);
    std::printf("fx slowest flow: %s (code %d)\n", slowest->name, slowest_code);

    std::vector<std::unique_ptr<instance>> mix;
    // With only one kind in the list the other pointer is null, and the mix shrinks to one system
    // block or five effect blocks.
    if (slowest_system)
        mix.push_back(kit.make(*slowest_system, 0, 0));
    if (slowest_type)
        for (int slot = 0; slot < 5; ++slot)
            mix.push_back(kit.make(*slowest_type, type_code, slot));
    std::vector<instance *> set;
    for (auto &m : mix)
        set.push_back(m.get());
    // The blocks run in turn on the same noise; none feeds its output to the next.
    const double t = play(set, noise, kit.aux(), total);
    std::printf("fx six-block worst mix realtime x: %.1f\n", static_cast<double>(total) / kRate / t);
    std::printf("fx six-block worst mix: %s with 5 x %s (code %d)\n", slowest_system ? slowest_system->name : "-",
                slowest_type ? slowest_type->name : "-", type_code);
    return 0;
}

} // namespace bench
