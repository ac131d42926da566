// The effect sweep: every flow over its algorithm codes, rows and parameter values (0-127
// and 1000-16383) on random records of the synthetic flash, checking that outputs are finite
// and inside [-1, 1), that configure and process allocate nothing, that a run in one call per
// 32 samples equals the same samples split across calls of other lengths, and, where the
// processor runs the avx2 level, that the kernel's fused build equals its plain build to the bit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zez2000::fx_kit {

struct sweep_flow {
    const char *name;
    bool system;                 // a system chorus kind (index = kind)
    int index;                   // internal type or chorus kind
    std::vector<int> algorithms; // the codes the engine gives this type (0 comes on top)
};

// The 34 flows (four system chorus kinds, then the thirty types).
const std::vector<sweep_flow> &sweep_flows();
// "all", or names and numbers separated by commas (a system kind as its name or "s0"-"s3");
// false with a message for an unknown one.
bool parse_sweep_types(const std::string &list, std::vector<const sweep_flow *> &out, std::string &message);

struct sweep_options {
    uint64_t seed = 1;
    int rows = 6;             // rows tried per algorithm code (row 0 and random others)
    int values_per_param = 0; // 0: 0-127 and a spread over 1000-16383; else that many random values
    int samples = 64;         // per configuration
    // Allocation counter of the running program (null: not checked).
    uint64_t (*allocations)() = nullptr;
};

struct sweep_report {
    uint64_t configurations = 0;
    uint64_t samples = 0;
    std::vector<std::string> failures; // at most a few per flow
};

sweep_report run_sweep(const sweep_flow &flow, const sweep_options &options);

} // namespace zez2000::fx_kit
