// What the program knows of each module kind without an instance: the facts its module exports
// (display name, folder, documented files, largest file, SoundFont or card), and the SoundFont
// folder beside the module folders.
#pragma once

#include <string>

#include "modules/api/facts.h"
#include "modules/api/kind.h"

namespace synth {

using modules::ModuleKind;

// The data folder's subfolder of the SoundFonts that the SC55 WAVE setting offers.
constexpr const char *kSoundFontFolder = "soundfonts";

// The facts of a kind: kind 0 is "OFF", with no folder and no files.
const modules::ModuleFacts &kind_info(ModuleKind kind);

// The kinds whose loads read the chosen SoundFont and the chosen card.
ModuleKind soundfont_kind();
ModuleKind card_kind();

// The same for a kind's number; empty for numbers outside 0-4.
const char *kind_display_name(int kind);
const char *kind_folder(int kind);

// The kind (1-4) whose folder has this name; false for another name.
bool kind_of_folder(const std::string &folder, ModuleKind &kind);

} // namespace synth
