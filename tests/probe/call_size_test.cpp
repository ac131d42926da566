// Any render-call size renders as one call: each module, fed the same messages at the same
// output frames, gives the same bytes in calls of 1, 2, 3, 7, 13, 96 and 480 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/synth/module_table.h"
#include "tests/host/temp_dir.h"
#include "tests/probe/module_io.h"
#include "tools/probe-support/probe.h"

namespace {

struct CallSizeCase {
    const char *name;
    const probe::Adapter &adapter;
};

void PrintTo(const CallSizeCase &c, std::ostream *os) { *os << c.name; }

const CallSizeCase kCases[] = {
    {"SC55", probe::sc55_adapter},
    {"MU2000", probe::mu2000_adapter},
};

// A frame every call size divides: the messages arrive between calls of every size.
constexpr int32_t kCommonFrame = 43680;

// Chords on four channels with a controller and a bend; at the common frame they are released
// and another begins; at twice it, everything stops.
std::vector<probe::Bytes> messagesAt(int step)
{
    std::vector<probe::Bytes> m;
    for (uint8_t ch = 0; ch < 4; ++ch) {
        if (step == 0) {
            m.push_back({uint8_t(0xB0 | ch), 91, 100});
            m.push_back({uint8_t(0xE0 | ch), 0, uint8_t(0x40 + 8 * ch)});
        }
        for (uint8_t k = 0; k < 3; ++k) {
            const uint8_t key = uint8_t(48 + 4 * k + 7 * ch + 5 * step);
            if (step > 0)
                m.push_back({uint8_t(0x80 | ch), uint8_t(key - 5), 0});
            if (step < 2)
                m.push_back({uint8_t(0x90 | ch), key, uint8_t(70 + 10 * k)});
        }
    }
    return m;
}

std::vector<int16_t> play(modules::Module &m, int32_t call)
{
    const int32_t total = 3 * kCommonFrame;
    std::vector<int16_t> out(2 * size_t(total));
    for (int32_t done = 0; done < total; done += call) {
        if (done % kCommonFrame == 0 && done / kCommonFrame < 3) {
            for (const probe::Bytes &b : messagesAt(done / kCommonFrame))
                EXPECT_EQ(m.midi_in(b.data(), int32_t(b.size())), int32_t(b.size()));
        }
        m.render(out.data() + 2 * size_t(done), std::min(call, total - done));
    }
    return out;
}

class CallSizeTest : public ::testing::TestWithParam<CallSizeCase> {};

TEST_P(CallSizeTest, AnyCallSizeGivesTheBytesOfTheProgramsCalls)
{
    const CallSizeCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(c.adapter.mkroms(dir.path(), {}, message)) << message;
    const modules::ModuleFactory make = synth::built_in_modules().make[synth::index_of(c.adapter.kind)];
    auto played = [&](int32_t call) {
        std::unique_ptr<modules::Module> m = make();
        c.adapter.use_kit_profile(*m);
        EXPECT_TRUE(probetest::load(*m, dir.path(), message)) << message;
        return play(*m, call);
    };
    const std::vector<int16_t> expected = played(96);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t s) { return s != 0; }));
    for (int32_t call : {1, 2, 3, 7, 13, 480}) {
        const std::vector<int16_t> got = played(call);
        size_t first = 0;
        while (first < got.size() && got[first] == expected[first])
            ++first;
        EXPECT_EQ(first, got.size()) << "calls of " << call << " differ from frame " << first / 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, CallSizeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CallSizeCase> &info) { return std::string(info.param.name); });

} // namespace
