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
#include "modules/common/grouped_digits.h"
#include "modules/common/message_text.h"
#include "tests/host/temp_dir.h"
#include "tests/probe/kit_folder.h"

namespace {

using probetest::KitCase;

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
        const std::vector<std::string> flags = probetest::kit_flags(c);
        TempDir original;
        std::string message;
        ASSERT_TRUE(adapter->mkroms(original.path(), flags, message)) << message;
        int checked = 0;
        for (const auto &entry : std::filesystem::directory_iterator(original.path())) {
            const std::string name = entry.path().filename().string();
            const modules::DocumentedFile *f = probetest::documented_as(facts, name);
            if (!f)
                continue;
            for (int variant = 0; variant < 2; ++variant) {
                TempDir kit;
                std::filesystem::copy(original.path(), kit.path(), std::filesystem::copy_options::recursive);
                const std::string path = kit.path(name);
                change(path, *f, variant);
                const std::string why = reason(*f, variant);
                const probetest::Outcome o = probetest::load_folder(*adapter, kit.path());
                const std::string verdict = o.verdict(name);
                SCOPED_TRACE(name + ", " + why + (o.loaded ? ", loaded: " : ", refused: ") + o.text);
                EXPECT_EQ(verdict.rfind("refused as ", 0), 0u) << "report line: " << verdict;
                EXPECT_NE(verdict.find(why), std::string::npos) << "report line: " << verdict;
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

INSTANTIATE_TEST_SUITE_P(Modules, DumpRules, ::testing::ValuesIn(probetest::kit_cases()),
                         [](const ::testing::TestParamInfo<KitCase> &info) { return std::string(info.param.name); });

} // namespace
