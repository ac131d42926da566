// The MU2000 module inside: the front's entries (ROM files, load, MIDI in, render at 48 kHz and
// the panel function) and what tools and tests inspect.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules/api/counters.h"
#include "modules/api/panel.h"
#include "modules/mu2000/revision.h"

namespace zez2000 {

// Program flash, LCD font, wave ROMs ic49, ic50, ic53, ic54.
struct rom_file_set {
    std::vector<uint8_t> roms[6];
};

struct native_engine;

bool mu2000_classify_rom(zez2000::rom_file_set &set, const char *name, std::vector<uint8_t> &bytes,
                         std::string &verdict);
// A flash whose revision the profile does not know is read as the modelled revision, and the
// load leaves "MU2000 ready: dumps not verified ..." in 'message'.
bool mu2000_load(zez2000::rom_file_set &set, std::string &message);
int32_t mu2000_midi_in(const uint8_t *bytes, int32_t length);
void mu2000_render(int16_t *interleaved, int32_t frames);
bool mu2000_panel_state(modules::LcdGlyphs &glyphs);

// The published engine (null before the first successful load); for the tools and tests.
native_engine *mu2000_engine();
// Engine samples taken by the output resampler since the load.
uint64_t mu2000_engine_samples();
// The LCD rows of the current panel state as text (render side; for the tools).
std::string mu2000_panel_text();
struct panel_controller;
// The front panel (null before the first load); the render side's, for a front end that presses
// its buttons between render calls.
panel_controller *mu2000_panel();

// The counters as the tools print them.
void mu2000_counter_list(modules::Counters &out);

} // namespace zez2000
