// The CM-64 family's folders through the host's load, as the program reads them: dumps that are
// spoilt the way failed reads spoil them are refused naming the file and why (never "ready" and
// silent), every file's report line says what it is used as or why not, and a good dump is never
// blocked by a bad one beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"
#include "modules/cm64/cm32p/generator/voice_generator.h"
#include "modules/cm64/cm32p/testkit/kit.h"
#include "modules/cm64/cm32l/reverb/reverb.h"
#include "modules/cm64/testkit/kit.h"
#include "tests/host/temp_dir.h"
#include "tools/probe-support/probe.h"

namespace {

using cm64::Bytes;
using cm64::kit::KitFile;
using Files = std::vector<KitFile>;

// Returns a reference into files, which a later push_back or removeFile may invalidate. The list
// must not be empty, because a missing name falls back to its first entry.
KitFile &fileOf(Files &files, const std::string &name)
{
    for (KitFile &f : files)
        if (f.name == name)
            return f;
    // Marks the test as failed but does not stop it, so the caller still needs a valid reference
    // to go on with.
    ADD_FAILURE() << "no file " << name;
    return files.front();
}

// Keeps the order of the remaining files. A name that is not in the list removes nothing and
// reports nothing.
void removeFile(Files &files, const std::string &name)
{
    files.erase(std::remove_if(files.begin(), files.end(), [&](const KitFile &f) { return f.name == name; }),
                files.end());
}

// The standard fixes the sequence mt19937 gives for a seed, so a case gets the same bytes on each
// run and platform. The low 8 bits of each number are kept.
Bytes randomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng{seed};
    Bytes b(n);
    for (uint8_t &v : b)
        v = uint8_t(rng());
    return b;
}

// The two halves of an image one after the other: a chip read as one of twice its size.
Bytes mirrored(const Bytes &b)
{
    Bytes out(b.begin(), b.begin() + std::ptrdiff_t(b.size() / 2));
    out.insert(out.end(), out.begin(), out.end());
    return out;
}

// b is taken by value, so the caller's image stays as it was. The length does not change: of
// 65,536 bytes, those from 32,768 on become value, and a check on size alone would still pass.
Bytes withBlankSecondHalf(Bytes b, uint8_t value)
{
    std::fill(b.begin() + std::ptrdiff_t(b.size() / 2), b.end(), value);
    return b;
}

// A blank chip behind a header of a few bytes.
Bytes headerOnly(size_t n) { Bytes b(n, 0); b[0] = 0x12; b[1] = 0x34; b[2] = 0x56; b[3] = 0x78; return b; }

// The kit's ic18 with its sine's wave bytes all of the step that changes nothing: the tone
// records stand, the samples they point to are silence.
Bytes silentIc18()
{
    // The edit is made on the linear image, where the sine's bytes lie in one run from 0x8001;
    // permute_dump then puts the result back into the order of a dump.
    Bytes linear = cm64::cm32p_kit::wave_linear(0);
    uint8_t still = 0;
    // Looks for the first index whose step in the table is 0. The loop relies on the table holding
    // such an entry, or it would not end there.
    while (cm64::kCm32pDeltaTable[still] != 0)
        ++still;
    std::fill(linear.begin() + 0x8001, linear.begin() + 0x8001 + cm64::cm32p_kit::kSinePeriod, still);
    return cm64::cm32p_kit::permute_dump(linear);
}

void writeFolder(const TempDir &dir, const Files &files)
{
    // Each stream is a temporary that closes at the end of its statement, so the file is complete
    // before the load reads it. Two entries of the same name would leave only the later one, since
    // opening truncates the file.
    for (const KitFile &f : files)
        std::ofstream(dir.path(f.name), std::ios::binary)
            .write(reinterpret_cast<const char *>(f.bytes.data()), std::streamsize(f.bytes.size()));
}

// After a failed load only text and lines are filled; model stays empty and both peaks stay 0, so
// they say nothing about the sound.
struct Outcome {
    bool loaded = false;
    std::string text;  // the load's message, or its status
    std::string model; // the model loaded
    std::map<std::string, std::string> lines;
    int32_t peak2 = 0, peak11 = 0; // a note on MIDI channel 2 (the CM-32L's part 1), on 11 (the CM-32P's)
};

