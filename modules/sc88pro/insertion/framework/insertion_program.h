// The insertion programs' shared state: the coefficient area the host writes, the delay
// memory, and the abstract program every insertion type derives from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace gs88 {

// Written by the insertion host (defaults, conversions, fades); programs only read it.
struct InsertionCoefficientArea {
    int8_t coef[256];
    uint8_t flag[256];
    uint16_t delayPosition[64];
    // Non-zero while the input has been zero for a stretch: silence, not a zero crossing.
    uint8_t quietInput;
};

// 65,536 words of samples / 16, with the bookkeeping the host's silence tests read.
struct InsertionDelayMemory {
    static constexpr uint32_t kWords = 65536;
    int32_t *word = nullptr; // kWords entries, owned by the host
    int32_t nonZeroCount = 0;
    uint64_t samplePosition = 0;
    int32_t windowMin = 0;
    int32_t windowMax = 0;
    int64_t lastActivity = -65536;

    void clear();
    uint32_t address(uint32_t position) const {
        return (position - static_cast<uint32_t>(samplePosition)) & 0xFFFF;
    }
};

// One insertion type's signal program. The host creates it into storage of its own when a
// switch to the type completes and destroys it when the next switch begins.
class InsertionProgram {
public:
    virtual ~InsertionProgram() = default;
    // One stereo sample: input left in the low 32 bits, right in the high 32 bits.
    virtual void process(int32_t out[2], const InsertionCoefficientArea &area,
                         InsertionDelayMemory &memory, uint64_t input) = 0;
    // At rest for this input: zero input, zero audio state, an empty delay memory.
    virtual bool isSilent(const InsertionDelayMemory &memory, uint64_t input) const = 0;
    // The output while idled, with the control words moved as a zero input would.
    virtual void idleOutput(int32_t out[2], const InsertionCoefficientArea &area) = 0;
    // Clears the audio state, keeps the control state.
    virtual void reset() = 0;
};

// Room the host keeps for the one live program; every type's Program fits in it.
inline constexpr size_t kInsertionProgramStorage = 4096;
using InsertionProgramCreate = InsertionProgram *(*)(void *storage);

// Places a Program of type P in the host's storage.
template <class P> InsertionProgram *createInsertionProgram(void *storage) {
    static_assert(sizeof(P) <= kInsertionProgramStorage, "program state exceeds the host's room");
    static_assert(alignof(P) <= alignof(std::max_align_t));
    return new (storage) P();
}

} // namespace gs88
