// The insertion effect as the effect processor and parameters see it, until the insertion
// host is built: no program runs, so the insertion return is silence.
#pragma once

#include <cstdint>

namespace gs88 {

class RomSet;

class InsertionSeam {
public:
    explicit InsertionSeam(const RomSet &) {}

    void selectType(int, int) {}
    bool setParameter(int, int) { return false; }
    void resetType() {}
    bool hasPendingChanges() const { return false; }
    void beginSwitch() {}
    void tickWait() {}
    bool switching() const { return false; }
    void setEnableRequest(bool) {}
    uint64_t processSample(uint64_t) { return 0; }
    bool isIdle() const { return true; }
    int runIdle(int n, uint64_t &out)
    {
        out = 0;
        return n;
    }
    void setSilenceTracking(bool) {}
};

using InsertionHostType = InsertionSeam;

} // namespace gs88