// The files in a folder of their own through the host's load, with the card of that name in the
// folder when one is given; a note on each section once it loaded.
Outcome load(const Files &files, const std::string &card = "")
{
    // Declared before player, so it is destroyed after it and the folder outlasts the player that
    // loaded from it.
    TempDir dir;
    writeFolder(dir, files);
    Outcome o;
    probe::Player player(probe::cm64_adapter);
    probe::LoadOptions options;
    options.folder = dir.path();
    if (!card.empty())
        options.card = dir.path(card);
    o.loaded = player.load(options, o.text);
    // Read before the early return, because the report lines of a refused folder are checked as
    // well.
    for (const modules::FileLine &line : synth_file_report(int32_t(probe::cm64_adapter.kind)))
        o.lines[line.name] = line.verdict;
    if (!o.loaded)
        return o;
    o.model = player.module()->model_name();
    // 0x91 is a note-on for MIDI channel 2 and 0x9A one for channel 11, as the low four bits count
    // channels from 0. The pointer beside each status says which peak the note's level goes to.
    for (const auto &[status, peak] : {std::pair{uint8_t(0x91), &o.peak2}, std::pair{uint8_t(0x9A), &o.peak11}}) {
        std::vector<int16_t> out;
        player.send({status, 69, 100});
        // render_until takes a position counted from the start, so the length is added to the
        // current frame. Only these 24,000 frames are measured.
        player.render_until(player.frames() + 24000, &out);
        // Taking 0x10 off the status turns a note-on into the note-off of the same channel: 0x91
        // becomes 0x81.
        player.send({uint8_t(status - 0x10), 69, 0});
        // These 48,000 frames are thrown away, to let the first note fade before the second is
        // measured. What is left of it is why check allows the CM-32P peak of a CM-32L to be a
        // little above 0.
        player.render_until(player.frames() + 48000, nullptr);
        *peak = probe::measure(out).peak;
    }
    return o;
}

Files kit(const char *model) { return cm64::kit::kit_files(model); }

// A file missing from the report gives "(no line)", so a comparison fails with readable text.
std::string lineOf(const Outcome &o, const std::string &file)
{
    const auto at = o.lines.find(file);
    return at == o.lines.end() ? "(no line)" : at->second;
}

// One folder and what must come of it: the kit named by kitModel, altered by change, then loaded.
// texts need only appear somewhere in the message or status, while each entry of lines must equal
// the file's whole report line.
struct Case {
    const char *what;
    const char *kitModel;
    // May be null, which loads the kit as it is.
    std::function<void(Files &)> change;
    bool loaded;
    const char *model;                // the model loaded (when it loads)
    std::vector<std::string> texts;   // in the message or status
    std::map<std::string, std::string> lines; // file: its report line, whole
    // Name of a file in the same folder to choose as the PCM card; empty chooses none.
    std::string card = "";
};

// Runs one case from kit to comparison. A refused folder is checked for its texts and report lines
// only; a loaded one must also name the right model and be heard.
void check(const Case &c)
{
    SCOPED_TRACE(c.what);
    Files files = kit(c.kitModel);
    // Calling an empty std::function throws, so a case without a change skips the call.
    if (c.change)
        c.change(files);
    const Outcome o = load(files, c.card);
    SCOPED_TRACE(o.text);
    EXPECT_EQ(o.loaded, c.loaded);
    for (const std::string &text : c.texts)
        EXPECT_NE(o.text.find(text), std::string::npos) << text;
    for (const auto &[file, line] : c.lines)
        EXPECT_EQ(lineOf(o, file), line) << file;
    if (!o.loaded) {
        // A refusal must not read like a success, and model and the peaks were never filled, so
        // the checks end here.
        EXPECT_EQ(o.text.find("ready"), std::string::npos);
        return;
    }
    EXPECT_EQ(o.model, c.model);
    // What loads sounds: the CM-32L section always, the CM-32P section when it is a CM-64.
    EXPECT_GT(o.peak2, 1000);
    if (o.model == std::string("CM-64")) {
        EXPECT_GT(o.peak11, 1000);
    } else {
        EXPECT_LT(o.peak11, 100); // the tail of the note before
    }
}

// The report line of a sound CM-32P file that goes unused because another file of its section was
// refused.
const std::string kLeftOut = "not used: the CM-32P section is left out (a file of it is refused)";

