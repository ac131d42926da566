// Compiles the functions between MODULES_AVX2_BEGIN and MODULES_AVX2_END for AVX2, with GCC and
// with clang; the file chooses them at run time where the processor has it.
#pragma once

#if defined(__clang__)
#define MODULES_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define MODULES_AVX2_END _Pragma("clang attribute pop")
#else
#define MODULES_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define MODULES_AVX2_END _Pragma("GCC pop_options")
#endif
