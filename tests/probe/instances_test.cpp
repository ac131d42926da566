// Two instances of a module hold separate states: what one is loaded with, plays, is reset to
// and loads again leaves the other's output and counters as a lone instance has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/synth/module_table.h"
#include "tests/host/temp_dir.h"
#include "tests/probe/module_io.h"
#include "tools/probe-support/probe.h"

namespace {

struct InstanceCase {
    const char *name;
    const probe::Adapter &adapter;
    std::vector<std::string> flags; // mkroms flags
    probe::Bytes note_on;
};

void PrintTo(const InstanceCase &c, std::ostream *os) { *os << c.name; }

const InstanceCase kCases[] = {
    {"SC55", probe::sc55_adapter, {}, {0x90, 0x3C, 0x64}},
    {"SC88Pro", probe::sc88pro_adapter, {}, {0x90, 0x3C, 0x64}},
    {"CM64", probe::cm64_adapter, {}, {0x91, 0x45, 0x64}},
    {"CM32L", probe::cm64_adapter, {"--model", "cm32l"}, {0x91, 0x45, 0x64}},
    {"MU2000", probe::mu2000_adapter, {}, {0x90, 0x45, 0x64}},
};

using probetest::load;
using probetest::render;

class InstancesTest : public ::testing::TestWithParam<InstanceCase> {};

TEST_P(InstancesTest, OneInstanceLeavesAnotherAsItIs)
{
    const InstanceCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(c.adapter.mkroms(dir.path(), c.flags, message)) << message;
    const modules::ModuleFactory make = synth::built_in_modules().make[synth::index_of(c.adapter.kind)];
    ASSERT_NE(make, nullptr);
    auto fresh = [&] {
        std::unique_ptr<modules::Module> m = make();
        c.adapter.use_kit_profile(*m);
        return m;
    };

    // A lone instance: loaded, a note, half a second.
    std::unique_ptr<modules::Module> lone = fresh();
    ASSERT_TRUE(load(*lone, dir.path(), message)) << message;
    ASSERT_EQ(lone->midi_in(c.note_on.data(), int32_t(c.note_on.size())), int32_t(c.note_on.size()));
    const std::vector<int16_t> expected = render(*lone, 250);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(), [](int16_t s) { return s != 0; }));
    modules::Counters expectedCounters;
    lone->counters(expectedCounters);
    lone.reset();

    // The same beside a second instance that loads, plays another note, is reset and loads again.
    std::unique_ptr<modules::Module> a = fresh(), b = fresh();
    ASSERT_TRUE(load(*a, dir.path(), message)) << message;
    ASSERT_TRUE(load(*b, dir.path(), message)) << message;
    const std::string status = a->status();
    ASSERT_EQ(a->midi_in(c.note_on.data(), int32_t(c.note_on.size())), int32_t(c.note_on.size()));
    probe::Bytes other = c.note_on;
    other[1] = uint8_t(other[1] + 7);
    b->midi_in(other.data(), int32_t(other.size()));
    std::vector<int16_t> got = render(*a, 100);
    const std::vector<int16_t> played = render(*b, 100);
    EXPECT_TRUE(std::any_of(played.begin(), played.end(), [](int16_t s) { return s != 0; }));
    b->reset();
    std::vector<int16_t> more = render(*a, 100);
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_TRUE(load(*b, dir.path(), message)) << message;
    more = render(*a, 50);
    got.insert(got.end(), more.begin(), more.end());

    EXPECT_TRUE(got == expected);
    modules::Counters counters;
    a->counters(counters);
    EXPECT_EQ(counters.line(), expectedCounters.line());
    EXPECT_EQ(a->status(), status);
    // The reloaded one starts silent: nothing of its earlier note or of the other's is left.
    const std::vector<int16_t> quiet = render(*b, 20);
    EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t s) { return s == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Modules, InstancesTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<InstanceCase> &info) { return std::string(info.param.name); });

} // namespace