// What a refusal costs depends on the ROM. Without a usable control or PCM ROM nothing loads; a
// refused CM-32P file leaves a CM-32L playing; a refused reverb ROM leaves the model playing with
// "no reverb".
TEST(Cm64DumpChecks, ADumpThatCannotSoundIsRefusedNamingItAndWhy)
{
    const std::string mirror = "its two halves are the same (a mirrored read)";
    const std::string noPartial = "the timbre of power-on part 1 (preset timbre A 1) switches no partial on";
    // The damage is found at different depths, and the text follows it. Mirrored or almost blank
    // images are refused from their bytes alone, and others when the power-on timbre, tone or
    // reverb program turns out unusable. If each file passes alone but notes stay silent, the
    // refusal names all the files that were played together.
    const Case cases[] = {
        {"CM-32L control ROM mirrored", "cm32l", [](Files &f) { fileOf(f, "cm32l_control.rom").bytes = mirrored(fileOf(f, "cm32l_control.rom").bytes); },
         false, "", {"CM-32L control ROM \"cm32l_control.rom\" refused: " + mirror},
         {{"cm32l_control.rom", "refused as CM-32L control ROM: " + mirror}}},
        {"MT-32 control ROM mirrored", "mt32",
         [](Files &f) { fileOf(f, "mt32_control_v1.07.rom").bytes = mirrored(fileOf(f, "mt32_control_v1.07.rom").bytes); },
         false, "", {"MT-32 control ROM v1.07 \"mt32_control_v1.07.rom\" refused: " + mirror},
         {{"cm32l_pcm_ic9.rom", "CM-32L PCM ROM ic9, first half (by name, not verified)"}}},
        {"CM-64 with its control ROM mirrored", "cm64",
         [](Files &f) { fileOf(f, "cm32l_control.rom").bytes = mirrored(fileOf(f, "cm32l_control.rom").bytes); },
         false, "", {"CM-32L control ROM \"cm32l_control.rom\" refused: " + mirror}, {}},
        {"CM-32L control ROM, second half 00h", "cm32l",
         [](Files &f) { fileOf(f, "cm32l_control.rom").bytes = withBlankSecondHalf(fileOf(f, "cm32l_control.rom").bytes, 0); },
         false, "", {"CM-32L control ROM \"cm32l_control.rom\" refused: " + noPartial}, {}},
        {"MT-32 control ROM, second half 00h", "mt32",
         [](Files &f) {
             // The same damage as in the CM-32L case above, but here it shows only when notes are
             // played. The control ROM cannot be blamed alone, so the message names the PCM ROM
             // beside it.
             fileOf(f, "mt32_control_v1.07.rom").bytes = withBlankSecondHalf(fileOf(f, "mt32_control_v1.07.rom").bytes, 0);
         },
         false, "",
         {"MT-32 control and PCM ROMs \"mt32_control_v1.07.rom\" + \"cm32l_pcm_ic9.rom\" refused: a note on each "
          "MIDI channel stays silent"},
         {{"mt32_control_v1.07.rom",
           "refused as MT-32 control ROM: with \"cm32l_pcm_ic9.rom\", a note on each MIDI channel stays silent"}}},
        {"CM-32L PCM ROM, a header and 00h", "cm32l", [](Files &f) { fileOf(f, "cm32l_pcm.rom").bytes = headerOnly(1048576); },
         false, "", {"CM-32L PCM ROM \"cm32l_pcm.rom\" refused: holds 00h in all but 4 of its bytes"},
         {{"cm32l_pcm.rom", "refused as CM-32L PCM ROM: holds 00h in all but 4 of its bytes"}}},
        {"CM-32P wave ROMs ic18 and ic19 swapped", "cm64",
         [](Files &f) { std::swap(fileOf(f, "cm32p_wave_ic18.rom").bytes, fileOf(f, "cm32p_wave_ic19.rom").bytes); },
         true, "CM-32L",
         {"CM-32L ready: CM-32P wave ROM ic18 \"cm32p_wave_ic18.rom\" refused: the tone of power-on part 1 "
          "(internal tone 1) is no tone record (its name holds 00h)"},
         {{"cm32p_wave_ic18.rom", "refused as CM-32P wave ROM ic18: the tone of power-on part 1 (internal tone 1) is no "
                                  "tone record (its name holds 00h)"},
          {"cm32p_wave_ic19.rom", kLeftOut},
          {"cm32p_program.rom", kLeftOut}}},
        {"CM-32P ic18 holding the first half of the CM-32L PCM ROM", "cm64",
         [](Files &f) {
             // A reference is enough here: the assignment changes the bytes of another entry and
             // leaves the list itself alone.
             const Bytes &pcm = fileOf(f, "cm32l_pcm.rom").bytes;
             // 524,288 bytes is the 512 KiB of a wave ROM, so the size is right and only the
             // content can give the file away. The expected text stops before the part number and
             // the reason.
             fileOf(f, "cm32p_wave_ic18.rom").bytes.assign(pcm.begin(), pcm.begin() + 524288);
         },
         true, "CM-32L", {"CM-32P wave ROM ic18 \"cm32p_wave_ic18.rom\" refused: the tone of power-on part"},
         {{"cm32p_wave_ic20.rom", kLeftOut}}},
        {"CM-32P samples that are silence", "cm64", [](Files &f) { fileOf(f, "cm32p_wave_ic18.rom").bytes = silentIc18(); },
         true, "CM-32L",
         {"CM-32P program and wave ROMs \"cm32p_program.rom\" + \"cm32p_wave_ic18.rom\" + \"cm32p_wave_ic19.rom\" + "
          "\"cm32p_wave_ic20.rom\" refused: a note on each MIDI channel stays silent"},
         {{"cm32p_wave_ic18.rom", "refused as CM-32P wave ROM ic18: with \"cm32p_program.rom\" + \"cm32p_wave_ic19.rom\" "
                                  "+ \"cm32p_wave_ic20.rom\", a note on each MIDI channel stays silent"}}},
        {"CM-32L reverb ROM, a header and 00h", "cm32l", [](Files &f) { fileOf(f, "cm32l_reverb.rom").bytes = headerOnly(32768); },
         true, "CM-32L",
         {"CM-32L ready: CM-32L reverb ROM \"cm32l_reverb.rom\" refused: holds 00h in all but 4 of its bytes", "no reverb"},
         {}},
        {"CM-32L reverb ROM whose programs are 00h", "cm32l",
         [](Files &f) { fileOf(f, "cm32l_reverb.rom").bytes = withBlankSecondHalf(randomBytes(32768, 1), 0); },
         true, "CM-32L",
         {"CM-32L reverb ROM \"cm32l_reverb.rom\" refused: its power-on reverb program gives no output", "no reverb"},
         {{"cm32l_reverb.rom", "refused as CM-32L reverb ROM: its power-on reverb program gives no output"}}},
        {"MT-32 reverb ROM whose programs are 00h", "mt32",
         [](Files &f) { fileOf(f, "mt32_reverb.rom").bytes = withBlankSecondHalf(randomBytes(32768, 2), 0); },
         true, "MT-32", {"its power-on reverb program gives no output", "no reverb"}, {}},
        // A real dump may end in long runs of one value that nothing reads.
        {"dumps with long blank runs nothing reads", "cm64",
         [](Files &f) {
             // The reverb programs lie in the second half, which the cases above blank to get a
             // refusal. Here the first 0x4000 = 16,384 of the 32,768 bytes are blanked instead,
             // and the ROM must still be accepted.
             Bytes &reverb = fileOf(f, "cm32l_reverb.rom").bytes;
             std::fill(reverb.begin(), reverb.begin() + 0x4000, 0xFF);
             // ic18 is left alone because it holds the tone records and the sine that the notes
             // need.
             for (const char *name : {"cm32p_wave_ic19.rom", "cm32p_wave_ic20.rom"})
                 fileOf(f, name).bytes = withBlankSecondHalf(fileOf(f, name).bytes, 0xFF);
         },
         true, "CM-64", {"CM-64 ready: dumps not verified (taken by file name)"}, {}},
    };
    for (const Case &c : cases)
        check(c);
}

