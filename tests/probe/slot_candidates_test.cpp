// Folders as users keep them, through the host's own load, for every module's kit: a refused
// file never holds a slot (a refused candidate sorted before the good file leaves the load and
// its sound as they are; with only refused candidates the load names each), and every
// documented name and name mark matches in any case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

constexpr int kPlayMs = 400;

std::string inCase(std::string name, int (*to)(int))
{
    for (char &ch : name)
        ch = char(to(static_cast<unsigned char>(ch)));
    return name;
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(n, '\0');
    for (char &b : bytes)
        b = char(random() & 0xFF);
    return bytes;
}

bool used(const std::string &verdict)
{
    return !verdict.empty() && verdict.rfind("not used", 0) != 0 && verdict.rfind("refused", 0) != 0;
}

class SlotCandidates : public ::testing::TestWithParam<KitCase> {
protected:
    void SetUp() override
    {
        const KitCase &c = GetParam();
        adapter_ = probe::find_adapter(c.module);
        ASSERT_NE(adapter_, nullptr);
        std::string message;
        ASSERT_TRUE(adapter_->mkroms(kit_.path(), probetest::kit_flags(c), message)) << message;
        pristine_ = probetest::load_folder(*adapter_, kit_.path(), c.channels, kPlayMs);
        ASSERT_TRUE(pristine_.loaded) << pristine_.text;
        ASSERT_TRUE(std::any_of(pristine_.output.begin(), pristine_.output.end(), [](int16_t s) { return s != 0; }));
    }

    // The kit's files that have a documented name.
    std::vector<std::pair<std::string, const modules::DocumentedFile *>> documentedFiles() const
    {
        const modules::ModuleFacts &facts = synth::kind_info(adapter_->kind);
        std::vector<std::pair<std::string, const modules::DocumentedFile *>> files;
        for (const std::string &name : folderNames(kit_.path()))
            if (const modules::DocumentedFile *f = probetest::documented_as(facts, name))
                files.emplace_back(name, f);
        return files;
    }

    // A copy of the kit changed by 'change', loaded and played.
    template <typename Change>
    probetest::Outcome loadChanged(Change change) const
    {
        TempDir copy;
        fs::copy(kit_.path(), copy.path(), fs::copy_options::recursive);
        change(copy);
        return probetest::load_folder(*adapter_, copy.path(), GetParam().channels, kPlayMs);
    }

    // The load and its sound are the kit's.
    void expectTheKit(const probetest::Outcome &o) const
    {
        ASSERT_TRUE(o.loaded) << o.text;
        EXPECT_TRUE(o.output == pristine_.output) << "the sound differs from the kit's";
    }

    const probe::Adapter *adapter_ = nullptr;
    TempDir kit_;
    probetest::Outcome pristine_;
};

// A blank copy and a short copy of each documented file, under its name in upper case (sorted
// before the kit's own name), leave the kit's load and sound; the copy's line says it is refused.
TEST_P(SlotCandidates, ARefusedCandidateSortedFirstDoesNotBlockTheGoodFile)
{
    for (const auto &file : documentedFiles()) {
        const std::string &name = file.first;
        const modules::DocumentedFile *f = file.second;
        const std::string upper = inCase(name, ::toupper);
        ASSERT_LT(upper, name);
        for (const char *bad : {"blank", "short"}) {
            SCOPED_TRACE(upper + " (" + bad + ") before " + name);
            const uint64_t size = f->size;
            const probetest::Outcome o = loadChanged([&](const TempDir &dir) {
                writeFile(dir.path(upper), std::string(bad[0] == 'b' ? size : size / 2, bad[0] == 'b' ? '\xFF' : '\x5A'));
            });
            expectTheKit(o);
            EXPECT_TRUE(used(o.verdict(name))) << name << ": " << o.verdict(name);
            EXPECT_EQ(o.verdict(upper).rfind("refused as ", 0), 0u) << upper << ": " << o.verdict(upper);
        }
    }
}

