// Stand-ins for the update check and the ROM manager: no notice, every folder empty.
#include "ui/handheld_seams.h"

bool update_notice_visible() { return false; }
void update_dismiss(Settings &) {}
int rom_folder_file_count(const std::string &) { return 0; }
