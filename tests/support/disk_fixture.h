// A fixture for the disk tests: a fresh scratch folder for each test, the media gate open,
// and the file host table with its media_ready answer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/file_host.h"
#include "tests/support/scratch_files.h"

namespace testsupport {

class DiskTest : public testing::Test {
protected:
    void SetUp() override
    {
        gate() = MediaGate{};
        dir = scratchDir();
        ops = fileHostTable(true);
    }

    x68k_host_ops ops{};
    std::string dir;
};

} // namespace testsupport
