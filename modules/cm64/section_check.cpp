#include "modules/cm64/section_check.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "modules/cm64/cm32p/data/program_map.h"
#include "modules/cm64/cm32p/data/wave_map.h"
#include "modules/cm64/front.h"
#include "modules/common/file_verdict.h"
#include "modules/common/message_text.h"

namespace cm64 {

namespace {

constexpr uint32_t kBlocks = 200; // 0.2 s at 32 kHz
constexpr uint8_t kKey = 60, kVelocity = 127;

// A peak of a section's samples in 16-bit output steps (its weight in the output stage).
double outputSteps(double peak, bool cm32p)
{
    OutputFilter filter;
    cm64_init_output_filter(filter);
    return std::fabs(double(cm64_output_sample(float(peak * (cm32p ? filter.cm32p_left : filter.cm32l_left)))));
}

template <typename Render>
double renderPeak(Render render)
{
    double peak = 0;
    float left[32], right[32];
    for (uint32_t b = 0; b < kBlocks; ++b) {
        render(left, right);
        for (int i = 0; i < 32; ++i)
            peak = std::max({peak, double(std::fabs(left[i])), double(std::fabs(right[i]))});
    }
    return peak;
}

std::string silence(double steps)
{
    const long peak = std::lround(steps);
    return peak == 0 ? std::string("a note on each MIDI channel stays silent")
                     : modules::message_text("a note on each MIDI channel stays silent (peak %ld)", peak);
}

// The tone records the CM-32P's power-on parts play, where ic18 holds them: a name of text
// (bytes 0-9, padded with spaces) that is not blank.
std::string toneRecordProblem(const Cm32pRomSet &roms)
{
    for (uint32_t part = 0; part < 6; ++part) {
        const uint32_t setup = kCm32pRomPartSetup + 21 * part;
        if (setup + 1 >= roms.program_rom.size() || roms.program_rom[setup] != 0)
            continue; // a card tone
        uint32_t tone = roms.program_rom[setup + 1];
        tone = tone > 83 ? 85 : tone;
        const uint8_t *name = roms.waveSpace.data() + cm32pToneRecord(tone);
        bool blank = true;
        for (int i = 0; i < 10; ++i) {
            if (name[i] < 0x20 || name[i] == 0x7F)
                return modules::message_text("the tone of power-on part %u (internal tone %u) is no tone record (its "
                                             "name holds %02Xh)",
                                             part + 1, tone + 1, unsigned(name[i]));
            blank = blank && name[i] == ' ';
        }
        if (blank)
            return modules::message_text("the tone of power-on part %u (internal tone %u) has a blank name", part + 1,
                                         tone + 1);
    }
    return {};
}

} // namespace

SectionProblem cm32l_section_problem(const Cm64RomImages &images, bool mt32, const RomProfile &checked)
{
    Cm64RomImages own;
    const int control = mt32 ? kSlotMt32Control : kSlotCm32lControl, pcm = mt32 ? kSlotMt32Pcm : kSlotCm32lPcm;
    own.slot[control] = images.slot[control];
    own.slot[pcm] = images.slot[pcm];
    auto section = std::make_unique<Cm32lSection>();
    if (!cm32l_section_build(*section, own, mt32, checked))
        return {}; // the build says why
    cm32l_runtime_reset(*section->runtime);
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t on[3] = {uint8_t(0x90 | channel), kKey, kVelocity};
        cm32l_serial_write(section->runtime->serial, 0, on, 3);
    }
    const double steps =
        outputSteps(renderPeak([&](float *l, float *r) { cm32l_section_render(*section, l, r, 32); }), false);
    return steps < kSoundingPeak ? SectionProblem{silence(steps), -1} : SectionProblem{};
}

SectionProblem cm32p_section_problem(const Cm64RomImages &images, const Cm32pCardProfile &cards)
{
    auto section = std::make_unique<Cm32pSection>();
    if (!cm32p_section_build(*section, images, nullptr, 0, cards))
        return {}; // the build says why
    if (std::string why = toneRecordProblem(*section->roms); !why.empty())
        return {why, kSlotCm32pIc18};
    for (uint8_t channel = 0; channel < 16; ++channel) {
        const uint8_t on[3] = {uint8_t(0x90 | channel), kKey, kVelocity};
        cm32p_section_deliver(*section, on, 3, 0);
    }
    const double steps =
        outputSteps(renderPeak([&](float *l, float *r) { cm32p_section_render(*section, l, r, 32); }), true);
    return steps < kSoundingPeak ? SectionProblem{silence(steps), -1} : SectionProblem{};
}

