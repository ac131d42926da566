// The MU2000 module front: ROM files, load, MIDI in, render at 48 kHz and the panel function.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/synth/module_table.h"
#include "modules/mu2000/revision.h"

namespace zez2000 {

struct native_engine;

bool mu2000_classify_rom(synth::Mu2000RomSet &set, const char *name, std::vector<uint8_t> &bytes,
                         std::string &verdict);
// A flash whose revision the profile does not know is read as the modelled revision, and the
// load leaves "MU2000 ready: dumps not verified ..." in 'message'.
bool mu2000_load(synth::Mu2000RomSet &set, std::string &message);
int32_t mu2000_midi_in(const uint8_t *bytes, int32_t length);
void mu2000_render(int16_t *interleaved, int32_t frames);
bool mu2000_panel_state(synth::LcdGlyphs &glyphs);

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

} // namespace zez2000
