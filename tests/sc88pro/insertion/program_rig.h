// One insertion program outside the host: its type's defaults with the wrapper at its running
// values, a delay memory, and the host's per-sample position advance.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "modules/sc88pro/insertion/framework/insertion_descriptor.h"
#include "modules/sc88pro/insertion/framework/insertion_program.h"

namespace insertion_test {

// Scans linearly, so the first entry matching both bytes wins. An unknown pair throws, which makes
// a mistyped type fail its test rather than run another program.
inline const gs88::InsertionTypeDescriptor &findType(uint8_t msb, uint8_t lsb) {
    const gs88::InsertionTypeTable table = gs88::insertionTypeTable();
    for (size_t i = 0; i < table.count; ++i)
        if (table.entries[i]->msb == msb && table.entries[i]->lsb == lsb)
            return *table.entries[i];
    throw std::runtime_error("no such insertion type");
}

struct Out {
    int32_t left;
    int32_t right;
    bool operator==(const Out &) const = default;
};

class Rig {
public:
    // Order matters: the zeroed area takes the type's defaults first, then the fade targets and
    // gains overwrite their slots, since no host runs here to fade them in.
    Rig(uint8_t msb, uint8_t lsb) : type(findType(msb, lsb)), words_(gs88::InsertionDelayMemory::kWords) {
        std::memset(&area, 0, sizeof area);
        for (size_t i = 0; i < type.coefficientCount; ++i) {
            area.coef[i] = type.coefficients[i].coef;
            area.flag[i] = type.coefficients[i].flag;
        }
        for (size_t i = 0; i < type.delayPositionCount; ++i)
            area.delayPosition[i] = type.delayPositions[i].position;
        for (int i = 0; i < 2; ++i) {
            area.coef[type.inputFade[i]] = int8_t(type.inputFadeTargets[i]);
            area.coef[type.outputFade[i]] = int8_t(type.outputFadeTargets[i]);
        }
        for (int i = 0; i < 4; ++i)
            area.coef[type.gains[i]] = int8_t(type.gainValues[i]);
        // The memory only borrows this buffer, so a copied Rig would point into another rig's
        // words; copying is deleted for that reason.
        memory.word = words_.data();
        memory.clear();
        if (type.create == nullptr)
            throw std::runtime_error("type has no program");
        program = type.create(storage_);
    }
    // The program is built inside storage_, so its destructor is called by hand and nothing is
    // deleted. If the constructor throws, this never runs and the null program is not touched.
    ~Rig() { program->~InsertionProgram(); }
    Rig(const Rig &) = delete;
    Rig &operator=(const Rig &) = delete;

    int index(const char *name) const {
        const int i = gs88::findCoefficient(type, name);
        // A -1 used as an index would write in front of the array.
        if (i < 0)
            throw std::runtime_error(std::string("no coefficient ") + name);
        return i;
    }
    // Writes one signed byte: 127 fits, 128 would wrap to -128. A value spread over two
    // coefficients needs a call for each.
    void set(const char *name, int value) { area.coef[index(name)] = int8_t(value); }
    void setFlag(const char *name, int value) { area.flag[index(name)] = uint8_t(value); }
    int delayIndex(const char *name) const {
        const int i = gs88::findDelayPosition(type, name);
        if (i < 0)
            throw std::runtime_error(std::string("no delay position ") + name);
        return i;
    }
    void setDelay(const char *name, uint16_t value) { area.delayPosition[delayIndex(name)] = value; }

    static uint64_t pack(int32_t left, int32_t right) {
        return uint64_t(uint32_t(left)) | uint64_t(uint32_t(right)) << 32;
    }
    // One sample: the raw 24-bit outputs (the host shifts them by 8).
    Out run(int32_t left, int32_t right) {
        int32_t out[2];
        // Clears the low six bits of each input: 0x3F becomes 0, 0x40 passes unchanged and -1
        // becomes -64.
        program->process(out, area, memory, pack(left & ~0x3F, right & ~0x3F));
        // Advances after the program has run, and idle() does the same, so the delay position
        // moves one step per sample either way.
        ++memory.samplePosition;
        return {out[0], out[1]};
    }
    Out idle() {
        int32_t out[2];
        program->idleOutput(out, area);
        ++memory.samplePosition;
        return {out[0], out[1]};
    }
    // n samples of an impulse on one side at sample 0 (the rounding offset removed).
    std::vector<Out> impulse(int32_t left, int32_t right, int n) {
        std::vector<Out> out;
        // Starts from the rig's present state, so a second call still hears the first one's tail.
        for (int i = 0; i < n; ++i) {
            Out o = i == 0 ? run(left, right) : run(0, 0);
            o.left -= rounding(true);
            o.right -= rounding(false);
            out.push_back(o);
        }
        return out;
    }
    int32_t rounding(bool left) const {
        // The byte is scaled by 4: a coefficient of 32 would give 128, half of the 256 that the
        // shift by 8 divides by.
        return int32_t(area.coef[left ? type.coefficientCount - 2 : 4]) * 4;
    }
    bool silent(uint64_t input = 0) const { return program->isSilent(memory, input); }

    const gs88::InsertionTypeDescriptor &type;
    // Tests assign this whole to give a second rig the same settings with its own empty delay
    // memory.
    gs88::InsertionCoefficientArea area;
    gs88::InsertionDelayMemory memory;
    gs88::InsertionProgram *program = nullptr;

private:
    std::vector<int32_t> words_;
    alignas(std::max_align_t) unsigned char storage_[gs88::kInsertionProgramStorage];
};

// First sample at which a channel is non-zero; -1 if none.
inline int firstNonZero(const std::vector<Out> &v, bool left) {
    // Tests for exact zero, so a rounding offset left in the samples would count as signal.
    for (size_t i = 0; i < v.size(); ++i)
        if ((left ? v[i].left : v[i].right) != 0)
            return int(i);
    return -1;
}

} // namespace insertion_test
