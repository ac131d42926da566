// A flow that holds its type's delay memories and outputs silence: the stand-in for a type
// whose processing is not built.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "modules/mu2000/effects/coefficients.h"
#include "modules/mu2000/effects/effect_flow.h"

namespace zez2000::native_fx {

struct silent_params {
    int32_t unused;
};

inline void decode_effect(const effect_block &block, silent_params &, effect_result &result)
{
    // The parameters are still read into the result, although no sound comes of them;
    // silent_params stays untouched.
    read_effect_parameters(block, result);
}

inline void decode_system(const system_effect_block &, silent_params &, system_effect_result &) {}

template <uint32_t... Sizes>
class silent_flow {
public:
    static constexpr bool kChunked = false;
    static constexpr std::array<uint32_t, sizeof...(Sizes)> kSizes{Sizes...};

    silent_flow()
    {
        // One memory per size, in the order of the template arguments. The trailing parentheses
        // zero the floats, so a new flow starts in the same state that reset restores.
        for (size_t i = 0; i < kSizes.size(); ++i)
            memories_[i].reset(new float[kSizes[i]]());
    }
    void apply(const silent_params &) {}
    void kernel(const float *, const float *, const float *const[6], const float *, float *out_l,
                float *out_r, int32_t n)
    {
        // The silence has to be written, as the buffers would otherwise keep what they held
        // before. All-zero bytes are 0.0f, and n counts floats, not bytes.
        std::memset(out_l, 0, sizeof(float) * n);
        std::memset(out_r, 0, sizeof(float) * n);
    }
    void reset()
    {
        // The pointers don't know their lengths, so the byte counts come from kSizes again, and
        // the memories stay allocated.
        for (size_t i = 0; i < kSizes.size(); ++i)
            std::memset(memories_[i].get(), 0, sizeof(float) * kSizes[i]);
    }

private:
    std::array<std::unique_ptr<float[]>, sizeof...(Sizes)> memories_;
};

template <uint32_t... Sizes>
using silent_effect = effect_flow_of<silent_flow<Sizes...>, silent_params>;
template <uint32_t... Sizes>
using silent_system_effect = system_flow_of<silent_flow<Sizes...>, silent_params>;

} // namespace zez2000::native_fx
