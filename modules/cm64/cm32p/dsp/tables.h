// Fixed data of the CM-32P DSP analysis: the three templates, the lane MACs with their routes,
// the delay access lists of the block kernels and the marking table of microprogram writes.
#pragma once

#include <cstdint>

namespace cm64 {

// A template: per step the required register index (0xFF any), whether the coefficient must be
// 0, the coefficient code (0xFF minus one, 1 one, 0 none) and the required shift (0xFF none).
struct DspTemplate {
    uint8_t reg[256];
    uint8_t zero[256];
    uint8_t code[256];
    uint8_t shift[256];
    uint8_t lane28;
};
extern const DspTemplate kDspTemplates[3];

// Zero-register set of a template: 0-3, 17, 19-23, plus 4 for template 2.
constexpr uint32_t kDspZeroRegisters = 0x00FA000Fu;
inline uint32_t dspTemplateZeroSet(int mode) { return kDspZeroRegisters | (mode == 2 ? 0x10u : 0u); }

// The two schedule rows that mix each input lane into a register (lanes 28 and 31 have none).
struct DspLaneMac {
    int16_t coef, dest, base;
    int16_t readOrder, writeOrder;
};
extern const DspLaneMac (&kDspLaneMacs)[32][2];
constexpr bool dspLaneHasMacs(int lane) { return lane != 28 && lane != 31; }

// Route of a lane MAC into register 5, 6, 16 or 18: the stage record of the handler path and
// the route stage of the block kernels.
struct DspRoute {
    int8_t record, stage;
};
// [template][lane][register 5, 6, 16, 18]
extern const DspRoute (&kDspRoutes)[3][32][4];
inline int dspRouteColumn(int reg)
{
    return reg == 5 ? 0 : reg == 6 ? 1 : reg == 16 ? 2 : reg == 18 ? 3 : -1;
}

// Route stages whose segment starts from a register the schedule has just zeroed.
constexpr uint8_t kDspDirectStage[16] = {0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};

// Plain-sum records of each template mode (read as sums only).
constexpr uint32_t kDspPlainRecords[3] = {(1u << 1) | (1u << 6) | (1u << 7) | (1u << 11),
                                          (1u << 1) | (1u << 7) | (1u << 8) | (1u << 9),
                                          (1u << 1) | (1u << 6) | (1u << 7) | (1u << 9)};

// One delay RAM access of the block kernels.
struct DspAccess {
    uint8_t slot;
    uint8_t time;
    uint8_t stage;
    uint8_t inOrder;
    uint8_t write;
};
struct DspLeftOut {
    uint8_t slot;
    uint8_t time;
};
struct DspAccessList {
    const DspAccess *access;
    int count;
    const DspLeftOut *leftOut;
    int leftOutCount;
};
extern const DspAccessList kDspAccessLists[2];

// Steps whose coefficients are the delay RAM taps; all zero sets the no-RAM-taps flag.
constexpr int kDspTapSteps[20] = {11, 15, 20, 26, 31, 35, 40, 44, 79, 82, 84, 93, 95, 98, 107, 123, 138, 141, 148, 152};

// What a microprogram write of each step affects.
struct DspMarking {
    uint8_t regClass[256];   // 1: a register change forces a full re-analysis
    uint8_t coefClass[256];  // 1: a coefficient change may force a full re-analysis
    int8_t regGroup[256];    // lane group to re-route on a register change, -1 none
    int8_t zeroGroup[256];   // lane group to re-route on a zero-ness change, -1 none
    uint16_t mask[256];       // word bits whose change forces a full re-analysis
};
extern const DspMarking kDspMarking;

} // namespace cm64
