// Instruction sets a kernel may choose at run time, each asked of the processor once. No source
// is compiled for them as a whole: the program must run on any x86-64.
#pragma once

#include "modules/common/startup_const.h"

namespace modules {

#if defined(__x86_64__) || defined(__i386__)

namespace detail {
struct CpuFeatures {
    bool fma, avx2, bmi2;
};
inline const CpuFeatures &cpu_features()
{
    MODULES_STARTUP_CONST(f)
    static const CpuFeatures f = [] {
        __builtin_cpu_init();
        return CpuFeatures{__builtin_cpu_supports("fma") != 0, __builtin_cpu_supports("avx2") != 0,
                           __builtin_cpu_supports("bmi2") != 0};
    }();
    return f;
}
} // namespace detail

inline bool cpu_has_fma() { return detail::cpu_features().fma; }
inline bool cpu_has_avx2() { return detail::cpu_features().avx2; }
inline bool cpu_has_bmi2() { return detail::cpu_features().bmi2; }

#else

inline bool cpu_has_fma() { return false; }
inline bool cpu_has_avx2() { return false; }
inline bool cpu_has_bmi2() { return false; }

#endif

} // namespace modules
