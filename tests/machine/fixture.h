// A machine initialised over the in-memory host, with the idle program or a given one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/core_interface.h"
#include "machine/machine.h"
#include "machine/x68k.h"
#include "tests/support/memory_host.h"

namespace testhost {

// A device on a free page (EC0000) that the test programs poke.
class ProbeDevice : public x68k::IoDevice {
public:
    uint16_t readWord(uint32_t, uint16_t) override { return 0x1234; }
    void writeWord(uint32_t index, uint16_t value, uint16_t mask) override
    {
        if (onWrite)
            onWrite(index, value, mask);
    }
    void (*onWrite)(uint32_t index, uint16_t value, uint16_t mask) = nullptr;
};

class MachineTest : public ::testing::Test {
protected:
    static constexpr const char *kFolder = "/data";

    // The program run from FF0008 (big-endian words); the default idles.
    virtual std::vector<uint16_t> program() const { return {0x46FC, 0x2700, 0x60FE}; }

    void SetUp() override
    {
        testsupport::resetHost();
        testsupport::addRoms(kFolder, program());
        x68k::Machine &m = x68k::processMachine();
        m.ramMb = 2;
        m.ramMbExplicit = false;
        m.pendingRamBytes = 0;
        m.cpuMhz = 10;
        ops = testsupport::memoryHostTable();
        const char *missing = nullptr;
        ASSERT_EQ(x68k_init(&ops, kFolder, &missing), 0) << (missing ? missing : "");
    }

    x68k::Machine &machine() { return x68k::processMachine(); }
    x68k::MemoryBus &bus() { return x68k::processMachine().bus; }

    static inline x68k_host_ops ops{};
};

} // namespace testhost
