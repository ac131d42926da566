// The files of a folder as the host offers them (scan, then load, in name order): a dump split
// into its documented halves plays as the whole file does, a documented file that is no dump of
// its chip is refused as that file with its name and the reason, and a scan's answer is seen
// only once the scan has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "modules/cm64/front.h"
#include "modules/common/grouped_digits.h"
#include "tests/cm64/module_fixture.h"

namespace {

using namespace cm64;
using Files = std::vector<kit::KitFile>;

std::string nameOf(uint32_t row) { return std::string(kRomFileName[row]) + ".rom"; }

const RomTableEntry &rowOf(uint32_t row) { return kBuiltInRomProfile.entries[row]; }

// The pair whose halves make the whole image of 'row'; -1 when none does.
int pairMaking(uint32_t row)
{
    if (row == 2)
        return 0;
    if (row == 4)
        return 1;
    for (int v = 0; v < kMt32VersionCount; ++v)
        if (row == uint32_t(kMt32WholeEntry[v]))
            return 2 + v;
    return -1;
}

uint32_t halfRow(int pair, int half)
{
    for (uint32_t e = 0; e < uint32_t(kRomTableSize); ++e)
        if (rowOf(e).pair == pair && rowOf(e).half == half)
            return e;
    ADD_FAILURE() << "no half " << half << " of pair " << pair;
    return 0;
}

// The whole file of 'row' replaced by its two halves, as a two-chip dump has them: the PCM
// ROM's halves one after the other, the MT-32 control ROM's in its even and odd bytes.
void splitRow(Files &files, uint32_t row)
{
    const int pair = pairMaking(row);
    ASSERT_GE(pair, 0) << row;
    const Bytes whole = kit_file(files, nameOf(row)).bytes;
    Bytes h0, h1;
    if (pair < 2) {
        h0.assign(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2));
        h1.assign(whole.begin() + std::ptrdiff_t(whole.size() / 2), whole.end());
    } else {
        kit::split_interleaved(whole, h0, h1);
    }
    files.erase(std::find_if(files.begin(), files.end(), [&](const kit::KitFile &f) { return f.name == nameOf(row); }));
    files.push_back({nameOf(halfRow(pair, 0)), h0});
    files.push_back({nameOf(halfRow(pair, 1)), h1});
}

// The MT-32 kit with control ROM version 'v' in place of v1.07.
void useVersion(Files &files, int v)
{
    kit_file(files, nameOf(uint32_t(kMt32WholeEntry[0]))) = {nameOf(uint32_t(kMt32WholeEntry[v])),
                                                             kit::mt32_control_rom(v)};
}

// The kit's files of a model, made once.
const Files &kitOf(const std::string &model)
{
    static std::map<std::string, Files> kits;
    auto at = kits.find(model);
    return at != kits.end() ? at->second : kits.emplace(model, kit::kit_files(model)).first->second;
}

// A kit of the model that reads 'row', holding the row's file under its documented name.
Files kitWith(uint32_t row)
{
    const uint32_t slot = rowOf(row).slot;
    const bool mt32 = slot == kSlotMt32Control || slot == kSlotMt32Reverb || row == 2 || row == 9 || row == 10;
    const bool cm32p = slot >= kSlotCm32pProgram && slot <= kSlotCm32pIc20;
    Files files = kitOf(mt32 ? "mt32" : cm32p ? "cm64" : "cm32l");
    if (slot == kSlotMt32Control) {
        const int v = int(row - 12) / 3;
        useVersion(files, v);
        if (rowOf(row).pair != kWholeImage)
            splitRow(files, uint32_t(kMt32WholeEntry[v]));
    } else if (row == 3) {
        splitRow(files, 4);
    } else if (row == 9 || row == 10) {
        splitRow(files, 2);
    }
    return files;
}

struct Outcome {
    bool ok = false;
    std::string message;
    std::string scanned; // the model the folder's scan allows
    std::string model;   // the model loaded
    std::map<std::string, modules::ScanVerdict> scan;
    modules::FileReport report;
    std::vector<int16_t> out; // a note on part 1 and its release
};