// Follows files that are sound but not used, along with cards and sizes that do not fit. The
// report must give each one its reason: a missing partner, another file already used for the same
// ROM, an incomplete section or a wrong size.
TEST(Cm64DumpChecks, EveryFileLineSaysWhatItIsUsedAsOrWhyNot)
{
    // Replaces a control ROM by its even and odd halves under the names given. A null name leaves
    // that half out, which is how a case gets a half without its partner.
    auto split = [](Files &f, const char *name, const char *even, const char *odd) {
        Bytes h0, h1;
        // The halves are copied out first, because removing the file destroys the bytes they come
        // from.
        cm64::kit::split_interleaved(fileOf(f, name).bytes, h0, h1);
        removeFile(f, name);
        if (even)
            f.push_back({even, h0});
        if (odd)
            f.push_back({odd, h1});
    };
    const std::string pcmUsed = "not used: \"cm32l_pcm.rom\" is used as the CM-32L PCM ROM";
    // A file chosen as the card but already used as a ROM keeps its ROM report line, and only the
    // status says it is not a card. For cards the limit is 524,288 bytes: 600,000 and 1,048,577
    // are both over it and must get the same text, although the second is also larger than the 1
    // MiB PCM ROM.
    const Case cases[] = {
        {"one half of a split control ROM", "mt32",
         [&](Files &f) { split(f, "mt32_control_v1.07.rom", "mt32_control_v1.07_even.rom", nullptr); }, false, "",
         {"MT-32 control ROM (64 KiB) not found; \"mt32_control_v1.07_even.rom\" waits for its other half, "
          "mt32_control_v1.07_odd (MT-32 control ROM v1.07, odd bytes)"},
         {{"mt32_control_v1.07_even.rom",
           "not used: waits for its other half, mt32_control_v1.07_odd (MT-32 control ROM v1.07, odd bytes)"},
          {"cm32l_pcm_ic9.rom", "CM-32L PCM ROM ic9, first half (by name, not verified)"}}},
        {"halves of two versions", "mt32",
         [&](Files &f) {
             // An odd half of v1.06 and an even half of v1.07 together have the size of a control
             // ROM, but they must not be joined. Each goes on waiting for the partner of its own
             // version.
             Bytes h0, h1;
             cm64::kit::split_interleaved(cm64::kit::mt32_control_rom(1), h0, h1);
             f.push_back({"mt32_control_v1.06_odd.rom", h1});
             split(f, "mt32_control_v1.07.rom", "mt32_control_v1.07_even.rom", nullptr);
         },
         false, "",
         {"\"mt32_control_v1.07_even.rom\" waits for its other half, mt32_control_v1.07_odd",
          "\"mt32_control_v1.06_odd.rom\" waits for its other half, mt32_control_v1.06_even"},
         {{"mt32_control_v1.06_odd.rom",
           "not used: waits for its other half, mt32_control_v1.06_even (MT-32 control ROM v1.06, even bytes)"}}},
        {"a whole PCM ROM and its halves", "cm32l",
         [](Files &f) {
             // A copy, not a reference: the push_back calls below may move the list's entries, and
             // the second half is still read after the first call.
             const Bytes pcm = fileOf(f, "cm32l_pcm.rom").bytes;
             f.push_back({"cm32l_pcm_ic9.rom", Bytes(pcm.begin(), pcm.begin() + 524288)});
             f.push_back({"cm32l_pcm_ic8.rom", Bytes(pcm.begin() + 524288, pcm.end())});
         },
         true, "CM-32L", {},
         {{"cm32l_pcm.rom", "CM-32L PCM ROM (by name, not verified)"},
          {"cm32l_pcm_ic9.rom", pcmUsed},
          {"cm32l_pcm_ic8.rom", pcmUsed}}},
        {"CM-32L and MT-32 ROMs", "cm32l",
         [](Files &f) {
             // The MT-32 kit's PCM file is left out because its bytes are the first half of the
             // whole PCM ROM already in this folder.
             for (const KitFile &m : kit("mt32"))
                 if (m.name != "cm32l_pcm_ic9.rom")
                     f.push_back(m);
         },
         true, "CM-32L", {},
         {{"mt32_control_v1.07.rom", "not used: \"cm32l_control.rom\" is used as the CM-32L control ROM"},
          {"mt32_reverb.rom", "not used: \"cm32l_reverb.rom\" is used as the CM-32L reverb ROM"}}},
        {"two versions of the MT-32 control ROM", "mt32",
         [](Files &f) { f.push_back({"mt32_control_v1.06.rom", cm64::kit::mt32_control_rom(1)}); }, true, "MT-32", {},
         {{"mt32_control_v1.06.rom", "not used: \"mt32_control_v1.07.rom\" is used as the MT-32 control ROM"},
          {"mt32_control_v1.07.rom", "MT-32 control ROM v1.07 (by name, not verified)"}}},
        {"CM-32P ROMs without ic20", "cm64", [](Files &f) { removeFile(f, "cm32p_wave_ic20.rom"); }, true, "CM-32L",
         {"CM-32P ROMs found but not a CM-64: CM-32P wave ROM ic20 (512 KiB) not found"},
         {{"cm32p_program.rom",
           "not used: CM-32P ROMs found but not a CM-64: CM-32P wave ROM ic20 (512 KiB) not found"}}},
        {"a ROM in use chosen as the card", "cm64", nullptr, true, "CM-64",
         {"PCM card \"cm32p_wave_ic18.rom\" not used (a ROM image, not a card)"},
         {{"cm32p_wave_ic18.rom", "CM-32P wave ROM ic18 (by name, not verified)"}}, "cm32p_wave_ic18.rom"},
        {"a card over 1 MiB", "cm64", [](Files &f) { f.push_back({"big.card", Bytes(1048577, 0x5A)}); }, true, "CM-64",
         {"PCM card \"big.card\" not used (larger than 524,288 bytes)"},
         {{"big.card", "not used: larger than 524,288 bytes"}}, "big.card"},
        {"a card over 512 KiB", "cm64", [](Files &f) { f.push_back({"big.card", Bytes(600000, 0x5A)}); }, true, "CM-64",
         {"PCM card \"big.card\" not used (larger than 524,288 bytes)"},
         {{"big.card", "not used: larger than 524,288 bytes"}}, "big.card"},
        {"a reverb ROM of one byte", "cm32l", [](Files &f) { fileOf(f, "cm32l_reverb.rom").bytes = Bytes(1, 7); }, true,
         "CM-32L", {"CM-32L reverb ROM \"cm32l_reverb.rom\" refused: 1 byte; it must have 32,768"},
         {{"cm32l_reverb.rom", "refused as CM-32L reverb ROM: 1 byte; it must have 32,768"}}},
    };
    for (const Case &c : cases)
        check(c);
}

