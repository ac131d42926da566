// The effect interface, the wrappers that turn a flow and its parameter record into an effect,
// the factories and the effect banks.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "modules/common/fma_policy.h"
#include "modules/mu2000/effects/framework/dsp.h"
#include "modules/mu2000/effects/framework/records.h"
#include "modules/mu2000/kernels.h"

namespace zez2000::native_fx {

class effect_flow {
public:
    effect_flow() = default;
    effect_flow(const effect_flow &) = delete;
    effect_flow &operator=(const effect_flow &) = delete;
    virtual ~effect_flow() = default;
    virtual void configure_system(const system_effect_block &, system_effect_result &) {}
    virtual void configure_effect(const effect_block &, effect_result &) {}
    // n is 1-32; every output sample is written. 'controls' holds six buffers of n values in
    // [0, 1); 'aux' is the first element of the aux table memory serving the block.
    virtual void process(const float *in_l, const float *in_r, const float *const controls[6], const float *aux,
                         float *out_l, float *out_r, int32_t n) = 0;
    virtual void reset() = 0;
    // Whether process reads its control signals (when not, they may be left unset).
    virtual bool reads_controls() const { return true; }
    // The control signals process reads in full (bit k: signal k); of the others it reads the
    // last value (n - 1) at most, and the rest of their buffers may be left unset.
    virtual uint8_t full_controls() const { return 0x3F; }
    // Runs four instances at once, each on its own signals with its own process's results, for
    // a flow that reads neither controls nor aux memory. Instances that give the same runner
    // may share it; null: this one runs alone.
    using group_runner = void (*)(effect_flow *const flows[4], const float *const in_l[4], const float *const in_r[4],
                                  float *const out_l[4], float *const out_r[4], int32_t n);
    virtual group_runner grouped() const { return nullptr; }
};

using effect_owner = std::unique_ptr<effect_flow>;
using effect_bank = std::array<effect_owner, 32>;

// Runs 'kernel(in_l, in_r, controls, aux, out_l, out_r, c)' on chunks of at most 'block'
// samples, every pointer advanced with the chunk.
template <class Kernel>
inline void run_chunked(int32_t block, const float *in_l, const float *in_r, const float *const controls[6],
                        const float *aux, float *out_l, float *out_r, int32_t n, Kernel &&kernel)
{
    if (block < 1)
        block = 1;
    for (int32_t d = 0; d < n; d += block) {
        const int32_t c = n - d < block ? n - d : block;
        const float *const chunk[6] = {controls[0] + d, controls[1] + d, controls[2] + d,
                                       controls[3] + d, controls[4] + d, controls[5] + d};
        kernel(in_l + d, in_r + d, chunk, aux, out_l + d, out_r + d, c);
    }
}

// A flow class provides:
//   void apply(const Params &)      the record handed over (copied or derived from)
//   void kernel(in_l, in_r, controls, aux, out_l, out_r, n)
//   void reset()
//   static constexpr bool kChunked; int32_t largest_block() const (when chunked)
// with NATIVE_FX_KERNEL_BUILDS(flow class) in its source (framework/kernel_builds.h); its decoder
// is found as decode_effect(const effect_block &, Params &, effect_result &) (system kinds:
// decode_system(const system_effect_block &, Params &, system_effect_result &)).

// An effect whose kernel is built twice from one body with the same results to the bit
// (modules/common/fma_policy.h): process runs the fused build where 'fused' (the kernel set's
// when the flow is made), the plain build elsewhere.
class dual_build_flow : public effect_flow {
public:
    void process(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
                 float *out_r, int32_t n) final
    {
        if (fused)
            process_avx2(in_l, in_r, controls, aux, out_l, out_r, n);
        else
            process_plain(in_l, in_r, controls, aux, out_l, out_r, n);
    }
    virtual void process_plain(const float *in_l, const float *in_r, const float *const controls[6], const float *aux,
                               float *out_l, float *out_r, int32_t n) = 0;
    virtual void process_avx2(const float *in_l, const float *in_r, const float *const controls[6], const float *aux,
                              float *out_l, float *out_r, int32_t n) = 0;

