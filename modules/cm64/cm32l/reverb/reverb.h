// The CM-32L reverb processor: the reverb ROM's 256 microprograms, executed symbolically once,
// compiled into block plans and run 32 samples at a time over a 16,384-word delay memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cm64 {

constexpr size_t kReverbRomSize = 32768;
constexpr uint32_t kReverbMemory = 16384;
constexpr uint32_t kReverbResetIndex = 29;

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

struct ReverbRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

// One microprogram as linear combinations over inputs, read slots and nodes (written words).
struct ReverbRecord {
    std::vector<uint16_t> reads;
    std::vector<ReverbNode> nodes;
    std::vector<ReverbTerm> terms;
    ReverbRange out56;
    ReverbRange out47;
};

struct ReverbRowAddress {
    uint32_t row;
    uint16_t address;
};

struct ReverbNodeRecord {
    uint32_t row;
    uint32_t first_operand;
    uint32_t operand_count;
    uint32_t first_tap;
    uint32_t tap_count;
};

struct ReverbScheduleEntry {
    uint32_t kind; // 0 node record, 1 lane group
    uint32_t index;
};

struct ReverbLane {
    uint32_t first_row;
    uint32_t second_row;
    uint32_t second_out_row;
    uint32_t previous_row;
    float first_coefficient;
    float second_coefficient;
};

struct ReverbLaneGroup {
    ReverbLane lanes[4];
    uint32_t flags; // bit 0: the two-node kernel
    uint32_t first_node_record;
    uint32_t node_record_count;
};

struct ReverbOperand {
    uint32_t row;
    float coefficient;
};

struct ReverbTap {
    uint32_t row;
    uint32_t delay;
};

struct CompiledReverb {
    std::vector<ReverbRowAddress> read_fill;
    std::vector<ReverbRowAddress> writes;
    std::vector<ReverbNodeRecord> node_records;
    std::vector<ReverbScheduleEntry> schedule;
    std::vector<ReverbLaneGroup> lane_groups;
    std::vector<ReverbOperand> operands;
    std::vector<ReverbTap> taps;
    ReverbRange out56;
    ReverbRange out47;
};

struct Cm32lReverb {
    std::vector<CompiledReverb> programs; // 256 after a build
    std::vector<float> scratch;           // (R + N) x 32 + 160 floats
    uint64_t max_reads = 0;               // R
    uint64_t max_nodes = 0;               // N
    uint64_t current = 0;                 // reverb program index
    std::vector<float> memory = std::vector<float>(kReverbMemory, 0.0f);
    uint32_t write_position = 0;
    uint8_t idle = 1;
    uint32_t quiet = 0;
};

// One input record per sample: bus 2 left, bus 2 right, bus 3 left, bus 3 right.
struct ReverbInput {
    int16_t v[4];
};

bool cm32l_reverb_build(Cm32lReverb &reverb, const uint8_t *image, size_t size);
bool cm32l_reverb_parse_rom(const uint8_t *image, size_t size, std::vector<ReverbRecord> &records);
ReverbRecord cm32l_reverb_parse_program(const uint8_t *image, uint32_t mode, uint32_t level, uint32_t time);
bool cm32l_reverb_compile(const Cm32lReverb &reverb, const ReverbRecord &record, CompiledReverb &program);
void cm32l_reverb_run(Cm32lReverb &reverb, const ReverbInput *input, float *first, float *second, uint32_t count);
void cm32l_reverb_run_pairs(Cm32lReverb &reverb, const ReverbLaneGroup &group, uint32_t count);
// Delay memory and write position cleared, idle, quiet counter at its limit, index 29.
void cm32l_reverb_reset_run(Cm32lReverb &reverb);

} // namespace cm64