// For each file of each kit: a bad copy sorted before it does not keep it out, and two bad
// copies are both refused, each named with why.
TEST(Cm64DumpChecks, AGoodDumpIsNeverBlockedByABadOne)
{
    // The kits are taken one by one, and each of their ROMs in turn gets a bad copy beside it, so
    // a failure points to a single file.
    for (const char *model : {"cm64", "cm32l", "mt32"}) {
        const Files files = kit(model);
        // The untouched kit is the baseline for the model, report lines and peaks below, so the
        // test stops if it does not load.
        const Outcome alone = load(files);
        ASSERT_TRUE(alone.loaded) << alone.text;
        for (const KitFile &good : files) {
            // The card is not a ROM the table names, so the ROM refusals expected below do not
            // apply to it.
            if (good.name == "cm32p_card.rom")
                continue;
            // Cuts the four characters of ".rom" off the end, not at the first dot, so
            // "mt32_control_v1.07.rom" becomes "mt32_control_v1.07.bin" and keeps its version.
            const std::string stem = good.name.substr(0, good.name.size() - 4);
            const std::string bad = stem + ".bin"; // before ".rom" in name order
            SCOPED_TRACE(std::string(model) + ": " + good.name);
            const std::string blank = "holds 00h in all but 4 of its bytes";
            Files before = files;
            // The bad copy has the size of the good file, so it is refused for its content: the
            // four header bytes are the only ones that are not 00h.
            before.push_back({bad, headerOnly(good.bytes.size())});
            const Outcome o = load(before);
            EXPECT_TRUE(o.loaded) << o.text;
            EXPECT_EQ(o.model, alone.model);
            EXPECT_NE(o.text.find("\"" + bad + "\" refused: " + blank), std::string::npos) << o.text;
            EXPECT_NE(lineOf(o, bad).find("refused as "), std::string::npos) << lineOf(o, bad);
            EXPECT_EQ(lineOf(o, good.name), lineOf(alone, good.name));
            // Equal peaks, not just loud ones, show that the bad copy changed nothing in what is
            // played.
            EXPECT_EQ(o.peak2, alone.peak2);
            EXPECT_EQ(o.peak11, alone.peak11);

            Files both = before;
            // One byte short, for example 32,767 in place of 32,768, so the good file is now
            // refused as well.
            fileOf(both, good.name).bytes.pop_back();
            // Whether this folder still loads depends on the ROM: without a reverb ROM it does,
            // without a control ROM it does not. So only the two refusals and the report line are
            // checked.
            const Outcome two = load(both);
            EXPECT_NE(two.text.find("\"" + bad + "\" refused: " + blank), std::string::npos) << two.text;
            EXPECT_NE(two.text.find("\"" + good.name + "\" refused: "), std::string::npos) << two.text;
            EXPECT_NE(lineOf(two, good.name).find("refused as "), std::string::npos) << lineOf(two, good.name);
        }
    }
}

