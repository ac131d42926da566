// The rules every module's folder shares, over each kit file with a documented name: a file that
// is one byte value repeated is refused, and a file of the wrong size is refused, either way
// naming the file and why (the size it must have) in its report line ("refused as WHAT: WHY") and
// in the load's message, or in the status of a load that goes on without it, through the host's
// load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/synth/module_facts.h"
#include "host/synth/module_table.h"
#include "host/synth/synth_host.h"
#include "modules/common/documented_name.h"
#include "modules/common/grouped_digits.h"
#include "modules/common/message_text.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace {

struct KitCase {
    const char *name;
    const char *module;
    const char *model; // the CM family's mkroms --model; null for the module's own kit
};

void PrintTo(const KitCase &c, std::ostream *os) { *os << c.name; }

const KitCase kKits[] = {
    {"SC55", "sc55", nullptr},  {"SC88Pro", "sc88pro", nullptr}, {"CM64", "cm64", nullptr},
    {"CM32L", "cm64", "cm32l"}, {"MT32", "cm64", "mt32"},          {"MU2000", "mu2000", nullptr},
};

// The documented file a kit file is by its name (a file told by size alone counts when it has the
// name its dumps carry); null for a card or a file no row names.
const modules::DocumentedFile *documentedAs(const modules::ModuleFacts &facts, const std::string &name)
{
    for (const modules::DocumentedFile &f : facts.files) {
        if (f.role == modules::FileRole::Card)
            continue;
        const bool named = f.rule == modules::NameRule::Any ? name == f.name : modules::names_documented_file(f, name.c_str());
        if (named)
            return &f;
    }
    return nullptr;
}

struct Outcome {
    bool loaded = false;
    std::string text;    // the load's message, or its status
    std::string verdict; // the report line of the changed file
};

// The folder through the host's own load, as the program reads it (a file larger than any of the
// module's is not offered to it).
Outcome loadFolder(const probe::Adapter &adapter, const std::string &folder, const std::string &changed)
{
    Outcome out;
    probe::Player player(adapter);
    probe::LoadOptions options;
    options.folder = folder;
    out.loaded = player.load(options, out.text);
    for (const modules::FileLine &line : synth_file_report(int32_t(adapter.kind)))
        if (line.name == changed)
            out.verdict = line.verdict;
    return out;
}

class DumpRules : public ::testing::TestWithParam<KitCase> {
protected:
    // Each kit file with a documented name, changed by 'change' in a fresh kit, then loaded: the
    // report line, and the message or status, hold the file's name and 'reason'.
    template <typename Change, typename Reason>
    void eachFile(Change change, Reason reason)
    {
        const KitCase &c = GetParam();
        const probe::Adapter *adapter = probe::find_adapter(c.module);
        ASSERT_NE(adapter, nullptr);
        const modules::ModuleFacts &facts = synth::kind_info(adapter->kind);
        std::vector<std::string> flags;
        if (c.model)
            flags = {"--model", c.model};
        TempDir original;
        std::string message;
        ASSERT_TRUE(adapter->mkroms(original.path(), flags, message)) << message;
        int checked = 0;
        for (const auto &entry : std::filesystem::directory_iterator(original.path())) {
            const std::string name = entry.path().filename().string();
            const modules::DocumentedFile *f = documentedAs(facts, name);
            if (!f)
                continue;
            for (int variant = 0; variant < 2; ++variant) {
                TempDir kit;
                std::filesystem::copy(original.path(), kit.path(), std::filesystem::copy_options::recursive);
                const std::string path = kit.path(name);
                change(path, *f, variant);
                const std::string why = reason(*f, variant);
                const Outcome o = loadFolder(*adapter, kit.path(), name);
                SCOPED_TRACE(name + ", " + why + (o.loaded ? ", loaded: " : ", refused: ") + o.text);
                EXPECT_EQ(o.verdict.rfind("refused as ", 0), 0u) << "report line: " << o.verdict;
                EXPECT_NE(o.verdict.find(why), std::string::npos) << "report line: " << o.verdict;
                EXPECT_NE(o.text.find(name), std::string::npos);
                EXPECT_NE(o.text.find(why), std::string::npos);
                if (!o.loaded) {
                    EXPECT_EQ(o.text.find("ready"), std::string::npos);
                }
                ++checked;
            }
        }
        EXPECT_GT(checked, 0);
    }
};

TEST_P(DumpRules, ABlankFileIsRefusedNamingItAndItsByte)
{
    eachFile(
        [](const std::string &path, const modules::DocumentedFile &f, int variant) {
            std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size_t(f.size), variant ? '\xFF' : '\0');
        },
        [](const modules::DocumentedFile &, int variant) {
            return modules::message_text("holds only %s bytes", variant ? "FFh" : "00h");
        });
}

TEST_P(DumpRules, AFileOfTheWrongSizeIsRefusedNamingTheSizeItMustHave)
{
    eachFile(
        [](const std::string &path, const modules::DocumentedFile &f, int variant) {
            // Half the size, or one byte more.
            const uint64_t size = variant ? f.size + 1 : f.size / 2;
            std::filesystem::resize_file(path, size);
        },
        [](const modules::DocumentedFile &f, int) { return modules::grouped_digits(f.size); });
}

INSTANTIATE_TEST_SUITE_P(Modules, DumpRules, ::testing::ValuesIn(kKits),
                         [](const ::testing::TestParamInfo<KitCase> &info) { return std::string(info.param.name); });

} // namespace
