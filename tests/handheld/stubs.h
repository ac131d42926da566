// Stand-ins for the machine-control interface, the sound-module host, the program, the update
// check and the ROM manager under the handheld form. Calls are recorded as text ("mac_reset",
// "synth_set_volume_db 6", ...) in call order; the pad mapping calls keep a real mapping over
// the pad mapper's names and choices.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace stub {

struct World {
    std::vector<std::string> calls;
    bool update_notice = false;
    std::map<std::string, int> folder_counts;  // rom_folder_file_count per folder name
    bool mapping_fits = true;                  // mac_pad_get_mapping fits its buffer
    int active_kind = 0;                       // synth_active_kind
    bool active_failed = false;                // synth_active_failed
    std::string status;                        // synth_status_text
};

World &world();
void reset();
// The machine-control stand-ins' pad mapping back to the default (tests/handheld/stubs_mac.cpp).
void reset_pad_mapping();
// The calls recorded since the last reset whose text begins with the prefix.
std::vector<std::string> calls_starting(const std::string &prefix);

} // namespace stub