// A file refused only by its section's check does not keep a good copy out either.
TEST(Cm64DumpChecks, ASectionCheckTriesTheNextCopy)
{
    // These copies pass the checks made on a single file's bytes and fail only once the CM-32P
    // section is tried. The load must then go on to the next copy of ic18, and give up the section
    // only when none is left.
    const Case cases[] = {
        {"a swapped ic18 before the good one", "cm64",
         [](Files &f) { f.push_back({"cm32p_wave_ic18.bin", fileOf(f, "cm32p_wave_ic19.rom").bytes}); }, true, "CM-64",
         {"CM-64 ready: CM-32P wave ROM ic18 \"cm32p_wave_ic18.bin\" refused: the tone of power-on part 1"},
         {{"cm32p_wave_ic18.rom", "CM-32P wave ROM ic18 (by name, not verified)"}}},
        {"two bad copies of ic18", "cm64",
         [](Files &f) {
             // The bytes of ic19 have the right size but no tone record where ic18 has one. The
             // name ending in ".bin" puts this copy ahead of the ".rom" one.
             f.push_back({"cm32p_wave_ic18.bin", fileOf(f, "cm32p_wave_ic19.rom").bytes});
             // The second copy keeps its tone records, so it gets past the check that stops the
             // first and fails only when its notes stay silent. That is why the two refusals read
             // differently.
             fileOf(f, "cm32p_wave_ic18.rom").bytes = silentIc18();
         },
         true, "CM-32L",
         {"CM-32P wave ROM ic18 \"cm32p_wave_ic18.bin\" refused: the tone of power-on part 1",
          "CM-32P program and wave ROMs \"cm32p_program.rom\" + \"cm32p_wave_ic18.rom\" + \"cm32p_wave_ic19.rom\" + "
          "\"cm32p_wave_ic20.rom\" refused: a note on each MIDI channel stays silent"},
         {{"cm32p_wave_ic19.rom", "refused as CM-32P wave ROM ic19: with \"cm32p_program.rom\" + \"cm32p_wave_ic18.rom\" "
                                  "+ \"cm32p_wave_ic20.rom\", a note on each MIDI channel stays silent"}}},
    };
    for (const Case &c : cases)
        check(c);
}

