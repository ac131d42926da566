// Guests that would hold one x68k_run_frame for minutes: the longest CRTC frame and a DMA
// start that takes the bus for over two minutes. Each call covers a bounded stretch of
// machine time, so that the host's commands (reset, disk changes, quitting) run between.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "machine/core_interface.h"
#include "machine/bus/memory_bus.h"
#include "machine/x68k.h"
#include "tests/support/memory_host.h"

namespace {

constexpr uint64_t kMaxCallPs = 80000000000ull;    // what one call may cover...
constexpr uint64_t kSlackPs = 3000000000ull;       // ...plus the slice that crosses it
constexpr uint64_t kMaxChargePs = 500000000000ull; // the bus time charged in one slice

std::vector<uint8_t> readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void start(const char *rom, int mhz)
{
    testsupport::resetHost();
    for (const char *name : {"iplrom.dat", "cgrom.dat"})
        testsupport::host().files[std::string("/data/") + name] =
            readFile(std::string(VONTA_ROMS) + "/" + rom + "/" + name);
    static x68k_host_ops ops = testsupport::memoryHostTable();
    ASSERT_EQ(x68k_init(&ops, "/data", nullptr), 0);
    ASSERT_EQ(x68k_set_cpu_mhz(mhz), 0);
}

uint32_t counter() { return x68k::processMachine().bus.read32(0x1000); }

// One call: the machine time it covered.
uint64_t runOnce(x68k_frame &frame, uint64_t most = kMaxCallPs + kSlackPs)
{
    uint64_t before = x68k_now_ps();
    x68k_run_frame(&frame);
    uint64_t covered = x68k_now_ps() - before;
    EXPECT_LE(covered, most);
    return covered;
}

class LongGuest : public ::testing::TestWithParam<int> {};

// 110 s a frame: each call returns after 80 ms without a picture, the program runs on, and a
// reset between calls takes effect.
TEST_P(LongGuest, LongCrtcFrameReturnsUnfinishedEveryCall)
{
    start("crtc_long_frame", GetParam());
    x68k_frame frame{};
    runOnce(frame); // the first frame ends as the reset's timing had it
    EXPECT_EQ(frame.frame_ready, 1);
    uint32_t last = counter();
    for (int i = 0; i < 5; ++i) {
        uint64_t covered = runOnce(frame);
        EXPECT_EQ(frame.frame_ready, 0);
        EXPECT_GE(covered, kMaxCallPs);
        // The time from where the last call ended.
        EXPECT_NEAR(double(frame.frame_us), double(covered) / 1e6, kSlackPs / 1e6);
        EXPECT_GT(counter(), last) << "the program runs";
        last = counter();
    }
    x68k_power_reset();
    runOnce(frame);
    EXPECT_LT(counter(), last) << "the reset restarted the program";
}

// 134 s of bus time at once: the CPU stands still for all of it. Half a second of it is
// charged at once; then frames come out at the display's pace and a call never covers more
// than a frame.
TEST_P(LongGuest, LongBusChargeStallsTheCpuOverLaterFrames)
{
    const int mhz = GetParam();
    start("dma_long_chain", mhz);
    x68k_frame frame{};
    runOnce(frame, kMaxChargePs + kMaxCallPs); // the program starts the channel at once
    const uint32_t stalled = counter();
    for (int i = 0; i < 50; ++i) {
        uint64_t cycles = x68k_cpu_cycles();
        uint64_t covered = runOnce(frame);
        EXPECT_EQ(frame.frame_ready, 1);
        EXPECT_NEAR(frame.frame_us, 18031, 1);
        // The stalled cycles count as the CPU's: the machine's clock runs at its speed.
        EXPECT_NEAR(double(x68k_cpu_cycles() - cycles), double(covered) * mhz / 1e6, mhz * 3000.0);
    }
    EXPECT_EQ(counter(), stalled) << "the bus stays taken";
}

INSTANTIATE_TEST_SUITE_P(Speeds, LongGuest, ::testing::Values(10, 300),
                         [](const ::testing::TestParamInfo<int> &info) { return std::to_string(info.param) + "MHz"; });

} // namespace
