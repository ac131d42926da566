#include <gtest/gtest.h>

#include <vector>

#include "tests/sc88pro/insertion/program_rig.h"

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

// The chains and pairs with a feedback delay: the return first follows the signal entering
// the line by 8,000 samples and, entering the line again one sample later, each further
// repeat by 8,001. Observed on out[1], everything comes one sample later.
TEST(ChainTypes, DelayRepeats) {
    struct Case {
        uint8_t msb, lsb;
        const char *feedback, *ret;
        bool left; // observed on out[0]
    };
    const Case cases[] = {
        {0x02, 0x02, "mix_4.gain", "gainChain_2.gain2", true}, {0x02, 0x05, "mix_4.gain", "gainChain_2.gain2", true},
        {0x02, 0x08, "mix_4.gain", "gainChain_3.gain2", true}, {0x02, 0x09, "mix_6.gain", "gainChain_1.gain2", true},
        {0x02, 0x0A, "mix_6.gain", "gainChain_1.gain2", true}, {0x11, 0x00, "mix_4.gain", "gainChain_1.gain2", false},
        {0x11, 0x01, "mix_4.gain", "gainChain_1.gain2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.msb) << "/" << int(c.lsb));
        const auto all = impulse(c.msb, c.lsb, {}, 17000);
        const auto once = impulse(c.msb, c.lsb, {{c.feedback, 0}}, 17000);
        const auto none = impulse(c.msb, c.lsb, {{c.ret, 0}}, 17000);
        const int late = c.left ? 0 : 1;
        EXPECT_EQ(firstDifference(once, none, c.left), 8000 + late);
        EXPECT_EQ(firstDifference(all, once, c.left), 8000 + 8001 + late);
        if (c.left) { // the chains return to both outputs
            EXPECT_EQ(firstDifference(once, none, false), 8000 + 1);
        }
    }
}

} // namespace
