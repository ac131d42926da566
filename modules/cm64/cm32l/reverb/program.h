// The CM-32L reverb programs as the compiler takes them: each microprogram executed symbolically
// into linear combinations over the inputs, read slots and nodes, and the steps from there to a
// compiled program and its run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/cm64/cm32l/reverb/reverb.h"
#include "modules/common/fma_policy.h"

namespace cm64 {

// Term sources: input 0, input 1, read slot, node.
enum ReverbSourceKind : uint8_t { kSourceInput0 = 0, kSourceInput1 = 1, kSourceSlot = 2, kSourceNode = 3 };

struct ReverbTerm {
    uint8_t kind;
    uint16_t index;
    float coefficient;
};

struct ReverbNode {
    uint16_t address;
    uint32_t first;
    uint32_t count;
};

// One microprogram as linear combinations over inputs, read slots and nodes (written words).
struct ReverbRecord {
    std::vector<uint16_t> reads;
    std::vector<ReverbNode> nodes;
    std::vector<ReverbTerm> terms;
    ReverbRange out56;
    ReverbRange out47;
};

bool cm32l_reverb_parse_rom(const uint8_t *image, size_t size, std::vector<ReverbRecord> &records);
ReverbRecord cm32l_reverb_parse_program(const uint8_t *image, uint32_t mode, uint32_t level, uint32_t time);
bool cm32l_reverb_compile(const Cm32lReverb &reverb, const ReverbRecord &record, CompiledReverb &program);
void cm32l_reverb_run_pairs(Cm32lReverb &reverb, const ReverbLaneGroup &group, uint32_t count);
// The block run's two builds (the fused one at avx2); their results are identical.
MODULES_PLAIN_KERNEL void cm32l_reverb_run_plain(Cm32lReverb &reverb, const ReverbInput *input, float *first,
                                                 float *second, uint32_t count);
MODULES_FMA_KERNEL void cm32l_reverb_run_avx2(Cm32lReverb &reverb, const ReverbInput *input, float *first,
                                              float *second, uint32_t count);
// Delay memory and write position cleared, idle, quiet counter at its limit, index 29.
void resetReverbRun(Cm32lReverb &reverb);

} // namespace cm64