// Scans and loads the files in name order, as the host does, by their names or (with the kit's
// profile) by digest; plays a note when the load succeeds.
Outcome play(Files files, bool byDigest)
{
    std::sort(files.begin(), files.end(), [](const kit::KitFile &a, const kit::KitFile &b) { return a.name < b.name; });
    Outcome o;
    std::unique_ptr<modules::Module> module = make_module();
    if (byDigest)
        cm64_use_rom_profile(*state_of(*module), &kit::kit_profile());
    module->begin_scan();
    for (const kit::KitFile &f : files)
        o.scan[f.name] = module->scan_file(f.name.c_str(), f.bytes);
    module->end_scan();
    o.scanned = module->model_name();
    module->begin_load();
    for (kit::KitFile &f : files) {
        o.report.push_back({f.name, f.bytes.size(), "", ""});
        module->offer_file(f.bytes, o.report);
    }
    o.ok = module->load({}, o.report, o.message);
    o.model = module->model_name();
    if (!o.ok)
        return o;
    ModuleLoad l;
    l.module = std::move(module);
    l.send({0x91, 60, 100});
    o.out = l.render(14400);
    l.send({0x81, 60, 0});
    const std::vector<int16_t> tail = l.render(9600);
    o.out.insert(o.out.end(), tail.begin(), tail.end());
    return o;
}

int peak(const std::vector<int16_t> &v)
{
    int p = 0;
    for (int16_t s : v)
        p = std::max(p, std::abs(int(s)));
    return p;
}

const char *const kWay[2] = {"by name", "by digest"};

TEST(FolderFiles, EverySplitDumpPlaysAsTheWholeFile)
{
    struct Case {
        std::string what;
        Files whole;
        std::function<void(Files &)> split;
    };
    std::vector<Case> cases;
    for (int pair = 0; pair < 7; ++pair) {
        uint32_t row = 0;
        while (pairMaking(row) != pair)
            ++row;
        cases.push_back(
            {std::string(kRomLabel[row]) + " as its halves", kitWith(row), [row](Files &f) { splitRow(f, row); }});
    }
    cases.push_back({"CM-64 with the CM-32L PCM ROM as ic9 + ic8", kitOf("cm64"), [](Files &f) { splitRow(f, 4); }});
    cases.push_back({"CM-32L PCM ROM as ic9 low + ic9 high + ic8", kitOf("cm32l"), [](Files &f) {
                         splitRow(f, 4);
                         splitRow(f, 2);
                     }});
    for (const Case &c : cases)
        for (int way = 0; way < 2; ++way) {
            SCOPED_TRACE(c.what + ", " + kWay[way]);
            Files split = c.whole;
            c.split(split);
            const Outcome whole = play(c.whole, way == 1), halves = play(split, way == 1);
            ASSERT_TRUE(whole.ok) << whole.message;
            ASSERT_TRUE(halves.ok) << halves.message;
            EXPECT_EQ(halves.message, whole.message);
            EXPECT_EQ(halves.model, whole.model);
            EXPECT_EQ(halves.scanned, halves.model);
            for (const modules::FileLine &line : halves.report) {
                EXPECT_TRUE(line.verdict.rfind("not used", 0) && line.verdict.rfind("refused", 0)) << line.name << ": " << line.verdict;
                if (line.name != "cm32p_card.rom") {
                    EXPECT_EQ(halves.scan.at(line.name), modules::ScanVerdict::Rom) << line.name;
                }
            }
            EXPECT_GT(peak(whole.out), 100);
            EXPECT_TRUE(halves.out == whole.out);
        }
}

