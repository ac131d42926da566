// Files taken by name are checked for what the model reads of them: the kit's images pass,
// spoilt ones are refused with a message naming the file, and what the checks let through
// still ends in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "modules/cm64/cm32l/data/control_check.h"
#include "modules/cm64/cm32l/data/control_rom.h"
#include "modules/cm64/cm32l/reverb/reverb.h"
#include "modules/cm64/cm32p/data/program_check.h"
#include "modules/cm64/cm32p/data/program_map.h"
#include "modules/cm64/data/romset.h"
#include "tests/cm64/module_fixture.h"

namespace {

using namespace cm64;
using kit::KitFile;

// The generator is seeded from the argument alone, so a seed and a length give the same bytes on
// each run. One expected message below (a maximum of 233) comes out of such noise, so changing how
// bytes are drawn here changes that text too.
Bytes filled(size_t n, int seed)
{
    Bytes b(n);
    std::mt19937 rng{uint32_t(seed)};
    for (uint8_t &v : b)
        v = uint8_t(rng());
    return b;
}

// 'n' random bytes from 'at' on.
Bytes spoilt(Bytes image, size_t at, size_t n, int seed)
{
    // The noise overwrites bytes in place and the image keeps its length, so a size check still
    // passes and what is tested is the content. The caller must keep at + n within the image, as
    // nothing is clipped here.
    const Bytes noise = filled(n, seed);
    std::copy(noise.begin(), noise.end(), image.begin() + std::ptrdiff_t(at));
    return image;
}

// Returns a changed copy: the image comes in by value, so one kit image can serve many cases. The
// bytes replace what stands at 'at' and must fit before the end. Addresses inside the ROM are
// stored low byte first, so {0xF0, 0xFF} writes FFF0h, 16 bytes short of the end of a 64 KiB
// image.
Bytes with(Bytes image, uint32_t at, std::vector<uint8_t> bytes)
{
    std::copy(bytes.begin(), bytes.end(), image.begin() + at);
    return image;
}

// Calls the two check functions directly, with no module and no load, so a failure here lies in
// the checks themselves. Most cases take a passing image and change one entry, which shows that
// this entry alone causes the message.
TEST(RomChecks, KitImagesPassAndWhatTheModelCannotReadIsNamed)
{
    const Bytes control = kit::cm32l_control_rom();
    // Offsets into the control ROM come from this map, so a case names a table and adds its entry.
    // With two-byte timbre offsets, + 10 is entry 5, reported as A 6 because the messages count
    // timbres from 1; + 2 * 63 likewise gives rhythm timbre 64.
    const uint32_t *m = kCm32lMap;
    struct Case {
        const char *what;
        Bytes image;
        // Must belong to the same version as the image, since the tables are looked up through it.
        // The MT-32 kit images 0 to 4 are therefore paired with kMt32Maps 0 to 4.
        const uint32_t *map;
        // An empty string means the image must pass, any other text must match the whole message.
        // Null is for random images, where it matters that something is reported but not what.
        const char *problem; // null: any
    } cases[] = {
        {"kit", control, m, ""},
        {"kit v1.07", kit::mt32_control_rom(0), kMt32Maps[0], ""},
        {"kit v1.06", kit::mt32_control_rom(1), kMt32Maps[1], ""},
        {"kit v1.05", kit::mt32_control_rom(2), kMt32Maps[2], ""},
        {"kit v1.04", kit::mt32_control_rom(3), kMt32Maps[3], ""},
        {"kit Blue Ridge", kit::mt32_control_rom(4), kMt32Maps[4], ""},
        {"all 00h", Bytes(kControlRomSize, 0), m, "partial mask 1 takes 0 partials"},
        {"all FFh", Bytes(kControlRomSize, 0xFF), m, "the structure of partials 1-2 maximum is 255, above 12"},
        {"random", filled(kControlRomSize, 1), m, nullptr},
        {"random, as an MT-32", filled(kControlRomSize, 2), kMt32Maps[0], nullptr},
        {"a byte short", Bytes(control.begin(), control.end() - 1), m, "65535 bytes, not 65536"},
        {"timbre past the end", with(control, m[kMapGroup0Offsets] + 10, {0xF0, 0xFF}), m,
         "preset timbre A 6 lies past the end of the image"},
        {"rhythm timbre past the end", with(control, m[kMapRhythmOffsets] + 2 * 63, {0xF0, 0xFF}), m,
         "rhythm timbre 64 lies past the end of the image"},
        {"partial count", with(control, m[kMapPartialCount] + 3, {5}), m, "partial mask 3 takes 5 partials"},
        {"coarse pitch maximum", with(control, m[kMapTimbreMax] + 14, {97}), m,
         "the pitch coarse maximum is 97, above 96"},
        {"panpot maximum", with(control, m[kMapPatchMax] + 9, {15}), m, "the panpot maximum is 15, above 14"},
        {"default panpot", with(control, m[kMapDefaultPanpot] + 2, {15}), m,
         "the default panpot of part 3 is above its maximum"},
        {"default program", with(control, m[kMapDefaultPrograms] + 1, {0x40 | 0x3F}), m, ""},
        {"default program number", with(control, m[kMapPatchMax] + 1, {0}), m,
         "the default program of part 2 is above its maxima"},
        {"rhythm key default", with(control, m[kMapRhythmKeys] + 5, {101}), m,
         "the default of rhythm key 25 is above its maxima"},
        {"power-on timbre without a partial",
         with(control, m[kMapGroup0Base] + (control[m[kMapGroup0Offsets]] | control[m[kMapGroup0Offsets] + 1] << 8) + 12,
              {0}),
         m, "the timbre of power-on part 1 (preset timbre A 1) switches no partial on"},
    };
    for (const Case &c : cases) {
        // The image's real length is passed along, which is how the case one byte short gets its
        // "65535 bytes, not 65536".
        const std::string problem = cm32l_control_rom_problem(c.image.data(), c.image.size(), c.map);
        if (c.problem) {
            EXPECT_EQ(problem, c.problem) << c.what;
        } else {
            EXPECT_FALSE(problem.empty()) << c.what;
        }
    }

    using namespace cm32p_rom;
    const Bytes program = kit::cm32p_program_rom();
    // Voice 7's step from the first table. Written over entry 3 of the second table, it gives
    // voices 7 and 3 the same step, the clash that the last case expects to be named.
    const uint8_t stepA7 = program[kMixStepA + 7];
    struct ProgramCase {
        const char *what;
        Bytes image;
        // Read as in the control ROM cases. The list entries are two bytes wide with eight times
        // to a mode: entry 10 is 8 * 1 + 2, so mode 1, time 2, and entry 23 is 8 * 2 + 7, so mode
        // 2, time 7. An address of FFE0h leaves 32 bytes, too few for 31 two-byte gains.
        const char *problem;
    } programCases[] = {
        {"kit", program, ""},
        {"all 00h", Bytes(65536, 0), "voices 0 and 1 share a mix-level step"},
        {"all FFh", Bytes(65536, 0xFF), "the reverb mode maximum is 255, above 3"},
        {"random", filled(65536, 3), nullptr},
        {"reverb time maximum", with(program, kSystemMaxima + 2, {8}), "the reverb time maximum is 8, above 7"},
        {"power-on part", with(program, kCm32pRomPartSetup + 21 + 18, {52}),
         "byte 18 of power-on part 2 is above its maximum"},
        {"power-on system", with(program, kCm32pRomSystem + 3, {8}), "power-on system byte 3 is above its maximum"},
        {"patch", with(program, kPatches + 19 * 10 + 4, {13}), "byte 4 of patch 11 is above its maximum"},
        {"gain list past the end", with(program, kList31 + 2 * 10, {0xE0, 0xFF}),
         "the gain list of reverb mode 1, time 2 lies past the end"},
        {"delay list past the end", with(program, kList29 + 2 * 23, {0xD0, 0xFF}),
         "the delay list of reverb mode 2, time 7 lies past the end"},
        {"shared mix step", with(program, kMixStepB + 3, {stepA7}), "voices 7 and 3 share a mix-level step"},
    };
    for (const ProgramCase &c : programCases) {
        const std::string problem = cm32p_program_rom_problem(c.image.data(), c.image.size());
        if (c.problem) {
            EXPECT_EQ(problem, c.problem) << c.what;
        } else {
            EXPECT_FALSE(problem.empty()) << c.what;
        }
    }
}

// What a load says of its files: a file of the wrong size, one the model cannot read, one that
// is missing; the line of the file in question says it too.
TEST(RomFiles, LoadMessagesNameTheFile)
{
    using Files = std::vector<KitFile>;
    // Builds a change for load_kit that drops the last byte of the named file, so 65,536 bytes
    // become 65,535. The name is captured by value because the returned function outlives this
    // call.
    auto shorter = [](const char *name) {
        return [name](Files &f) { kit_file(f, name).bytes.pop_back(); };
    };
    // Changes the name and leaves the bytes as they are, so the outcome shows what the load makes
    // of a file it can no longer take by name. The renamed 64 KiB control ROM, for example, is
    // then judged by its size.
    auto renamed = [](const char *name, const char *to) {
        return [name, to](Files &f) { kit_file(f, name).name = to; };
    };
    struct Case {
        const char *what;
        const char *model;
        std::function<void(Files &)> change;
        // True does not mean that each file was accepted. Without a usable reverb ROM the model
        // still loads, with no reverb, and a CM-64 whose wave or program ROM is refused comes up
        // as a CM-32L; a bad or missing control or PCM ROM fails the load.
        bool ok;
        std::string message;
        // Set together with the verdict below, or left null where the load message is all that a
        // case checks.
        const char *file = nullptr; // whose verdict is checked
        const char *verdict = nullptr;
    } cases[] = {
        {"control ROM a byte short", "cm32l", shorter("cm32l_control.rom"), false,
         "CM-32L control ROM \"cm32l_control.rom\" refused: 65,535 bytes; it must have 65,536", "cm32l_control.rom",
         "refused as CM-32L control ROM: 65,535 bytes; it must have 65,536"},
        {"PCM ROM a byte short", "cm32l", shorter("cm32l_pcm.rom"), false,
         "CM-32L PCM ROM \"cm32l_pcm.rom\" refused: 1,048,575 bytes; it must have 1,048,576"},
        {"reverb ROM a byte short", "cm32l", shorter("cm32l_reverb.rom"), true,
         "CM-32L ready: CM-32L reverb ROM \"cm32l_reverb.rom\" refused: 32,767 bytes; it must have 32,768; dumps not "
         "verified (taken by file name); no reverb"},
        {"wave ROM a byte short", "cm64", shorter("cm32p_wave_ic19.rom"), true,
         "CM-32L ready: CM-32P wave ROM ic19 \"cm32p_wave_ic19.rom\" refused: 524,287 bytes; it must have 524,288; "
         "dumps not verified (taken by file name)"},
        {"MT-32 control ROM renamed", "mt32", renamed("mt32_control_v1.07.rom", "control.rom"), false,
         "MT-32 control ROM (64 KiB) not found", "control.rom",
         "PCM card the settings can choose (by size, not verified)"},
        {"MT-32 control ROM a byte short", "mt32", shorter("mt32_control_v1.07.rom"), false,
         "MT-32 control ROM v1.07 \"mt32_control_v1.07.rom\" refused: 65,535 bytes; it must have 65,536"},
        {"MT-32 PCM ROM renamed", "mt32", renamed("cm32l_pcm_ic9.rom", "pcm.rom"), false,
         "MT-32 PCM ROM (512 KiB, ic9 of the CM-32L PCM ROM) not found"},
        {"MT-32 PCM ROM as one half", "mt32",
         [](Files &f) {
             KitFile &pcm = kit_file(f, "cm32l_pcm_ic9.rom");
             // The right side is built in full before it is assigned, so it can still read the old
             // bytes that it replaces. The 512 KiB file becomes its first 256 KiB, under the name
             // of a lower half.
             pcm = {"cm32l_pcm_ic9_low.rom", Bytes(pcm.bytes.begin(), pcm.bytes.begin() + pcm.bytes.size() / 2)};
         },
         false,
         "MT-32 PCM ROM (512 KiB, ic9 of the CM-32L PCM ROM) not found; \"cm32l_pcm_ic9_low.rom\" waits for its "
         "other half, cm32l_pcm_ic9_high (second half of CM-32L PCM ROM ic9)",
         "cm32l_pcm_ic9_low.rom",
         "not used: waits for its other half, cm32l_pcm_ic9_high (second half of CM-32L PCM ROM ic9)"},
        {"MT-32 control ROM halves, one spoilt", "mt32",
         [](Files &f) {
             Bytes h0, h1;
             kit::split_interleaved(kit::mt32_control_rom(0), h0, h1);
             // The even half takes the place of the whole ROM, so no complete control ROM remains
             // among the files.
             kit_file(f, "mt32_control_v1.07.rom") = {"mt32_control_v1.07_even.rom", h0};
             // The noise has the length of the true odd half. The two halves can then be joined to
             // the right size, and the refusal comes from the table check, with both file names in
             // the message.
             f.push_back({"mt32_control_v1.07_odd.rom", filled(h1.size(), 4)});
         },
         false,
         "MT-32 control ROM v1.07 \"mt32_control_v1.07_even.rom\" + \"mt32_control_v1.07_odd.rom\" refused: the TVF key follow maximum is 233, above 16",
         "mt32_control_v1.07_odd.rom", "refused as MT-32 control ROM v1.07: the TVF key follow maximum is 233, above 16"},
        {"control ROM that the tables fail", "cm32l",
         [](Files &f) { kit_file(f, "cm32l_control.rom").bytes[kCm32lMap[kMapPartialCount] + 1] = 0; }, false,
         "CM-32L control ROM \"cm32l_control.rom\" refused: partial mask 1 takes 0 partials"},
        {"program ROM that the tables fail", "cm64",
         [](Files &f) { kit_file(f, "cm32p_program.rom").bytes[cm32p_rom::kSystemMaxima + 2] = 8; }, true,
         "CM-32L ready: CM-32P program ROM \"cm32p_program.rom\" refused: the reverb time maximum is 8, above 7; "
         "dumps not verified (taken by file name)",
         "cm32p_program.rom", "refused as CM-32P program ROM: the reverb time maximum is 8, above 7"},
        {"reverb ROM unreadable", "mt32",
         [](Files &f) {
             // Random bytes; the first program's steps only read, so it has no node.
             Bytes &rom = kit_file(f, "mt32_reverb.rom").bytes;
             // Keeping the size lets the file past the length check, so that its programs are what
             // gets it refused.
             rom = filled(rom.size(), 5);
             // A step is four bytes, and the bit is set in its second byte: step 3 is changed at
             // base + 13. The other bits stay random.
             for (uint32_t step = 0; step < kReverbProgramSteps; ++step)
                 rom[kReverbProgramBase + 4 * step + 1] |= 2;
         },
         true,
         "MT-32 ready: MT-32 reverb ROM \"mt32_reverb.rom\" refused: its reverb programs cannot be read; dumps not "
         "verified (taken by file name); no reverb"},
        {"nothing of the family", "cm32l",
         [](Files &f) {
             // With every name changed no file is recognised, and the load gives its general
             // message instead of naming one missing ROM.
             for (KitFile &k : f)
                 k.name = "x" + k.name;
         },
         false, kNoRomsMessage},
    };
    for (const Case &c : cases) {
        // A fresh module and a fresh set of kit files for each case, so no change carries over to
        // the next.
        ModuleLoad l = load_kit(c.model, c.change);
        EXPECT_EQ(l.ok, c.ok) << c.what;
        EXPECT_EQ(l.message, c.message) << c.what;
        for (const modules::FileLine &line : l.report)
            if (c.file && line.name == c.file) {
                EXPECT_EQ(line.verdict, c.verdict) << c.what;
            }
    }
}

// Whether its program ROM is refused or played, the CM-64 returns to silence once its notes
// have ended: spoilt windows, and reverb lists whose every gain is unity (a feedback that never
// decays).
TEST(RomFiles, SpoiltProgramRomIsRefusedOrEndsInSilence)
{
    using namespace cm32p_rom;
    const Bytes program = kit::cm32p_program_rom();
    std::vector<Bytes> images;
    // Eight windows of 8 KiB cover the 64 KiB image from end to end; window 3, for instance,
    // spoils bytes 24,576 to 32,767. Each has its own seed.
    for (int w = 0; w < 8; ++w)
        images.push_back(spoilt(program, 8192 * size_t(w), 8192, 10 + w));
    Bytes unity = program;
    for (uint32_t i = 0; i < 24; ++i) {
        // The list addresses are read from the untouched program, not from the copy being changed,
        // so gains already written cannot alter where the next list is looked for. The 24 entries
        // are three modes of eight times.
        const uint32_t list = uint32_t(program[kList31 + 2 * i] | program[kList31 + 2 * i + 1] << 8);
        for (uint32_t k = 0; k < 31; ++k)
            unity = with(unity, list + 2 * k, {8, 0});
    }
    images.push_back(unity);
    int played = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        ModuleLoad l = load_kit("cm64", [&](std::vector<KitFile> &f) { kit_file(f, "cm32p_program.rom").bytes = images[i]; });
        // The load must succeed for a refused program ROM as well, because the family then runs as
        // a CM-32L.
        ASSERT_TRUE(l.ok) << i << ": " << l.message;
        const bool cm64 = std::string(l.module->model_name()) == "CM-64";
        // The model name and the message must tell the same story: CM-64 exactly when the message
        // does not report the program ROM as refused.
        EXPECT_EQ(cm64, l.message.find("cm32p_program.rom\" refused") == std::string::npos) << i << ": " << l.message;
        played += cm64;
        for (uint8_t c = 0; c < 4; ++c)
            l.send({uint8_t(0x9A + c), uint8_t(60 + 5 * c), 120});
        // Channels 11 to 14 hold notes 60, 65, 70 and 75; this adds a note on channel 2.
        l.send({0x91, 64, 100});
        l.render(48000);
        for (uint8_t c = 0; c < 4; ++c)
            l.send({uint8_t(0x8A + c), uint8_t(60 + 5 * c), 0});
        l.send({0x81, 64, 0});
        // At 48 kHz this is 18 seconds for releases and reverb to die away. Shortening it could
        // catch a tail that is still fading.
        l.render(48000 * 18);
        const std::vector<int16_t> tail = l.render(4800);
        // The tail is 4,800 stereo frames, so 9,600 samples, and each must be exactly 0: a faint
        // residue fails as well.
        EXPECT_EQ(std::count(tail.begin(), tail.end(), 0), ptrdiff_t(tail.size())) << i;
        EXPECT_EQ(l.counter("cm32p_voices"), 0) << i;
    }
    EXPECT_GT(played, 1); // the unity lists and a window the checks do not cover
}

