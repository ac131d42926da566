// Dumps spoilt as failed reads spoil them, through the host's own load, for every file of every
// module's kit that has a documented name: a load that goes on with the file and does not name it
// sounds on each of the kit's sections; one that does not load names the file and never says
// "ready".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/synth/module_facts.h"
#include "tests/host/temp_dir.h"
#include "tests/probe/kit_folder.h"

namespace {

namespace fs = std::filesystem;
using probetest::KitCase;

struct Spoil {
    const char *name;
    void (*apply)(std::string &bytes);
};

void fillFrom(std::string &bytes, size_t from, char value) { std::fill(bytes.begin() + std::ptrdiff_t(from), bytes.end(), value); }

const Spoil kSpoils[] = {
    {"second half FFh", [](std::string &b) { fillFrom(b, b.size() / 2, '\xFF'); }},
    {"second half 00h", [](std::string &b) { fillFrom(b, b.size() / 2, '\0'); }},
    {"first half repeated", [](std::string &b) { std::copy_n(b.begin(), b.size() / 2, b.begin() + std::ptrdiff_t(b.size() / 2)); }},
    {"FFh but a 4-byte header", [](std::string &b) { fillFrom(b, 4, '\xFF'); }},
    {"00h but a 4-byte header", [](std::string &b) { fillFrom(b, 4, '\0'); }},
    {"random bytes",
     [](std::string &b) {
         std::mt19937 random(uint32_t(b.size()));
         for (char &c : b)
             c = char(random() & 0xFF);
     }},
};

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int peakOf(const std::vector<int16_t> &samples)
{
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int(s)));
    return peak;
}

class SpoiltDumps : public ::testing::TestWithParam<KitCase> {};

TEST_P(SpoiltDumps, AreRefusedNamingTheFileOrSoundOnEverySection)
{
    const KitCase &c = GetParam();
    const probe::Adapter *adapter = probe::find_adapter(c.module);
    ASSERT_NE(adapter, nullptr);
    const modules::ModuleFacts &facts = synth::kind_info(adapter->kind);
    TempDir kit;
    std::string message;
    ASSERT_TRUE(adapter->mkroms(kit.path(), probetest::kit_flags(c), message)) << message;
    for (const std::string &name : folderNames(kit.path())) {
        if (!probetest::documented_as(facts, name))
            continue;
        const std::string original = readFile(kit.path(name));
        for (const Spoil &spoil : kSpoils) {
            std::string bytes = original;
            spoil.apply(bytes);
            if (bytes == original)
                continue;
            SCOPED_TRACE(name + ": " + spoil.name);
            TempDir copy;
            fs::copy(kit.path(), copy.path(), fs::copy_options::recursive);
            std::ofstream(copy.path(name), std::ios::binary | std::ios::trunc) << bytes;
            const probetest::Outcome o = probetest::load_folder(*adapter, copy.path());
            const bool named = o.text.find(name) != std::string::npos;
            if (!o.loaded) {
                EXPECT_TRUE(named) << o.text;
                EXPECT_EQ(o.text.find("ready"), std::string::npos) << o.text;
                continue;
            }
            if (named)
                continue; // the module goes on without the section the file holds, and says so
            for (uint8_t channel : c.channels) {
                const probetest::Outcome played = probetest::load_folder(*adapter, copy.path(), {channel}, 400);
                EXPECT_GT(peakOf(played.output), 0) << "channel " << int(channel) << " is silent; " << o.text;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, SpoiltDumps, ::testing::ValuesIn(probetest::kit_cases()),
                         [](const ::testing::TestParamInfo<KitCase> &info) { return std::string(info.param.name); });

} // namespace
