// The MU2000 LCD page builder: a panel snapshot into two rows of 24 character codes and the
// patterns of the eight custom characters.
#pragma once

#include <cstdint>
#include <string>

#include "modules/mu2000/data/flash.h"
#include "modules/mu2000/panel/panel_view.h"

namespace zez2000 {

struct lcd_page {
    uint8_t chars[48];    // row 1 in 0-23, row 2 in 24-47; codes 0-7 are custom characters
    uint8_t custom[8][8]; // bit 4 the leftmost of the 5 pixel columns
};

// The page of the snapshot's screen with its overlay.
void build_lcd_screen(const panel_snapshot &s, const flash_holder &holder, lcd_page &page);
void build_lcd_page(const panel_snapshot &s, const flash_holder &holder, lcd_page &page);

// A flash text (cut at its first NUL, at most 'length' characters); empty without the revision.
std::string read_rom_text(const flash_holder &holder, uint32_t offset, int length);
// The same without trailing spaces and NULs.
std::string read_rom_label(const flash_holder &holder, uint32_t offset, int length);

// The rows as text: printable codes as themselves, others as spaces (for the tools).
std::string lcd_text(const lcd_page &page);

} // namespace zez2000