// Every documented file, blank (00h, FFh), a byte short or long, or (where the profile knows its digest)
// with a byte changed: refused as that file, never taken as another kind or as a card; the load
// names the file and why, and goes on without it where the model can (the CM family without its
// reverb ROM, the CM-64 as a CM-32L without a CM-32P ROM).
TEST(FolderFiles, ADocumentedFileThatIsNoDumpIsRefusedNamingItAndWhy)
{
    struct Spoil {
        const char *what;
        std::function<void(Bytes &)> apply;
        std::function<std::string(const Bytes &)> reason;
        bool byNameToo;
    } spoils[] = {
        {"all 00h", [](Bytes &b) { std::fill(b.begin(), b.end(), 0x00); },
         [](const Bytes &) { return std::string("holds only 00h bytes"); }, true},
        {"all FFh", [](Bytes &b) { std::fill(b.begin(), b.end(), 0xFF); },
         [](const Bytes &) { return std::string("holds only FFh bytes"); }, true},
        {"a byte short", [](Bytes &b) { b.pop_back(); },
         [](const Bytes &b) {
             return modules::grouped_digits(b.size() - 1) + " bytes; it must have " + modules::grouped_digits(b.size());
         },
         true},
        {"a byte long", [](Bytes &b) { b.push_back(0x5A); },
         [](const Bytes &b) {
             return modules::grouped_digits(b.size() + 1) + " bytes; it must have " + modules::grouped_digits(b.size());
         },
         true},
        {"bytes changed", // in both halves: a 1 MiB file with one known half is that half
         [](Bytes &b) {
             b[b.size() / 4] ^= 0x10;
             b[3 * b.size() / 4] ^= 0x10;
         },
         [](const Bytes &) { return std::string("its SHA-256 is not that of the known image"); }, false},
    };
    for (uint32_t row = 0; row < uint32_t(kRomTableSize); ++row)
        for (const Spoil &spoil : spoils)
            for (int way = spoil.byNameToo ? 0 : 1; way < 2; ++way) {
                const std::string name = nameOf(row);
                SCOPED_TRACE(name + ", " + spoil.what + ", " + kWay[way]);
                Files files = kitWith(row);
                Bytes &bytes = kit_file(files, name).bytes;
                const std::string reason = spoil.reason(bytes);
                spoil.apply(bytes);
                const Outcome o = play(files, way == 1);
                const uint32_t slot = rowOf(row).slot;
                const bool goesOn = slot == kSlotCm32lReverb || slot == kSlotMt32Reverb ||
                                    (slot >= kSlotCm32pProgram && slot <= kSlotCm32pIc20);
                EXPECT_EQ(o.ok, goesOn) << o.message;
                EXPECT_NE(o.message.find(std::string(kRomLabel[row]) + " \"" + name + "\" refused: " + reason),
                          std::string::npos)
                    << o.message;
                for (const modules::FileLine &line : o.report)
                    if (line.name == name) {
                        EXPECT_EQ(line.verdict, "refused as " + std::string(kRomLabel[row]) + ": " + reason);
                    }
                EXPECT_EQ(o.scan.at(name), modules::ScanVerdict::Other);
                if (goesOn) {
                    EXPECT_EQ(o.scanned, o.model);
                    EXPECT_GT(peak(o.out), 100);
                }
            }
}

// The model names the UI reads follow the last finished scan: a scan under way shows the one
// before it, never its half-filled word.
TEST(FolderFiles, AScanIsSeenWholeOnceItEnds)
{
    std::unique_ptr<modules::Module> module = make_module();
    auto scan = [&](const Files &files, const char *during) {
        module->begin_scan();
        EXPECT_STREQ(module->model_name(), during);
        for (const kit::KitFile &f : files) {
            module->scan_file(f.name.c_str(), f.bytes);
            EXPECT_STREQ(module->model_name(), during) << f.name;
        }
        module->end_scan();
    };
    scan(kitOf("mt32"), "CM-64");
    EXPECT_STREQ(module->model_name(), "MT-32");
    EXPECT_FALSE(module->takes_card());
    scan(kitOf("cm32l"), "MT-32");
    EXPECT_STREQ(module->model_name(), "CM-32L");
    scan({}, "CM-32L");
    EXPECT_STREQ(module->model_name(), "CM-64"); // nothing found
    EXPECT_TRUE(module->takes_card());
}

} // namespace
