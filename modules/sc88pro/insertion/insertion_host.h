// The insertion effect (EFX) as the rest of the SC-88Pro drives it: the GS type and parameter
// values, the timed switch between types, and the running program, one sample at a time.
// What tools and tests inspect of a host is in insertion_internal.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "modules/sc88pro/insertion/conversion/conversion_tables.h"
#include "modules/sc88pro/insertion/framework/insertion_program.h"
#include "modules/sc88pro/quiet_tail.h"

namespace gs88 {

struct InsertionTypeDescriptor;

class InsertionHost {
public:
    // 'rom' is the control ROM image the conversion tables are read from (it outlives the
    // host); null gives tables that read 0.
    explicit InsertionHost(const uint8_t *rom = nullptr, size_t romSize = 0);
    ~InsertionHost();
    InsertionHost(const InsertionHost &) = delete;
    InsertionHost &operator=(const InsertionHost &) = delete;

    // GS EFX type (40 03 00/01): unknown pairs select "Thru"; 02/0C is 03/00.
    void selectType(uint8_t msb, uint8_t lsb);
    // EFX parameter 1-20; false when refused (position, lock or range).
    bool setParameter(int position, int value);
    // GS reset: a switch to "Thru", queued work abandoned.
    void resetType();
    bool hasPendingChanges() const;
    void beginSwitch();
    bool isSwitching() const { return state_ != 0; }
    // No switch, conversion or queued command: samples cannot start one.
    bool isSettled() const { return state_ == 0 && depth_ == 0 && readIndex_ >= queue_.size(); }
    // Once per control tick.
    void tickWait();
    // The enable request (any part routed to the insertion).
    void setInsertionEnabled(bool on) { enableRequested_ = on ? 1 : 0; }
    // Idle skipping; on from construction.
    void setSilenceTracking(bool on) { silenceTracking_ = on ? 1 : 0; }

    // One sample: packed input (left low, right high) to packed output.
    uint64_t processSample(uint64_t input);
    // n samples of processSample, in[k] to out[k]. A settled host runs them in one loop.
    void processRun(const uint64_t *in, uint64_t *out, int n);
    bool isIdle() const;
    // Up to n idle samples; stops after the first one whose output is not zero. 'out' gets
    // the output of the stretch.
    int32_t runIdle(int32_t n, uint64_t &out);

private:
    friend class ConversionRun;       // the conversion interpreter (conversion/conversion.cpp)
    friend class InsertionHostProbe;  // insertion_internal.h

    static constexpr int kRegisters = 38;
    static constexpr int kValueRegister = 20;
    static constexpr int kStackDepth = 8;
    static constexpr size_t kQueueCapacity = 65536;

    int32_t regValue(int index) const {
        return index >= 0 && index < kRegisters ? registers_[index] : 0;
    }
    void setReg(int index, int32_t value) {
        if (index >= 0 && index < kRegisters)
            registers_[index] = value;
    }
    void rampSigned(int index, int8_t target);
    void rampWrapping(int index, int8_t target);
    void replaceTop(int program);

    bool runStep();
    // The sample after the steps: the silence rules, the program and the quiet bands.
    uint64_t runSample(uint64_t input);
    void applyCommand(uint64_t command);
    void queueCommand(uint64_t command);
    void queueEmptySteps(int n);
    void writeCoefficient(int index, uint8_t value);
    void writeFlag(int index, bool on);
    void writeDelayPosition(int index, uint16_t value);
    void fadePair(int first, int second, uint8_t target1, uint8_t target2);
    void pushProgram(int index);
    void runInstructionAt(uint32_t index);
    void advanceSwitch();
    void enterState(int state);
    bool convertNext(bool skipDeferred, bool onlyChanged);
    void loadDefaults();
    void useType(const InsertionTypeDescriptor &type);
    void destroyProgram();
    void createProgram();

    ConversionTables tables_;
    const InsertionTypeDescriptor *running_;
    InsertionCoefficientArea area_{};
    InsertionDelayMemory memory_;
    InsertionProgram *program_ = nullptr;
    alignas(std::max_align_t) unsigned char storage_[kInsertionProgramStorage];
    uint8_t runningEnable_ = 0;
    uint8_t silenceTracking_ = 1;
    uint8_t silentLatched_ = 0;
    int32_t thruRepeat_ = 0;
    uint64_t cachedIdle_ = 0;
    int32_t quiet_ = 0;
    int32_t bandMin_[2] = {0, 0};
    int32_t bandMax_[2] = {0, 0};
    // Successive samples of zero input with the output inside a band a few units of the
    // module's output wide; long enough, and only a residue is left.
    int32_t residueCount_ = 0;
    int32_t residueMin_[2] = {0, 0};
    int32_t residueMax_[2] = {0, 0};
    // The last output before the final shift and, after a clearing, what is left of the step
    // it removed.
    int32_t lastOut_[2] = {0, 0};
    ClearFade<2> clearFade_;
    int32_t zeroRun_ = 0; // successive samples of zero input, up to the quiet-input length
    const InsertionTypeDescriptor *selected_;
    uint8_t switchRequested_ = 0;
    uint8_t enableRequested_ = 0;
    int32_t registers_[kRegisters] = {};
    uint8_t changed_[20] = {};
    int32_t state_ = 0;
    int32_t cursor_ = 0;
    uint8_t direct_ = 0;
    int32_t stepWait_ = 0;
    std::vector<uint64_t> queue_;
    size_t readIndex_ = 0;
    struct StackEntry {
        uint32_t next;
        uint32_t end;
    };
    StackEntry stack_[kStackDepth] = {};
    int32_t depth_ = 0;
    double rate_ = 2.0;
    double accumulator_ = 0;
    uint32_t unconverted_ = 0;
    uint32_t dropped_ = 0;
};

} // namespace gs88
