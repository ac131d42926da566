// Drives an insertion host the way the engine does: a control tick every 256 samples.
#pragma once

#include <cstdint>

#include "modules/sc88pro/insertion/insertion_host.h"
#include "modules/sc88pro/insertion/insertion_internal.h"

namespace insertion_test {

inline uint64_t pack(int32_t left, int32_t right) {
    return uint64_t(uint32_t(left)) | uint64_t(uint32_t(right)) << 32;
}
inline int32_t leftOf(uint64_t v) { return int32_t(uint32_t(v)); }
inline int32_t rightOf(uint64_t v) { return int32_t(uint32_t(v >> 32)); }

struct Harness {
    gs88::InsertionHost host;
    gs88::InsertionHostProbe probe{host};
    uint64_t samples = 0;

    explicit Harness(const uint8_t *rom = nullptr, size_t size = 0) : host(rom, size) {}

    uint64_t sample(uint64_t input = 0) {
        if (samples % 256 == 0)
            host.tickWait();
        ++samples;
        return host.processSample(input);
    }
    // Runs a switch (type change, parameter or enable change) to its end; the samples taken.
    uint64_t settle(uint64_t limit = 200000) {
        const uint64_t start = samples;
        if (!host.isSwitching() && host.hasPendingChanges())
            host.beginSwitch();
        while (host.isSwitching() && samples - start < limit)
            sample();
        return samples - start;
    }
    // Selects a type with the insertion enabled and runs the switch.
    void select(uint8_t msb, uint8_t lsb) {
        host.setInsertionEnabled(true);
        host.selectType(msb, lsb);
        settle();
    }
};

} // namespace insertion_test
