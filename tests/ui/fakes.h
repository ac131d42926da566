// Stand-ins for the machine-control interface (fake_mac.cpp), the sound-module host and the
// program services (fakes.cpp) that the settings, the desktop user interface and the file
// launcher call. Every call is recorded as text, e.g. "mac_set_cpu_mhz 10", in call order.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/synth/synth_host.h"

namespace uifake {

std::vector<std::string> &calls();
void reset();

struct World {
    std::set<std::string> refused;          // paths the insert and launch calls refuse
    std::map<std::string, int> held;        // paths in a disk slot, by slot
    uint32_t write_failures = 0;            // what mac_write_back_failures reports
    std::set<int> folders;                  // module kinds whose folders exist
    std::vector<std::string> soundfonts;
    std::vector<std::string> cards;
    bool has_cm64 = false;
    bool started = true;                    // machine_started
    std::string restart_missing;            // what restart_machine names missing ("": it starts)
    bool synth_running = true;              // synth_running
    std::string sound_problem;              // mac::audio_device_problem
    int active_kind = 0;
    bool active_failed = false;
    int loading_kind = 0;
    std::string status;
    SynthWaves waves;                 // what synth_waves gives
    std::vector<SynthFileLine> files; // what synth_file_report gives for every kind
    unsigned midi_in = 0;
    unsigned midi_dropped = 0;
    std::vector<std::vector<std::string>> pad_choices; // per pad input
    std::vector<std::string> pad_mapped;               // per pad input
    std::string mapping_text = "map";
    int pads = 0;
    bool mouse_mode = false;
    void *panel_texture = reinterpret_cast<void *>(1); // what panel_texture_update gives
    uint16_t panel_colour = 0;                          // what synth_render_panel draws
};

World &world();

} // namespace uifake
