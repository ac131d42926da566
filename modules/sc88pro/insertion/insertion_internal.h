// What tools, tests and this folder's own sources see of the insertion effect beyond the
// host's interface: the command format, the conversion interpreter and a probe into a host's
// state with the operations nothing in the module calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "modules/sc88pro/insertion/framework/insertion_descriptor.h"
#include "modules/sc88pro/insertion/framework/insertion_program.h"
#include "modules/sc88pro/insertion/insertion_host.h"

namespace gs88 {

// One uint64: bits 0-7 kind, 16-31 index (signed), 32-47 value, bit 48 ends a step.
struct InsertionCommand {
    enum Kind : uint8_t { kNothing = 0, kCoefficient = 1, kFlag = 2, kDelayPosition = 3 };
    static constexpr uint64_t kEndsStep = uint64_t(1) << 48;
    static uint64_t make(Kind kind, int index, uint32_t value, bool endsStep = true) {
        return uint64_t(kind) | (uint64_t(uint16_t(index)) << 16) |
               (uint64_t(value & 0xFFFF) << 32) | (endsStep ? kEndsStep : 0);
    }
    static uint64_t emptyStep() { return kEndsStep; }
};

// The conversion interpreter (conversion/conversion.cpp): one instruction of the running type
// against the host's registers, coefficient area, program stack, step wait and direct mode.
void runInstruction(InsertionHost &host, const ConversionInstruction &instruction);
int32_t conversionValue(const InsertionHost &host, const ConversionInstruction &instruction);
uint16_t pitchWord(const InsertionHost &host, const ConversionInstruction &instruction);

// A host's state as tools and tests read it, and the host operations that only they call.
class InsertionHostProbe {
public:
    explicit InsertionHostProbe(InsertionHost &host) : host_(host) {}

    int switchState() const { return host_.state_; }
    const InsertionTypeDescriptor &runningType() const { return *host_.running_; }
    const InsertionTypeDescriptor &selectedType() const { return *host_.selected_; }
    bool hasProgram() const { return host_.program_ != nullptr; }
    bool runningEnabled() const { return host_.runningEnable_ != 0; }
    int parameter(int position) const { return host_.registers_[position - 1]; }
    const InsertionCoefficientArea &area() const { return host_.area_; }
    const InsertionDelayMemory &delayMemory() const { return host_.memory_; }
    // Accepted parameter messages whose conversion program is not known.
    uint32_t unconvertedParameters() const { return host_.unconverted_; }
    // Commands refused because the queue was full.
    uint32_t droppedCommands() const { return host_.dropped_; }

    void queueEmptySteps(int n) { host_.queueEmptySteps(n); }
    // Makes 'type' the running and selected type with its defaults loaded, without a
    // switch, so that its conversions can be run on their own ('type' outlives its use).
    void useType(const InsertionTypeDescriptor &type) { host_.useType(type); }
    void loadDefaults() { host_.loadDefaults(); }
    void pushProgram(int index) { host_.pushProgram(index); }
    bool runStep() { return host_.runStep(); }
    int32_t &reg(int index) { return host_.registers_[index]; }
    bool directMode() const { return host_.direct_ != 0; }
    void setDirectMode(bool on) { host_.direct_ = on ? 1 : 0; }
    int stackDepth() const { return host_.depth_; }
    size_t queuedCommands() const { return host_.queue_.size() - host_.readIndex_; }
    int32_t stepWait() const { return host_.stepWait_; }
    // The silence rules' state: the latch, the quiet band's count and the residue band's.
    bool silenceLatched() const { return host_.silentLatched_ != 0; }
    int32_t quietCount() const { return host_.quiet_; }
    int32_t residueCount() const { return host_.residueCount_; }

private:
    InsertionHost &host_;
};

} // namespace gs88
