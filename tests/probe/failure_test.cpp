// A failure while playing, provoked in each module that has one: the module renders silence
// and its status names the check that failed (never its ready text) until it is reset or
// loaded again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "host/synth/module_table.h"
#include "modules/sc55/internal.h"
#include "modules/sc55/voicegen/voice_generator.h"
#include "modules/sc88pro/data/rom_map.h"
#include "modules/sc88pro/testkit/kit.h"
#include "tests/host/temp_dir.h"
#include "tests/probe/module_io.h"
#include "tools/probe-support/probe.h"

namespace {

struct FailureCase {
    const char *name;
    const probe::Adapter &adapter;
    // Writes a kit that loads and plays until the module is made to fail.
    std::function<bool(const std::string &dir, std::string &message)> kit;
    std::function<void(modules::Module &)> provoke;
    const char *status;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

const probe::Bytes kNoteOn = {0x90, 0x3C, 0x64};

const FailureCase kCases[] = {
    {"SC55", probe::sc55_adapter,
     [](const std::string &dir, std::string &message) { return probe::sc55_adapter.mkroms(dir, {}, message); },
     // A voice generator that delivers no samples stops the engine.
     [](modules::Module &m) { sc55::state_of(m)->instance->voices->max_block = 0; }, "SC-55 failed: engine"},
    {"SC88Pro", probe::sc88pro_adapter,
     [](const std::string &dir, std::string &message) {
         sc88kit::RomFiles f = sc88kit::audibleSet();
         f.control[sc88kit::kSineTone + gs88::kTonePanKeyCurve] = 0x12; // outside the pan key curves
         return sc88kit::writeSet(dir, f, message);
     },
     // Nothing reads the curve until a note plays.
     [](modules::Module &m) { m.midi_in(kNoteOn.data(), int32_t(kNoteOn.size())); },
     "SC-88Pro failed: curve pointer outside its curve family"},
};

bool silent(const std::vector<int16_t> &v)
{
    return std::all_of(v.begin(), v.end(), [](int16_t s) { return s == 0; });
}

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, TheStatusNamesTheCheckUntilAResetOrReload)
{
    const FailureCase &c = GetParam();
    TempDir dir;
    std::string message;
    ASSERT_TRUE(c.kit(dir.path(), message)) << message;
    std::unique_ptr<modules::Module> m = synth::built_in_modules().make[synth::index_of(c.adapter.kind)]();
    c.adapter.use_kit_profile(*m);
    ASSERT_TRUE(probetest::load(*m, dir.path(), message)) << message;
    const std::string ready = m->status();
    probetest::render(*m, 10);
    EXPECT_FALSE(m->failed());

    c.provoke(*m);
    probetest::render(*m, 2);
    EXPECT_TRUE(m->failed());
    EXPECT_EQ(m->status(), c.status);
    ASSERT_EQ(m->midi_in(kNoteOn.data(), int32_t(kNoteOn.size())), int32_t(kNoteOn.size()));
    EXPECT_TRUE(silent(probetest::render(*m, 50)));

    // Loaded again, or reset and loaded, the module runs with its ready text.
    for (bool reset : {false, true}) {
        if (reset)
            m->reset();
        ASSERT_TRUE(probetest::load(*m, dir.path(), message)) << message;
        EXPECT_FALSE(m->failed()) << reset;
        EXPECT_EQ(m->status(), ready) << reset;
        m->midi_in(kNoteOn.data(), int32_t(kNoteOn.size()));
        if (c.adapter.kind == modules::ModuleKind::Sc55) {
            EXPECT_FALSE(silent(probetest::render(*m, 50))) << reset; // the kit's SC-88Pro fails on notes
        }
        c.provoke(*m);
        probetest::render(*m, 2);
        EXPECT_TRUE(m->failed());
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, FailureTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

} // namespace
