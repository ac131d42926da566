// The modules' policy for fused multiply-add kernels. Where the sound models fuse a product and
// a sum they call std::fma, whose result is the same to the bit whether the processor has FMA
// instructions or the library computes it. No source is compiled for FMA as a whole (the
// program must run on processors without it): a kernel whose speed counts is built twice
// from one body, a plain build marked MODULES_PLAIN_KERNEL and a fused build marked
// MODULES_FMA_KERNEL, and its caller runs the fused build only where cpu_has_fma().
#pragma once

#include "modules/common/cpu_features.h"

namespace modules {

#if defined(__x86_64__) || defined(__i386__)

// The fused build: compiled for FMA instructions, with every call whose body the compiler sees
// inlined into it, so that the whole kernel is built that way.
#define MODULES_FMA_KERNEL __attribute__((target("fma"), flatten))

#else

// Elsewhere std::fma needs no choice of build: the plain one serves.
#define MODULES_FMA_KERNEL __attribute__((flatten))

#endif

// The plain build, inlined the same way.
#define MODULES_PLAIN_KERNEL __attribute__((flatten))

} // namespace modules
