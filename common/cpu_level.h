// The process's instruction-set level: which kernels the sound modules and the machine's sound
// and video run. It is detected once from the processor and can be lowered (never raised) with
// VONTA_CPU_LEVEL=plain|sse2|avx2; every level gives the same output to the bit.
//
// Adding a kernel at a level:
// - The plain twin first: NAME_plain, portable code that every level must match to the bit
//   (the build keeps -ffp-contract=off; the fast form does the same operations in the same order).
// - The fast form NAME_sse2 or NAME_avx2 behind #if VONTA_X86. AVX2 code goes in a file of its
//   own (..._avx2.cpp) between VONTA_AVX2_BEGIN and VONTA_AVX2_END, or on functions marked
//   __attribute__((target("avx2"))), and is reached only through the table, so that nothing
//   compiled for AVX2 runs below the avx2 level.
// - The table entry: the unit's kernel sets by level (plain, then sse2 and avx2 inside
//   #if VONTA_X86; a level without its own form names the one below), indexed by
//   cpu_level_index(level), in a module a static const marked MODULES_STARTUP_CONST; an
//   instance takes the set of cpu_level() when it is made.
// - The twin test: one test case per level (a test parameterised over kCpuLevels, skipped with
//   GTEST_SKIP where !processor_runs(level)) that gives the level's kernel and the plain twin
//   random and edge inputs and compares their bytes; the render digests run at every level.
#pragma once

#include <cstdint>
#include <string>

// x86 code (intrinsics, target attributes, vector kernels) sits behind this one macro. A build
// with VONTA_PLAIN_ONLY defined, like one for another processor, has none of it and runs the
// plain level.
#if defined(__x86_64__) && !defined(VONTA_PLAIN_ONLY)
#define VONTA_X86 1
#else
#define VONTA_X86 0
#endif

// A stretch of a source compiled for AVX2 (every function between the two), for GCC and clang.
#if defined(__clang__)
#define VONTA_AVX2_BEGIN _Pragma("clang attribute push(__attribute__((target(\"avx2\"))), apply_to = function)")
#define VONTA_AVX2_END _Pragma("clang attribute pop")
#else
#define VONTA_AVX2_BEGIN _Pragma("GCC push_options") _Pragma("GCC target(\"avx2\")")
#define VONTA_AVX2_END _Pragma("GCC pop_options")
#endif

namespace vonta {

// plain: portable code only; sse2: SSE2 kernels (any x86-64); avx2: AVX2 kernels and those that
// use FMA, BMI2 or AVX beside it.
enum class CpuLevel : uint8_t { plain, sse2, avx2 };
constexpr CpuLevel kCpuLevels[] = {CpuLevel::plain, CpuLevel::sse2, CpuLevel::avx2};

const char *cpu_level_name(CpuLevel level);

// The highest level this processor (and this build) runs, asked of it once.
CpuLevel processor_cpu_level();

// The level for a value of VONTA_CPU_LEVEL (null or empty: the processor's own). False, with the
// one-line message in 'message', for a value that names no level or a level above the processor.
bool choose_cpu_level(const char *value, CpuLevel processor, CpuLevel &level, std::string &message);

// The process's level, chosen on the first call from the processor and VONTA_CPU_LEVEL. A
// refused value ends the process: its message on standard error and exit code 1. Programs call
// it first thing, so that they refuse before doing anything else.
CpuLevel cpu_level();

// Whether this processor runs the level (twin tests run every level that holds).
inline bool processor_runs(CpuLevel level) { return level <= processor_cpu_level(); }

// The entry of a level in a table of kernel sets by level: plain, then sse2 and avx2 where
// VONTA_X86 holds (a build without it has the plain set only).
constexpr int cpu_level_index(CpuLevel level) { return VONTA_X86 ? int(level) : 0; }

} // namespace vonta