namespace {

struct Section {
    const char *name; // its files together, in messages
    std::vector<int> slots;
    std::function<SectionProblem(const Cm64RomImages &)> problem;
};

// A check that failed: the problem and the files of the section's slots then.
struct Attempt {
    SectionProblem problem;
    std::vector<Files> files; // by the section's slots
};

Files allFiles(const std::vector<Files> &files)
{
    Files all;
    for (const Files &f : files)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

// "with "b", " for the files of the section other than 'own'.
std::string withOthers(const Files &all, const Files &own)
{
    Files others;
    for (const std::string &f : all)
        if (!cm64_files_hold(own, f))
            others.push_back(f);
    return others.empty() ? std::string() : "with " + cm64_files_text(others) + ", ";
}

// The refusal of the files of the section's slot k in an attempt: a message and their lines.
void refuseSlot(const Section &s, const Attempt &a, size_t k, SectionRefusals &out)
{
    const char *label = kSlotLabel[s.slots[k]];
    const std::string why = (a.problem.slot < 0 ? withOthers(allFiles(a.files), a.files[k]) : "") + a.problem.why;
    out.messages.push_back(std::string(label) + " " + cm64_files_text(a.files[k]) + " refused: " + why);
    for (const std::string &file : a.files[k])
        out.lines.emplace_back(file, modules::refused_verdict(label, why));
}

// The refusal of an attempt that no spare mended: the file at fault, or the section's files.
void refuseAttempt(const Section &s, const Attempt &a, SectionRefusals &out)
{
    for (size_t k = 0; k < s.slots.size(); ++k)
        if (a.problem.slot == s.slots[k]) {
            refuseSlot(s, a, k, out);
            return;
        }
    const Files all = allFiles(a.files);
    out.messages.push_back(std::string(s.name) + " " + cm64_files_text(all) + " refused: " + a.problem.why);
    for (size_t k = 0; k < s.slots.size(); ++k)
        for (const std::string &file : a.files[k])
            out.lines.emplace_back(file, modules::refused_verdict(kSlotLabel[s.slots[k]],
                                                                  withOthers(all, {file}) + a.problem.why));
}

struct Held {
    Bytes bytes;
    Files files;
    bool by_name;
};

void put(Cm64RomImages &images, int slot, Held &&h)
{
    images.slot[slot] = std::move(h.bytes);
    images.files[slot] = std::move(h.files);
    images.by_name[slot] = h.by_name;
}

// Checks the section, then, while it fails, with each spare of the slot at fault (or of each of
// its slots in turn) in place of the slot's file. True when it passes; each file it then no
// longer plays is refused for what the section did with it, and on failure every file tried.
bool settle(FrontState &f, Cm64RomSet &set, Cm64RomImages &images, const Section &s, SectionRefusals &out)
{
    std::vector<Attempt> failed;
    auto check = [&]() {
        Attempt a{s.problem(images), {}};
        for (int slot : s.slots)
            a.files.push_back(images.files[slot]);
        const bool passed = a.problem.why.empty();
        if (!passed)
            failed.push_back(std::move(a));
        return passed;
    };
    bool passed = check();
    if (!passed) {
        const int atFault = failed.front().problem.slot;
        const std::vector<int> slots = atFault >= 0 ? std::vector<int>{atFault} : s.slots;
        for (size_t i = 0; i < slots.size() && !passed; ++i) {
            const int slot = slots[i];
            if (set.spare[slot].empty())
                continue;
            const RomProfile profile = set.profile;
            const bool completed = set.completed;
            Held first{std::move(images.slot[slot]), std::move(images.files[slot]), images.by_name[slot]};
            for (Cm64Spare &spare : set.spare[slot]) {
                // The checks after recognition know a spare's digest as they knew the first file's.
                set.profile.entries[spare.entry].digest = sha256_digest(spare.bytes.data(), spare.bytes.size());
                set.completed = true;
                cm64_set_checked_profile(f, &set.profile);
                put(images, slot, Held{std::move(spare.bytes), std::move(spare.files), true});
                if ((passed = check()))
                    break;
            }
            set.spare[slot].clear();
            if (!passed) {
                put(images, slot, std::move(first));
                set.profile = profile;
                set.completed = completed;
                cm64_set_checked_profile(f, completed ? &set.profile : nullptr);
            }
        }
    }
    if (!passed) {
        for (const Attempt &a : failed)
            refuseAttempt(s, a, out);
        return false;
    }
    Files playing;
    for (int slot : s.slots)
        playing.insert(playing.end(), images.files[slot].begin(), images.files[slot].end());
    Files refused;
    for (const Attempt &a : failed)
        for (size_t k = 0; k < s.slots.size(); ++k)
            if (!a.files[k].empty() && !cm64_files_hold(playing, a.files[k][0]) && !cm64_files_hold(refused, a.files[k][0])) {
                refuseSlot(s, a, k, out);
                refused.push_back(a.files[k][0]);
            }
    return true;
}

bool anyByName(const Cm64RomImages &images, const std::vector<int> &slots)
{
    return std::any_of(slots.begin(), slots.end(), [&](int s) { return images.by_name[s]; });
}

} // namespace

int32_t cm64_check_sections(FrontState &f, Cm64RomSet &set, Cm64RomImages &images, int32_t model,
                            SectionRefusals &refusals)
{
    if (model == kModelNone)
        return model;
    const bool mt32 = model == kModelMt32;
    const Section cm32l{mt32 ? "MT-32 control and PCM ROMs" : "CM-32L control and PCM ROMs",
                        {mt32 ? kSlotMt32Control : kSlotCm32lControl, mt32 ? kSlotMt32Pcm : kSlotCm32lPcm},
                        [&](const Cm64RomImages &im) { return cm32l_section_problem(im, mt32, cm64_checked_profile(f)); }};
    if (anyByName(images, cm32l.slots) && !settle(f, set, images, cm32l, refusals))
        return kModelNone;
    if (model != kModelCm64)
        return model;
    const Section cm32p{"CM-32P program and wave ROMs",
                        {kSlotCm32pProgram, kSlotCm32pIc18, kSlotCm32pIc19, kSlotCm32pIc20},
                        [&](const Cm64RomImages &im) { return cm32p_section_problem(im, cm32p_card_profile(f)); }};
    if (anyByName(images, cm32p.slots) && !settle(f, set, images, cm32p, refusals))
        return kModelCm32l;
    return model;
}

} // namespace cm64
