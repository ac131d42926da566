// The two builds of a flow's kernel, plain and fused (_avx2, modules/common/fma_policy.h). A flow's
// source includes this header after its kernel and names its flow class in
// NATIVE_FX_KERNEL_BUILDS, so that both builds see the kernel and the helpers it calls.
#pragma once

#include "modules/mu2000/effects/framework/effect_flow.h"

namespace zez2000::native_fx {

template <class Flow>
MODULES_PLAIN_KERNEL void flow_runner<Flow>::process_plain(const float *in_l, const float *in_r,
                                                           const float *const controls[6], const float *aux,
                                                           float *out_l, float *out_r, int32_t n)
{
    this->template run<fma_by_lane>(in_l, in_r, controls, aux, out_l, out_r, n);
}

template <class Flow>
MODULES_FMA_KERNEL void flow_runner<Flow>::process_avx2(const float *in_l, const float *in_r,
                                                        const float *const controls[6], const float *aux, float *out_l,
                                                        float *out_r, int32_t n)
{
    this->template run<fma_instruction>(in_l, in_r, controls, aux, out_l, out_r, n);
}

// The four instances' kernel (a runner is only shared by instances of its own flow), with the
// lanes' multiply-add F where the kernel takes one.
template <class Flow, class F>
inline void run_group(effect_flow *const flows[4], const float *const in_l[4], const float *const in_r[4],
                      float *const out_l[4], float *const out_r[4], int32_t n)
{
    Flow *f[4];
    for (int k = 0; k < 4; ++k)
        f[k] = &static_cast<flow_runner<Flow> *>(flows[k])->flow();
    if constexpr (requires { Flow::template kernel4<F>(f, in_l, in_r, out_l, out_r, n); })
        Flow::template kernel4<F>(f, in_l, in_r, out_l, out_r, n);
    else if constexpr (grouped_flow<Flow>)
        Flow::kernel4(f, in_l, in_r, out_l, out_r, n);
}

template <class Flow>
MODULES_PLAIN_KERNEL void flow_runner<Flow>::group_plain(effect_flow *const flows[4], const float *const in_l[4],
                                                         const float *const in_r[4], float *const out_l[4],
                                                         float *const out_r[4], int32_t n)
    requires grouped_flow<Flow>
{
    run_group<Flow, fma_by_lane>(flows, in_l, in_r, out_l, out_r, n);
}

template <class Flow>
MODULES_FMA_KERNEL void flow_runner<Flow>::group_avx2(effect_flow *const flows[4], const float *const in_l[4],
                                                      const float *const in_r[4], float *const out_l[4],
                                                      float *const out_r[4], int32_t n)
    requires grouped_flow<Flow>
{
    run_group<Flow, fma_instruction>(flows, in_l, in_r, out_l, out_r, n);
}

template <class Flow> effect_flow::group_runner flow_runner<Flow>::grouped() const
{
    if constexpr (grouped_flow<Flow>)
        return this->fused ? &group_avx2 : &group_plain;
    else
        return nullptr;
}

} // namespace zez2000::native_fx

#define NATIVE_FX_KERNEL_BUILDS(Flow) template class zez2000::native_fx::flow_runner<Flow>
