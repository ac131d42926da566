// What a load checks of the sections it builds from dumps taken by name before it says "ready":
// each section is built on its own (the CM-32L section without its reverb, the CM-32P without a
// card) and a note on every MIDI channel must sound; the CM-32P's power-on parts must find their
// tone records in wave ROM ic18. A section that fails is tried with the other files of its slots
// (the spares of the ROM set) before it is refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "modules/cm64/data/romset.h"

namespace cm64 {

struct FrontState;

// Why a section built from the images cannot sound ("" when it can), and the slot of the one
// file at fault (-1: the section's files together).
struct SectionProblem {
    std::string why;
    int slot = -1;
};
SectionProblem cm32l_section_problem(const Cm64RomImages &images, bool mt32, const RomProfile &checked);
SectionProblem cm32p_section_problem(const Cm64RomImages &images, const Cm32pCardProfile &cards);

// The least peak, in 16-bit output steps, of the notes of a section that sounds: a dump's notes
// reach thousands; a section built from spoilt dumps stays at a few, or at none.
constexpr double kSoundingPeak = 64.0;

// What the checks refused: the load's messages, and the report lines of the files.
struct SectionRefusals {
    std::vector<std::string> messages;
    std::vector<std::pair<std::string, std::string>> lines;
};

// Checks the sections of 'model' whose images came by name; a spare that passes takes its
// slot (the checked profile then knows its digest). The model to build: 'model', the CM-32L
// for a CM-64 whose CM-32P section fails, or kModelNone when the CM-32L section fails.
int32_t cm64_check_sections(FrontState &f, Cm64RomSet &set, Cm64RomImages &images, int32_t model,
                            SectionRefusals &refusals);

} // namespace cm64
