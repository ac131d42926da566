// Each module's test kit as a user's folder would be: taken by its documented file names with
// the built-in tables (module-probe without --synthetic, one process per run), the same audio as
// the kit profile gives, refused once renamed, and never a crash for a file of a documented name
// full of other bytes.
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/synth/module_facts.h"
#include "modules/common/documented_name.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/analysis.h"
#include "tools/probe-support/probe.h"

namespace {

// The defaults describe a run that never started, which is what probe_run returns when popen
// fails. Tests compare code with 0 or 1, so such a run fails them.
struct ProbeRun {
    int code = -1; // exit code; -1 when the process did not exit normally
    std::string out;
};

// Runs the probe through the shell and waits for its end. args is pasted into the command as
// written, so a caller must quote what holds spaces or semicolons, as the event lists do.
ProbeRun probe_run(const std::string &args)
{
    ProbeRun r;
    // Standard error is dropped, so out holds standard output only, and that is what the failure
    // messages print.
    std::string command = std::string(VONTA_MODULE_PROBE) + " " + args + " 2>/dev/null";
    std::FILE *p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    char buffer[4096];
    size_t n;
    // The pipe is drained to its end before pclose, because closing it earlier could kill a probe
    // that is still writing with SIGPIPE.
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        r.out.append(buffer, n);
    int status = ::pclose(p);
    // A probe killed by a signal gives -1 if the shell has replaced itself with the probe, or 128
    // plus the signal number if the shell waited for it (139 for signal 11). Neither is 0 or 1, so
    // both count as crashes.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Matches a whole line, not a part of one: "status: X" is not found in "status: X; no reverb". The
// newline put in front lets the first line match too; the last line matches only if the output
// ends in a newline.
bool has_line(const ProbeRun &r, const std::string &line) { return ("\n" + r.out).find("\n" + line + "\n") != std::string::npos; }

// A file that cannot be opened gives an empty vector, not an error, so two missing files would
// compare equal.
std::vector<uint8_t> file_bytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Kit {
    const char *name;
    const char *module;
    // These go to mkroms only. The probe's play command is not told the model, so it has to follow
    // from the files in the folder.
    std::vector<std::string> flags; // mkroms flags
    const char *events;
    bool card; // plays with the kit's card chosen
    // Expected strongest frequency in Hz, checked to 0.5 %.
    double f0;
    // The full text after "status: "; a further remark in the probe's line makes the match fail.
    const char *status;
    const char *not_found; // the load's message once every file is renamed
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const Kit &k, std::ostream *os) { *os << k.name; }

const char *const kNoCm64Roms = "No ROMs for CM-64 (CM-32L control, PCM, reverb + CM-32P program, 3 waves), CM-32L "
                                "(control, PCM) or MT-32 (control v1.04-1.07, PCM)";

// CM64 and CM64Card build the same kit and differ in what is played: status 91h is a note on
// channel 2, 9Ah one on channel 11, the latter with the card chosen. The name becomes part of the
// test's name, so it must be unique and alphanumeric.
const Kit kKits[] = {
    {"SC55", "sc55", {}, "0:90 3C 64", false, 500.0, "SC-55 ready: dumps not verified (taken by file name)",
     "SC-55 v1.21 ROMs not found (5 files, recognized by content); missing sc55_program, sc55_control, sc55_wave1, "
     "sc55_wave2, sc55_wave3"},
    {"CM64", "cm64", {}, "0:91 45 64", false, 441.89, "CM-64 ready: dumps not verified (taken by file name)",
     kNoCm64Roms},
    {"CM64Card", "cm64", {}, "0:9A 45 64", true, 500.0,
     "CM-64 ready: dumps not verified (taken by file name); PCM card not verified (taken by size)", kNoCm64Roms},
    {"CM32L", "cm64", {"--model", "cm32l"}, "0:91 45 64", false, 441.89,
     "CM-32L ready: dumps not verified (taken by file name)", kNoCm64Roms},
    {"MT32", "cm64", {"--model", "mt32"}, "0:91 45 64", false, 441.89,
     "MT-32 ready: dumps not verified (taken by file name)", kNoCm64Roms},
    {"MU2000", "mu2000", {}, "0:90 45 64", false, 441.0,
     "MU2000 ready: dumps not verified (flash revision unknown, read as the modelled one)",
     "mu2000 wave roms missing (ic49, ic50, ic53, ic54)"},
};

// Each test builds its kit in its own temporary folder, so the renaming test cannot disturb the
// audio test.
class KitFiles : public ::testing::TestWithParam<Kit> {
protected:
    void SetUp() override
    {
        const Kit &k = GetParam();
        const probe::Adapter *adapter = probe::find_adapter(k.module);
        ASSERT_NE(adapter, nullptr);
        std::string message;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can rely on
        // a complete kit.
        ASSERT_TRUE(adapter->mkroms(kit(), k.flags, message)) << message;
    }
    std::string kit() const { return dir.path("kit"); }
    // Builds the probe's arguments but runs nothing. 'more' is appended as it stands, which lets a
    // test add --synthetic or --wav.
    std::string play(const std::string &folder, const std::string &more) const
    {
        const Kit &k = GetParam();
        std::string args = std::string(k.module) + " play " + folder + " --events \"" + k.events + "\" --seconds 2 " + more;
        // The card comes from kit(), whatever 'folder' is. After the renaming this path no longer
        // exists, and the CM64Card row still expects the message about the ROMs.
        if (k.card)
            args += " --card " + kit() + "/cm32p_card.rom";
        return args;
    }
    TempDir dir;
};

TEST_P(KitFiles, TakenByNameSoundsAsTheKitProfileDoes)
{
    const Kit &k = GetParam();
    ProbeRun byName = probe_run(play(kit(), "--wav " + dir.path("name.wav")));
    ASSERT_EQ(byName.code, 0) << byName.out;
    EXPECT_TRUE(has_line(byName, "load: ok")) << byName.out;
    EXPECT_TRUE(has_line(byName, std::string("status: ") + k.status)) << byName.out;
    std::vector<int16_t> audio;
    uint32_t rate = 0;
    std::string message;
    ASSERT_TRUE(probe::read_wav(dir.path("name.wav"), audio, rate, message)) << message;
    // The tolerance is 2.5 Hz at 500 Hz and about 2.2 Hz at 441.89 Hz. A semitone is nearly 6 %,
    // so a wrong key fails.
    EXPECT_NEAR(probe::strongest_frequency(audio, rate, rate / 2, rate), k.f0, k.f0 * 0.005);

    ProbeRun synthetic = probe_run(play(kit(), "--synthetic --wav " + dir.path("digest.wav")));
    ASSERT_EQ(synthetic.code, 0) << synthetic.out;
    EXPECT_EQ(synthetic.out.find("status:"), std::string::npos) << synthetic.out; // recognised: nothing to say
    // Compares the whole files, headers included, so a difference in length or rate fails as well
    // as one in a single sample. read_wav has accepted name.wav by now, so this does not compare
    // two missing files.
    EXPECT_EQ(file_bytes(dir.path("name.wav")), file_bytes(dir.path("digest.wav")));
}

TEST_P(KitFiles, RenamedFilesAreNotTaken)
{
    const Kit &k = GetParam();
    int n = 0;
    // The iterator may or may not meet a file again under its new name. Since n only grows, a
    // second visit gives another unused name and overwrites nothing.
    for (const auto &entry : std::filesystem::directory_iterator(kit()))
        std::filesystem::rename(entry.path(), entry.path().parent_path() / ("file" + std::to_string(++n) + ".bin"));
    ProbeRun r = probe_run(play(kit(), ""));
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_TRUE(has_line(r, std::string("load: ") + k.not_found)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Modules, KitFiles, ::testing::ValuesIn(kKits),
                         [](const ::testing::TestParamInfo<Kit> &info) { return std::string(info.param.name); });

// One kit file replaced by pseudo-random bytes (of its size, or of 'size' bytes).
struct Spoilt {
    const char *module;
    std::vector<std::string> flags;
    const char *file;
    // With 0 the kit must have written the file, since its size is read from disk.
    size_t size;         // 0: the file's own size
    const char *message; // the load's message; null: any outcome but a crash
    // Looked at only when message is null; with both null the test accepts exit code 0 or 1.
    const char *status = nullptr; // the status of a load that succeeds without the file
};

void PrintTo(const Spoilt &s, std::ostream *os) { *os << s.module << " " << s.file << " " << s.size; }

// Some messages quote what the random bytes hold, such as FAh at 10000h in the first row. The
// bytes follow from the file's size and the length of its name, so changing either, or the
// generator, changes the expected text.
const Spoilt kSpoilt[] = {
    {"sc55", {}, "sc55_control.bin", 0, "sc55_control.bin: instrument 0's name holds FAh at 10000h, not text"},
    {"sc55", {}, "sc55_program.bin", 1000, "sc55_program.bin: 1,000 bytes; it must have 32,768"},
    {"sc55", {}, "sc55_program.bin", 0, nullptr},
    {"sc55", {}, "sc55_wave1.bin", 0, nullptr},
    {"sc55", {}, "sc55_wave3.bin", 1, nullptr},
    {"cm64", {}, "cm32l_reverb.rom", 0, nullptr,
     "CM-32L ready: CM-32L reverb ROM \"cm32l_reverb.rom\" refused: its reverb programs cannot be read; dumps not "
     "verified (taken by file name); no reverb"},
    {"cm64", {}, "cm32p_wave_ic18.rom", 1000, nullptr,
     "CM-32L ready: CM-32P wave ROM ic18 \"cm32p_wave_ic18.rom\" refused: 1,000 bytes; it must have 524,288; dumps "
     "not verified (taken by file name)"},
    {"cm64", {}, "cm32l_control.rom", 0, nullptr},
    {"cm64", {}, "cm32l_pcm.rom", 0, nullptr},
    {"cm64", {}, "cm32l_pcm.rom", 1, nullptr},
    {"cm64", {}, "cm32p_program.rom", 0, nullptr},
    {"cm64", {}, "cm32p_card.rom", 0, nullptr},
    {"cm64", {"--model", "cm32l"}, "cm32l_control.rom", 1000,
     "CM-32L control ROM \"cm32l_control.rom\" refused: 1,000 bytes; it must have 65,536"},
    {"cm64", {"--model", "mt32"}, "mt32_reverb.rom", 0, nullptr,
     "MT-32 ready: MT-32 reverb ROM \"mt32_reverb.rom\" refused: its reverb programs cannot be read; dumps not "
     "verified (taken by file name); no reverb"},
    {"cm64", {"--model", "mt32"}, "mt32_control_v1.07.rom", 0, nullptr},
    {"mu2000", {}, "zi2000_vuzud.bin", 0,
     "no mu2000 program rom (zi2000_vuzud.bin): MU2000 program flash \"zi2000_vuzud.bin\" refused: the first "
     "reverb, chorus and variation type names (2AEB6Fh, 2AEC2Dh, 2AECFFh) differ"},
    {"mu2000", {}, "mu2000_ic49.bin", 0, nullptr},
    {"mu2000", {}, "hd44780u_b04.bin", 0, nullptr},
};

class SpoiltFile : public ::testing::TestWithParam<Spoilt> {};

TEST_P(SpoiltFile, GivesTheReadersMessageOrPlaysButNeverCrashes)
{
    const Spoilt &s = GetParam();
    TempDir dir;
    std::string kit = dir.path("kit"), message;
    ASSERT_TRUE(probe::find_adapter(s.module)->mkroms(kit, s.flags, message)) << message;
    std::string path = kit + "/" + s.file;
    // The size has to be read here, before the file is truncated for writing.
    size_t size = s.size ? s.size : size_t(std::filesystem::file_size(path));
    // The seed depends on the row alone, so each run writes the same bytes: for sc55_program.bin
    // at 1,000 bytes it is 1000 * 31 + 16 = 31016. The standard fixes mt19937's sequence, so the
    // bytes do not vary by platform.
    std::mt19937 random(size_t(size) * 31 + std::string(s.file).size());
    std::string bytes(size, 0);
    for (char &b : bytes)
        b = char(random() & 0xFF);
    // The unnamed stream is destroyed at the end of this statement, so the data is flushed and the
    // file closed before the probe opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // Only the cm64 rows without a --model flag play with a card.
    std::string card = std::string(s.module) == "cm64" && s.flags.empty() ? " --card " + kit + "/cm32p_card.rom" : "";
    // One event list serves all modules: notes on channels 1, 2 and 11, then a program change, a
    // note on channel 10 and, at 900 ms, All Notes Off on channel 1. It drives the spoilt data
    // through playing as well as loading.
    ProbeRun r = probe_run(std::string(s.module) + " play " + kit + card +
                      " --events \"0:90 3C 64;0:91 45 64;0:9A 45 64;100:C0 05;200:99 24 64;900:B0 7B 00\" --seconds 1");
    if (s.message) {
        EXPECT_EQ(r.code, 1) << r.out;
        EXPECT_TRUE(has_line(r, std::string("load: ") + s.message)) << r.out;
    } else if (s.status) {
        EXPECT_EQ(r.code, 0) << r.out;
        EXPECT_TRUE(has_line(r, std::string("status: ") + s.status)) << r.out;
    } else {
        EXPECT_TRUE(r.code == 0 || r.code == 1) << "exit " << r.code << "\n" << r.out;
        // Exit code 1 alone is not enough: the probe must also have reported a load result.
        EXPECT_NE(r.out.find("load: "), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, SpoiltFile, ::testing::ValuesIn(kSpoilt), [](const ::testing::TestParamInfo<Spoilt> &info) {
    const Spoilt &s = info.param;
    // GoogleTest wants unique names of letters, digits and underscores. The last flag tells the
    // models apart and the size tells rows of one file apart: sc55_program.bin gives
    // sc55_sc55_program_bin and sc55_sc55_program_bin_1000.
    std::string name = std::string(s.flags.empty() ? s.module : s.flags.back().c_str()) + "_" + s.file;
    if (s.size)
        name += '_' + std::to_string(s.size);
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// Every file a kit writes is one its module's facts document: a file a row names by its rule has
// that row's size (a card at most its size), one no row names is taken by size alone; and the
// module's largest file holds it.
TEST(KitFilesAreDocumented, ByNameAndSize)
{
    // A separate list from kKits: it includes sc88pro, which has no row there, and needs no
    // expected sound or messages.
    const struct {
        const char *module;
        std::vector<std::string> flags;
    } kits[] = {
        {"sc55", {}},  {"sc88pro", {}}, {"cm64", {}}, {"cm64", {"--model", "cm32l"}}, {"cm64", {"--model", "mt32"}},
        {"mu2000", {}}};
    for (const auto &k : kits) {
        const probe::Adapter *adapter = probe::find_adapter(k.module);
        ASSERT_NE(adapter, nullptr) << k.module;
        const modules::ModuleFacts &facts = synth::kind_info(adapter->kind);
        EXPECT_EQ(facts.folder, std::string(k.module));
        TempDir dir;
        std::string message;
        ASSERT_TRUE(adapter->mkroms(dir.path(), k.flags, message)) << message;
        for (const auto &entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            const uint64_t size = entry.file_size();
            // Several rows may name one file; it fits if the size of any one of them agrees.
            bool named = false, fits = false;
            for (const modules::DocumentedFile &f : facts.files)
                if (f.rule != modules::NameRule::Any && modules::names_documented_file(f, name.c_str())) {
                    named = true;
                    fits = fits || size == f.size;
                }
            // Rows that go by size alone are tried only for a file no rule names. Otherwise a
            // named file of the wrong size could pass by matching an unrelated row.
            for (const modules::DocumentedFile &f : facts.files)
                if (!named && f.rule == modules::NameRule::Any)
                    fits = fits || (f.role == modules::FileRole::Card ? size <= f.size : size == f.size);
            EXPECT_TRUE(fits) << k.module << ": " << name << " (" << size << " bytes)";
            EXPECT_LE(size, facts.largest_file) << k.module << ": " << name;
        }
    }
}

} // namespace
