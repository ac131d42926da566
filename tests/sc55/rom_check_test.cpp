// The SC-55 loaded from the kit's files as a user's folder (taken by name): the load's message
// for each file set, for each spoilt program or control ROM either a refusal that names the file
// or a model that plays it and falls silent again, and for each documented name the files that
// are no dump of that slot (blank, of another size, another file's bytes), refused by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "modules/sc55/internal.h"
#include "modules/sc55/sc55.h"
#include "modules/sc55/testkit/kit.h"
#include "tests/support/module_files.h"

namespace kit = sc55::testkit;
using module_files::Range;
using module_files::Spoil;

namespace {

// What a refused file's report line says it was judged as, by slot.
const char *const kJudgedAs[5] = {"the program ROM", "the control ROM", "wave ROM 1", "wave ROM 2", "wave ROM 3"};
const char *const kNotFound = "SC-55 v1.21 ROMs not found (5 files, recognized by content); missing ";

// The kit's five files under their names, 'skip' (a slot bit mask) left out, slot 'changed'
// replaced by 'bytes'.
std::vector<module_files::File> kitFiles(unsigned skip = 0, int changed = -1, std::vector<uint8_t> bytes = {},
                                         const char *name = nullptr)
{
    std::vector<module_files::File> files;
    for (int k = 0; k < 5; ++k) {
        if ((skip >> k) & 1)
            continue;
        files.push_back({k == changed && name ? name : kit::kKitFileNames[k], k == changed ? bytes : kit::kit_rom(k)});
    }
    return files;
}

// The slot of a kit file name.
int slotNamed(const std::string &name)
{
    for (int k = 0; k < 5; ++k)
        if (name == kit::kKitFileNames[k])
            return k;
    return -1;
}

struct MessageCase {
    const char *name;
    unsigned skip;
    int changed;
    std::vector<uint8_t> (*bytes)();
    const char *file_name; // null: the kit's
    std::string message;
};

void PrintTo(const MessageCase &c, std::ostream *os) { *os << c.name; }

const MessageCase kMessageCases[] = {
    {"All", 0, -1, nullptr, nullptr, "SC-55 ready: dumps not verified (taken by file name)"},
    {"None", 31, -1, nullptr, nullptr,
     std::string(kNotFound) + "sc55_program, sc55_control, sc55_wave1, sc55_wave2, sc55_wave3"},
    {"NoWave2", 1u << 3, -1, nullptr, nullptr, std::string(kNotFound) + "sc55_wave2"},
    {"NoProgramNoWave3", 1u | 1u << 4, -1, nullptr, nullptr, std::string(kNotFound) + "sc55_program, sc55_wave3"},
    {"ShortProgram", 0, 0, [] { return std::vector<uint8_t>(1000, 0); }, nullptr,
     "sc55_program.bin: 1,000 bytes; it must have 32,768"},
    {"OneByteWave", 0, 4, [] { return std::vector<uint8_t>(1, 0); }, nullptr,
     "sc55_wave3.bin: 1 byte; it must have 1,048,576"},
    {"BlankProgramNoWave2", 1u << 3, 0, [] { return std::vector<uint8_t>(32768, 0); }, nullptr,
     "sc55_program.bin: holds only 00h bytes; missing sc55_wave2"},
    {"RandomControlUnderItsOwnName", 0, 1, [] { return module_files::spoilt(kit::kit_rom(1), Spoil::Random); },
     "SC55_CONTROL.ROM", "SC55_CONTROL.ROM: instrument 0's name holds EDh at 10000h, not text"},
};

class Sc55Messages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(Sc55Messages, NameTheFiles)
{
    const MessageCase &c = GetParam();
    auto m = sc55::make_module();
    module_files::Load r =
        module_files::load(*m, kitFiles(c.skip, c.changed, c.bytes ? c.bytes() : std::vector<uint8_t>{}, c.file_name));
    EXPECT_EQ(r.ok, c.message.rfind("SC-55 ready", 0) == 0);
    EXPECT_EQ(r.message, c.message);
}

INSTANTIATE_TEST_SUITE_P(FileSets, Sc55Messages, ::testing::ValuesIn(kMessageCases), module_files::RowName());

using module_files::SpoiltCase;

// The program ROM's lookup curve pointers; the control ROM's two instrument tables.
const std::vector<Range> kLookupPointers = {{0x111A, 32}};
const std::vector<Range> kInstrumentTables = {{0x10000, 224 * 216}, {0x20000, 162 * 216}};

// The ranges 'within' (offsets into a record) of each of the kit's eight reverb records of 26
// words, 52 bytes apart from 0100h.
std::vector<Range> reverbRecordBytes(std::initializer_list<Range> within)
{
    std::vector<Range> ranges;
    for (size_t k = 0; k < 8; ++k)
        for (const Range &r : within)
            ranges.push_back({0x100 + 52 * k + r.offset, r.length});
    return ranges;
}

// The power-on notes stay silent: the program ROM, the control ROM and the wave ROM the
// notes play from are named.
const char *const kSilent = "sc55_program.bin, sc55_control.bin, sc55_wave1.bin: a note on every part's power-on "
                            "program stays silent with these files";

const SpoiltCase kSpoiltCases[] = {
    {"ProgramRandom",
     0,
     Spoil::Random,
     {},
     "sc55_program.bin: lookup curve 0 (pointer at 111Ah) takes instrument 0's crossfade level to 253, above 127"},
    // Tables a note goes through, spoilt so that the power-on notes stay silent.
    {"ProgramZeroButLookupPointers", 0, Spoil::ZeroBut, kLookupPointers, kSilent},
    {"ProgramEnvelopeTimesChanged", 0, Spoil::Window, {{0x6F12, 256}}, kSilent},
    {"ProgramSecondHalfOnes", 0, Spoil::OnesOver, {{0x4000, 0x4000}}, kSilent},
    // What a real dump may hold where nothing reads: long FFh runs at the end.
    {"ProgramTailOnes", 0, Spoil::OnesOver, {{0x7B40, 0x4C0}}, ""},
    {"Wave1SecondHalfOnes", 2, Spoil::OnesOver, {{0x80000, 0x80000}}, ""},
    {"Wave3SecondHalfZero", 4, Spoil::ZeroBut, {{0, 0x80000}}, ""},
    {"ProgramCutoffTablesChanged", 0, Spoil::Window, {{0x74D2, 0x400}}, ""},
    {"ControlRandom", 1, Spoil::Random, {}, "sc55_control.bin: instrument 0's name holds EDh at 10000h, not text"},
    {"ControlZeroButInstruments", 1, Spoil::ZeroBut, kInstrumentTables,
     "sc55_control.bin: group 0 (instrument 0) leaves key 1 uncovered"},
    {"ControlPartialChanged",
     1,
     Spoil::Window,
     {{0x10065, 0x0B}},
     "sc55_control.bin: instrument 0, partial 1: 10066h holds 235 where the engine reads 0-15"},
    {"ControlGroupsChanged",
     1,
     Spoil::Window,
     {{0x1BD00, 0x80}},
     "sc55_control.bin: its instruments use 100 groups and 1468 samples, which do not make the 184,480 bytes of "
     "v1.21 sound data"},
    {"ControlSamplesChanged",
     1,
     Spoil::Window,
     {{0x1DEC0, 0x100}},
     "sc55_control.bin: sample 0 (group 0) lies outside the three wave ROMs"},
    {"ControlPresetsChanged",
     1,
     Spoil::Window,
     {{0x30000, 0x100}},
     "sc55_control.bin: the preset map gives bank 0 program 1 instrument 9707, above 385"},
    {"ControlRhythmChanged",
     1,
     Spoil::Window,
     {{0x38080, 0x100}},
     "sc55_control.bin: drum set 0 gives key 0 instrument 9707, above 385"},
    {"ControlDefaultsChanged",
     1,
     Spoil::Window,
     {{0x3CA48, 0x70}},
     "sc55_control.bin: the system defaults give part 1 program 235, above 127"},
    {"ControlMacrosChanged",
     1,
     Spoil::Window,
     {{0x10, 0x30}},
     "sc55_control.bin: reverb macro 0 gives character 37 and pre-LPF 235 (0-7)"},
    {"ControlCurvesChanged",
     1,
     Spoil::Window,
     {{0x3DF00, 0x100}},
     "sc55_program.bin: lookup curve 0 (pointer at 111Ah) takes instrument 0's crossfade level to 233, above 127"},
    {"ControlRhythmTailChanged", 1, Spoil::Window, {{0x3D168, 0x80}}, ""},
    {"ControlReverbRecordsChanged",
     1,
     Spoil::Window,
     {{0x100, 8 * 52}},
     "sc55_control.bin: reverb record 1 (at 0134h) gives comb 1 a damping pole of -91/64, outside the -63/64 to "
     "63/64 in which it decays"},
    {"ControlReverbPointersChanged", 1, Spoil::Window, {{0x78, 16}}, ""},
    // Words 0-20 the taps, 21 and 22 the chain gains, 23 the all-pass gains, 24 and 25 each a
    // comb's damping (high byte) and input (low byte).
    {"ControlReverbTapsChanged", 1, Spoil::Window, reverbRecordBytes({{0, 42}}), ""},
    {"ControlReverbChainGainsLargest", 1, Spoil::MaxOver, reverbRecordBytes({{42, 4}}), ""},
    {"ControlReverbAllPassGainsLargest", 1, Spoil::MaxOver, reverbRecordBytes({{46, 2}}), ""},
    {"ControlReverbCombInputsLargest", 1, Spoil::MaxOver, reverbRecordBytes({{49, 1}, {51, 1}}), ""},
    {"ControlReverbCombDampingLargest", 1, Spoil::MaxOver, reverbRecordBytes({{50, 1}}),
     "sc55_control.bin: reverb record 0 (at 0100h) gives comb 2 a damping pole of 127/64, outside the -63/64 to "
     "63/64 in which it decays"},
    {"ControlInputFilterPoleLargest",
     1,
     Spoil::MaxOver,
     {{0x98 + 14, 1}},
     "sc55_control.bin: the chorus input filter word of pre-LPF 7 (at 000A6h) gives a pole of 127/64, outside the "
     "-63/64 to 63/64 in which it decays"},
    {"WaveRandom", 2, Spoil::Random, {}, ""},
};

class Sc55SpoiltFile : public ::testing::TestWithParam<SpoiltCase> {};

TEST_P(Sc55SpoiltFile, IsRefusedByNameOrPlaysAndFallsSilent)
{
    const SpoiltCase &c = GetParam();
    auto m = sc55::make_module();
    module_files::Load r =
        module_files::load(*m, kitFiles(0, c.slot, module_files::spoilt(kit::kit_rom(c.slot), c.how, c.ranges)));
    if (!c.message.empty()) {
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // The file report says why each file named was not used (with the others at fault).
        const std::string names = c.message.substr(0, c.message.find(':'));
        const std::string why = c.message.substr(names.size() + 2);
        const bool together = names.find(',') != std::string::npos;
        for (size_t at = 0; at < names.size();) {
            const size_t end = std::min(names.find(", ", at), names.size());
            const std::string name = names.substr(at, end - at);
            ASSERT_GE(slotNamed(name), 0) << name;
            EXPECT_EQ(r.verdict(name), "refused as " + std::string(kJudgedAs[slotNamed(name)]) + ": " + why +
                                           (together ? " (" + names + ")" : ""));
            at = end + 2;
        }
        return;
    }
    ASSERT_TRUE(r.ok) << r.message;
    // Notes on a melodic part with each kit program and on the drum part.
    std::vector<std::vector<uint8_t>> notes, releases;
    for (uint8_t ch = 0; ch < 7; ++ch) {
        notes.push_back({uint8_t(0xC0 | ch), ch});
        notes.push_back({uint8_t(0x90 | ch), uint8_t(48 + 5 * ch), 100});
        releases.push_back({uint8_t(0x80 | ch), uint8_t(48 + 5 * ch), 0});
    }
    notes.push_back({0x99, 36, 100});
    notes.push_back({0x99, 42, 100});
    int32_t peak = 0;
    EXPECT_TRUE(module_files::returns_to_silence(*m, notes, releases, 1000, 150000, peak));
    EXPECT_GT(peak, 0); // a module that says ready sounds
    sc55_counters counters;
    sc55_engine_counters(*sc55::state_of(*m), &counters);
    EXPECT_STREQ(counters.failure, "");
}

INSTANTIATE_TEST_SUITE_P(Files, Sc55SpoiltFile, ::testing::ValuesIn(kSpoiltCases), module_files::RowName());

// A file under each documented name is judged as that file: one repeated byte value (00h, FFh),
// a byte short or over, other bytes than the known dump's, or another file's bytes, is refused
// naming the file and why, with the recognition table knowing no digest (files taken by name)
// or the kit's five.
enum class Content { Zero, Ones, Short, Long, Random, ProgramRom, Wave2Rom };

struct NamedCase {
    std::string name;
    int slot;
    bool digests; // the kit's recognition table in use
    Content content;
    std::string reason; // empty: the set loads
};

void PrintTo(const NamedCase &c, std::ostream *os) { *os << c.name; }

std::vector<uint8_t> namedBytes(const NamedCase &c)
{
    std::vector<uint8_t> bytes = kit::kit_rom(c.slot);
    switch (c.content) {
    case Content::Zero: return std::vector<uint8_t>(bytes.size(), 0x00);
    case Content::Ones: return std::vector<uint8_t>(bytes.size(), 0xFF);
    case Content::Short: bytes.pop_back(); return bytes;
    case Content::Long: bytes.push_back(0x5A); return bytes;
    case Content::Random: return module_files::spoilt(bytes, Spoil::Random);
    case Content::ProgramRom: return kit::kit_rom(0);
    case Content::Wave2Rom: return kit::kit_rom(3);
    }
    return bytes;
}

std::vector<NamedCase> namedCases()
{
    const char *const kSlot[5] = {"Program", "Control", "Wave1", "Wave2", "Wave3"};
    const char *const kShort[5] = {"32,767 bytes; it must have 32,768", "262,143 bytes; it must have 262,144",
                                   "1,048,575 bytes; it must have 1,048,576", "1,048,575 bytes; it must have 1,048,576",
                                   "1,048,575 bytes; it must have 1,048,576"};
    const char *const kLong[5] = {"32,769 bytes; it must have 32,768", "262,145 bytes; it must have 262,144",
                                  "1,048,577 bytes; it must have 1,048,576", "1,048,577 bytes; it must have 1,048,576",
                                  "1,048,577 bytes; it must have 1,048,576"};
    const char *const kNotKnown[5] = {
        "its SHA-256 is not the known program ROM's", "its SHA-256 is not the known control ROM's",
        "its SHA-256 is not the known wave ROM 1's", "its SHA-256 is not the known wave ROM 2's",
        "its SHA-256 is not the known wave ROM 3's"};
    std::vector<NamedCase> cases;
    for (int digests = 0; digests < 2; ++digests) {
        const std::string way = digests ? "ByDigest" : "ByName";
        for (int k = 0; k < 5; ++k) {
            const std::string row = std::string(kSlot[k]) + way;
            cases.push_back({row + "Zero", k, bool(digests), Content::Zero, "holds only 00h bytes"});
            cases.push_back({row + "Ones", k, bool(digests), Content::Ones, "holds only FFh bytes"});
            cases.push_back({row + "Short", k, bool(digests), Content::Short, kShort[k]});
            cases.push_back({row + "Long", k, bool(digests), Content::Long, kLong[k]});
        }
    }
    // Spoilt: by name the checks of what the model reads (a wave ROM takes any other bytes); by
    // digest only the known dump.
    cases.push_back({"ProgramByNameRandom", 0, false, Content::Random,
                     "lookup curve 0 (pointer at 111Ah) takes instrument 0's crossfade level to 253, above 127"});
    cases.push_back(
        {"ControlByNameRandom", 1, false, Content::Random, "instrument 0's name holds EDh at 10000h, not text"});
    for (int k = 2; k < 5; ++k)
        cases.push_back({std::string(kSlot[k]) + "ByNameRandom", k, false, Content::Random, ""});
    for (int k = 0; k < 5; ++k)
        cases.push_back({std::string(kSlot[k]) + "ByDigestRandom", k, true, Content::Random, kNotKnown[k]});
    // Another file's bytes under a documented name: never taken as that other file.
    for (int digests = 0; digests < 2; ++digests)
        cases.push_back({std::string("Wave1") + (digests ? "ByDigest" : "ByName") + "HoldsTheProgramRom", 2,
                         bool(digests), Content::ProgramRom, "32,768 bytes; it must have 1,048,576"});
    cases.push_back({"Wave1ByDigestHoldsWaveRom2", 2, true, Content::Wave2Rom, "its SHA-256 is the wave ROM 2's"});
    return cases;
}

class Sc55NamedFile : public ::testing::TestWithParam<NamedCase> {};

TEST_P(Sc55NamedFile, IsJudgedAsThatFile)
{
    const NamedCase &c = GetParam();
    auto m = sc55::make_module();
    if (c.digests)
        kit::use_kit_profile(sc55::state_of(*m)->recognition);
    module_files::Load r = module_files::load(*m, kitFiles(0, c.slot, namedBytes(c)));
    const std::string name = kit::kKitFileNames[c.slot];
    if (c.reason.empty()) {
        EXPECT_TRUE(r.ok) << r.message;
        EXPECT_EQ(r.verdict(name), std::string(kJudgedAs[c.slot]) + " (by name, not verified)"); // a wave ROM
        return;
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, name + ": " + c.reason);
    EXPECT_EQ(r.verdict(name), "refused as " + std::string(kJudgedAs[c.slot]) + ": " + c.reason);
    EXPECT_FALSE(sc55_has_instance(*sc55::state_of(*m)));
    EXPECT_EQ(m->status(), "");
    // The other four files are taken as they are.
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r.verdict(kit::kKitFileNames[k]).rfind("refused", 0) == 0, k == c.slot) << k;
}

INSTANTIATE_TEST_SUITE_P(Files, Sc55NamedFile, ::testing::ValuesIn(namedCases()), module_files::RowName());

// A refused file leaves its slot to a good file of the same name under another extension.
TEST(Sc55NamedFiles, ABlankFileLeavesItsSlotToAGoodOneOfTheSameName)
{
    auto m = sc55::make_module();
    std::vector<module_files::File> files = kitFiles(1u);
    files.insert(files.begin(), {"sc55_program.bin", std::vector<uint8_t>(32768, 0xFF)});
    files.insert(files.begin() + 1, {"sc55_program.rom", kit::kit_rom(0)});
    module_files::Load r = module_files::load(*m, files);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.verdict("sc55_program.bin"), "refused as the program ROM: holds only FFh bytes");
    EXPECT_EQ(r.verdict("sc55_program.rom"), "program ROM (by name, not verified)");
}

} // namespace
