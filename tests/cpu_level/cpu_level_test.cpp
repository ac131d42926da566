// The choice of the process's instruction-set level from VONTA_CPU_LEVEL and the processor.
#include <gtest/gtest.h>

#include <string>

#include "common/cpu_level.h"

namespace {

using vonta::CpuLevel;

struct Choice {
    const char *value; // nullptr: the variable unset
    CpuLevel processor;
    bool accepted;
    CpuLevel level;      // when accepted
    const char *message; // when refused
};

TEST(CpuLevel, TheVariableLowersTheProcessorsLevelAndRefusesTheRest)
{
    // A known level at or below the processor's is accepted and becomes the result; one above it
    // is refused, as avx2 is on an sse2 processor. Names match exactly: "AVX2" and "sse2 " with
    // its trailing space are refused as unknown, and the message repeats the value as given.
    const Choice choices[] = {
        {nullptr, CpuLevel::avx2, true, CpuLevel::avx2, ""},
        {"", CpuLevel::sse2, true, CpuLevel::sse2, ""},
        {"plain", CpuLevel::avx2, true, CpuLevel::plain, ""},
        {"sse2", CpuLevel::avx2, true, CpuLevel::sse2, ""},
        {"avx2", CpuLevel::avx2, true, CpuLevel::avx2, ""},
        {"sse2", CpuLevel::sse2, true, CpuLevel::sse2, ""},
        {"plain", CpuLevel::plain, true, CpuLevel::plain, ""},
        {"avx2", CpuLevel::sse2, false, CpuLevel::sse2, "VONTA_CPU_LEVEL=avx2: this processor runs at most sse2"},
        {"sse2", CpuLevel::plain, false, CpuLevel::plain, "VONTA_CPU_LEVEL=sse2: this processor runs at most plain"},
        {"avx512", CpuLevel::avx2, false, CpuLevel::avx2,
         "VONTA_CPU_LEVEL=avx512: not a level (plain, sse2 or avx2); this processor runs avx2"},
        {"AVX2", CpuLevel::sse2, false, CpuLevel::sse2,
         "VONTA_CPU_LEVEL=AVX2: not a level (plain, sse2 or avx2); this processor runs sse2"},
        {"sse2 ", CpuLevel::avx2, false, CpuLevel::avx2,
         "VONTA_CPU_LEVEL=sse2 : not a level (plain, sse2 or avx2); this processor runs avx2"},
    };
    for (const Choice &c : choices) {
        // Building a std::string from a null pointer is undefined, so the unset case gets a label
        // of its own.
        const std::string label = c.value ? c.value : "(unset)";
        // Both outputs are fresh for each row, so nothing carries over from the row before.
        CpuLevel level = CpuLevel::plain;
        std::string message;
        EXPECT_EQ(vonta::choose_cpu_level(c.value, c.processor, level, message), c.accepted) << label;
        EXPECT_EQ(message, c.message) << label;
        // After a refusal only the return value and the message are checked; the level column of
        // such a row is not compared.
        if (c.accepted) {
            EXPECT_EQ(level, c.level) << label;
        }
    }
}

// The process's level is one the processor runs; without VONTA_X86 that is plain.
TEST(CpuLevel, TheProcessLevelIsOneTheProcessorRuns)
{
    EXPECT_TRUE(vonta::processor_runs(vonta::cpu_level()));
    // An ordinary if, not #if, so VONTA_X86 must be defined as a value in every build and the
    // check inside is compiled even where it does not run.
    if (!VONTA_X86) {
        EXPECT_EQ(vonta::processor_cpu_level(), CpuLevel::plain);
    }
}

} // namespace
