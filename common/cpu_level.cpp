/*
 * Settles the process's instruction-set level. The processor's own level is the ceiling,
 * VONTA_CPU_LEVEL may name a lower one, and cpu_level() keeps the outcome in function statics for
 * later calls. choose_cpu_level takes the processor level as an argument and touches no shared
 * state, so it can be run for a processor other than the host's.
 */
#include "common/cpu_level.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vonta {

const char *cpu_level_name(CpuLevel level)
{
    switch (level) {
    case CpuLevel::sse2: return "sse2";
    case CpuLevel::avx2: return "avx2";
    case CpuLevel::plain: break;
    }
    return "plain";
}

CpuLevel processor_cpu_level()
{
#if VONTA_X86
    static const CpuLevel level = [] {
        __builtin_cpu_init();
        // One missing feature drops the level to sse2, because avx2 kernels may also use FMA and
        // BMI2.
        const bool avx2 = __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") &&
                          __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi2");
        return avx2 ? CpuLevel::avx2 : CpuLevel::sse2;
    }();
    return level;
#else
    return CpuLevel::plain;
#endif
}

bool choose_cpu_level(const char *value, CpuLevel processor, CpuLevel &level, std::string &message)
{
    level = processor;
    if (!value || !*value)
        return true;
    for (CpuLevel l : kCpuLevels) {
        if (std::strcmp(value, cpu_level_name(l)) != 0)
            continue;
        // Relies on the enum order plain < sse2 < avx2: on an sse2 processor "avx2" is refused and
        // "plain" accepted.
        if (l > processor) {
            message =
                std::string("VONTA_CPU_LEVEL=") + value + ": this processor runs at most " + cpu_level_name(processor);
            return false;
        }
        level = l;
        return true;
    }
    message = std::string("VONTA_CPU_LEVEL=") + value + ": not a level (plain, sse2 or avx2); this processor runs " +
              cpu_level_name(processor);
    return false;
}

CpuLevel cpu_level()
{
    // Must stand above 'level', whose initialiser writes the message into it.
    static std::string refused;
    static const CpuLevel level = [] {
        CpuLevel chosen;
        if (!choose_cpu_level(std::getenv("VONTA_CPU_LEVEL"), processor_cpu_level(), chosen, refused))
            return CpuLevel::plain;
        return chosen;
    }();
    if (!refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        std::exit(1);
    }
    return level;
}

} // namespace vonta
