/*
 * Sorts the offered files into four slots, the control ROM in slot 0 and the wave ROMs in 1 to 3.
 * offer checks the name, the size and then, through deepProblem, the content. For a control ROM
 * that last check also sets sounds_, against which the wave ROMs are judged, so those wait in
 * pending until slot 0 is filled and decidePending settles them. take moves only the bytes out, so
 * markRefused can still find each taken file's report line afterwards.
 */
#include "modules/sc88pro/rom_intake.h"

#include "modules/common/documented_name.h"
#include "modules/common/file_verdict.h"
#include "modules/sc88pro/data/rom_files.h"
#include "modules/sc88pro/fail.h"

namespace gs88 {

int rom_slot_of(const char *name)
{
    // The control ROM's name is tried first; wave letters shift up by one, so B, letter 1, is slot
    // 2.
    if (modules::names_documented_file(kRomFiles[0], name))
        return 0;
    const int32_t letter = sc88pro_wave_rom_letter(name);
    return letter < 0 ? -1 : 1 + letter;
}

void RomIntake::refuse(int slot, const std::string &name, modules::FileLine &line, const std::string &problem)
{
    line.verdict = modules::refused_verdict(std::string("the ") + kRomLabel[slot], problem);
    // take hands this list to slotMessage when the slot stays empty, so a refusal shows both in
    // the report and in the message.
    slots_[slot].refused.emplace_back(name, problem);
}

void RomIntake::fill(int slot, Candidate &&file, modules::FileLine &line)
{
    line.verdict = std::string(kRomLabel[slot]) + " (by name)";
    slots_[slot].file = std::move(file);
    slots_[slot].taken = true;
}

std::string RomIntake::deepProblem(int slot, const std::vector<uint8_t> &bytes)
{
    if (slot > 0)
        return waveRomSoundProblem(sounds_, slot - 1, bytes);
    try {
        // RomSet gets a copy, since the caller moves the original bytes into the slot once the
        // check passes.
        const RomSet rom{std::vector<uint8_t>(bytes)};
        return powerOnSounds(ControlRomTables(rom), sounds_);
    } catch (const Failure &f) {
        return f.message;
    }
}

void RomIntake::decidePending(modules::FileReport &report)
{
    for (int slot = 1; slot < 4; ++slot) {
        Slot &s = slots_[slot];
        for (Candidate &c : s.pending) {
            modules::FileLine &line = report[c.line];
            // Candidates come in the order offered; once fill takes one, the rest of that slot's
            // list ends in this branch.
            if (s.taken) {
                line.verdict = "not used: " + s.file.name + " " + kRomIs[slot];
            } else if (std::string problem = deepProblem(slot, c.bytes); !problem.empty()) {
                refuse(slot, c.name, line, problem);
            } else {
                fill(slot, std::move(c), line);
            }
        }
        std::vector<Candidate>().swap(s.pending);
    }
}

void RomIntake::offer(std::vector<uint8_t> &bytes, modules::FileReport &report)
{
    modules::FileLine &line = report.back();
    const int slot = rom_slot_of(line.name.c_str());
    if (slot < 0) {
        line.verdict = "not used: not an SC-88Pro ROM file name";
        return;
    }
    Slot &s = slots_[slot];
    // Comes before the taken check, so a bad surplus file is reported with its fault and not as a
    // mere duplicate.
    if (std::string problem = romFileProblem(slot, bytes); !problem.empty()) {
        refuse(slot, line.name, line, problem);
        return;
    }
    if (s.taken) {
        line.verdict = "not used: " + s.file.name + " " + kRomIs[slot];
        return;
    }
    Candidate file{std::move(bytes), line.name, report.size() - 1};
    if (slot > 0 && !slots_[0].taken) {
        // Judged once a control ROM says where its programs' waves lie; the first kept counts
        // as taken until then.
        line.verdict = s.pending.empty() ? std::string(kRomLabel[slot]) + " (by name)"
                                         : "not used: " + s.pending.front().name + " " + kRomIs[slot];
        s.pending.push_back(std::move(file));
        return;
    }
    if (std::string problem = deepProblem(slot, file.bytes); !problem.empty()) {
        refuse(slot, line.name, line, problem);
        return;
    }
    fill(slot, std::move(file), line);
    if (slot == 0)
        decidePending(report);
}

void RomIntake::unread(modules::FileReport &report)
{
    modules::FileLine &line = report.back();
    const int slot = rom_slot_of(line.name.c_str());
    if (slot < 0)
        return;
    // A wrong size outranks the host's reason, which stands in line.verdict and has to be read
    // before refuse overwrites it.
    std::string problem = romSizeProblem(slot, line.size);
    if (problem.empty())
        problem = modules::unread_reason(line.verdict);
    refuse(slot, line.name, line, problem);
}

bool RomIntake::take(RomFileSet &set, std::string &message)
{
    // Without a control ROM taken (the first slot) the wave ROMs kept stay undecided.
    set = RomFileSet();
    // All slots are checked before the next loop moves any bytes, so a false return leaves the
    // candidates whole.
    for (int slot = 0; slot < 4; ++slot) {
        const Slot &s = slots_[slot];
        if (!s.taken) {
            message = slotMessage(slot, s.refused);
            return false;
        }
    }
    for (int slot = 0; slot < 4; ++slot) {
        set.roms[slot] = std::move(slots_[slot].file.bytes);
        set.names[slot] = slots_[slot].file.name;
    }
    return true;
}

void RomIntake::markRefused(const RomFileSet &set, modules::FileReport &report) const
{
    for (int slot = 0; slot < 4; ++slot) {
        const Slot &s = slots_[slot];
        if (s.taken && !set.problems[slot].empty() && s.file.line < report.size())
            report[s.file.line].verdict =
                modules::refused_verdict(std::string("the ") + kRomLabel[slot], set.problems[slot]);
    }
}

} // namespace gs88
