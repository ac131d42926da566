// The reverb block run: the compiled plan of the current program over 32-sample rows.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "modules/cm64/cm32l/reverb/program.h"

namespace cm64 {

namespace {

inline float clampSample(float v) { return v < -32768.0f ? -32768.0f : v > 32767.0f ? 32767.0f : v; }

// Row sum over an operand range: a product, then fused multiply-adds.
inline void rowSum(const float *scratch, const ReverbOperand *ops, uint32_t n, float *out, uint32_t count)
{
    if (n == 0) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    // out is overwritten here before the other operands are read, so it must not be among them;
    // the compiler keeps a node's feedback on itself out of its operands.
    const float *row = scratch + ops[0].row;
    const float c0 = ops[0].coefficient;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = c0 * row[i];
    for (uint32_t k = 1; k < n; ++k) {
        const float *r = scratch + ops[k].row;
        const float c = ops[k].coefficient;
        for (uint32_t i = 0; i < count; ++i)
            out[i] = std::fma(c, r[i], out[i]);
    }
}

// Passes a node's fresh samples to the slots that read them in this block: at delay 5 and count
// 32, samples 0 to 26 land in slot samples 5 to 31, while 0 to 4 keep what the delay memory gave.
inline void applyTaps(float *scratch, const CompiledReverb &p, const ReverbNodeRecord &node, uint32_t count)
{
    const float *row = scratch + node.row;
    for (uint32_t t = 0; t < node.tapCount; ++t) {
        const ReverbTap &tap = p.taps[node.firstTap + t];
        // A short block can end before the delay does, and count - delay would then wrap around.
        if (tap.delay >= count)
            continue;
        std::memmove(scratch + tap.row + tap.delay, row, (count - tap.delay) * sizeof(float));
    }
}

inline void runOneNode(float *scratch, const ReverbLaneGroup &group, uint32_t count)
{
    float y[4];
    float *rows[4];
    for (int l = 0; l < 4; ++l) {
        // Sample 0 of a slot at delay 1 came from the delay memory and is the node's last value
        // before this block.
        y[l] = scratch[group.lanes[l].previousRow];
        rows[l] = scratch + group.lanes[l].firstRow;
    }
    for (uint32_t i = 0; i < count; ++i)
        for (int l = 0; l < 4; ++l) {
            // Each value is clamped before it feeds the next sample, so samples must go in order;
            // the four lanes are independent and advance side by side.
            y[l] = clampSample(std::fma(group.lanes[l].firstCoefficient, y[l], rows[l][i]));
            rows[l][i] = y[l];
        }
}

inline void runPairs(Cm32lReverb &reverb, const ReverbLaneGroup &group, uint32_t count)
{
    float *scratch = reverb.scratch.data();
    float z[4];
    for (int l = 0; l < 4; ++l)
        z[l] = scratch[group.lanes[l].previousRow];
    for (uint32_t i = 0; i < count; ++i)
        for (int l = 0; l < 4; ++l) {
            const ReverbLane &lane = group.lanes[l];
            // With factors 0.5 and -0.5, a previous z of 100 and row sums of 10 and 40, a becomes
            // 60 and the new z is 10.
            float a = clampSample(std::fma(lane.firstCoefficient, z[l], scratch[lane.firstRow + i]));
            scratch[lane.firstRow + i] = a;
            z[l] = clampSample(std::fma(lane.secondCoefficient, a, scratch[lane.secondRow + i]));
            scratch[lane.secondOutRow + i] = z[l];
        }
}

// The block run, built plain and fused from this one body.
inline void runBlock(Cm32lReverb &reverb, const ReverbInput *input, float *first, float *second, uint32_t count)
{
    count = std::min<uint32_t>(count, 32);
    bool silent = true;
    // Judged after the same halving the program's inputs get, so a sample of 1 counts as silent
    // and -1 does not.
    for (uint32_t i = 0; i < count; ++i)
        silent = silent && (input[i].v[0] >> 1) == 0 && (input[i].v[1] >> 1) == 0;
    const uint32_t mask = kReverbMemory - 1;
    // While idle the delay memory is all zeros and silence in gives silence out, so only the write
    // position has to move.
    if (reverb.idle && silent) {
        std::fill(first, first + count, 0.0f);
        std::fill(second, second + count, 0.0f);
        reverb.writePosition = (reverb.writePosition + count) & mask;
        return;
    }
    reverb.idle = 0;
    const CompiledReverb &p = reverb.programs[size_t(reverb.current & 255)];
    float *scratch = reverb.scratch.data();
    float *memory = reverb.memory.data();
    const uint32_t wp = reverb.writePosition;

    for (uint32_t i = 0; i < count; ++i) {
        scratch[i] = float(input[i].v[0] >> 1);
        scratch[32 + i] = float(input[i].v[1] >> 1);
    }
    // Fills come before any node runs and split at the end of memory: from start 16380 with 32
    // samples, 4 come from the end and 28 from the beginning.
    for (const ReverbRowAddress &fill : p.readFill) {
        uint32_t start = (wp + fill.address) & mask;
        uint32_t firstPart = std::min(count, kReverbMemory - start);
        std::memcpy(scratch + fill.row, memory + start, firstPart * sizeof(float));
        std::memcpy(scratch + fill.row + firstPart, memory, (count - firstPart) * sizeof(float));
    }
    for (const ReverbScheduleEntry &entry : p.schedule) {
        if (entry.kind == 0) {
            const ReverbNodeRecord &node = p.nodeRecords[entry.index];
            float *row = scratch + node.row;
            rowSum(scratch, p.operands.data() + node.firstOperand, node.operandCount, row, count);
            // Clamped before the taps, so readers within this block get the same values that go to
            // the delay memory.
            for (uint32_t i = 0; i < count; ++i)
                row[i] = clampSample(row[i]);
            applyTaps(scratch, p, node, count);
            continue;
        }
        const ReverbLaneGroup &group = p.laneGroups[entry.index];
        // The group's sums from outside its components come first, the lane kernel then adds the
        // feedback and clamps, and the taps follow once the rows are final.
        for (uint32_t r = 0; r < group.nodeRecordCount; ++r) {
            const ReverbNodeRecord &node = p.nodeRecords[group.firstNodeRecord + r];
            rowSum(scratch, p.operands.data() + node.firstOperand, node.operandCount, scratch + node.row, count);
        }
        if (group.flags & 1)
            runPairs(reverb, group, count);
        else
            runOneNode(scratch, group, count);
        for (uint32_t r = 0; r < group.nodeRecordCount; ++r)
            applyTaps(scratch, p, p.nodeRecords[group.firstNodeRecord + r], count);
    }
    rowSum(scratch, p.operands.data() + p.out56.first, p.out56.count, first, count);
    rowSum(scratch, p.operands.data() + p.out47.first, p.out47.count, second, count);
    for (uint32_t i = 0; i < count; ++i) {
        first[i] = clampSample(first[i]);
        second[i] = clampSample(second[i]);
    }
    float peak[32] = {};
    // The order of p.writes matters: where two nodes hit the same word in a block, the copy made
    // last has to hold the later sample.
    for (const ReverbRowAddress &w : p.writes) {
        const float *row = scratch + w.row;
        uint32_t start = (wp + w.address) & mask;
        uint32_t firstPart = std::min(count, kReverbMemory - start);
        std::memcpy(memory + start, row, firstPart * sizeof(float));
        std::memcpy(memory, row + firstPart, (count - firstPart) * sizeof(float));
        for (uint32_t i = 0; i < count; ++i)
            peak[i] = std::max(peak[i], std::fabs(row[i]));
    }
    reverb.writePosition = (wp + count) & mask;
    float m = 0.0f;
    for (uint32_t i = 0; i < count; ++i)
        m = std::max(m, peak[i]);
    // After 32768 quiet samples, two full laps of the delay memory, the remainder below 2 is cut
    // to exact zeros, which the idle path relies on.
    if (silent && m < 2.0f)
        reverb.quiet += count;
    else
        reverb.quiet = 0;
    if (reverb.quiet >= 32768) {
        std::fill(reverb.memory.begin(), reverb.memory.end(), 0.0f);
        reverb.idle = 1;
    }
}

} // namespace

void cm32l_reverb_run_pairs(Cm32lReverb &reverb, const ReverbLaneGroup &group, uint32_t count)
{
    runPairs(reverb, group, count);
}

// Both builds spell out std::fma, which rounds once with or without fused instructions, so their
// samples agree.
MODULES_PLAIN_KERNEL void cm32l_reverb_run_plain(Cm32lReverb &reverb, const ReverbInput *input, float *first,
                                                 float *second, uint32_t count)
{
    runBlock(reverb, input, first, second, count);
}

#if VONTA_X86
MODULES_FMA_KERNEL void cm32l_reverb_run_avx2(Cm32lReverb &reverb, const ReverbInput *input, float *first,
                                              float *second, uint32_t count)
{
    runBlock(reverb, input, first, second, count);
}
#endif

void cm32l_reverb_run(Cm32lReverb &reverb, const ReverbInput *input, float *first, float *second, uint32_t count)
{
    reverb.kernels->reverb_run(reverb, input, first, second, count);
}

// Feeds one impulse sample and then silence for up to 513 blocks, one more than a lap of the
// memory takes, and stops after the first block with a nonzero output. These 16416 samples stay
// under the 32768 that would turn the run idle.
bool cm32l_reverb_answers(Cm32lReverb &reverb, uint32_t program)
{
    if (program >= reverb.programs.size())
        return false;
    resetReverbRun(reverb);
    reverb.current = program;
    ReverbInput input[32] = {};
    for (int16_t &v : input[0].v)
        v = 16384;
    float first[32], second[32];
    bool answered = false;
    for (uint32_t t = 0; t < kReverbMemory + 32 && !answered; t += 32) {
        cm32l_reverb_run(reverb, input, first, second, 32);
        input[0] = ReverbInput{};
        for (int i = 0; i < 32; ++i)
            answered = answered || first[i] != 0.0f || second[i] != 0.0f;
    }
    resetReverbRun(reverb);
    return answered;
}

} // namespace cm64
