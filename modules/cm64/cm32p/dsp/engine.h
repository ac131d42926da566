// A CM-32P DSP engine: a fixed 256-step schedule per sample over 32 input lanes, driven by a
// microprogram of coefficients, shifts, register indices and delay RAM offsets.
#pragma once

#include <cstdint>
#include <memory>

#include "modules/cm64/cm32p/kernels.h"

namespace cm64 {

constexpr int kDspSteps = 256;
constexpr int kDspSlots = 64;
constexpr int kDspRamWords = 16384;   // logical delay RAM words
constexpr int kDspMaxChunk = 32;
constexpr int kDspOutputWords = 8;
// Samples without input after which an engine that still sounds is returned to silence (16.4 s):
// far beyond the decay of a reverb whose feedback stays below unity.
constexpr uint32_t kDspQuietInputLimit = 16 * 32768;

// The state every execution path leaves identical: registers, microprogram, pointers, pending
// values and latches. Laid out without padding so that two engines compare byte for byte.
struct Cm32pDspCore {
    int32_t reg[32];
    uint32_t word[kDspSteps];      // 18-bit microprogram words as written
    int32_t coef[kDspSteps];       // bits 0-7 sign-extended
    int32_t shift[kDspSteps];      // 4 when bit 8 is set, else 0
    int32_t pendingA;             // y(254) of the last sample
    int32_t pendingB;             // y(255) of the last sample
    int32_t prevBase;             // y(2) of the last sample
    int32_t prevReg255;           // register r(255) as read at step 255
    int32_t interpA;              // y(228) of the last sample
    int32_t interpB;              // y(236) of the last sample
    uint32_t silence;              // consecutive silent samples
    uint16_t slotOffset[kDspSlots];
    uint16_t writePointer;        // decremented before each sample
    uint16_t latchedHigh;         // slot 0's offset AND F000h at the end of the last sample
    uint16_t latchedEnd;          // write pointer + slot 63's offset at the end of the last sample
    uint16_t spare;                // always 0
    uint8_t regIndex[kDspSteps];  // bits 9-13
    uint8_t latchedTarget;        // step 0's register index at the end of the last sample
    uint8_t blockDone;
    uint8_t flags;                 // bit 0 off, bit 2 two's-complement lanes, bit 6 outputs on
    uint8_t autoClear;
};
static_assert(sizeof(Cm32pDspCore) == 128 + 1024 * 3 + 7 * 4 + 128 + 8 + 256 + 4);

constexpr uint8_t kDspFlagOff = 0x01;
constexpr uint8_t kDspFlagSigned = 0x04;
constexpr uint8_t kDspFlagOutputs = 0x40;

// Template match and lane routing, kept current by cm32p_dsp_analyse. Deterministic in the
// microprogram history, so it too compares byte for byte between paths.
struct Cm32pDspAnalysis {
    uint32_t dirtyGroups;
    int32_t template_mode;         // -1 none, else 0, 1, 2
    uint32_t blockedLanes;        // mode-blocked
    uint32_t unsupportedLanes;
    uint32_t ignoredLanes;
    uint32_t effectLanes;         // effect-feeding
    int8_t laneRecord[32][2];     // stage record of each lane MAC, -1 none
    uint8_t lanePath[32];         // bit 0 feeds 5 or 6, bit 1 feeds 16 or 18
    uint8_t reanalyse;
    uint8_t failed;
    uint8_t idleInvariant[3];
    uint8_t noRamTaps;
};

// Execution paths: automatic, or forced for tests and measurements.
enum class DspExecution : uint8_t { Automatic = 0, Interpreter = 1, Handlers = 2 };

// Whole-chunk handler records: per sample a sum and the bounds of a composite of additions.
struct Cm32pDspRecord {
    int32_t sum[kDspMaxChunk];
    int32_t low[kDspMaxChunk];
    int32_t high[kDspMaxChunk];
};

constexpr int kDspRecords = 12;

// Scratch of the fast paths: valid only within one chunk.
struct Cm32pDspScratch {
    uint32_t activity[kDspMaxChunk];
    int32_t feed31A[kDspMaxChunk];
    int32_t feed31B[kDspMaxChunk];
    int32_t reg4Feed[kDspMaxChunk + 1]; // register 4 at the start of each sample, then the last IN(28)
    Cm32pDspRecord record[kDspRecords];
    uint32_t usedRecords;
    uint32_t lastHandlerLength;
    int32_t staging[kDspMaxChunk][32];
};

struct Cm32pDspStats {
    uint64_t quiet_samples = 0;   // quiet kernel and quiet handlers
    uint64_t kernel_samples = 0;  // no-taps and full kernels
    uint64_t batchSamples = 0;   // every sample of the batch path: quiet, no-taps and full
    uint64_t handler_samples = 0; // whole-chunk handlers
    uint64_t interpreted_samples = 0;
    uint64_t idle_samples = 0;
};

struct Cm32pDspEngine {
    Cm32pDspCore core;
    std::unique_ptr<int32_t[]> ram; // 2 x 16,384 words: every word stored twice
    uint8_t ramAllZero;
    uint32_t ramScan;
    Cm32pDspAnalysis an;
    uint8_t offsetsChanged;
    int32_t safeCache[2];
    uint8_t feedContained = 0xFF; // cm32p_dsp_feed_contained for the microprogram: 0, 1, 0xFF not known
    // Consecutive samples in which no input lane carried sound: a microprogram that keeps
    // ringing on its own is cleared after kDspQuietInputLimit of them.
    uint32_t quietInput = 0;
    DspExecution execution = DspExecution::Automatic;
    Cm32pDspStats stats;
    std::unique_ptr<Cm32pDspScratch> scratch;
    const Cm32pKernels *kernels = &cm32p_kernels(); // the process's
};

// Builds an engine (allocates its delay RAM and scratch) and returns it to silence.
void cm32p_dsp_engine_init(Cm32pDspEngine &e);
// Returns an engine to silence: RAM, registers, microprogram, latches and flags cleared.
void cm32p_dsp_engine_reset(Cm32pDspEngine &e);

// Runs n samples of 32 input lanes (signed 32-bit, low 18 bits used) into 8 output words per
// sample. Returns 0 when the engine is off, else n. 'mask' names the lanes rendered.
uint32_t cm32p_dsp_run_block(Cm32pDspEngine &e, int32_t n, const int32_t (*inputs)[32],
                             int16_t (*outputs)[kDspOutputWords], uint32_t mask);

// Advances an idle engine by r samples: write pointer and latches only.
void dspSkipIdle(Cm32pDspEngine &e, int32_t r);

// True when the engine would produce only silence; may advance the RAM scan.
bool cm32p_dsp_is_idle(Cm32pDspEngine &e);
// Stores step k's 18-bit word and marks what the change affects for the analysis.
void cm32p_dsp_write_microprogram_word(Cm32pDspEngine &e, int k, uint32_t w);

} // namespace cm64
