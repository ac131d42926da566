// The modules' policy for fused multiply-add kernels. Where the sound models fuse a product and
// a sum they call std::fma, whose result is the same to the bit whether the processor has FMA
// instructions or the library computes it. No source is compiled for FMA as a whole (the
// program must run on processors without it): a kernel whose speed counts is built twice
// from one body, a plain build marked MODULES_PLAIN_KERNEL (its name ends in _plain) and a
// fused build marked MODULES_FMA_KERNEL (_avx2, defined only where VONTA_X86 holds), and the
// module's kernel set takes the fused build at the avx2 level.
#pragma once

#include "common/cpu_level.h"

#if VONTA_X86

// The fused build: compiled for FMA instructions, with every call whose body the compiler sees
// inlined into it, so that the whole kernel is built that way.
#define MODULES_FMA_KERNEL __attribute__((target("fma"), flatten))

#else

// Elsewhere only the plain build is defined.
#define MODULES_FMA_KERNEL __attribute__((flatten))

#endif

// The plain build, inlined the same way.
#define MODULES_PLAIN_KERNEL __attribute__((flatten))