// A control ROM a window of which was changed is refused, or plays and falls silent once its
// notes are released (a spoilt timbre may release slowly).
TEST(RomFiles, SpoiltControlRomIsRefusedOrEndsInSilence)
{
    const Bytes control = kit::cm32l_control_rom();
    int played = 0;
    for (int w = 0; w < 8; ++w) {
        const Bytes image = spoilt(control, 8192 * size_t(w), 8192, 20 + w);
        ModuleLoad l = load_kit("cm32l", [&](std::vector<KitFile> &f) { kit_file(f, "cm32l_control.rom").bytes = image; });
        // The load must decide as the check function does when called directly, so the two cannot
        // drift apart unnoticed.
        EXPECT_EQ(l.ok, cm32l_control_rom_problem(image.data(), image.size(), kCm32lMap).empty()) << w << ": " << l.message;
        // Unlike the program ROM above, a refused control ROM leaves no model to play, so the
        // window ends here.
        if (!l.ok)
            continue;
        ++played;
        const std::vector<uint8_t> keys = {0x91, 0x92, 0x93, 0x94};
        for (uint8_t status : keys)
            l.send({status, 60, 110});
        l.send({0x99, 36, 110});
        l.render(48000);
        // Taking 10h from a note-on status gives the note-off of the same channel: 91h becomes
        // 81h.
        for (uint8_t status : keys)
            l.send({uint8_t(status - 0x10), 60, 0});
        l.send({0x89, 36, 0});
        l.render(48000 * 70);
        const std::vector<int16_t> tail = l.render(4800);
        EXPECT_EQ(std::count(tail.begin(), tail.end(), 0), ptrdiff_t(tail.size())) << w;
        // Silence alone could hide a partial that is still held, so the count must be back at 32.
        // A missing counter reads as 0 and would fail here.
        EXPECT_EQ(l.counter("partials_free"), 32) << w;
    }
    // Keeps the test from passing with each window refused and nothing played.
    EXPECT_GT(played, 0);
}

} // namespace
