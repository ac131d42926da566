#include <gtest/gtest.h>

#include <vector>

#include "tests/sc88pro_insertion/program_rig.h"

using insertion_test::Out;
using insertion_test::Rig;

namespace {

// First sample at which two runs of the same type differ on one channel; -1 if never.
int firstDifference(const std::vector<Out> &a, const std::vector<Out> &b, bool left) {
    for (size_t i = 0; i < a.size(); ++i)
        if ((left ? a[i].left - b[i].left : a[i].right - b[i].right) != 0)
            return int(i);
    return -1;
}

std::vector<Out> impulse(uint8_t msb, uint8_t lsb, std::vector<std::pair<const char *, int>> set, int n,
                         bool left = false) {
    Rig rig(msb, lsb);
    for (const auto &[name, value] : set)
        rig.set(name, value);
    return left ? rig.impulse(0x400000, 0, n) : rig.impulse(0, 0x400000, n);
}

// The drive-to-delay chains: the return first follows the dry signal by 8,000 samples and,
// entering the line again one sample later, each further repeat by 8,001.
TEST(ChainTypes, DriveIntoDelayRepeats) {
    for (uint8_t lsb : {0x02, 0x05}) {
        const auto all = impulse(0x02, lsb, {}, 17000);
        const auto once = impulse(0x02, lsb, {{"mix_4.gain", 0}}, 17000);
        const auto none = impulse(0x02, lsb, {{"gainChain_2.gain2", 0}}, 17000);
        EXPECT_EQ(firstDifference(once, none, true), 8000) << int(lsb);
        EXPECT_EQ(firstDifference(all, once, true), 8000 + 8001) << int(lsb);
        EXPECT_EQ(firstDifference(once, none, false), 8000 + 1) << int(lsb); // the right register
    }
}

} // namespace
