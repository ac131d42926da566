// The MU2000 module inside: the front's entries (ROM files, load, MIDI in, render at 48 kHz and
// the panel function) and what tools and tests inspect.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/api/counters.h"
#include "modules/api/module.h"
#include "modules/api/panel.h"
#include "modules/common/triple_buffer.h"
#include "modules/mu2000/data/flash.h"
#include "modules/mu2000/file_set.h"
#include "modules/mu2000/panel/panel_view.h"
#include "modules/mu2000/data/revision.h"

namespace zez2000 {

struct native_engine;
struct panel_controller;
struct output_resampler;

// The module's state: the recognition profile, the engine and what the front builds with it,
// the render side's block of engine output and the snapshot exchange. One per instance.
struct module_state {
    module_state();
    ~module_state();
    module_state(const module_state &) = delete;
    module_state &operator=(const module_state &) = delete;

    const revision_profile *profile = nullptr; // the loads' profile; null: the built-in one
    // Built by the first flash that passes the structure check, kept for the instance's life.
    std::unique_ptr<effect_type_catalogue> catalogue;
    std::unique_ptr<native_engine> engine;     // owned; visible to the entries once published
    std::atomic<native_engine *> published{nullptr};
    std::unique_ptr<flash_holder> holder;
    std::unique_ptr<panel_controller> panel;
    std::unique_ptr<output_resampler> resampler;
    std::vector<uint8_t> font;
    float block_l[64] = {}, block_r[64] = {};
    int32_t block_pos = 64;
    int32_t rendered = 0;
    uint64_t engine_samples = 0;
    modules::SnapshotExchange<panel_snapshot> snapshots;
    rom_file_set files; // the folder's files while a load reads them
    std::string status; // what the last load left
};

// A flash whose revision the profile does not know is read as the modelled revision, and the
// load leaves "MU2000 ready: dumps not verified ..." in 'message'; a load that goes on past
// refused files names them there too. A flash that does not hold what the model reads is
// refused: 'refused' (when given) then says why.
bool mu2000_load(module_state &m, rom_file_set &set, std::string &message, std::string *refused = nullptr);
int32_t mu2000_midi_in(module_state &m, const uint8_t *bytes, int32_t length);
void mu2000_render(module_state &m, int16_t *interleaved, int32_t frames);
bool mu2000_panel_state(module_state &m, modules::LcdGlyphs &glyphs);

// The published engine (null before the first successful load); for the tools and tests.
native_engine *mu2000_engine(module_state &m);
// Engine samples taken by the output resampler since the load.
uint64_t mu2000_engine_samples(const module_state &m);
// The LCD rows of the current panel state as text (render side; for the tools).
std::string mu2000_panel_text(module_state &m);
// The front panel (null before the first load); the render side's, for a front end that presses
// its buttons between render calls.
panel_controller *mu2000_panel(module_state &m);

// The counters as the tools print them.
void mu2000_counter_list(const module_state &m, modules::Counters &out);
// The state of an MU2000 module instance; null for another module.
module_state *state_of(modules::Module &module);

} // namespace zez2000