    bool fused = kernels().fused;
};

// A flow that runs four instances at once.
template <class Flow>
concept grouped_flow = requires(Flow *const f[4], const float *const in[4], float *const out[4], int32_t n) {
    Flow::kernel4(f, in, in, out, out, n);
};

// Runs a flow's kernel, in chunks when the flow asks for them, and resets it. The two builds
// are defined in framework/kernel_builds.h, which the flow's source instantiates.
template <class Flow> class flow_runner : public dual_build_flow {
public:
    MODULES_PLAIN_KERNEL void process_plain(const float *in_l, const float *in_r, const float *const controls[6],
                                            const float *aux, float *out_l, float *out_r, int32_t n) override;
    MODULES_FMA_KERNEL void process_avx2(const float *in_l, const float *in_r, const float *const controls[6],
                                         const float *aux, float *out_l, float *out_r, int32_t n) override;
    void reset() override { flow_.reset(); }
    bool reads_controls() const override
    {
        if constexpr (requires { Flow::kReadsControls; })
            return Flow::kReadsControls;
        else
            return true;
    }
    uint8_t full_controls() const override
    {
        if constexpr (requires(const Flow &f) { f.full_controls(); })
            return flow_.full_controls();
        else
            return 0x3F;
    }
    group_runner grouped() const override;
    // The two builds of the group runner (flows with a kernel4 only).
    MODULES_PLAIN_KERNEL static void group_plain(effect_flow *const flows[4], const float *const in_l[4],
                                                 const float *const in_r[4], float *const out_l[4],
                                                 float *const out_r[4], int32_t n)
        requires grouped_flow<Flow>;
    MODULES_FMA_KERNEL static void group_avx2(effect_flow *const flows[4], const float *const in_l[4],
                                              const float *const in_r[4], float *const out_l[4],
                                              float *const out_r[4], int32_t n)
        requires grouped_flow<Flow>;
    Flow &flow() { return flow_; }
    const Flow &flow() const { return flow_; }

protected:
    // The kernel, with the lanes' multiply-add F where it takes one (dsp.h).
    template <class F>
    void run(const float *in_l, const float *in_r, const float *const controls[6], const float *aux, float *out_l,
             float *out_r, int32_t n)
    {
        auto kernel = [this](auto... a) {
            if constexpr (requires { flow_.template kernel<F>(a...); })
                flow_.template kernel<F>(a...);
            else
                flow_.kernel(a...);
        };
        if constexpr (Flow::kChunked)
            run_chunked(flow_.largest_block(), in_l, in_r, controls, aux, out_l, out_r, n, kernel);
        else
            kernel(in_l, in_r, controls, aux, out_l, out_r, n);
    }

    Flow flow_;
};

template <class Flow, class Params> class effect_flow_of final : public flow_runner<Flow> {
public:
    void configure_effect(const effect_block &block, effect_result &result) override
    {
        Params params{};
        decode_effect(block, params, result);
        this->flow_.apply(params);
    }
};

template <class Flow, class Params> class system_flow_of final : public flow_runner<Flow> {
public:
    void configure_system(const system_effect_block &block, system_effect_result &result) override
    {
        Params params{};
        decode_system(block, params, result);
        this->flow_.apply(params);
    }
};

// Index 0-3: the system chorus kinds; anything else gives no instance. Allocation failures
// propagate after the partly built instance is released.
effect_owner make_system_flow(int32_t index);
// Index 0-31 except 8 and 12; anything else gives no instance.
effect_owner make_effect_flow(int32_t index);
effect_owner make_pitch_shift_flow();
effect_owner make_dual_rotary_flow();
effect_owner make_distortion_rotary_flow();
effect_owner make_v_flanger_flow();
effect_owner make_dyna_flanger_flow();

// Destroys the instances from entry 31 down to entry 0, skipping empty entries.
void destroy_effect_bank(effect_bank &bank);

// The engine's six banks.
struct effect_banks {
    effect_bank system;
    effect_bank insertion1;
    effect_bank variation;
    effect_bank insertion2;
    effect_bank insertion3;
    effect_bank insertion4;
};

// For j = 0-31: system entry j, then insertion 1, variation, insertions 2, 3 and 4. When an
// allocation fails the banks built so far are destroyed in the destruction order and the
// failure propagates.
void create_effect_banks(effect_banks &banks);
// The variation, first insertion and system banks; then 'between' (the engine releases the
// aux table memory of insertions 2-4 there; may be null); then insertions 4, 3 and 2.
void destroy_effect_banks(effect_banks &banks, void (*between)(void *context) = nullptr, void *context = nullptr);

} // namespace zez2000::native_fx
