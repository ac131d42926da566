/*
 * Sorts the files offered for a load into ROM slots, by name first and by size otherwise, and
 * records why others were turned away. A program flash is checked for structure and revision, and
 * its wave regions then serve to check the wave ROMs. Wave ROMs therefore wait until a flash taken
 * by name arrives or mu2000_settle_waves is called. Verdicts that change later are listed in
 * set.changed, and the refusal texts explain which slots stayed empty.
 */
#include "modules/mu2000/file_set.h"

#include "modules/common/blank_dump.h"
#include "modules/common/documented_name.h"
#include "modules/common/file_verdict.h"
#include "modules/common/grouped_digits.h"

namespace zez2000 {

namespace {

// Joins texts with "; ". An empty part adds nothing, not even the separator.
void append(std::string &text, const std::string &part)
{
    if (!part.empty())
        text += text.empty() ? part : "; " + part;
}

// A slot with waiting candidates does not count as free, so a second file whose name fits several
// slots moves on to the next.
bool slotFree(const rom_file_set &set, int slot) { return set.roms[slot].empty() && set.waiting[slot].empty(); }

// The slot a file's name claims: the program flash or the LCD font by its documented name, a
// wave ROM by its mark (the first whose slot is free, else the first the name holds), in any
// case; -1 when it claims none.
int claimedSlot(const rom_file_set &set, const char *name)
{
    for (int slot : {PROGRAM_FLASH, LCD_FONT}) {
        const modules::DocumentedFile exact{kRomFiles[slot].name, modules::NameRule::Exact, kRomFiles[slot].role,
                                            kRomFiles[slot].size};
        if (modules::names_documented_file(exact, name))
            return slot;
    }
    int first = -1;
    for (int slot = FIRST_WAVE_ROM; slot < ROM_SLOTS; ++slot)
        if (modules::names_documented_file(kRomFiles[slot], name)) {
            if (slotFree(set, slot))
                return slot;
            if (first < 0)
                first = slot;
        }
    // With no free slot the first match is still returned, so the file is judged against that slot
    // instead of passing as unnamed.
    return first;
}

std::string sizeProblem(uint64_t size, int slot) { return modules::size_problem(size, kRomFiles[slot].size); }

// The file is refused for the slot: its verdict and the slot's refusals say why.
void refuse(rom_file_set &set, int slot, const char *name, bool byName, const std::string &problem,
            std::string &verdict)
{
    // The verdict goes to this file; the longer text joins the slot's refusals, which
    // mu2000_missing_message quotes if the slot stays empty.
    verdict = modules::refused_verdict(mu2000_refused_as(slot, byName), problem);
    append(set.refused[slot], std::string("MU2000 ") + kRomFileLabels[slot] + " \"" + name + "\" refused: " + problem);
}

std::string takenVerdict(int slot, bool byName)
{
    return std::string(kRomFileLabels[slot]) + (slot >= FIRST_WAVE_ROM ? " (by size and name)"
                                                : byName               ? " (by name)"
                                                                       : " (by size)");
}

void take(rom_file_set &set, int slot, const char *name, bool byName, std::vector<uint8_t> &bytes,
          std::string &verdict)
{
    set.roms[slot] = std::move(bytes);
    set.names[slot] = name;
    set.by_name[slot] = byName;
    // Moving from a vector does not promise to leave it empty, so the caller's buffer is cleared
    // explicitly.
    bytes.clear();
    verdict = takenVerdict(slot, byName);
}

// What the model reads of a flash before it is taken: its structure, then its revision where the
// profile knows one. 'regions' gets where its power-on voices play.
std::string flashProblem(const rom_file_set &set, const std::vector<uint8_t> &bytes, std::vector<wave_region> &regions)
{
    const flash_view flash(bytes);
    std::string fault = flash_fault(flash, &regions);
    if (!fault.empty())
        return fault;
    // The set's own profile goes before the built-in one. A profile that is not marked known skips
    // the revision test.
    const revision_profile &profile = set.profile ? *set.profile : builtin_revision_profile();
    if (profile.known && !revision_flag(flash, profile))
        return "revision " + revision_text(flash) + " not known";
    return {};
}

// A flash taken by its name is the load's: no later file displaces it.
bool flashSettled(const rom_file_set &set) { return !set.roms[PROGRAM_FLASH].empty() && set.by_name[PROGRAM_FLASH]; }

// A wave ROM against the flash taken (none: taken as it is), unless the slot is filled.
bool judgeWave(rom_file_set &set, int slot, const char *name, std::vector<uint8_t> &bytes, std::string &verdict)
{
    if (!set.roms[slot].empty()) {
        verdict = std::string("not used: another file is the ") + kRomFileLabels[slot];
        return false;
    }
    // The regions come from the flash already taken, and the wave index counts from the first wave
    // slot.
    if (!set.roms[PROGRAM_FLASH].empty()) {
        const std::string problem = wave_rom_fault(set.regions, slot - FIRST_WAVE_ROM, bytes.data(), bytes.size());
        if (!problem.empty()) {
            refuse(set, slot, name, true, problem, verdict);
            return false;
        }
    }
    take(set, slot, name, true, bytes, verdict);
    return true;
}

} // namespace

// Returns true when the file is taken or kept waiting, and its bytes are then moved out of the
// caller's vector. On false the bytes stay with the caller and the verdict says why.
bool mu2000_classify_rom(rom_file_set &set, const char *name, std::vector<uint8_t> &bytes, std::string &verdict)
{
    if (!name)
        name = "";
    int slot = claimedSlot(set, name);
    const bool byName = slot >= 0;
    // Size decides only for a file whose name claims no slot. It can tell the font from the flash,
    // but the wave ROMs share one size and need a marker in the name.
    if (!byName) {
        if (bytes.size() == kRomFiles[LCD_FONT].size)
            slot = LCD_FONT;
        else if (bytes.size() == kRomFiles[PROGRAM_FLASH].size)
            slot = PROGRAM_FLASH;
        else if (bytes.size() == kWaveRomSize) {
            verdict = "not used: 8 MiB, but no wave ROM marker (ic49, ic50, ic53, ic54) in its name";
            return false;
        } else {
            verdict = "not used: not the size of an MU2000 ROM (4 KiB font, 4 MiB flash, 8 MiB wave ROM)";
            return false;
        }
    }
    std::string problem = modules::named_dump_problem(bytes.data(), bytes.size(), kRomFiles[slot].size);
    if (!problem.empty()) {
        refuse(set, slot, name, byName, problem, verdict);
        return false;
    }
    if (slot >= FIRST_WAVE_ROM) {
        // Until a flash is taken by name, a better flash may still arrive and bring other regions,
        // so the wave ROM waits unjudged.
        if (flashSettled(set))
            return judgeWave(set, slot, name, bytes, verdict);
        set.waiting[slot].push_back({name, std::move(bytes)});
        bytes.clear();
        verdict = takenVerdict(slot, true);
        return true;
    }
    // A file known only by its size never displaces another. One known by name displaces a file
    // taken by size, but not one taken by name.
    if (!set.roms[slot].empty() && (!byName || set.by_name[slot])) {
        verdict = std::string("not used: another file is the ") + kRomFileLabels[slot];
        return false;
    }
    std::vector<wave_region> regions;
    if (slot == PROGRAM_FLASH)
        problem = flashProblem(set, bytes, regions);
    if (!problem.empty()) {
        refuse(set, slot, name, byName, problem, verdict);
        return false;
    }
    // The displaced file gets its new verdict here, before take overwrites the slot's name.
    if (!set.roms[slot].empty())
        set.changed.push_back({set.names[slot], std::string("not used: \"") + name + "\" is the " +
                                                    kRomFileLabels[slot] + " by its name"});
    take(set, slot, name, byName, bytes, verdict);
    if (slot == PROGRAM_FLASH) {
        // The regions must be in place before the waiting wave ROMs are settled, because judgeWave
        // checks against them. A flash taken by size leaves them waiting.
        set.regions = std::move(regions);
        if (byName)
            mu2000_settle_waves(set);
    }
    return true;
}

// Judges the waiting wave ROMs in order of arrival: the first that passes fills its slot and later
// ones are told another file is used. Without a flash they are taken unchecked against regions.
void mu2000_settle_waves(rom_file_set &set)
{
    for (int slot = FIRST_WAVE_ROM; slot < ROM_SLOTS; ++slot) {
        std::vector<wave_candidate> waiting = std::move(set.waiting[slot]);
        set.waiting[slot].clear();
        for (wave_candidate &c : waiting) {
            std::string verdict;
            judgeWave(set, slot, c.name.c_str(), c.bytes, verdict);
            set.changed.push_back({c.name, verdict});
            // Swapping with an empty vector frees a refused candidate's memory at once instead of
            // after the whole list.
            std::vector<uint8_t>().swap(c.bytes);
        }
    }
}

// Handles a file whose contents were not read, by name and size alone. One that claims no slot
// keeps its line unchanged.
void mu2000_unread_file(rom_file_set &set, modules::FileLine &line)
{
    const int slot = claimedSlot(set, line.name.c_str());
    if (slot < 0)
        return;
    const std::string problem =
        modules::unread_problem(line, sizeProblem(line.size, slot));
    refuse(set, slot, line.name.c_str(), true, problem, line.verdict);
}

// Reports the first lack only, in the order program flash, wave ROMs, font; an empty string means
// every slot is filled.
std::string mu2000_missing_message(const rom_file_set &set)
{
    // The text, then why the files that claimed its empty slots were not taken.
    auto message = [&set](const std::string &text, int from, int to) {
        // The slot range excludes its end. Refusals of a slot filled since by another file are
        // left out.
        std::string why;
        for (int slot = from; slot < to; ++slot)
            if (set.roms[slot].empty())
                append(why, set.refused[slot]);
        return why.empty() ? text : text + ": " + why;
    };
    if (set.roms[PROGRAM_FLASH].empty())
        return message(std::string("no mu2000 program rom (") + kRomFiles[PROGRAM_FLASH].name + ")", PROGRAM_FLASH,
                       PROGRAM_FLASH + 1);
    std::string missing;
    for (int slot = FIRST_WAVE_ROM; slot < ROM_SLOTS; ++slot)
        if (set.roms[slot].empty())
            missing += std::string(missing.empty() ? "" : ", ") + kRomFiles[slot].name;
    if (!missing.empty())
        return message("mu2000 wave roms missing (" + missing + ")", FIRST_WAVE_ROM, ROM_SLOTS);
    if (set.roms[LCD_FONT].empty())
        return message(std::string("no mu2000 lcd font rom (") + kRomFiles[LCD_FONT].name + ")", LCD_FONT,
                       LCD_FONT + 1);
    return {};
}

// Unlike the missing message, this lists the refusals of filled slots too.
std::string mu2000_refusals(const rom_file_set &set)
{
    std::string text;
    for (const std::string &refused : set.refused)
        append(text, refused);
    return text;
}

std::string mu2000_refused_as(int slot, bool by_name)
{
    return std::string("the ") + kRomFileLabels[slot] + (by_name ? "" : " (by size)");
}

} // namespace zez2000
