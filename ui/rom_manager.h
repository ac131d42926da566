// The ROMS section of the settings window: one import button per kind of ROM, the module
// folders' file counts and the last import's log.
#pragma once

#include <string>

namespace ui {

// Draws the section's widgets; called every frame while the section is shown. GUI thread.
void roms_section();

// Entries of data_folder/name (files and folders, not recursive) whose names do not begin
// with "."; 0 when the folder cannot be listed.
int rom_folder_file_count(const std::string& name);

// "NONE", "1 FILE" or "%d FILES".
std::string rom_folder_status_text(int count);

} // namespace ui