// A CM-64 folder whose CM-32P section was refused plays as a CM-32L; a scan of the same folder
// (which allows a CM-64 by its files) does not load it again and again.
TEST(Cm64DumpChecks, AFolderPlayedWithoutItsCm32pSectionIsNotReloadedByItsScan)
{
    // Swapping the two wave ROMs gets ic18 refused at load, while the names and sizes in the
    // folder still look like a complete CM-64.
    Files files = kit("cm64");
    std::swap(fileOf(files, "cm32p_wave_ic18.rom").bytes, fileOf(files, "cm32p_wave_ic19.rom").bytes);
    TempDir dir;
    writeFolder(dir, files);
    probe::Player player(probe::cm64_adapter);
    probe::LoadOptions options;
    options.folder = dir.path();
    std::string status;
    // The checks below compare a scan with the model loaded here, so nothing after this line makes
    // sense if the load fails.
    ASSERT_TRUE(player.load(options, status)) << status;
    modules::Module &module = *player.module();
    EXPECT_STREQ(module.model_name(), "CM-32L");
    ASSERT_TRUE(module.begin_scan());
    // The scan gets the same files as the load, still swapped.
    for (const KitFile &f : files)
        module.scan_file(f.name.c_str(), f.bytes);
    module.end_scan();
    // The scan's result and the loaded CM-32L differ, but loading the folder again would end the
    // same way, so no reload may be asked for.
    EXPECT_FALSE(module.needs_reload());
    // A PCM card belongs to the CM-32P section, which was left out here.
    EXPECT_FALSE(module.takes_card());

    // A folder that now allows another model is loaded again.
    module.begin_scan();
    // These files allow an MT-32 and nothing more, so the loaded CM-32L no longer fits the folder.
    for (const KitFile &f : kit("mt32"))
        module.scan_file(f.name.c_str(), f.bytes);
    module.end_scan();
    EXPECT_TRUE(module.needs_reload());
}

} // namespace
