// The effect coefficient block: the gains, taps and ramp targets that the effect parameters
// rewrite between samples and the effect processor reads every sample. Gains are in units of
// 1/8192 unless a field says otherwise.
#pragma once

#include <cstdint>

namespace gs88 {

struct ReverbTap {
    uint8_t line = 0;
    uint32_t delay = 0;
};

// Reverb taps by index: 0-3 the stage taps T1-T4, 4-7 branch A's H, F, G and input, 8-11
// branch B's H, F, G and input, 12-19 the output taps O1-O8.
constexpr int kTapT1 = 0, kTapBranchA = 4, kTapBranchB = 8, kTapOut = 12, kReverbTaps = 20;
constexpr int kBranchH = 0, kBranchF = 1, kBranchG = 2, kBranchInput = 3;

struct ReverbBranch {
    int32_t k0 = 0, k4 = 0, k16 = 0, k20 = 0, k40 = 0, k44 = 0, k56 = 8192;
};

struct ReverbCoefficients {
    int32_t sendGain = -131072;
    int32_t chorusGain = 8192;
    int32_t efxGain = 0;
    int32_t delayGain = 8192;
    int32_t dcFeed = 8176;
    int32_t dcLeak = -32;
    int32_t lpfFeed = 8192;
    int32_t lpfPass = 0;
    ReverbTap t0;
    int32_t s[8] = {}; // s1-s8
    ReverbTap taps[kReverbTaps];
    ReverbBranch branch[2];
    int32_t g[8] = {8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192};
};

// What the chorus and the delay line share: the send and bus gains, the part weights, the
// input's DC blocker and low-pass, and the feedback gain.
struct LineCoefficients {
    int32_t sendGain = -131072;
    int32_t busGain = 8192;
    int32_t efxGain = 0;
    int32_t partWeight[32] = {};
    int32_t dcFeed = 8176;
    int32_t dcLeak = -32;
    int32_t lpfFeed = 8192;
    int32_t lpfPass = 0;
    int32_t feedback = 0;
};

struct ChorusCoefficients : LineCoefficients {
    int32_t depth[2] = {0, 0};
    int32_t centre[2] = {0, 0}; // 20.12 samples
    int32_t rate = 0;
    int32_t phaseOffset = 0x800000;
};

struct DelayCoefficients : LineCoefficients {
    ReverbTap tapC{14, 0}; // left
    ReverbTap tapD{14, 0}; // centre
    ReverbTap tapE{14, 0}; // right
    int32_t gainCL = 0, gainDL = 0, gainDR = 0, gainER = 0;
    int32_t clear = 0;
};

struct EqCoefficients {
    int32_t insertionGain = 32768;
    int32_t dryGain = -131072;
    int32_t low[3] = {8192, 0, 0};
    int32_t high[3] = {8192, 0, 0};
    int32_t bypassGain = -131072;
    int32_t reverbGain = 8192;
    int32_t insertionBypassGain = 0;
    int32_t outputOffset = 32;
};

// Level-ramp roles.
enum Ramp : int {
    kRampMaster,
    kRampReverbInput,
    kRampPreDelay,
    kRampReverbFeedback,
    kRampReverbOutput,
    kRampChorusInput,
    kRampChorusOutput,
    kRampChorusToReverb,
    kRampChorusToDelay,
    kRampDelayInput,
    kRampDelayOutput,
    kRampDelayToReverb,
    kRampCount
};

struct EffectCoefficients {
    int32_t sendGainL = -131072, sendGainR = -131072;
    int32_t sendOutputGainL = 32768, sendOutputGainR = 32768;
    int32_t sendOffset = 32;
    int32_t returnGainL = -131072, returnGainR = -131072;
    int32_t returnToEffectsL = 16384, returnToEffectsR = 16384;
    ReverbCoefficients reverb[2];
    ChorusCoefficients chorus[2];
    DelayCoefficients delay;
    EqCoefficients eq[2];
    int32_t secondGainL = -131072, secondGainR = -131072;
    int32_t secondOffsetL = 32, secondOffsetR = 32;
    int16_t ramp[2][kRampCount] = {{0, 32, 256, 225, 256, 256, 256, 0, 0, 256, 256, 0},
                                   {0, 32, 256, 225, 256, 256, 256, 0, 0, 256, 256, 0}};
    uint8_t mode = 0; // 1: double-module mode
    int32_t module1DryL = -131072, module1DryR = -131072;
    int32_t route1L = 8192, route1R = 8192, route2L = 0, route2R = 0;
    int32_t directL = 32768, directR = 32768;
    int16_t ramp13 = 256;
};

} // namespace gs88