// With only refused candidates for a slot, the load fails, or goes on without the section, naming
// each candidate.
TEST_P(SlotCandidates, TwoRefusedCandidatesAreEachNamed)
{
    for (const auto &file : documentedFiles()) {
        const std::string &name = file.first;
        const modules::DocumentedFile *f = file.second;
        const std::string upper = inCase(name, ::toupper);
        SCOPED_TRACE(upper + " (blank) and " + name + " (short)");
        const uint64_t size = f->size;
        const probetest::Outcome o = loadChanged([&](const TempDir &dir) {
            writeFile(dir.path(upper), std::string(size, '\xFF'));
            fs::resize_file(dir.path(name), size / 2);
        });
        EXPECT_NE(o.text.find(upper), std::string::npos) << o.text;
        EXPECT_NE(o.text.find(name), std::string::npos) << o.text;
        if (!o.loaded) {
            EXPECT_EQ(o.text.find("ready"), std::string::npos) << o.text;
        }
        EXPECT_EQ(o.verdict(upper).rfind("refused as ", 0), 0u) << upper << ": " << o.verdict(upper);
        EXPECT_EQ(o.verdict(name).rfind("refused as ", 0), 0u) << name << ": " << o.verdict(name);
    }
}

// Every file renamed to upper case, or to lower case, loads and sounds as the kit.
TEST_P(SlotCandidates, NamesAndMarksMatchInAnyCase)
{
    for (int (*to)(int) : {::toupper, ::tolower}) {
        SCOPED_TRACE(to == ::toupper ? "upper case" : "lower case");
        const probetest::Outcome o = loadChanged([&](const TempDir &dir) {
            for (const std::string &name : folderNames(dir.path()))
                if (inCase(name, to) != name)
                    fs::rename(dir.path(name), dir.path(inCase(name, to)));
        });
        expectTheKit(o);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, SlotCandidates, ::testing::ValuesIn(probetest::kit_cases()),
                         [](const ::testing::TestParamInfo<KitCase> &info) { return std::string(info.param.name); });

// Files users leave beside their dumps, each sorted before the file it would block: the load and
// its sound are the kit's.
struct StrayCase {
    const char *name;
    size_t kit; // in kit_cases()
    const char *rename_from;
    const char *rename_to; // the kit's file under another name (null: none)
    struct Stray {
        const char *name;
        size_t size;
        char fill; // 0: random bytes
    };
    std::vector<Stray> strays;
};

void PrintTo(const StrayCase &c, std::ostream *os) { *os << c.name; }

const StrayCase kStrays[] = {
    {"SC88ProArchiveBesideWaveA", 1, nullptr, nullptr, {{"Sample_ROM_A.7z", 300000, 0}}},
    {"SC88ProShortCopyOfWaveA", 1, nullptr, nullptr, {{"Sample_ROM_A (2).bin", 4u << 20, 0}}},
    {"SC88ProBlankOldWaveA", 1, nullptr, nullptr, {{"Sample_ROM_A - old.bin", 8u << 20, '\xFF'}}},
    {"MU2000BackupBesideAFlashOfAnotherName", 5, "zi2000_vuzud.bin", "mu2000_flash.bin", {{"backup.img", 4u << 20, 0}}},
};

class StrayFiles : public ::testing::TestWithParam<StrayCase> {};

TEST_P(StrayFiles, DoNotBlockTheDumps)
{
    const StrayCase &s = GetParam();
    const KitCase &c = probetest::kit_cases()[s.kit];
    const probe::Adapter *adapter = probe::find_adapter(c.module);
    ASSERT_NE(adapter, nullptr);
    TempDir kit, changed;
    std::string message;
    ASSERT_TRUE(adapter->mkroms(kit.path(), probetest::kit_flags(c), message)) << message;
    ASSERT_TRUE(adapter->mkroms(changed.path(), probetest::kit_flags(c), message)) << message;
    if (s.rename_from)
        fs::rename(changed.path(s.rename_from), changed.path(s.rename_to));
    uint32_t seed = 1;
    for (const StrayCase::Stray &stray : s.strays)
        writeFile(changed.path(stray.name), stray.fill ? std::string(stray.size, stray.fill) : randomBytes(stray.size, seed++));
    const probetest::Outcome before = probetest::load_folder(*adapter, kit.path(), c.channels, kPlayMs);
    const probetest::Outcome after = probetest::load_folder(*adapter, changed.path(), c.channels, kPlayMs);
    ASSERT_TRUE(before.loaded) << before.text;
    ASSERT_TRUE(after.loaded) << after.text;
    EXPECT_TRUE(after.output == before.output) << "the sound differs from the kit's";
    for (const StrayCase::Stray &stray : s.strays)
        EXPECT_FALSE(used(after.verdict(stray.name))) << stray.name << ": " << after.verdict(stray.name);
    if (s.rename_to) {
        EXPECT_TRUE(used(after.verdict(s.rename_to))) << s.rename_to << ": " << after.verdict(s.rename_to);
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, StrayFiles, ::testing::ValuesIn(kStrays),
                         [](const ::testing::TestParamInfo<StrayCase> &info) { return std::string(info.param.name); });

} // namespace
