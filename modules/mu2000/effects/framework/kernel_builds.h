// The two builds of a flow's kernel, plain and fused (modules/common/fma_policy.h). A flow's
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
    run(in_l, in_r, controls, aux, out_l, out_r, n);
}

template <class Flow>
MODULES_FMA_KERNEL void flow_runner<Flow>::process_fused(const float *in_l, const float *in_r,
                                                         const float *const controls[6], const float *aux, float *out_l,
                                                         float *out_r, int32_t n)
{
    run(in_l, in_r, controls, aux, out_l, out_r, n);
}

} // namespace zez2000::native_fx

#define NATIVE_FX_KERNEL_BUILDS(Flow) template class zez2000::native_fx::flow_runner<Flow>
