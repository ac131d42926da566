// The CM-32L reverb processor: the reverb ROM's 256 microprograms, executed symbolically once,
// compiled into block plans and run 32 samples at a time over a 16,384-word delay memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/cm64/cm32l/kernels.h"

namespace cm64 {

constexpr size_t kReverbRomSize = 32768;
constexpr uint32_t kReverbMemory = 16384;
constexpr uint32_t kReverbResetIndex = 29;

// The reverb ROM's microprograms: 64 blocks of 64 four-byte steps from 4000h, one block per mode
// (0-3), level (0-7) and half of the time range (0-3, 4-7).
constexpr uint32_t kReverbProgramBase = 0x4000;
constexpr uint32_t kReverbProgramBlocks = 64;
constexpr uint32_t kReverbProgramSteps = 64;
constexpr uint32_t kReverbProgramBytes = 4 * kReverbProgramSteps;
constexpr uint32_t reverbProgramAddress(uint32_t mode, uint32_t level, uint32_t time)
{
    return kReverbProgramBase + ((mode * 8 + level) * 2 + (time >= 4 ? 1 : 0)) * kReverbProgramBytes;
}

struct ReverbRange {
    uint32_t first = 0;
    uint32_t count = 0;
};

struct ReverbRowAddress {
    uint32_t row;
    uint16_t address;
};

struct ReverbNodeRecord {
    uint32_t row;
    uint32_t firstOperand;
    uint32_t operandCount;
    uint32_t firstTap;
    uint32_t tapCount;
};

struct ReverbScheduleEntry {
    uint32_t kind; // 0 node record, 1 lane group
    uint32_t index;
};

struct ReverbLane {
    uint32_t firstRow;
    uint32_t secondRow;
    uint32_t secondOutRow;
    uint32_t previousRow;
    float firstCoefficient;
    float secondCoefficient;
};

struct ReverbLaneGroup {
    ReverbLane lanes[4];
    uint32_t flags; // bit 0: the two-node kernel
    uint32_t firstNodeRecord;
    uint32_t nodeRecordCount;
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
    std::vector<ReverbRowAddress> readFill;
    std::vector<ReverbRowAddress> writes;
    std::vector<ReverbNodeRecord> nodeRecords;
    std::vector<ReverbScheduleEntry> schedule;
    std::vector<ReverbLaneGroup> laneGroups;
    std::vector<ReverbOperand> operands;
    std::vector<ReverbTap> taps;
    ReverbRange out56;
    ReverbRange out47;
};

struct Cm32lReverb {
    std::vector<CompiledReverb> programs; // 256 after a build
    std::vector<float> scratch;           // (R + N) x 32 + 160 floats
    uint64_t maxReads = 0;               // R
    uint64_t maxNodes = 0;               // N
    uint64_t current = 0;                 // reverb program index
    std::vector<float> memory = std::vector<float>(kReverbMemory, 0.0f);
    uint32_t writePosition = 0;
    uint8_t idle = 1;
    uint32_t quiet = 0;
    const Cm32lKernels *kernels = &cm32l_kernels(); // the process's
};

// One input record per sample: bus 2 left, bus 2 right, bus 3 left, bus 3 right.
struct ReverbInput {
    int16_t v[4];
};

// Parses and compiles the reverb ROM's 256 programs and resets the run; false when the image is
// not a reverb ROM or a program does not compile.
bool cm32l_reverb_build(Cm32lReverb &reverb, const uint8_t *image, size_t size);
// Whether the program answers an impulse on its inputs at its outputs within the delay memory's
// length; the run is reset before and after.
bool cm32l_reverb_answers(Cm32lReverb &reverb, uint32_t program);
// One block of the current program (count at most 32) into the two outputs, with the reverb's
// kernels.
void cm32l_reverb_run(Cm32lReverb &reverb, const ReverbInput *input, float *first, float *second, uint32_t count);

} // namespace cm64
